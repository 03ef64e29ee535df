#include "platform/qt/QtNotifications.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QSystemTrayIcon>
#include <QVariantMap>

namespace {

const char* const kService = "org.freedesktop.Notifications";
const char* const kPath = "/org/freedesktop/Notifications";
const char* const kInterface = "org.freedesktop.Notifications";
const char* const kSaverService = "org.freedesktop.ScreenSaver";
const char* const kSaverPath = "/org/freedesktop/ScreenSaver";
const char* const kSaverInterface = "org.freedesktop.ScreenSaver";

const char* IconName(TQtNotifications::TIcon icon) {
    switch (icon) {
    case TQtNotifications::TIcon::Info: return "dialog-information";
    case TQtNotifications::TIcon::Warning: return "dialog-warning";
    case TQtNotifications::TIcon::Error: return "dialog-error";
    default: return "";
    }
}

QSystemTrayIcon::MessageIcon TrayIcon(TQtNotifications::TIcon icon) {
    switch (icon) {
    case TQtNotifications::TIcon::Info: return QSystemTrayIcon::Information;
    case TQtNotifications::TIcon::Warning: return QSystemTrayIcon::Warning;
    case TQtNotifications::TIcon::Error: return QSystemTrayIcon::Critical;
    default: return QSystemTrayIcon::NoIcon;
    }
}

bool OnBus(const char* service) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()) return false;
    return bus.interface()->isServiceRegistered(QString::fromLatin1(service)).value();
}

} // namespace

// Receives the service's signals; a QObject of its own so the class above stays plain.
class TNotificationsReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void(uint)> OnAction;
public slots:
    void ActionInvoked(uint id, const QString&) {
        if (OnAction) OnAction(id);
    }
};

struct TQtNotifications::TPrivate : TNotificationsReceiver {};

TQtNotifications::TQtNotifications(QSystemTrayIcon* fallback)
    : FPrivate(new TPrivate)
    , FFallback(fallback) {
    FPrivate->OnAction = [this](uint id) {
        if (id != 0 && id == FShownId && OnClick) OnClick();
    };
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        bus.connect(kService, kPath, kInterface, "ActionInvoked", FPrivate,
                    SLOT(ActionInvoked(uint, QString)));
    }
    if (FFallback)
        QObject::connect(FFallback, &QSystemTrayIcon::messageClicked, FPrivate, [this] {
            if (OnClick) OnClick();
        });
}

TQtNotifications::~TQtNotifications() {
    delete FPrivate;
}

bool TQtNotifications::ServiceAvailable() {
    return OnBus(kService);
}

void TQtNotifications::Show(const std::string& title, const std::string& text, TIcon icon,
                            int timeoutMs) {
    QString summary = QString::fromStdString(title);
    QString body = QString::fromStdString(text);
    auto fallback = [this, summary, body, icon, timeoutMs] {
        if (!FFallback) {
            FLastRoute = "none";
            return;
        }
        FFallback->showMessage(summary, body, TrayIcon(icon), timeoutMs);
        FLastRoute = "tray";
    };
    if (!ServiceAvailable()) {
        fallback();
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    QVariantMap hints;
    // Body text is plain: a server's text may hold "<" and "&".
    body.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    call << QString::fromLatin1("GuardConsole") << FShownId << QString::fromLatin1(IconName(icon))
         << summary << body << QStringList{"default", summary} << hints << timeoutMs;
    FLastRoute = "service";
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), FPrivate);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FPrivate,
                     [this, fallback](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<uint> reply = *done;
                         if (reply.isError())
                             fallback();
                         else
                             FShownId = reply.value();
                         done->deleteLater();
                     });
}

void TQtNotifications::Hide() {
    if (FShownId == 0) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << FShownId;
    QDBusConnection::sessionBus().asyncCall(call);
    FShownId = 0;
}

bool TQtScreenSaver::WakeScreen(std::string& error) {
    if (!OnBus(kSaverService)) {
        error = "no screen saver service on the session bus";
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusMessage active =
        QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface, "SetActive");
    active << false;
    bus.asyncCall(active);
    bus.asyncCall(QDBusMessage::createMethodCall(kSaverService, kSaverPath, kSaverInterface,
                                                 "SimulateUserActivity"));
    return true;
}

#include "QtNotifications.moc"
