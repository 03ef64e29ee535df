// TVektBinaryData: the records of the binary document form, its string table and the
// conversions between records and the lines of the text form.
#include <cstring>
#include <limits>

#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "vekt/VektUtils.h"

namespace {

// Written ahead of the first record by WriteRecord; a text line whose first word is the same is
// dropped by LineToRecords, so converting a stream's lines back does not repeat it.
constexpr char kMagicLine[] = "vektbinary\r\n";

// Little-endian readers: p[0] is the low byte, and Get64 joins two 32-bit halves, low half first.
// Callers check the byte count before calling.
uint16_t Get16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}

uint32_t Get32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

uint64_t Get64(const uint8_t* p) {
    return uint64_t(Get32(p)) | uint64_t(Get32(p + 4)) << 32;
}

// Little-endian writers appending to out, matching Get16, Get32 and Get64 byte for byte.
void Put16(std::string& out, uint16_t v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

void Put64(std::string& out, uint64_t v) {
    Put32(out, static_cast<uint32_t>(v));
    Put32(out, static_cast<uint32_t>(v >> 32));
}

// Overwrites four bytes already in out at offset at; WriteRecord uses it to fill in the record
// size once keys and payload are assembled.
void Patch32(std::string& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Shared by every malformed-input check, so a truncated header, a bad key and a short payload all
// raise the same message.
[[noreturn]] void ReadError() {
    throw EReadError("Stream read error");
}

[[noreturn]] void WriteError() {
    throw EWriteError("Stream write error");
}

// The flag byte's width bits and the number of bytes they stand for.
uint8_t WidthFor(uint32_t value) {
    // Code 3 stands for four bytes, as PutWidth and ReadKeys agree; code 0 is never produced and
    // is refused on reading. Example: 200 gives 1, 300 gives 2, 70000 gives 3.
    return value < 256 ? 1 : value <= 0xFFFF ? 2 : 3;
}

void PutWidth(std::string& out, uint8_t width, uint32_t value) {
    if (width == 1)
        out += static_cast<char>(value);
    else if (width == 2)
        Put16(out, static_cast<uint16_t>(value));
    else
        Put32(out, value);
}

// Returns -1 for anything that is not a hex digit; both cases of A to F are taken.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Consecutive pairs; an odd trailing character is ignored, as the text reader does.
bool DecodeHex(std::string_view hex, std::vector<uint8_t>& bytes) {
    // Example: "1FA" appends 0x1F and drops the trailing A. Bytes decoded before a bad pair stay
    // appended to bytes when false is returned.
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
        int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return false;
        bytes.push_back(static_cast<uint8_t>(high << 4 | low));
    }
    return true;
}

// Spaces are allowed anywhere, so a brace value split into groups still counts as hex; an empty
// text counts too.
bool IsHexText(std::string_view text) {
    for (char c : text)
        if (HexDigit(c) < 0 && c != ' ') return false;
    return true;
}

// Only spaces are trimmed here, unlike TrimRightView, which drops every code up to 32, CR and tab
// included.
std::string_view TrimSpacesLeft(std::string_view text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    return text.substr(i);
}

std::string_view TrimRightView(std::string_view text) {
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ')
        text.remove_suffix(1);
    return text;
}

// "-" or 1-9, then only digits, and the same text back from a 32-bit integer.
bool IsIntegerText(std::string_view text, int32_t& value) {
    // A leading zero, a plus sign or a lone "-" fail here or at the round trip below; "-0" also
    // fails, because it comes back as "0".
    if (text.empty() || !(text[0] == '-' || (text[0] >= '1' && text[0] <= '9'))) return false;
    for (size_t i = 1; i < text.size(); ++i)
        if (text[i] < '0' || text[i] > '9') return false;
    // At most 11 characters ("-2147483648"), so the accumulation below cannot overflow int64_t.
    if (text.size() > 11) return false;
    int64_t v = 0;
    for (size_t i = text[0] == '-' ? 1 : 0; i < text.size(); ++i)
        v = v * 10 + (text[i] - '0');
    if (text[0] == '-') v = -v;
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return false;
    value = static_cast<int32_t>(v);
    // The round trip refuses forms that parse but print differently, so a value written as an
    // integer reads back as exactly the same text.
    return std::to_string(value) == text;
}

} // namespace

