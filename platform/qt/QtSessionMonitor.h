#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QObject;

// Lock and unlock of login sessions, from logind on the system bus (the bus that
// DBUS_SYSTEM_BUS_ADDRESS names, so tests can give a private one). Every session's signals are
// reported with the session's numeric id; the receiver decides which concern it. Create and use
// it on the user-interface thread.
class TQtSessionMonitor {
public:
    static constexpr int LockCode = 7;
    static constexpr int UnlockCode = 8;

    TQtSessionMonitor();
    ~TQtSessionMonitor();
    TQtSessionMonitor(const TQtSessionMonitor&) = delete;
    TQtSessionMonitor& operator=(const TQtSessionMonitor&) = delete;

    // The session of this process: XDG_SESSION_ID when it is a number, else what logind says
    // of this process; 0 when neither can tell.
    static uint32_t CurrentSessionId();
    // The numeric id of a logind session object path ("/org/freedesktop/login1/session/_33" is
    // 3); false for a path that names no numeric session.
    static bool SessionIdFromPath(const std::string& path, uint32_t& id);

    // Subscribes to the signals. False, and why in error, without a system bus.
    bool Start(std::string& error);

    std::function<void(int code, uint32_t sessionId)> OnSessionChange;

private:
    std::unique_ptr<QObject> FReceiver;
};
