#include "platform/qt/QtSessionMonitor.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QObject>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
constexpr int kCallTimeoutMs = 1000;

bool ParseSessionNumber(const std::string& text, uint32_t& id) {
    if (text.empty() || text.size() > 9) return false;
    uint32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<uint32_t>(c - '0');
    }
    id = value;
    return true;
}

} // namespace

// Receives the bus signals; QtDBus delivers them to slots by name.
class TSessionSignalReceiver : public QObject {
    Q_OBJECT
public:
    explicit TSessionSignalReceiver(TQtSessionMonitor& owner)
        : FOwner(owner) {}

public slots:
    void Lock(const QDBusMessage& message) { Report(TQtSessionMonitor::LockCode, message); }
    void Unlock(const QDBusMessage& message) { Report(TQtSessionMonitor::UnlockCode, message); }

private:
    void Report(int code, const QDBusMessage& message) {
        uint32_t id = 0;
        if (!TQtSessionMonitor::SessionIdFromPath(message.path().toStdString(), id)) return;
        if (FOwner.OnSessionChange) FOwner.OnSessionChange(code, id);
    }

    TQtSessionMonitor& FOwner;
};

TQtSessionMonitor::TQtSessionMonitor() = default;
TQtSessionMonitor::~TQtSessionMonitor() = default;

bool TQtSessionMonitor::SessionIdFromPath(const std::string& path, uint32_t& id) {
    static const std::string prefix = "/org/freedesktop/login1/session/";
    if (path.rfind(prefix, 0) != 0) return false;
    // Object paths escape every character but letters and digits as "_" and two hex digits;
    // logind escapes a leading digit too.
    std::string name;
    for (size_t i = prefix.size(); i < path.size(); ++i) {
        if (path[i] == '_' && i + 2 < path.size()) {
            std::string hex = path.substr(i + 1, 2);
            char* end = nullptr;
            long value = std::strtol(hex.c_str(), &end, 16);
            if (end != hex.c_str() + 2) return false;
            name += static_cast<char>(value);
            i += 2;
        } else {
            name += path[i];
        }
    }
    return ParseSessionNumber(name, id);
}

uint32_t TQtSessionMonitor::CurrentSessionId() {
    uint32_t id = 0;
    if (const char* env = std::getenv("XDG_SESSION_ID"); env && ParseSessionNumber(env, id))
        return id;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return 0;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, "GetSessionByPID");
    call << static_cast<uint32_t>(::getpid());
    QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (!reply.isValid()) return 0;
    return SessionIdFromPath(reply.value().path().toStdString(), id) ? id : 0;
}

bool TQtSessionMonitor::Start(std::string& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        error = "no system bus: " + bus.lastError().message().toStdString();
        return false;
    }
    auto receiver = std::make_unique<TSessionSignalReceiver>(*this);
    // Every session's signals: which session locked is the receiver's question.
    bool ok = bus.connect(kLogin1, QString(), kSession, "Lock", receiver.get(),
                          SLOT(Lock(QDBusMessage))) &&
              bus.connect(kLogin1, QString(), kSession, "Unlock", receiver.get(),
                          SLOT(Unlock(QDBusMessage)));
    if (!ok) {
        error = "cannot watch logind: " + bus.lastError().message().toStdString();
        return false;
    }
    FReceiver = std::move(receiver);
    return true;
}

#include "QtSessionMonitor.moc"
