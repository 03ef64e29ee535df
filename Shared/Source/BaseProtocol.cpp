/*
 * Implements the binary record codec. TBaseProtocol builds every typed reader and writer from
 * WriteBuf and ReadBuf, and TBufferProtocol supplies those over a growable ByteBlock with a single
 * cursor. A write at the cursor grows the block in steps of the granularity and moves the cursor
 * past the bytes. A read checks the remaining bytes first and throws without moving the cursor.
 * Strings cross the wire in the single-byte code page behind a 4-byte length, and variants as a
 * 2-byte tag followed by a payload whose size the tag selects.
 */
#include "Shared/Source/BaseProtocol.h"

#include <bit>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "Shared/Source/Debug.h"
#include "platform/CodePage.h"

// Every primitive is copied to and from the wire as its native bytes with memcpy. That equals the
// little-endian encoding only on a little-endian machine, so the build stops on any other.
static_assert(std::endian::native == std::endian::little,
              "the record encoding is little-endian and read with plain copies");

namespace {

const char* const ReadBeyondEnd = "Attempt to read beyond end of buffer!";

[[noreturn]] void Fail(const char* message) {
    throw Exception(message);
}

// Builds the error text for a tag that neither ReadVariant nor WriteVariant handles. The six
// listed types are named by TVariant::TypeName; any other tag appears as its decimal number, after
// the caller's prefix.
[[noreturn]] void UnsupportedVariant(const char* prefix, uint16_t tag) {
    std::string name;
    switch (tag) {
    case varDispatch:
    case varError:
    case varVariant:
    case varUnknown:
    case varStrArg:
    case varAny: name = TVariant::TypeName(tag); break;
    default: name = std::to_string(tag); break;
    }
    throw Exception(std::string(prefix) + "Unsupported variant type: " + name);
}

} // namespace

// --- ByteBlock ---

ByteBlock::~ByteBlock() {
    std::free(Data);
}

// The members start at their defaults (no memory, size 0), so the assignment allocates exactly
// other.Size bytes.
ByteBlock::ByteBlock(const ByteBlock& other) {
    *this = other;
}

ByteBlock& ByteBlock::operator=(const ByteBlock& other) {
    if (this != &other) {
        // Capacity only grows here, so copying a smaller block keeps the larger allocation. An
        // empty source allocates nothing and just sets Size to 0.
        if (Capacity < other.Size) Reallocate(other.Size);
        if (other.Size > 0) std::memcpy(Data, other.Data, static_cast<size_t>(other.Size));
        Size = other.Size;
    }
    return *this;
}

void ByteBlock::Reallocate(int32_t capacity) {
    // A capacity of 0 frees the memory; otherwise realloc keeps the first min(old, new) bytes. If
    // realloc fails, the old block stays intact and EOutOfMemory is thrown before any field
    // changes.
    if (capacity == 0) {
        std::free(Data);
        Data = nullptr;
    } else {
        void* memory = std::realloc(Data, static_cast<size_t>(capacity));
        if (!memory) throw EOutOfMemory();
        Data = static_cast<uint8_t*>(memory);
    }
    Capacity = capacity;
    // Shrinking cuts Size to fit: Size 100 reallocated to 64 leaves Size 64.
    if (Size > capacity) Size = capacity;
}

// --- TBaseProtocol readers ---

void TBaseProtocol::CheckReadable(int64_t) {}

int16_t TBaseProtocol::ReadSmallInt() {
    int16_t value;
    ReadBuf(2, &value);
    return value;
}

int32_t TBaseProtocol::ReadInteger() {
    int32_t value;
    ReadBuf(4, &value);
    return value;
}

int64_t TBaseProtocol::ReadInt64() {
    int64_t value;
    ReadBuf(8, &value);
    return value;
}

uint8_t TBaseProtocol::ReadByte() {
    uint8_t value;
    ReadBuf(1, &value);
    return value;
}

