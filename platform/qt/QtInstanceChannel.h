#pragma once

#include <functional>
#include <memory>
#include <string>

class QLocalServer;

// The channel between instances of a session: the running instance listens on a local socket
// named after the session in the user's runtime folder; another instance connects, writes one
// message name and goes. Names are short words ("VMGuardConsole", "VMGuardConsoleClose").
// Session ids are logind's ("3", "c2"), letters and digits only.
// Create and use it on the user-interface thread.
class TQtInstanceChannel {
public:
    TQtInstanceChannel();
    ~TQtInstanceChannel();
    TQtInstanceChannel(const TQtInstanceChannel&) = delete;
    TQtInstanceChannel& operator=(const TQtInstanceChannel&) = delete;

    // The socket of the session.
    static std::string SocketPath(const std::string& sessionId);

    // Starts receiving the session's messages. Call it only while holding the session's instance
    // lock: a socket left by a crashed holder is removed first. False, and why in error, when
    // the socket cannot be made.
    bool Listen(const std::string& sessionId, std::string& error);
    // Delivers the message name to the session's listener, if one runs. Waits at most about a
    // second in all, so a hung instance cannot hold up the sender.
    static bool Send(const std::string& sessionId, const std::string& name);

    // Called on this thread with each message name received.
    std::function<void(const std::string& name)> OnMessage;

private:
    std::unique_ptr<QLocalServer> FServer;
};