TVektBinaryData::TVektBinaryData(TVektFiler& filer)
    : FFiler(filer) {
    // Starts in bmIdle; the first ReadRecord or WriteRecord fixes the direction.
    Reset();
}

void TVektBinaryData::Reset() {
    FMode = bmIdle;
    FFinished = false;
    // Entry 0 is the empty string, in the raw table and in its UTF-8 twin alike, and FIndex maps
    // it to 0, so PutKey writes an empty key as reference 0.
    FStrings.assign(1, std::string());
    FTexts.assign(1, std::string());
    FIndex.clear();
    FIndex.emplace(std::string(), 0);
    FCommand = 0;
    FSize = 0;
    FKeys.clear();
    FKeyCount = 0;
    FUnread = 0;
    FPayload.clear();
    FValue = TVariant();
    FHasValue = false;
    FRecordNumber = 0;
    FRecordOffset = 0;
    DropQueuedLines();
    FPendingForm = TPending::None;
    FPendingName.clear();
    FPendingItems.clear();
    FPendingBytes.clear();
}

// --- String table ---

void TVektBinaryData::AddString(std::string_view raw) {
    // At the limit a reading stream is refused; while writing, the string is not entered, and
    // WriteRecord trims the table before keys are put so that entering stays within MaxStrings.
    if (FStrings.size() >= MaxStrings) {
        if (FMode == bmReading) throw EReadError("String table overflow");
        return;
    }
    // Only the writer keeps the index from text to position; only the reader keeps UTF-8 copies in
    // FTexts, in step with FStrings.
    if (FMode == bmWriting) FIndex.emplace(raw, static_cast<uint32_t>(FStrings.size()));
    FStrings.emplace_back(raw);
    // A reader meets most strings again as references: converted once here, a reference costs
    // a copy of the text.
    if (FMode == bmReading) {
        std::string& text = FTexts.emplace_back();
        AppendAnsiAsUtf8(text, raw);
    }
}

void TVektBinaryData::TrimStrings(uint32_t count) {
    // Drops the count newest entries but never entry 0. Example: with 10 entries, count 4 keeps 6
    // and count 20 keeps 1, the empty string.
    size_t keep = FStrings.size() > count ? FStrings.size() - count : 1;
    if (keep < 1) keep = 1;
    // The writer forgets the dropped strings' indexes, so a later key holding one of them is
    // written as a literal again.
    if (FMode == bmWriting)
        for (size_t i = keep; i < FStrings.size(); ++i)
            FIndex.erase(FStrings[i]);
    FStrings.resize(keep);
    if (FMode == bmReading) FTexts.resize(keep);
}

// --- Reading ---

void TVektBinaryData::BeginReading() {
    // The first use fixes the direction; reading after writing has begun throws.
    if (FMode == bmIdle) FMode = bmReading;
    if (FMode != bmReading) throw EReadError("Stream read error");
}

const uint8_t* TVektBinaryData::BufferedBytes(uint64_t count) {
    // Null unless all count bytes already lie between the buffer's position and its fill; the
    // position is not moved.
    if (FFiler.FBufferFill - FFiler.FBufferPos < count) return nullptr;
    return reinterpret_cast<const uint8_t*>(FFiler.FBuffer.get()) + FFiler.FBufferPos;
}

