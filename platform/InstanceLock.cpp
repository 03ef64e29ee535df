/*
 * Implements named single-instance locks as flock() locks on files in a per-user folder. Acquire
 * opens the file, creating it owner-only, and locks it exclusively without waiting. It keeps the
 * descriptor in FHeld until the object is destroyed. IsHeld and WaitReleased open the same file
 * read-only and probe it with a shared lock, which conflicts only with an exclusive holder.
 */
#include "platform/InstanceLock.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {

// A relative or unset value gives an empty string, so the folder never depends on the working
// directory.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

int OpenLockFile(const std::string& path) {
    // Owner-only: another user must not be able to hold our lock and so keep us from starting.
    return ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

bool IsLockName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Retries when a signal interrupts the call, so a signal does not cut short the blocking wait in
// WaitReleased.
int LockRetryingSignals(int fd, int operation) {
    int result;
    do
        result = ::flock(fd, operation);
    while (result != 0 && errno == EINTR);
    return result;
}

} // namespace

std::string InstanceLockFolder() {
    std::string folder = AbsoluteEnv("XDG_RUNTIME_DIR");
    if (folder.empty()) folder = AbsoluteEnv("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    // Trailing slashes are dropped so that PathOf adds exactly one: "/tmp/" becomes "/tmp", while
    // "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

TFileInstanceLocks::TFileInstanceLocks(std::string folder)
    : FFolder(folder.empty() ? InstanceLockFolder() : std::move(folder)) {}

TFileInstanceLocks::~TFileInstanceLocks() {
    // Closing each descriptor releases its lock.
    for (auto& [name, fd] : FHeld)
        ::close(fd);
}

std::string TFileInstanceLocks::PathOf(const std::string& name) const {
    return IsLockName(name) ? FFolder + "/" + name : std::string();
}

IInstanceLocks::TAcquire TFileInstanceLocks::Acquire(const std::string& name, std::string& error) {
    // A name this object already holds gets HeldElsewhere without the file being touched.
    if (FHeld.contains(name)) return TAcquire::HeldElsewhere;
    std::string path = PathOf(name);
    if (path.empty()) {
        error = "not a name of an instance lock: \"" + name + "\"";
        return TAcquire::Failed;
    }
    int fd = OpenLockFile(path);
    if (fd < 0) {
        error = "cannot create the instance lock " + path + ": " + std::strerror(errno);
        return TAcquire::Failed;
    }
    // With LOCK_NB, a lock held by another process fails at once with EWOULDBLOCK instead of
    // waiting. errno is saved before close can change it.
    if (LockRetryingSignals(fd, LOCK_EX | LOCK_NB) != 0) {
        int code = errno;
        ::close(fd);
        if (code == EWOULDBLOCK) return TAcquire::HeldElsewhere;
        error = "cannot lock " + path + ": " + std::strerror(code);
        return TAcquire::Failed;
    }
    FHeld[name] = fd;
    return TAcquire::Acquired;
}

bool TFileInstanceLocks::IsHeld(const std::string& name) {
    if (FHeld.contains(name)) return true;
    std::string path = PathOf(name);
    if (path.empty()) return false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false; // never created: nobody has run in this session
    // Any failure other than EWOULDBLOCK counts as not held.
    bool held = LockRetryingSignals(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

void TFileInstanceLocks::WaitReleased(const std::string& name) {
    std::string path = PathOf(name);
    if (path.empty()) return;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return;
    // A shared lock is granted once the holder's exclusive one is gone; dropping it at once
    // leaves the name free for the copy about to start.
    LockRetryingSignals(fd, LOCK_SH);
    ::close(fd);
}