uint16_t TBaseProtocol::ReadWord() {
    uint16_t value;
    ReadBuf(2, &value);
    return value;
}

uint32_t TBaseProtocol::ReadLongWord() {
    uint32_t value;
    ReadBuf(4, &value);
    return value;
}

// Only the byte 1 counts as true; 0, 2 or 255 all read as false. This matches WriteBoolean, which
// writes 1 or 0.
bool TBaseProtocol::ReadBoolean() {
    return ReadByte() == 1;
}

std::string TBaseProtocol::ReadString() {
    int32_t length = ReadInteger();
    // A zero or negative length yields an empty string after consuming only the 4-byte prefix.
    if (length <= 0) return {};
    // The remaining bytes are checked before the string is sized, so a large length fails without
    // allocating.
    CheckReadable(length);
    std::string bytes(static_cast<size_t>(length), '\0');
    ReadBuf(length, bytes.data());
    // The bytes are converted from the wire's code page, so the result may hold more bytes than
    // length.
    return AnsiToUtf8(bytes);
}

double TBaseProtocol::ReadDateTime() {
    return ReadDouble();
}

double TBaseProtocol::ReadDouble() {
    double value;
    ReadBuf(8, &value);
    return value;
}

TVariant TBaseProtocol::ReadVariant() {
    // The 2-byte tag decides how many payload bytes follow, mirroring WriteVariant. All three
    // small integer kinds travel as 4 bytes, single and currency as an 8-byte double, and word and
    // longword as 2 bytes. Empty and null both come back as Null.
    uint16_t tag = ReadWord();
    switch (tag) {
    case varEmpty:
    case varNull: return TVariant::Null();
    case varSmallint:
    case varInteger:
    case varShortInt: return TVariant(ReadInteger());
    case varSingle:
    case varDouble:
    case varCurrency: return TVariant(ReadDouble());
    case varDate: return TVariant::Date(ReadDateTime());
    case varOleStr:
    case varString: return TVariant(ReadString());
    case varBoolean: return TVariant(ReadBoolean());
    case varByte: return TVariant::Byte(ReadByte());
    case varWord:
    case varLongWord: return TVariant::Word(ReadWord());
    case varInt64: return TVariant(ReadInt64());
    default: UnsupportedVariant("ReadVariant: ", tag);
    }
}

void TBaseProtocol::ReadBlock(ByteBlock& block) {
    int32_t length = ReadInteger();
    // A negative or oversized length is refused before the block is touched.
    if (length < 0) Fail(ReadBeyondEnd);
    CheckReadable(length);
    // The block's capacity only grows, so reading a short block into a large one reuses its
    // memory.
    if (block.Capacity < length) block.Reallocate(length);
    block.Size = length;
    ReadBuf(length, block.Data);
}

// --- TBaseProtocol writers ---

void TBaseProtocol::WriteSmallInt(int16_t value) {
    WriteBuf(2, &value);
}
void TBaseProtocol::WriteInteger(int32_t value) {
    WriteBuf(4, &value);
}
void TBaseProtocol::WriteInt64(int64_t value) {
    WriteBuf(8, &value);
}
void TBaseProtocol::WriteByte(uint8_t value) {
    WriteBuf(1, &value);
}
void TBaseProtocol::WriteWord(uint16_t value) {
    WriteBuf(2, &value);
}
void TBaseProtocol::WriteLongWord(uint32_t value) {
    WriteBuf(4, &value);
}
void TBaseProtocol::WriteBoolean(bool value) {
    WriteByte(value ? 1 : 0);
}
void TBaseProtocol::WriteDateTime(double value) {
    WriteDouble(value);
}
void TBaseProtocol::WriteDouble(double value) {
    WriteBuf(8, &value);
}