// A record whose bytes are all in the filer's buffer is read in place; one that runs past the
// buffer's end goes through the stream, with the same checks and messages. In place, the buffer
// position follows every byte taken, as the stream's does, also when a key is refused.
void TVektBinaryData::ReadKeys(uint16_t keyCount, uint64_t& body) {
    // A null p means the body is not all buffered, and take then falls back to the stream.
    const uint8_t* p = BufferedBytes(body);
    // On leaving, also by a thrown error, moves the buffer position past the bytes taken in place;
    // At refers to p, so it sees every advance take makes.
    struct TAdvance {
        TVektFiler& Filer;
        const uint8_t* const& At;
        const uint8_t* Begin;
        ~TAdvance() {
            if (Begin) Filer.FBufferPos += static_cast<size_t>(At - Begin);
        }
    } advance{FFiler, p, p};
    uint8_t small[4];
    // Returns n bytes, either in place from the buffer or read into small or FRawKey, which a
    // later call may overwrite.
    auto take = [&](size_t n) -> const uint8_t* {
        if (p) {
            const uint8_t* at = p;
            p += n;
            return at;
        }
        uint8_t* to = small;
        if (n > sizeof small) {
            FRawKey.resize(n);
            to = reinterpret_cast<uint8_t*>(FRawKey.data());
        }
        FFiler.ReadBuffer(to, n);
        return to;
    };
    for (uint16_t k = 0; k < keyCount; ++k) {
        std::string& key = FKeys[k];
        key.clear();
        // Each key is a flag byte, then a value of 1, 2 or 4 bytes chosen by the flag's low two
        // bits, then for a literal that many bytes of text. body counts down, so no key reads past
        // its record.
        if (body < 1) ReadError();
        uint8_t flag = *take(1);
        --body;
        uint8_t width = flag & 3;
        if (width == 0) ReadError();
        size_t widthBytes = width == 3 ? 4 : width;
        if (body < widthBytes) ReadError();
        const uint8_t* bytes = take(widthBytes);
        uint32_t value = width == 1 ? bytes[0] : width == 2 ? Get16(bytes) : Get32(bytes);
        body -= widthBytes;
        // Bit 2: the value is a string table index and no text follows. Example: flag 0x05 with
        // the byte 0x03 gives FTexts[3].
        if (flag & 4) {
            if (value >= FStrings.size()) throw EReadError("String table reference out of range");
            key = FTexts[value];
            // FKeyCount grows key by key, so after a failure Key shows only the keys fully read.
            FKeyCount = k + 1;
            continue;
        }
        if (value > body) ReadError();
        std::string_view raw(reinterpret_cast<const char*>(take(value)), value);
        body -= value;
        // A literal without bit 3 enters the table, as PutKey does on writing, keeping both tables
        // in the same order; with bit 3 it is only converted into the key.
        if (!(flag & 8)) {
            AddString(raw);
            key = FTexts.back();
        } else {
            AppendAnsiAsUtf8(key, raw);
        }
        FKeyCount = k + 1;
    }
}

bool TVektBinaryData::ReadRecord() {
    // A payload the caller left unread is skipped first, so the stream stands at the next header.
    BeginReading();
    SkipPayload();
    FKeyCount = 0;
    FPayload.clear();
    FValue = TVariant();
    FHasValue = false;
    DropQueuedLines();
    FCommand = 0;
    // Offset of the record's header in the whole stream, taken before anything is read.
    FRecordOffset = FFiler.FStart + FFiler.Position();

    uint8_t header[HeaderSize];
    size_t got;
    if (const uint8_t* buffered = BufferedBytes(HeaderSize)) {
        std::memcpy(header, buffered, HeaderSize);
        FFiler.FBufferPos += HeaderSize;
        got = HeaderSize;
    } else {
        got = FFiler.Read(header, HeaderSize);
    }
    // Not a single byte is a clean end of the records; a partial header is an error and counts as
    // a record.
    if (got == 0) return false;
    ++FRecordNumber;
    if (got < HeaderSize) ReadError();
    uint16_t command = Get16(header);
    uint16_t keyCount = Get16(header + 2);
    FSize = Get32(header + 4);
    // FSize includes the header, so anything smaller cannot be a record.
    if (FSize < HeaderSize) ReadError();
    uint64_t body = FSize - HeaderSize;
    // The whole record must be there before anything is allocated for its parts.
    if (body > static_cast<uint64_t>(FFiler.Remaining())) ReadError();
    // Every key needs at least a flag and one value byte. Example: 3 keys need a body of 6 bytes
    // or more.
    if (uint64_t(keyCount) * 2 > body) ReadError();
    FCommand = command;

    // The key strings stay from record to record: names and class names fit the capacity the
    // last record left, so most records allocate nothing for their keys.
    if (FKeys.size() < keyCount) FKeys.resize(keyCount);
    ReadKeys(keyCount, body);
    // What remains after the keys is the payload, left in the stream for ReadValue, SkipPayload or
    // the trim count below.
    FUnread = static_cast<uint32_t>(body);

    // A trim record carries how many of the newest table entries to drop, keeping the reader's
    // table in step with the writer's.
    if (FCommand == bcTrim) {
        if (FUnread < 4) ReadError();
        uint8_t n[4];
        FFiler.ReadBuffer(n, 4);
        FUnread -= 4;
        TrimStrings(Get32(n));
    } else if (FCommand == bcFinish) {
        // Text follows at once: a payload here is not part of it.
        SkipPayload();
        FFinished = true;
    }
    return true;
}

