/*
 * Reports lock and unlock of logind sessions by turning system-bus signals into calls of
 * OnSessionChange, and converts between session ids and logind object paths. Start subscribes a
 * TSessionSignalReceiver, owned through FReceiver, to every session's Lock, Unlock and
 * PropertiesChanged signals. Each slot takes the session id from the sending object's path with
 * SessionIdFromPath, then calls Report. SessionPath reverses that decoding for the one blocking
 * read of the own session's LockedHint, and CurrentSessionId works on its own, before or without
 * Start.
 */
#include "platform/qt/QtSessionMonitor.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QObject>
#include <QVariantMap>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");
const QString kManagerPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSession = QStringLiteral("org.freedesktop.login1.Session");
const QString kProperties = QStringLiteral("org.freedesktop.DBus.Properties");
const QString kLockedHint = QStringLiteral("LockedHint");
const std::string kSessionPathPrefix = "/org/freedesktop/login1/session/";
// Bounds each blocking call to logind, which holds up the user-interface thread while it waits.
constexpr int kCallTimeoutMs = 1000;
constexpr size_t kMaxSessionIdLength = 64;

bool IsAsciiLetterOrDigit(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Returns -1 for a character that is not a hex digit, and SessionIdFromPath then refuses the path.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The LockedHint a property value carries; false when it is not a boolean.
bool LockedHintValue(const QVariant& value, bool& locked) {
    // Checks the variant's type instead of converting it, so a string or number sent as LockedHint
    // is never taken as a lock.
    if (value.metaType().id() != QMetaType::Bool) return false;
    locked = value.toBool();
    return true;
}

} // namespace

// Receives the bus signals; QtDBus delivers them to slots by name.
class TSessionSignalReceiver : public QObject {
    Q_OBJECT
public:
    // FOwner is a reference, and the monitor keeps this object in FReceiver, so the receiver
    // cannot outlive its owner.
    explicit TSessionSignalReceiver(TQtSessionMonitor& owner)
        : FOwner(owner) {}

    void Report(int code, const std::string& sessionId) {
        // OnSessionChange is read at each signal, so it may be set or replaced after Start.
        if (FOwner.OnSessionChange) FOwner.OnSessionChange(code, sessionId);
    }

public slots:
    void Lock(const QDBusMessage& message) { ReportPath(TQtSessionMonitor::LockCode, message); }
    void Unlock(const QDBusMessage& message) { ReportPath(TQtSessionMonitor::UnlockCode, message); }
    // (interface, changed values, invalidated names) of one session object.
    void PropertiesChanged(const QDBusMessage& message) {
        const QList<QVariant> args = message.arguments();
        // args[0] names the interface whose properties changed; anything other than the session
        // interface is dropped here.
        if (args.size() < 2 || args[0].toString() != kSession) return;
        if (args[1].metaType() != QMetaType::fromType<QDBusArgument>()) return;
        // With a QDBusMessage slot the a{sv} map arrives still marshalled as a QDBusArgument, so
        // it is decoded here.
        QVariantMap changed = qdbus_cast<QVariantMap>(args[1].value<QDBusArgument>());
        auto hint = changed.constFind(kLockedHint);
        bool locked = false;
        // A change that touches only other properties, or a LockedHint that is not a boolean,
        // reports nothing.
        if (hint == changed.constEnd() || !LockedHintValue(*hint, locked)) return;
        ReportPath(locked ? TQtSessionMonitor::LockCode : TQtSessionMonitor::UnlockCode, message);
    }

private:
    void ReportPath(int code, const QDBusMessage& message) {
        // A signal from a path that does not decode to a valid session id is dropped without a
        // report.
        std::string id;
        if (TQtSessionMonitor::SessionIdFromPath(message.path().toStdString(), id))
            Report(code, id);
    }

    TQtSessionMonitor& FOwner;
};

TQtSessionMonitor::TQtSessionMonitor() = default;
TQtSessionMonitor::~TQtSessionMonitor() = default;

bool TQtSessionMonitor::IsSessionId(const std::string& text) {
    // For example, "c2" passes, while "", a 65-character string and "c-2" all fail.
    if (text.empty() || text.size() > kMaxSessionIdLength) return false;
    for (char c : text)
        if (!IsAsciiLetterOrDigit(c)) return false;
    return true;
}