void TBaseProtocol::WriteString(const std::string& text) {
    // The text is converted first, so the length prefix counts code-page bytes rather than the
    // UTF-8 bytes of text.
    std::string bytes = Utf8ToAnsi(text);
    if (bytes.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        Fail("Stream too big!");
    auto length = static_cast<int32_t>(bytes.size());
    WriteInteger(length);
    if (length > 0) WriteBuf(length, bytes.data());
}

void TBaseProtocol::WriteVariant(const TVariant& value) {
    uint16_t tag = value.VarType();
    // The tag goes out even for Empty and Null, which carry no payload after it.
    WriteWord(tag);
    switch (tag) {
    case varEmpty:
    case varNull: break;
    case varSmallint:
    case varInteger:
    // Small integer kinds are widened to 4 bytes, which is what ReadVariant expects for them.
    case varShortInt: WriteInteger(static_cast<int32_t>(value.AsInt64())); break;
    case varSingle:
    case varDouble:
    case varCurrency: WriteDouble(value.AsDouble()); break;
    case varDate: WriteDateTime(value.AsDouble()); break;
    case varOleStr:
    case varString: WriteString(value.AsString()); break;
    case varBoolean: WriteBoolean(value.AsBoolean()); break;
    case varByte: WriteByte(static_cast<uint8_t>(value.AsInt64())); break;
    // The format carries only the low 16 bits of an unsigned 32-bit value.
    case varWord:
    case varLongWord: WriteWord(static_cast<uint16_t>(value.AsInt64())); break;
    case varInt64: WriteInt64(value.AsInt64()); break;
    default: UnsupportedVariant("WriteVariant: ", tag);
    }
}

void TBaseProtocol::WriteBlock(const ByteBlock& block, bool lengthPrefixed) {
    // Without the prefix only the raw bytes go out, and the reader must learn the length
    // elsewhere; ReadBlock always expects the prefix.
    if (lengthPrefixed) WriteInteger(block.Size);
    WriteBuf(block.Size, block.Data);
}

// --- TBufferProtocol ---

TBufferProtocol::TBufferProtocol(uint16_t granularity)
    : FBuffer(new ByteBlock)
    , FGranularity(granularity) {
    // The check runs after the block is allocated. The destructor does not run for a constructor
    // that throws, so the block is freed here. A granularity of 0 would divide by zero in SetSize.
    if (granularity == 0) {
        delete FBuffer;
        throw EBugCheckError("Buffer granularity must be at least 1");
    }
}

TBufferProtocol::TBufferProtocol(TStream* stream, uint16_t granularity)
    : TBufferProtocol(granularity) {
    if (stream) {
        // WriteStream rewinds the source and copies all of it at position 0; the cursor then goes
        // back to the start for reading.
        WriteStream(*stream, false);
        SetPosition(0);
    } else {
        SetSize(0);
    }
}

TBufferProtocol::~TBufferProtocol() {
    // With OwnsBuffer false the block belongs to someone else and outlives this codec.
    if (OwnsBuffer) delete FBuffer;
}

int32_t TBufferProtocol::GetSize() const {
    return FBuffer->Size;
}

void TBufferProtocol::SetSize(int32_t n) {
    if (n == FBuffer->Size) return;
    if (n < 0) Fail("Attempt to set negative size!");
    // Growth rounds the capacity up to a multiple of the granularity, capped at the int32 maximum.
    // For example, n = 70 with granularity 32 gives (70 + 31) / 32 = 3 steps, a capacity of 96.
    // Shrinking keeps the capacity and clamps the cursor to the new end.
    if (FBuffer->Capacity < n) {
        int64_t capacity = (static_cast<int64_t>(n) + FGranularity - 1) / FGranularity;
        capacity *= FGranularity;
        if (capacity > std::numeric_limits<int32_t>::max())
            capacity = std::numeric_limits<int32_t>::max();
        FBuffer->Reallocate(static_cast<int32_t>(capacity));
    }
    FBuffer->Size = n;
    if (FPosition > n) FPosition = n;
}

void TBufferProtocol::SetPosition(int32_t n) {
    if (n == FPosition) return;
    if (n < 0) Fail("Attempt to set negative position!");
    // The cursor may sit exactly at Size, the end, but never beyond it.
    if (n > FBuffer->Size) Fail("Attempt to move beyond end of buffer!");
    FPosition = n;
}

void TBufferProtocol::CheckReadable(int64_t count) {
    // FPosition + count is computed in 64 bits, so a huge count cannot wrap around and pass the
    // check.
    if (FBuffer->Size < FPosition + count) Fail(ReadBeyondEnd);
}

void TBufferProtocol::WriteBuf(int32_t count, const void* source) {
    if (count <= 0) return;
    // The end is computed in 64 bits, so a write past the int32 range throws before changing
    // anything. A write that runs past Size grows the block first: writing at the end appends, and
    // writing inside the block overwrites.
    int64_t end = static_cast<int64_t>(FPosition) + count;
    if (end > std::numeric_limits<int32_t>::max()) throw EOutOfMemory();
    if (end > FBuffer->Size) SetSize(static_cast<int32_t>(end));
    std::memcpy(FBuffer->Data + FPosition, source, static_cast<size_t>(count));
    FPosition = static_cast<int32_t>(end);
}

void TBufferProtocol::ReadBuf(int32_t count, void* dest) {
    if (count <= 0) return;
    CheckReadable(count);
    std::memcpy(dest, FBuffer->Data + FPosition, static_cast<size_t>(count));
    FPosition += count;
}

void TBufferProtocol::ReadStream(TStream& dest, bool lengthPrefixed) {
    // Without a prefix the count is everything from the cursor to the end. With a prefix, a zero
    // or negative count returns after consuming the 4 prefix bytes.
    int32_t n = lengthPrefixed ? ReadInteger() : FBuffer->Size - FPosition;
    if (n <= 0) return;
    CheckReadable(n);
    // If the stream writes fewer bytes than requested, the method throws and the cursor stays
    // before the bytes.
    if (dest.Write(FBuffer->Data + FPosition, n) != n) Fail("Stream wrote less than requested!");
    FPosition += n;
}

void TBufferProtocol::WriteStream(TStream& source, bool lengthPrefixed) {
    int64_t size = source.GetSize();
    if (size > std::numeric_limits<int32_t>::max()) Fail("Stream too big!");
    // The source is always copied from its first byte, whatever its position was.
    source.SetPosition(0);
    if (lengthPrefixed) WriteInteger(static_cast<int32_t>(size));
    if (size <= 0) return;
    int64_t end = FPosition + size;
    if (end > std::numeric_limits<int32_t>::max()) throw EOutOfMemory();
    // The buffer grows before the read, so the stream reads straight into it.
    if (end > FBuffer->Size) SetSize(static_cast<int32_t>(end));
    if (source.Read(FBuffer->Data + FPosition, size) != size)
        Fail("Stream returned less than requested!");
    FPosition = static_cast<int32_t>(end);
}

void TBufferProtocol::PatchInteger(int32_t value, int32_t offset) {
    // The cursor is saved and then restored directly. The write can only extend the block, so the
    // saved value stays valid, and offset must lie within 0..Size or SetPosition throws. Example:
    // with a placeholder at 8 and the cursor at 40, PatchInteger(28, 8) rewrites bytes 8..11 and
    // leaves the cursor at 40.
    int32_t saved = FPosition;
    SetPosition(offset);
    WriteInteger(value);
    FPosition = saved;
}

bool BuffersDiffer(const TBufferProtocol& a, const TBufferProtocol& b) {
    int32_t size = a.GetSize();
    if (size != b.GetSize()) return true;
    // memcmp runs only for a non-empty size, so two empty buffers compare equal without touching
    // their data.
    return size > 0 && std::memcmp(a.Data(), b.Data(), static_cast<size_t>(size)) != 0;
}