// Indexes out of range, including keys of an earlier record past FKeyCount, give a shared empty
// string.
const std::string& TVektBinaryData::Key(int index) const {
    static const std::string none;
    return index >= 0 && index < KeyCount() ? FKeys[index] : none;
}

void TVektBinaryData::SkipPayload() {
    if (FUnread == 0) return;
    uint32_t n = FUnread;
    FUnread = 0;
    FFiler.Skip(n);
}

// Consumes the whole payload; the bytes returned lie in the filer's buffer or in FPayload.
const uint8_t* TVektBinaryData::ReadPayload() {
    uint32_t n = FUnread;
    FUnread = 0;
    // Taken in place when the buffer holds it, as it does for all but the largest values.
    if (const uint8_t* buffered = BufferedBytes(n)) {
        FFiler.FBufferPos += n;
        return buffered;
    }
    FPayload.resize(n);
    FFiler.ReadBuffer(FPayload.data(), n);
    return FPayload.data();
}

// The payload starts with a 4-byte type code, followed by data whose size depends on it. Returns
// the code, or -1 for a non-value record or an unknown code; in the unknown case the payload is
// consumed all the same.
int TVektBinaryData::ReadValue(TVariant& value) {
    value = TVariant();
    if (FCommand != bcValue) return -1;
    size_t size = FUnread;
    const uint8_t* payload = ReadPayload();
    // Read first and checked afterwards: a short payload is consumed before the error is raised.
    if (size < 4) ReadError();
    int32_t code = static_cast<int32_t>(Get32(payload));
    const uint8_t* p = payload + 4;
    size_t n = size - 4;
    auto need = [n](size_t bytes) {
        if (n < bytes) ReadError();
    };
    switch (code) {
    case vcEmpty: break;
    case vcNull: value = TVariant::Null(); break;
    case vcSmallInt:
        need(2);
        value = TVariant::SmallInt(static_cast<int16_t>(Get16(p)));
        break;
    case vcInteger:
        need(4);
        value = TVariant(static_cast<int32_t>(Get32(p)));
        break;
    case vcSingle: {
        need(4);
        uint32_t bits = Get32(p);
        float f;
        std::memcpy(&f, &bits, 4);
        value = TVariant::Single(f);
        break;
    }
    case vcDouble:
    case vcDate: {
        need(8);
        uint64_t bits = Get64(p);
        double d;
        std::memcpy(&d, &bits, 8);
        value = code == vcDate ? TVariant::Date(d) : TVariant(d);
        break;
    }
    case vcCurrency:
        need(8);
        value = TVariant::CurrencyScaled(static_cast<int64_t>(Get64(p)));
        break;
    // Any nonzero word is true; WriteValue writes all ones for true.
    case vcBoolean:
        need(4);
        value = TVariant(Get32(p) != 0);
        break;
    case vcShortInt:
        need(1);
        value = TVariant::ShortInt(static_cast<int8_t>(p[0]));
        break;
    case vcByte:
        need(1);
        value = TVariant::Byte(p[0]);
        break;
    case vcWord:
        need(2);
        value = TVariant::Word(Get16(p));
        break;
    case vcLongWord:
        need(4);
        value = TVariant::LongWord(Get32(p));
        break;
    case vcInt64:
        need(8);
        value = TVariant(static_cast<int64_t>(Get64(p)));
        break;
    // The 4 bytes index this record's keys rather than holding text: WriteValueRecord puts the
    // text in key 1 and writes 1 here.
    case vcString: {
        need(4);
        uint32_t key = Get32(p);
        if (key >= FKeyCount) ReadError();
        value = TVariant(FKeys[key]);
        break;
    }
    case vcStrings: {
        need(4);
        uint32_t count = Get32(p);
        size_t at = 4;
        // Every item takes at least its length field: the count cannot outrun the payload.
        if (uint64_t(count) * 4 > n - at) ReadError();
        std::vector<TVariant> items;
        items.reserve(count);
        // Each item is a 4-byte length followed by that many code page bytes, converted to UTF-8.
        for (uint32_t i = 0; i < count; ++i) {
            if (n - at < 4) ReadError();
            uint32_t length = Get32(p + at);
            at += 4;
            if (length > n - at) ReadError();
            items.emplace_back(
                AnsiToUtf8(std::string_view(reinterpret_cast<const char*>(p + at), length)));
            at += length;
        }
        value = TVariant::Array(std::move(items));
        break;
    }
    // Every byte after the code, possibly none.
    case vcBytes: value = TVariant::Bytes(std::vector<uint8_t>(p, p + n)); break;
    default: return -1;
    }
    return code;
}

