#pragma once

#include <map>
#include <string>

// The per-session instance lock: a named lock that at most one process holds, released by the
// system when its holder ends however it ends. Here a lock is flock() on a file named after the
// lock in the user's runtime folder, so a crashed holder never leaves a stale lock behind. A
// name is a plain file name (it carries the session's id, which comes from the environment): a
// name with a "/", or "." or "..", names no lock.
class IInstanceLocks {
public:
    enum class TAcquire { Acquired, HeldElsewhere, Failed };

    virtual ~IInstanceLocks() = default;
    // Takes the named lock for the life of this object. Failed when the lock cannot be created at
    // all (or the name names none); error then says why.
    virtual TAcquire Acquire(const std::string& name, std::string& error) = 0;
    // Whether some process holds the named lock now (this object's own locks included).
    virtual bool IsHeld(const std::string& name) = 0;
    // Waits, without a time limit, until nobody holds the named lock; returns at once when nobody
    // does or the lock cannot be opened.
    virtual void WaitReleased(const std::string& name) = 0;
};

class TFileInstanceLocks : public IInstanceLocks {
public:
    // folder empty: InstanceLockFolder().
    explicit TFileInstanceLocks(std::string folder = {});
    ~TFileInstanceLocks() override;
    TFileInstanceLocks(const TFileInstanceLocks&) = delete;
    TFileInstanceLocks& operator=(const TFileInstanceLocks&) = delete;

    TAcquire Acquire(const std::string& name, std::string& error) override;
    bool IsHeld(const std::string& name) override;
    void WaitReleased(const std::string& name) override;

    // The lock's file; empty for a name that names no lock.
    std::string PathOf(const std::string& name) const;

private:
    std::string FFolder;
    std::map<std::string, int> FHeld; // name -> descriptor holding the lock
};

// $XDG_RUNTIME_DIR when it is an absolute path, else $TMPDIR, else /tmp: the folder of the
// instance locks and of the instance channel's sockets.
std::string InstanceLockFolder();
