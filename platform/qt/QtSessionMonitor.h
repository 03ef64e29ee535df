#pragma once

#include <functional>
#include <memory>
#include <string>

class QObject;

// Lock and unlock of login sessions, from logind on the system bus (the bus that
// DBUS_SYSTEM_BUS_ADDRESS names, so tests can give a private one). Both ways logind tells of a
// lock are reported: the session's Lock and Unlock signals, and changes of its LockedHint
// property (what a screen locker sets, and the only word of an unlock it does by itself). Every
// session's changes are reported with the session's id; the receiver decides which concern it
// and that a lock told both ways is one lock. Create and use it on the user-interface thread.
class TQtSessionMonitor {
public:
    static constexpr int LockCode = 7;
    static constexpr int UnlockCode = 8;
    // The session id of a process whose session nobody can tell.
    static constexpr const char* UnknownSessionId = "0";

    TQtSessionMonitor();
    ~TQtSessionMonitor();
    TQtSessionMonitor(const TQtSessionMonitor&) = delete;
    TQtSessionMonitor& operator=(const TQtSessionMonitor&) = delete;

    // The session of this process: XDG_SESSION_ID when it is a session id, else what logind
    // says of this process; UnknownSessionId when neither can tell.
    static std::string CurrentSessionId();
    // Whether text can be a logind session id: 1 to 64 ASCII letters and digits ("3", "c2").
    // Nothing else is let through, since the id becomes part of file names.
    static bool IsSessionId(const std::string& text);
    // The id of a logind session object path: logind escapes every character of a path element
    // but letters and digits, and a leading digit, as "_" and two hex digits, so "_33" is "3"
    // and "c2" stays "c2". False for a path that names no session.
    static bool SessionIdFromPath(const std::string& path, std::string& id);
    // The object path of a session id, escaped as logind does.
    static std::string SessionPath(const std::string& id);

    // Subscribes to every session's lock signals and LockedHint changes, then reads the own
    // session's LockedHint: when it is locked already, that is reported (as a lock) before
    // Start returns. False, and why in error, without a system bus.
    bool Start(const std::string& ownSessionId, std::string& error);

    std::function<void(int code, const std::string& sessionId)> OnSessionChange;

private:
    std::unique_ptr<QObject> FReceiver;
};