bool TVektBinaryData::RecordToLine(std::string& line, bool valueText) {
    // Built in place: the caller's line keeps its capacity from record to record.
    line.clear();
    // Returns false only for the finish record and for unknown commands below bcExtension; an
    // extension gives true with an empty line.
    switch (FCommand) {
    case bcDocument: line.append("document ").append(Key(0)); return true;
    case bcClipboard: line = "clipboard"; return true;
    case bcLibrary: line.append("library ").append(Key(0)); return true;
    // Key 0 and key 1 are joined by ": ", the form LineToRecords splits again at the last colon.
    case bcObject: line.append("object ").append(Key(0)).append(": ").append(Key(1)); return true;
    case bcProperty: line.append("property ").append(Key(0)); return true;
    case bcEnd: line = "end"; return true;
    case bcFinish: FFinished = true; return false;
    case bcValue: break;
    default: return FCommand >= bcExtension; // an extension is an empty line
    }
    int code = ReadValue(FValue);
    FHasValue = code >= 0;
    if (!FHasValue) return true; // no text for a value of an unknown type
    if (!valueText) {
        line.append(Key(0)).append(" =");
        return true;
    }
    std::string text;
    switch (code) {
    case vcEmpty:
    case vcNull: break;
    case vcString: text = QuotePropString(FValue.AsString()); break;
    // A list spans several lines: this one ends with "(" and each item is queued as its own quoted
    // line, the last one followed by " )". Example: items a and b give "X = (", then "'a'" and
    // "'b' )".
    case vcStrings: {
        const std::vector<TVariant>& items = FValue.Items();
        if (items.empty()) {
            text = "( )";
            break;
        }
        text = "(";
        for (size_t i = 0; i < items.size(); ++i)
            FQueue.push_back("'" + items[i].AsString() + "'" + (i + 1 == items.size() ? " )" : ""));
        break;
    }
    // Upper-case hex on one line. Example: bytes 0x1F and 0xA0 give "{1FA0 }".
    case vcBytes: {
        static const char digits[] = "0123456789ABCDEF";
        text = "{";
        for (uint8_t b : FValue.ByteArray()) {
            text += digits[b >> 4];
            text += digits[b & 15];
        }
        text += " }";
        break;
    }
    // Numbers, booleans and the other types are written in the variant's own text form.
    default: text = FValue.AsString(); break;
    }
    line.append(Key(0)).append(" = ").append(text);
    return true;
}

bool TVektBinaryData::TakeQueuedLine(std::string& line) {
    // Each queued line is handed out once, by move.
    if (FQueuePos >= FQueue.size()) return false;
    line = std::move(FQueue[FQueuePos++]);
    if (FQueuePos == FQueue.size()) DropQueuedLines();
    return true;
}

// Taking the value whole makes its queued item lines redundant, so they are dropped; FValue is
// reset to empty after the move.
bool TVektBinaryData::TakeValue(TVariant& value) {
    if (!FHasValue) return false;
    value = std::move(FValue);
    FValue = TVariant();
    FHasValue = false;
    DropQueuedLines();
    return true;
}

// The same without a move: the pointer refers to FValue, which the next ReadRecord resets.
const TVariant* TVektBinaryData::TakeValueInPlace() {
    if (!FHasValue) return nullptr;
    FHasValue = false;
    DropQueuedLines();
    return &FValue;
}

// --- Writing ---

