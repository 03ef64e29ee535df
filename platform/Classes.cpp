/*
 * Implements byte streams. TStream's generic helpers (size, exact reads and writes, copying) are
 * built only on the Read, Write and Seek that each subclass supplies. TCustomMemoryStream reads
 * and seeks over a block it is pointed at. TMemoryStream owns that block and resizes it through
 * Realloc and SetCapacity in steps of 8192 bytes. TFileStream wraps a POSIX descriptor, retries
 * interrupted reads and writes, and at open refuses anything that is not a regular file, pipe or
 * character device; failures throw exceptions carrying the system's reason when errno gives one.
 */
#include "platform/Classes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int64_t kInt64Max = std::numeric_limits<int64_t>::max();

// The fixed text first, so that callers matching on it still do; then why, when the system
// said.
std::string WithReason(const char* message, int error) {
    return error ? std::string(message) + ": " + std::strerror(error) : std::string(message);
}

// a + b, held at the ends of the range instead of overflowing.
int64_t SaturatedAdd(int64_t a, int64_t b) {
    int64_t sum;
    if (!__builtin_add_overflow(a, b, &sum)) return sum;
    return b > 0 ? kInt64Max : std::numeric_limits<int64_t>::min();
}

} // namespace

// The size comes from seeking to the end and then restoring the old position, so it is only as
// good as the subclass's Seek; TFileStream's Seek returns -1 when it cannot seek.
int64_t TStream::GetSize() {
    int64_t position = Seek(0, TSeekOrigin::soCurrent);
    int64_t size = Seek(0, TSeekOrigin::soEnd);
    Seek(position, TSeekOrigin::soBeginning);
    return size;
}

void TStream::ReadBuffer(void* buffer, int64_t count) {
    if (count <= 0) return;
    // A short read at the end of the data leaves errno alone; a failing device sets it.
    errno = 0;
    if (Read(buffer, count) != count) throw EReadError(WithReason("Stream read error", errno));
}

void TStream::WriteBuffer(const void* buffer, int64_t count) {
    if (count <= 0) return;
    errno = 0;
    if (Write(buffer, count) != count) throw EWriteError(WithReason("Stream write error", errno));
}

// A count of zero means the whole source, rewound to its start; any other count copies from the
// source's current position, and a negative one copies nothing. Any short read or write throws, so
// a return always equals the count copied in 64 KiB stack chunks.
int64_t TStream::CopyFrom(TStream& source, int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.GetSize();
    }
    constexpr int64_t ChunkSize = 64 * 1024;
    char chunk[ChunkSize];
    int64_t done = 0;
    while (done < count) {
        int64_t n = count - done < ChunkSize ? count - done : ChunkSize;
        source.ReadBuffer(chunk, n);
        WriteBuffer(chunk, n);
        done += n;
    }
    return done;
}

// --- TCustomMemoryStream ---

void TCustomMemoryStream::SetPointer(void* memory, int64_t size) {
    FMemory = memory;
    FSize = size;
}

int64_t TCustomMemoryStream::Read(void* buffer, int64_t count) {
    // Reads stop at FSize: with FSize 10, FPosition 7 and count 5, n is 3 and FPosition becomes
    // 10.
    if (count <= 0 || FPosition >= FSize) return 0;
    int64_t n = FSize - FPosition < count ? FSize - FPosition : count;
    std::memcpy(buffer, static_cast<char*>(FMemory) + FPosition, static_cast<size_t>(n));
    FPosition += n;
    return n;
}

int64_t TCustomMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
    switch (origin) {
    case TSeekOrigin::soBeginning: FPosition = offset; break;
    // Relative seeks saturate instead of overflowing, and a result below zero becomes zero.
    // Positions past FSize are kept, so Read then returns 0, while TMemoryStream::Write grows the
    // stream up to the position.
    case TSeekOrigin::soCurrent: FPosition = SaturatedAdd(FPosition, offset); break;
    case TSeekOrigin::soEnd: FPosition = SaturatedAdd(FSize, offset); break;
    }
    if (FPosition < 0) FPosition = 0;
    return FPosition;
}

void TCustomMemoryStream::SaveToStream(TStream& stream) {
    stream.WriteBuffer(FMemory, FSize);
}

void TCustomMemoryStream::SaveToFile(const std::string& fileName) {
    TFileStream file(fileName, fmCreate);
    SaveToStream(file);
}

// --- TMemoryStream ---

TMemoryStream::~TMemoryStream() {
    Clear();
}

void TMemoryStream::Clear() {
    SetCapacity(0);
    FSize = 0;
    FPosition = 0;
}

// Capacities other than zero or exactly FSize are rounded up to a multiple of 8192: 10000 becomes
// (10000 + 8191) & ~8191 = 16384. A request equal to FSize keeps its exact size, and zero frees
// the block and returns null. newCapacity is changed in place so SetCapacity records what was
// really allocated.
void* TMemoryStream::Realloc(int64_t& newCapacity) {
    constexpr int64_t MemoryDelta = 8192;
    // Rounding up must not wrap round to a small or negative size.
    if (newCapacity > kInt64Max - MemoryDelta) throw EOutOfMemory();
    if (newCapacity > 0 && newCapacity != FSize)
        newCapacity = (newCapacity + (MemoryDelta - 1)) & ~(MemoryDelta - 1);
    if (newCapacity == FCapacity) return FMemory;
    if (newCapacity == 0) {
        std::free(FMemory);
        return nullptr;
    }
    void* memory = std::realloc(FMemory, static_cast<size_t>(newCapacity));
    if (!memory) throw EOutOfMemory();
    return memory;
}

