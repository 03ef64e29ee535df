/*
 * Sends diagnostic lines from this process to a named FIFO that some reader may be listening on,
 * through one process-wide instance. Enabling records the executable's name and process id; the
 * FIFO itself is opened lazily by the first Write after that. Each message is a 24-byte header
 * (time stamp, process id, thread id, text length, a zero field) followed by the text converted
 * from UTF-8 to ANSI. A write that fails or falls short closes the handle, so the next Write tries
 * to open the FIFO again, and disabling closes it as well.
 */
#include "Shared/Source/DebugPipe.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"

namespace {

std::string OwnExeName() {
    char path[4096];
    // readlink does not add a terminator, so the string is built from the returned length. For
    // example, "/opt/app/client" gives "client", and a failure gives "unknown".
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "unknown";
    std::string full(path, static_cast<size_t>(n));
    size_t slash = full.rfind('/');
    return slash == std::string::npos ? full : full.substr(slash + 1);
}

void PutLE(std::string& out, const void* value, size_t size) {
    out.append(static_cast<const char*>(value), size);
}

} // namespace

TDebugPipe& TDebugPipe::Instance() {
    static TDebugPipe instance;
    return instance;
}

TDebugPipe::~TDebugPipe() {
    // Closes any open FIFO handle when the instance goes away.
    SetEnabled(false);
}

void TDebugPipe::SetEnabled(bool value) {
    if (value == FEnabled) return;
    if (value) {
        // No open happens here; Write opens the FIFO on first use, so enabling works even before a
        // reader exists.
        FPipeHandle = -1;
        FExeName = OwnExeName();
        FProcessId = static_cast<uint32_t>(::getpid());
    } else {
        Close();
    }
    FEnabled = value;
}

std::string TDebugPipe::PipePath() const {
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    // An unset or empty variable falls back to /tmp. With XDG_RUNTIME_DIR=/run/user/1000 and
    // executable "client", the path is "/run/user/1000/DebugPipeclient".
    std::string folder = dir && *dir ? dir : "/tmp";
    return folder + "/DebugPipe" + FExeName;
}

void TDebugPipe::Close() {
    if (FPipeHandle >= 0) ::close(FPipeHandle);
    FPipeHandle = -1;
}

std::string TDebugPipe::BuildMessage(double timeStamp, uint32_t processId, uint32_t threadId,
                                     const std::string& text) {
    std::string ansi = Utf8ToAnsi(text);
    auto length = static_cast<uint32_t>(ansi.size());
    uint32_t reserved = 0;
    std::string message;
    // The header takes 8+4+4+4+4 = 24 bytes ahead of the text.
    message.reserve(24 + ansi.size());
    PutLE(message, &timeStamp, 8);
    PutLE(message, &processId, 4);
    PutLE(message, &threadId, 4);
    // The length counts the converted ANSI bytes, which can differ from the UTF-8 length of text.
    PutLE(message, &length, 4);
    PutLE(message, &reserved, 4);
    message += ansi;
    return message;
}

void TDebugPipe::Write(const std::string& text) {
    if (!FEnabled) return;
    if (FPipeHandle < 0) {
        // Only an existing FIFO with a reader: O_NONBLOCK makes the open fail at once otherwise.
        int handle = ::open(PipePath().c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (handle < 0) return;
        struct stat info;
        // Anything at that path that is not a FIFO, such as a regular file, is refused and closed.
        if (::fstat(handle, &info) != 0 || !S_ISFIFO(info.st_mode)) {
            ::close(handle);
            return;
        }
        FPipeHandle = handle;
    }
    std::string message =
        BuildMessage(Now(), FProcessId, static_cast<uint32_t>(::syscall(SYS_gettid)), text);

    // A reader that went away would raise SIGPIPE; keep it to this thread and discard it.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    ssize_t written = ::write(FPipeHandle, message.data(), message.size());
    // A short write counts as a failure just like an error.
    bool failed = written != static_cast<ssize_t>(message.size());
    if (failed && written < 0 && errno == EPIPE) {
        timespec zero{0, 0};
        // Takes the pending SIGPIPE off with a zero timeout, so it is not delivered once the old
        // mask comes back.
        sigtimedwait(&pipeSignal, nullptr, &zero);
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (failed) Close();
}