void TVektBinaryData::PutKey(std::string& out, const std::string& raw, bool literal) {
    // A reference is the width code with bit 2 set, then the table index; the empty string is
    // index 0 with no lookup. WriteRecord marks a key as a reference only when it is empty, is in
    // FIndex, or was entered by an earlier literal of the same record.
    if (!literal) {
        uint32_t index = raw.empty() ? 0 : FIndex.at(raw);
        uint8_t width = WidthFor(index);
        out += static_cast<char>(width | 4);
        PutWidth(out, width, index);
        return;
    }
    if (raw.size() > std::numeric_limits<uint32_t>::max()) WriteError();
    uint32_t length = static_cast<uint32_t>(raw.size());
    uint8_t width = WidthFor(length);
    out += static_cast<char>(width);
    PutWidth(out, width, length);
    out += raw;
    // Entered after it is written, in the order a reader enters it, so later keys and records can
    // refer to it.
    AddString(raw);
}

void TVektBinaryData::WriteRecord(uint16_t command, const std::vector<std::string>& keys,
                                  const void* payload, size_t payloadSize) {
    // The magic line comes before the first record only.
    if (FMode == bmIdle) {
        FMode = bmWriting;
        FFiler.WriteBuffer(kMagicLine, sizeof kMagicLine - 1);
    }
    if (FMode != bmWriting) WriteError();
    if (keys.size() > 0xFFFF) WriteError();

    // Keys go out in the code page, so table lookups compare the converted bytes.
    std::vector<std::string> raws;
    raws.reserve(keys.size());
    for (const std::string& key : keys)
        raws.push_back(Utf8ToAnsi(key));
    // Which keys enter the table: a string already in it, or entered by an earlier key of this
    // record, is a reference. The reader enters literals as it reads them, key by key.
    auto literals = [&](std::vector<bool>& isLiteral) {
        isLiteral.assign(raws.size(), false);
        size_t count = 0;
        for (size_t i = 0; i < raws.size(); ++i) {
            // Example: keys {"A", "A"} with A new give one literal and one reference, because the
            // first is in the table by the time the second is put.
            if (raws[i].empty() || FIndex.count(raws[i])) continue;
            bool earlier = false;
            for (size_t j = 0; j < i && !earlier; ++j)
                earlier = isLiteral[j] && raws[j] == raws[i];
            if (!earlier) {
                isLiteral[i] = true;
                ++count;
            }
        }
        return count;
    };
    std::vector<bool> isLiteral;
    size_t entering = literals(isLiteral);
    // While the new literals would overflow the table, a trim record (no keys, a 4-byte count) is
    // written and the same trim is applied here; keys whose entries were dropped become literals
    // again, so the count is worked out anew.
    while (FStrings.size() + entering > MaxStrings && FStrings.size() > 1) {
        std::string trim;
        Put16(trim, bcTrim);
        Put16(trim, 0);
        Put32(trim, HeaderSize + 4);
        Put32(trim, TrimCount);
        FFiler.WriteBuffer(trim.data(), trim.size());
        TrimStrings(TrimCount);
        entering = literals(isLiteral);
    }

    std::string out;
    out.reserve(HeaderSize + payloadSize + 32);
    Put16(out, command);
    Put16(out, static_cast<uint16_t>(raws.size()));
    // Size placeholder, patched once the keys and the payload are in.
    Put32(out, 0);
    for (size_t i = 0; i < raws.size(); ++i)
        PutKey(out, raws[i], isLiteral[i]);
    if (payloadSize) out.append(static_cast<const char*>(payload), payloadSize);
    if (out.size() > std::numeric_limits<uint32_t>::max()) WriteError();
    Patch32(out, 4, static_cast<uint32_t>(out.size()));
    FFiler.WriteBuffer(out.data(), out.size());
    if (command == bcFinish) FFinished = true;
}

void TVektBinaryData::WriteValueRecord(const std::string& name, int32_t code, const void* data,
                                       size_t size, const std::string* text) {
    std::string payload;
    Put32(payload, static_cast<uint32_t>(code));
    // A text value travels as the record's second key, which the table can share; the payload
    // holds only the code and the key index.
    if (text) {
        Put32(payload, 1); // the text is the record's second key
        WriteRecord(bcValue, {name, *text}, payload.data(), payload.size());
        return;
    }
    if (size) payload.append(static_cast<const char*>(data), size);
    WriteRecord(bcValue, {name}, payload.data(), payload.size());
}

