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
    TBalloon balloon{title, text, icon, timeoutMs};
    if (!ServiceAvailable()) {
        ShowOnTray(balloon);
        return;
    }
    FLastRoute = "service";
    if (FTrayShowing) ClearTray();
    // Until the service has numbered the balloon on its way, a second one could not replace
    // it and both would stay: the newest waits for that answer instead.
    if (FAwaiting) {
        FHeldBack = std::move(balloon);
        return;
    }
    Notify(balloon);
}

void TQtNotifications::Hide() {
    if (FTrayShowing) ClearTray();
    FHeldBack.reset();
    if (FAwaiting) FDropAwaited = true;
    // Closed now as well: should the awaited call fail, the balloon it was to replace stays.
    if (FShownId != 0) Close(FShownId);
    FShownId = 0;
}

void TQtNotifications::Notify(const TBalloon& balloon) {
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
    QString summary = QString::fromStdString(balloon.Title);
    QString body = QString::fromStdString(balloon.Text);
    QVariantMap hints;
    // Body text is plain: a server's text may hold "<" and "&".
    body.replace('&', "&amp;").replace('<', "&lt;").replace('>', "&gt;");
    call << QString::fromLatin1("GuardConsole") << FShownId
         << QString::fromLatin1(IconName(balloon.Icon)) << summary << body
         << QStringList{"default", summary} << hints << balloon.TimeoutMs;
    FAwaiting = true;
    FDropAwaited = false;
    auto* watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call), FPrivate);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, FPrivate,
                     [this, balloon](QDBusPendingCallWatcher* done) {
                         QDBusPendingReply<uint> reply = *done;
                         done->deleteLater();
                         Answered(balloon, reply.isError(), reply.isError() ? 0 : reply.value());
                     });
}

void TQtNotifications::Answered(const TBalloon& balloon, bool failed, uint32_t id) {
    FAwaiting = false;
    const bool hidden = FDropAwaited;
    FDropAwaited = false;
    if (failed) {
        // The service went away or refused: the tray shows the balloon, unless it has been
        // hidden or replaced meanwhile.
        if (!hidden && !FHeldBack) ShowOnTray(balloon);
    } else if (hidden) {
        Close(id);
    } else {
        FShownId = id;
    }
    if (FHeldBack) {
        TBalloon next = std::move(*FHeldBack);
        FHeldBack.reset();
        Notify(next);
    }
}

void TQtNotifications::ShowOnTray(const TBalloon& balloon) {
    if (!FFallback) {
        FLastRoute = "none";
        return;
    }
    // One balloon at a time: the service's goes when the tray's comes.
    if (FShownId != 0) Close(FShownId);
    FShownId = 0;
    if (FAwaiting) FDropAwaited = true;
    FHeldBack.reset();
    FFallback->showMessage(QString::fromStdString(balloon.Title),
                           QString::fromStdString(balloon.Text), TrayIcon(balloon.Icon),
                           balloon.TimeoutMs);
    FTrayShowing = true;
    FLastRoute = "tray";
}

void TQtNotifications::ClearTray() {
    // The tray icon has no call that takes its message down; a message without title and text
    // replaces the one showing and shows nothing itself.
    if (FFallback) FFallback->showMessage(QString(), QString(), QSystemTrayIcon::NoIcon, 0);
    FTrayShowing = false;
}

void TQtNotifications::Close(uint32_t id) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
    call << id;
    QDBusConnection::sessionBus().asyncCall(call);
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
