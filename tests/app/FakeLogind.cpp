// A stand-in for logind on a private bus, for the console's process tests: it owns the name
// org.freedesktop.login1 and models what the console follows of a session: its Lock and Unlock
// signals, and its LockedHint property, which a screen locker sets on its own (read with
// org.freedesktop.DBus.Properties, announced with PropertiesChanged). Every session is there,
// unlocked, until told otherwise. It reads lines from standard input:
//   lock ID            sends session ID's Lock signal (the property stays as it is)
//   unlock ID          sends its Unlock signal (likewise)
//   hint ID true|false sets its LockedHint; a change is announced, as logind does
// It prints "ready" once it owns the name, then "sent <line>" after each line it acted on
// ("unchanged <line>" for a hint that was already so).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QSocketNotifier>
#include <QStringList>
#include <QVariantMap>
#include <cstdio>
#include <map>
#include <string>
#include <unistd.h>

namespace {

const QString kSessionInterface = "org.freedesktop.login1.Session";
const QString kProperties = "org.freedesktop.DBus.Properties";
const QString kSessionRoot = "/org/freedesktop/login1/session";

// logind's object path of a session: every character but letters and digits escaped as "_"
// and two hex digits (a leading digit too).
QString SessionPath(const std::string& id) {
    QString path = kSessionRoot + "/";
    for (unsigned char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9' && path.back() != '/'))
            path += QChar(c);
        else
            path += QString("_%1").arg(c, 2, 16, QChar('0'));
    }
    return path;
}

// Every session object under the root: their LockedHint, keyed by object path.
class TSessions : public QDBusVirtualObject {
public:
    std::map<QString, bool> LockedHint;

    QString introspect(const QString&) const override {
        return R"(<interface name="org.freedesktop.login1.Session">
  <property name="LockedHint" type="b" access="read"/>
  <signal name="Lock"/>
  <signal name="Unlock"/>
</interface>)";
    }

    bool handleMessage(const QDBusMessage& message, const QDBusConnection& bus) override {
        if (message.interface() != kProperties) return false;
        const QList<QVariant> args = message.arguments();
        bool locked = LockedHint[message.path()];
        if (message.member() == "Get" && args.size() == 2 &&
            args[0].toString() == kSessionInterface && args[1].toString() == "LockedHint") {
            bus.send(message.createReply(QVariant::fromValue(QDBusVariant(locked))));
            return true;
        }
        if (message.member() == "GetAll" && args.size() == 1 &&
            args[0].toString() == kSessionInterface) {
            bus.send(message.createReply(QVariant(QVariantMap{{"LockedHint", locked}})));
            return true;
        }
        bus.send(message.createErrorReply("org.freedesktop.DBus.Error.UnknownProperty",
                                          "no such property"));
        return true;
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_logind BUS_ADDRESS\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), "logind");
    TSessions sessions;
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.login1") ||
        !bus.registerVirtualObject(kSessionRoot, &sessions, QDBusConnection::SubPath)) {
        std::fprintf(stderr, "fake_logind: cannot own org.freedesktop.login1 on %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    // One line: true when it sent something.
    auto act = [&](const std::string& verb, const std::string& id, const std::string& value) {
        QString path = SessionPath(id);
        if (verb == "lock" || verb == "unlock") {
            bus.send(QDBusMessage::createSignal(path, kSessionInterface,
                                                verb == "lock" ? "Lock" : "Unlock"));
            return true;
        }
        bool locked = value == "true";
        if (sessions.LockedHint[path] == locked) return false;
        sessions.LockedHint[path] = locked;
        QDBusMessage changed = QDBusMessage::createSignal(path, kProperties, "PropertiesChanged");
        changed << kSessionInterface << QVariantMap{{"LockedHint", locked}} << QStringList();
        bus.send(changed);
        return true;
    };

    std::string pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[256];
        ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (got <= 0) {
            app.quit();
            return;
        }
        pending.append(buffer, static_cast<size_t>(got));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, end);
            pending.erase(0, end + 1);
            size_t space = line.find(' ');
            if (space == std::string::npos) continue;
            std::string verb = line.substr(0, space), id = line.substr(space + 1), value;
            if (verb == "hint") {
                size_t second = id.find(' ');
                if (second == std::string::npos) continue;
                value = id.substr(second + 1);
                id.erase(second);
                if (value != "true" && value != "false") continue;
            } else if (verb != "lock" && verb != "unlock") {
                continue;
            }
            std::printf("%s %s\n", act(verb, id, value) ? "sent" : "unchanged", line.c_str());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