void TVektBinaryData::WriteValue(const std::string& name, const TVariant& value) {
    std::string data;
    int32_t code = vcString;
    // Each variant type maps to one value code and its fixed-size little-endian data; code starts
    // as vcString for the text case below.
    switch (value.VarType()) {
    case varEmpty: code = vcEmpty; break;
    case varNull: code = vcNull; break;
    case varSmallint:
        code = vcSmallInt;
        Put16(data, static_cast<uint16_t>(value.AsInt64()));
        break;
    case varInteger:
        code = vcInteger;
        Put32(data, static_cast<uint32_t>(value.AsInt64()));
        break;
    case varSingle: {
        code = vcSingle;
        float f = static_cast<float>(value.AsDouble());
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        Put32(data, bits);
        break;
    }
    case varDouble:
    case varDate: {
        code = value.VarType() == varDate ? vcDate : vcDouble;
        double d = value.AsDouble();
        uint64_t bits;
        std::memcpy(&bits, &d, 8);
        Put64(data, bits);
        break;
    }
    case varCurrency:
        code = vcCurrency;
        Put64(data, static_cast<uint64_t>(value.CurrencyValueScaled()));
        break;
    case varBoolean:
        code = vcBoolean;
        // True is all ones and false is zero; the reader takes any nonzero word as true.
        Put32(data, value.AsBoolean() ? 0xFFFFFFFFu : 0);
        break;
    case varShortInt:
        code = vcShortInt;
        data += static_cast<char>(value.AsInt64());
        break;
    case varByte:
        code = vcByte;
        data += static_cast<char>(value.AsInt64());
        break;
    case varWord:
        code = vcWord;
        Put16(data, static_cast<uint16_t>(value.AsInt64()));
        break;
    case varLongWord:
        code = vcLongWord;
        Put32(data, value.AsLongWord());
        break;
    case varInt64:
        code = vcInt64;
        Put64(data, static_cast<uint64_t>(value.AsInt64()));
        break;
    default:
        // A byte array goes out as raw bytes, any other array as a string list, and any other type
        // as its text.
        if (value.VarType() == (varArray | varByte)) {
            const std::vector<uint8_t>& bytes = value.ByteArray();
            WriteValueRecord(name, vcBytes, bytes.data(), bytes.size(), nullptr);
            return;
        }
        if (value.IsArray()) {
            const std::vector<TVariant>& items = value.Items();
            Put32(data, static_cast<uint32_t>(items.size()));
            for (const TVariant& item : items) {
                std::string raw = Utf8ToAnsi(item.AsString());
                if (raw.size() > std::numeric_limits<uint32_t>::max()) WriteError();
                Put32(data, static_cast<uint32_t>(raw.size()));
                data += raw;
            }
            WriteValueRecord(name, vcStrings, data.data(), data.size(), nullptr);
            return;
        }
        std::string text = value.AsString();
        WriteValueRecord(name, vcString, nullptr, 0, &text);
        return;
    }
    WriteValueRecord(name, code, data.data(), data.size(), nullptr);
}

void TVektBinaryData::FlushPending() {
    // The pending form is cleared first, and the moved-from containers and the name afterwards, so
    // the next list starts empty.
    TPending form = FPendingForm;
    FPendingForm = TPending::None;
    if (form == TPending::StrList)
        WriteValue(FPendingName, TVariant::Array(std::move(FPendingItems)));
    else if (form == TPending::Data)
        WriteValue(FPendingName, TVariant::Bytes(std::move(FPendingBytes)));
    FPendingItems.clear();
    FPendingBytes.clear();
    FPendingName.clear();
}

