// A stand-in for logind on a private bus, for the console's process tests: it owns the name
// org.freedesktop.login1 and, for each line "lock N" or "unlock N" read from standard input,
// sends the Lock or Unlock signal of session N's object. It prints "ready" once it owns the
// name and "sent <line>" after each signal.
#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QSocketNotifier>
#include <cstdio>
#include <string>
#include <unistd.h>

namespace {

// logind's object path of a session: every character but letters and digits escaped as "_"
// and two hex digits (a leading digit too).
QString SessionPath(const std::string& id) {
    QString path = "/org/freedesktop/login1/session/";
    for (unsigned char c : id) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
            (c >= '0' && c <= '9' && path.back() != '/'))
            path += QChar(c);
        else
            path += QString("_%1").arg(c, 2, 16, QChar('0'));
    }
    return path;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: fake_logind BUS_ADDRESS\n");
        return 2;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(QString::fromUtf8(argv[1]), "logind");
    if (!bus.isConnected() || !bus.registerService("org.freedesktop.login1")) {
        std::fprintf(stderr, "fake_logind: cannot own org.freedesktop.login1 on %s\n", argv[1]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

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
            std::string verb = line.substr(0, space), id = line.substr(space + 1);
            QString name = verb == "lock" ? "Lock" : verb == "unlock" ? "Unlock" : QString();
            if (name.isEmpty()) continue;
            bus.send(QDBusMessage::createSignal(SessionPath(id), "org.freedesktop.login1.Session",
                                                name));
            std::printf("sent %s\n", line.c_str());
            std::fflush(stdout);
        }
    });
    return app.exec();
}