void TMemoryStream::SetCapacity(int64_t capacity) {
    void* memory = Realloc(capacity);
    FMemory = memory;
    FCapacity = capacity;
}

void TMemoryStream::SetSize(int64_t size) {
    if (size < 0) size = 0;
    int64_t oldPosition = FPosition;
    SetCapacity(size);
    FSize = size;
    // Shrinking below the old position moves the position to the new end.
    if (oldPosition > size) Seek(0, TSeekOrigin::soEnd);
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
    if (count <= 0 || FPosition < 0) return 0;
    // A position seeked far out cannot take more bytes than a size can count.
    if (count > kInt64Max - FPosition) return 0;
    int64_t end = FPosition + count;
    if (end > FSize) {
        // Capacity grows only when the write ends beyond it; realloc keeps the bytes already
        // stored.
        if (end > FCapacity) SetCapacity(end);
        FSize = end;
    }
    std::memcpy(static_cast<char*>(FMemory) + FPosition, buffer, static_cast<size_t>(count));
    FPosition = end;
    return count;
}

void TMemoryStream::LoadFromStream(TStream& stream) {
    // A stream that seeks back to zero is filled with one read of its whole size. One that cannot
    // (TFileStream's Seek gives -1 on a pipe) is read in chunks until its data ends.
    int64_t count = stream.Seek(0, TSeekOrigin::soBeginning) == 0 ? stream.GetSize() : -1;
    if (count < 0) {
        LoadToEnd(stream);
        return;
    }
    SetSize(count);
    if (count > 0) stream.ReadBuffer(FMemory, count);
    FPosition = 0;
}

void TMemoryStream::LoadToEnd(TStream& stream) {
    constexpr int64_t ChunkSize = 64 * 1024;
    SetSize(0);
    for (;;) {
        if (FCapacity - FSize < ChunkSize) {
            // Growing by half again keeps the copying linear in what arrives.
            int64_t wanted = FSize + std::max(ChunkSize, FSize / 2);
            SetCapacity(wanted);
        }
        errno = 0;
        int64_t n = stream.Read(static_cast<char*>(FMemory) + FSize, ChunkSize);
        // A zero read with errno set is a failing device, and a zero read without it is the end of
        // the data.
        if (n < 0 || (n == 0 && errno != 0))
            throw EReadError(WithReason("Stream read error", errno));
        if (n == 0) break;
        FSize += n;
    }
    // Trims the block to exactly FSize, which Realloc leaves unrounded.
    SetCapacity(FSize);
    FPosition = 0;
}

void TMemoryStream::LoadFromFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    LoadFromStream(file);
}

// --- TFileStream ---

TFileStream::TFileStream(const std::string& fileName, uint16_t mode, unsigned permissions)
    : FFileName(fileName) {
    // fmCreate is compared as a whole value before the low two bits pick the access mode; it
    // truncates an existing file and applies permissions to a new one.
    if (mode == fmCreate) {
        FHandle = ::open(fileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, permissions);
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + fileName + "\". " + std::strerror(errno));
        return;
    }
    int flags = O_CLOEXEC;
    // Only the low two bits choose the access; any value other than fmOpenWrite or fmOpenReadWrite
    // opens read-only.
    switch (mode & 3) {
    case fmOpenWrite: flags |= O_WRONLY; break;
    case fmOpenReadWrite: flags |= O_RDWR; break;
    default: flags |= O_RDONLY; break;
    }
    FHandle = ::open(fileName.c_str(), flags);
    if (FHandle < 0)
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + std::strerror(errno));
    // A directory opens for reading, and a seek to its end answers with a size no file has.
    // What is neither a file nor a stream of bytes (a pipe, a terminal, a device) is refused.
    struct stat info {};
    const char* refusal = nullptr;
    if (::fstat(FHandle, &info) != 0)
        refusal = std::strerror(errno);
    else if (S_ISDIR(info.st_mode))
        refusal = std::strerror(EISDIR);
    else if (!S_ISREG(info.st_mode) && !S_ISFIFO(info.st_mode) && !S_ISCHR(info.st_mode))
        refusal = "Not a regular file, pipe or character device";
    if (refusal) {
        std::string reason = refusal;
        ::close(FHandle);
        FHandle = -1;
        throw EFOpenError("Cannot open file \"" + fileName + "\". " + reason);
    }
}

TFileStream::~TFileStream() {
    if (FHandle >= 0) ::close(FHandle);
}

// Loops until count bytes arrive and retries EINTR. End of data or an error stops it with the
// bytes read so far, and errno is left set only by an error, as ReadBuffer expects.
int64_t TFileStream::Read(void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n =
            ::read(FHandle, static_cast<char*>(buffer) + done, static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Write(const void* buffer, int64_t count) {
    int64_t done = 0;
    while (done < count) {
        ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done,
                            static_cast<size_t>(count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += n;
    }
    return done;
}

int64_t TFileStream::Seek(int64_t offset, TSeekOrigin origin) {
    int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                 : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                    : SEEK_END;
    off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
    // A failed lseek is reported as -1, which LoadFromStream treats as a stream that cannot be
    // measured.
    return result < 0 ? -1 : static_cast<int64_t>(result);
}

void TFileStream::SetSize(int64_t size) {
    int64_t position = GetPosition();
    if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
        throw EStreamError(WithReason("Stream write error", errno));
    // The position is pulled back to the new end only when truncation falls below it; growing the
    // file leaves it where it was.
    if (position > size) Seek(size, TSeekOrigin::soBeginning);
}