// A line is either a continuation of a pending list or byte block, a structure keyword, or "name =
// value".
void TVektBinaryData::LineToRecords(std::string_view line) {
    std::string_view text = TrimSpacesLeft(line);
    // In a list, a line "'item'" adds the item and a trailing ")" ends the list; a line without
    // both quotes adds nothing.
    if (FPendingForm == TPending::StrList) {
        text = TrimRightView(text);
        bool closing = !text.empty() && text.back() == ')';
        if (closing) text = TrimRightView(text.substr(0, text.size() - 1));
        if (text.size() >= 2 && text.front() == '\'' && text.back() == '\'')
            FPendingItems.emplace_back(std::string(text.substr(1, text.size() - 2)));
        if (closing) FlushPending();
        return;
    }
    // In a byte block, the hex on the line is appended and a trailing "}" ends the block; a bad
    // digit raises a write error.
    if (FPendingForm == TPending::Data) {
        text = TrimRightView(text);
        bool closing = !text.empty() && text.back() == '}';
        if (closing) text = TrimRightView(text.substr(0, text.size() - 1));
        if (!DecodeHex(text, FPendingBytes)) WriteError();
        if (closing) FlushPending();
        return;
    }

    size_t space = text.find(' ');
    std::string_view word = text.substr(0, space);
    // rest is the text after the first space, trimmed; an object line splits it at its last colon
    // into name and class, with an empty class when there is no colon.
    std::string rest = space == std::string_view::npos ? std::string() : Trim(text.substr(space));
    if (word == "document") return WriteRecord(bcDocument, {rest});
    if (word == "clipboard") return WriteRecord(bcClipboard, {});
    if (word == "library") return WriteRecord(bcLibrary, {rest});
    if (word == "object") {
        size_t colon = rest.rfind(':');
        if (colon == std::string::npos) return WriteRecord(bcObject, {rest, std::string()});
        return WriteRecord(bcObject, {Trim(rest.substr(0, colon)), Trim(rest.substr(colon + 1))});
    }
    if (word == "property") return WriteRecord(bcProperty, {rest});
    if (word == "end") return WriteRecord(bcEnd, {});
    // The magic line of a converted stream is skipped, because WriteRecord writes its own.
    if (word == "vektbinary") return;

    size_t eq = text.find('=');
    if (eq == std::string_view::npos) WriteError();
    std::string name = Trim(text.substr(0, eq));
    // The value as the text reader takes it, so both forms read the same.
    std::string value = Trim(text.substr(eq + 1));
    // A quoted value is stored as the text between its outer quotes.
    if (!value.empty() && value.front() == '\'') {
        if (value.size() < 2 || value.back() != '\'') WriteError();
        std::string inner = value.substr(1, value.size() - 2);
        return WriteValueRecord(name, vcString, nullptr, 0, &inner);
    }
    // Only "( )" or an opening without ")" starts a list, and "( )" flushes an empty list at once.
    // Other parenthesised values fall through to the number, boolean and text checks below.
    if (!value.empty() && value.front() == '(') {
        if (value == "( )" || value.back() != ')') {
            FPendingForm = TPending::StrList;
            FPendingName = name;
            if (value.back() == ')') FlushPending(); // "( )"
            return;
        }
    } else if (!value.empty() && value.front() == '{') {
        // An unclosed brace starts a byte block with the hex after it on this line. A closed one
        // is bytes when its inside is hex and spaces; otherwise it falls through like any other
        // value.
        if (value.back() != '}') {
            FPendingForm = TPending::Data;
            FPendingName = name;
            if (!DecodeHex(Trim(std::string_view(value).substr(1)), FPendingBytes)) WriteError();
            return;
        }
        std::string inner = Trim(std::string_view(value).substr(1, value.size() - 2));
        if (IsHexText(inner)) {
            std::string digits;
            for (char c : inner)
                if (c != ' ') digits += c;
            std::vector<uint8_t> bytes;
            if (!DecodeHex(digits, bytes)) WriteError();
            return WriteValue(name, TVariant::Bytes(std::move(bytes)));
        }
    }
    int32_t number;
    // A value is an integer only in the canonical form IsIntegerText accepts, and "True" and
    // "False" are booleans, matched case-sensitively; everything else is text.
    if (IsIntegerText(value, number)) return WriteValue(name, TVariant(number));
    if (value == "True" || value == "False") return WriteValue(name, TVariant(value == "True"));
    WriteValueRecord(name, vcString, nullptr, 0, &value);
}

void TVektBinaryData::Finish() {
    // Does nothing unless writing and not yet finished; a list or byte block still open is written
    // before the finish record.
    if (FMode != bmWriting || FFinished) return;
    if (Pending()) FlushPending();
    WriteRecord(bcFinish, {});
}