bool TQtSessionMonitor::SessionIdFromPath(const std::string& path, std::string& id) {
    if (path.rfind(kSessionPathPrefix, 0) != 0) return false;
    std::string name;
    for (size_t i = kSessionPathPrefix.size(); i < path.size(); ++i) {
        if (path[i] != '_') {
            name += path[i];
            continue;
        }
        // The escape needs two characters after "_". For a path ending in "_3", high is -1, so low
        // is -1 as well and the path is refused.
        int high = i + 2 < path.size() ? HexValue(path[i + 1]) : -1;
        int low = high >= 0 ? HexValue(path[i + 2]) : -1;
        if (low < 0) return false;
        // For example, "_33" gives high 3 and low 3, so the byte is 51, which is '3'; i then skips
        // the two hex digits.
        name += static_cast<char>(high * 16 + low);
        i += 2;
    }
    // "self" and "auto" are logind's aliases of a caller's session, never a session's own name.
    if (!IsSessionId(name) || name == "self" || name == "auto") return false;
    id = name;
    return true;
}

std::string TQtSessionMonitor::SessionPath(const std::string& id) {
    static const char* const hex = "0123456789abcdef";
    std::string path = kSessionPathPrefix;
    for (size_t i = 0; i < id.size(); ++i) {
        char c = id[i];
        // Only the first character gets the digit escape: "3" becomes "_33" while "c2" stays "c2",
        // which is what SessionIdFromPath decodes back.
        bool leadingDigit = i == 0 && c >= '0' && c <= '9';
        if (IsAsciiLetterOrDigit(c) && !leadingDigit) {
            path += c;
        } else {
            // Any other byte is escaped in lower-case hex through unsigned char, so "-" (0x2d)
            // becomes "_2d".
            auto byte = static_cast<unsigned char>(c);
            path += '_';
            path += hex[byte >> 4];
            path += hex[byte & 15];
        }
    }
    return path;
}

std::string TQtSessionMonitor::CurrentSessionId() {
    // An XDG_SESSION_ID that fails IsSessionId is ignored, and logind is asked instead.
    if (const char* env = std::getenv("XDG_SESSION_ID"); env && IsSessionId(env)) return env;
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return UnknownSessionId;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin1, kManagerPath, kManager, "GetSessionByPID");
    call << static_cast<uint32_t>(::getpid());
    QDBusReply<QDBusObjectPath> reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    std::string id;
    // A failed or timed-out call, or a path that does not decode to a session id, gives
    // UnknownSessionId.
    if (!reply.isValid() || !SessionIdFromPath(reply.value().path().toStdString(), id))
        return UnknownSessionId;
    return id;
}

bool TQtSessionMonitor::Start(const std::string& ownSessionId, std::string& error) {
    QDBusConnection bus = QDBusConnection::systemBus();
    // Returns before anything is subscribed, so FReceiver keeps whatever it held.
    if (!bus.isConnected()) {
        error = "no system bus: " + bus.lastError().message().toStdString();
        return false;
    }
    // The connections below name no object path, so this receiver hears every session. If any
    // connection fails, the receiver is freed when this scope ends and FReceiver is left
    // untouched.
    auto receiver = std::make_unique<TSessionSignalReceiver>(*this);
    // Kept as the concrete type, because once the receiver is moved into FReceiver only a QObject
    // pointer remains.
    TSessionSignalReceiver* reporter = receiver.get();
    // Every session's signals: which session locked is the receiver's question.
    bool ok =
        bus.connect(kLogin1, QString(), kSession, "Lock", receiver.get(),
                    SLOT(Lock(QDBusMessage))) &&
        bus.connect(kLogin1, QString(), kSession, "Unlock", receiver.get(),
                    SLOT(Unlock(QDBusMessage))) &&
        bus.connect(kLogin1, QString(), kProperties, "PropertiesChanged", QStringList{kSession},
                    QString(), receiver.get(), SLOT(PropertiesChanged(QDBusMessage)));
    if (!ok) {
        error = "cannot watch logind: " + bus.lastError().message().toStdString();
        return false;
    }
    FReceiver = std::move(receiver);

    // Subscribed first, read then: a change in between is reported twice at worst, never lost.
    QDBusMessage get = QDBusMessage::createMethodCall(
        kLogin1, QString::fromStdString(SessionPath(ownSessionId)), kProperties, "Get");
    // Properties.Get takes the interface name and then the property name.
    get << kSession << kLockedHint;
    QDBusReply<QDBusVariant> reply = bus.call(get, QDBus::Block, kCallTimeoutMs);
    bool locked = false;
    // An unlocked session, a failed read or a non-boolean value reports nothing; only a lock
    // already in place is reported.
    if (reply.isValid() && LockedHintValue(reply.value().variant(), locked) && locked)
        reporter->Report(LockCode, ownSessionId);
    return true;
}

#include "QtSessionMonitor.moc"
