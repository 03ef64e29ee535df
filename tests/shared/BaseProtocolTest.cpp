/*
 * Tests TBufferProtocol, a growable byte buffer with a cursor that writes and reads fixed-width
 * little-endian values, length-prefixed strings and blocks, tagged variants and stream contents.
 * Most tests use a fresh buffer per case. They either write into an empty buffer or load bytes
 * through Holding, which leaves the cursor at 0. The result is then checked through Bytes for the
 * raw content, Position for the cursor, or ErrorOf for the exact Exception message. Several tests
 * pin down where a failed read leaves the cursor, because a caller resuming after an error depends
 * on it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Shared/Source/BaseProtocol.h"

namespace {

// Copies only the first GetSize bytes from Data, so spare capacity beyond the size never takes
// part in a comparison.
std::string Bytes(const TBufferProtocol& p) {
    return std::string(reinterpret_cast<const char*>(p.Data()), static_cast<size_t>(p.GetSize()));
}

// A codec holding exactly these bytes, cursor at 0.
std::unique_ptr<TBufferProtocol> Holding(const std::string& bytes) {
    // Writing the bytes and rewinding makes the size equal the string length, so any read past it
    // hits the end-of-buffer error rather than unused capacity.
    auto p = std::make_unique<TBufferProtocol>(64);
    p->WriteBuf(static_cast<int32_t>(bytes.size()), bytes.data());
    p->SetPosition(0);
    return p;
}

// Returns the message of an Exception thrown by the action, or an empty string when the action
// returns normally; exceptions of other types are not caught here.
std::string ErrorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Exception& e) {
        return e.Message();
    }
    return "";
}

// The one message every read past the buffer's size throws, matched exactly by several tests.
const std::string ReadBeyond = "Attempt to read beyond end of buffer!";

} // namespace

// Each case writes one value into an empty buffer, and the cursor must end at the size, so a write
// advances by exactly what it appends. For example, 0x01020304 is stored lowest byte first as 04
// 03 02 01. A string is a 4-byte length (7) followed by one byte per character. A variant is a
// 2-byte tag and its payload, and under tag 19 the value 70000 (0x11170) keeps only its low 16
// bits, 0x1170, stored as 70 11.
TEST(BufferProtocol, WritesTheLittleEndianWireEncoding) {
    struct Case {
        const char* name;
        std::function<void(TBufferProtocol&)> write;
        std::string bytes;
    } cases[] = {
        {"small integer", [](auto& p) { p.WriteSmallInt(-2); }, std::string("\xFE\xFF", 2)},
        {"integer", [](auto& p) { p.WriteInteger(0x01020304); }, "\x04\x03\x02\x01"},
        {"64-bit", [](auto& p) { p.WriteInt64(-1); }, std::string(8, '\xFF')},
        {"word", [](auto& p) { p.WriteWord(0xABCD); }, "\xCD\xAB"},
        {"long word", [](auto& p) { p.WriteLongWord(0xFFFFFFFE); }, "\xFE\xFF\xFF\xFF"},
        {"boolean true", [](auto& p) { p.WriteBoolean(true); }, "\x01"},
        {"boolean false", [](auto& p) { p.WriteBoolean(false); }, std::string(1, '\0')},
        {"double 1.0", [](auto& p) { p.WriteDouble(1.0); }, std::string("\0\0\0\0\0\0\xF0\x3F", 8)},
        {"string in the code page", [](auto& p) { p.WriteString("Hälytys"); },
         std::string("\x07\0\0\0H\xE4lytys", 11)},
        {"empty string", [](auto& p) { p.WriteString(""); }, std::string(4, '\0')},
        {"variant tag 19 keeps 16 bits", [](auto& p) { p.WriteVariant(TVariant::LongWord(70000)); },
         std::string("\x13\0\x70\x11", 4)},
        {"variant tag 8 is written as code-page text",
         [](auto& p) { p.WriteVariant(TVariant::OleStr("ö")); },
         std::string("\x08\0\x01\0\0\0\xF6", 7)},
        {"variant small integer takes 4 bytes",
         [](auto& p) { p.WriteVariant(TVariant::SmallInt(-1)); },
         std::string("\x02\0\xFF\xFF\xFF\xFF", 6)},
    };
    for (const Case& c : cases) {
        TBufferProtocol p(64);
        c.write(p);
        EXPECT_EQ(Bytes(p), c.bytes) << c.name;
        EXPECT_EQ(p.Position(), p.GetSize()) << c.name;
    }
}

// A variant read back is compared with what the format yields, not with what was written. 70000
// under tag 19 reads as Word 4464, which is 70000 minus 65536. Single and currency come back as
// double, small and short integers as integer, and an empty variant as null.
TEST(BufferProtocol, VariantRoundTripsChangeTypesAsTheFormatSays) {
    struct Case {
        const char* name;
        TVariant written;
        TVariant read;
    } cases[] = {
        {"tag 19 above 65535 loses its upper half", TVariant::LongWord(70000),
         TVariant::Word(4464)},
        {"empty comes back null", TVariant(), TVariant::Null()},
        {"null stays null", TVariant::Null(), TVariant::Null()},
        {"single comes back double", TVariant::Single(1.5f), TVariant(1.5)},
        {"currency comes back double", TVariant::Currency(2.25), TVariant(2.25)},
        {"small integer comes back integer", TVariant::SmallInt(-300), TVariant(-300)},
        {"shortint comes back integer", TVariant::ShortInt(-5), TVariant(-5)},
        {"wide string comes back string", TVariant::OleStr("Öljy"), TVariant("Öljy")},
        {"byte", TVariant::Byte(200), TVariant::Byte(200)},
        {"word", TVariant::Word(65535), TVariant::Word(65535)},
        {"date", TVariant::Date(45000.5), TVariant::Date(45000.5)},
        {"boolean", TVariant(true), TVariant(true)},
        {"64-bit", TVariant(int64_t(1) << 40), TVariant(int64_t(1) << 40)},
        {"string", TVariant("abc"), TVariant("abc")},
    };
    for (const Case& c : cases) {
        TBufferProtocol p(64);
        p.WriteVariant(c.written);
        p.SetPosition(0);
        // ReadVariant must consume exactly the bytes WriteVariant produced, which the cursor
        // landing on the size confirms.
        EXPECT_EQ(p.ReadVariant(), c.read) << c.name;
        EXPECT_EQ(p.Position(), p.GetSize()) << c.name;
    }
}

// Tags with no encoding fail in both directions, and the message names the tag. Some get a name,
// 72 gets a $-prefixed hex form, and the rest appear in decimal, including combined values such as
// 0x2003 shown as 8195.
TEST(BufferProtocol, UnsupportedVariantTagsAreRefusedByName) {
    struct Case {
        uint16_t tag;
        const char* suffix;
    } cases[] = {
        {9, "Dispatch"}, {10, "Error"},    {12, "Variant"},   {13, "Unknown"},
        {72, "$0048"},   {257, "Any"},     {14, "14"},        {15, "15"},
        {21, "21"},      {0x2003, "8195"}, {0x4003, "16387"},
    };
    for (const Case& c : cases) {
        TBufferProtocol w(64);
        EXPECT_EQ(ErrorOf([&] { w.WriteVariant(TVariant::OfType(c.tag)); }),
                  std::string("WriteVariant: Unsupported variant type: ") + c.suffix);
        // A size of 2 shows the write threw right after emitting the tag and before any payload.
        EXPECT_EQ(w.GetSize(), 2) << "the tag is already written when the write fails";

        // The tag's two bytes as held in memory are followed by four zero bytes, so the failure
        // can only come from the tag check and not from a short payload.
        auto r = Holding(std::string(reinterpret_cast<const char*>(&c.tag), 2) + "\0\0\0\0");
        EXPECT_EQ(ErrorOf([&] { r->ReadVariant(); }),
                  std::string("ReadVariant: Unsupported variant type: ") + c.suffix);
    }
}

// cursorAfter records where a failed read leaves the cursor. A fixed-width read that does not fit
// leaves it untouched at 0. A string, block or variant has already consumed its 4-byte length or
// 2-byte tag when its body fails, leaving the cursor at 4 or 2. A string length of 0x7FFFFFFF is
// reported with the same end-of-buffer message.
TEST(BufferProtocol, ReadsFailAtTheEndAndLeaveTheCursor) {
    struct Case {
        const char* name;
        std::string bytes;
        std::function<void(TBufferProtocol&)> read;
        int32_t cursorAfter;
    } cases[] = {
        {"integer with 3 bytes left", "abc", [](auto& p) { p.ReadInteger(); }, 0},
        {"64-bit with 7 bytes left", "abcdefg", [](auto& p) { p.ReadInt64(); }, 0},
        {"byte of nothing", "", [](auto& p) { p.ReadByte(); }, 0},
        {"string body cut short keeps its length consumed", std::string("\x05\0\0\0ab", 6),
         [](auto& p) { p.ReadString(); }, 4},
        {"huge string length does not allocate", std::string("\xFF\xFF\xFF\x7F", 4),
         [](auto& p) { p.ReadString(); }, 4},
        {"block cut short", std::string("\x08\0\0\0abc", 7),
         [](auto& p) {
             ByteBlock b;
             p.ReadBlock(b);
         },
         4},
        {"negative block length", std::string("\xFB\xFF\xFF\xFF", 4),
         [](auto& p) {
             ByteBlock b;
             p.ReadBlock(b);
         },
         4},
        {"variant payload cut short", std::string("\x05\0\x01\x02", 4),
         [](auto& p) { p.ReadVariant(); }, 2},
    };
    for (const Case& c : cases) {
        auto p = Holding(c.bytes);
        EXPECT_EQ(ErrorOf([&] { c.read(*p); }), ReadBeyond) << c.name;
        EXPECT_EQ(p->Position(), c.cursorAfter) << c.name;
    }
}

// A zero length and a negative one (-5 here) both read as an empty string and consume only the 4
// length bytes, leaving "xyz" unread. ReadBlock, by contrast, rejects a negative length.
TEST(BufferProtocol, StringLengthsOfZeroOrBelowReadAsEmpty) {
    for (std::string length : {std::string(4, '\0'), std::string("\xFB\xFF\xFF\xFF", 4)}) {
        auto p = Holding(length + "xyz");
        EXPECT_EQ(p->ReadString(), "");
        EXPECT_EQ(p->Position(), 4);
    }
}

// Only the byte value 1 reads as true; 2, 255 and 0 all read as false, and each read consumes one
// byte.
TEST(BufferProtocol, BooleanIsTrueOnlyForOne) {
    auto p = Holding(std::string("\x01\x02\xFF\x00", 4));
    EXPECT_TRUE(p->ReadBoolean());
    EXPECT_FALSE(p->ReadBoolean());
    EXPECT_FALSE(p->ReadBoolean());
    EXPECT_FALSE(p->ReadBoolean());
}

// Capacity grows to the smallest multiple of the granularity that covers the size. With
// granularity 64, 1 byte fits in 64 and 65 bytes need 128; with granularity 32, a size of 33 gives
// 64. Reducing the size leaves the capacity as it was.
TEST(BufferProtocol, GrowsInMultiplesOfTheGranularity) {
    TBufferProtocol p(64);
    uint8_t byte = 7;
    p.WriteBuf(1, &byte);
    EXPECT_EQ(p.GetSize(), 1);
    EXPECT_EQ(p.Capacity(), 64);
    std::vector<uint8_t> more(64, 1);
    p.WriteBuf(64, more.data());
    EXPECT_EQ(p.GetSize(), 65);
    EXPECT_EQ(p.Capacity(), 128);
    p.SetSize(3);
    EXPECT_EQ(p.Capacity(), 128) << "capacity never shrinks";

    TBufferProtocol q(32);
    q.SetSize(33);
    EXPECT_EQ(q.Capacity(), 64);
}

// SetPosition accepts 0 through the size inclusive. A rejected SetPosition or SetSize changes
// neither position nor size. Shrinking the size below the cursor pulls the cursor down to the new
// size, here from 20 to 10.
TEST(BufferProtocol, CursorAndSizeRules) {
    TBufferProtocol p(64);
    p.SetSize(20);
    p.SetPosition(20);
    EXPECT_EQ(p.Position(), 20);
    EXPECT_EQ(ErrorOf([&] { p.SetPosition(21); }), "Attempt to move beyond end of buffer!");
    EXPECT_EQ(ErrorOf([&] { p.SetPosition(-1); }), "Attempt to set negative position!");
    EXPECT_EQ(ErrorOf([&] { p.SetSize(-1); }), "Attempt to set negative size!");
    EXPECT_EQ(p.Position(), 20);
    EXPECT_EQ(p.GetSize(), 20);
    p.SetSize(10);
    EXPECT_EQ(p.Position(), 10);
}

// A write overwrites from the cursor and grows the size only by what runs past the end. At
// position 5 of a 6-byte buffer, three bytes replace 'f' and add two more, giving 8 bytes.
TEST(BufferProtocol, WritingInTheMiddleOverwrites) {
    auto p = Holding("abcdef");
    p->SetPosition(2);
    p->WriteBuf(2, "XY");
    EXPECT_EQ(Bytes(*p), "abXYef");
    p->SetPosition(5);
    p->WriteBuf(3, "123");
    EXPECT_EQ(Bytes(*p), "abXYe123");
}

// PatchInteger(value, offset) writes 4 bytes at the offset without moving the cursor. At offset 8
// of a 10-byte buffer it grows the size to 12.
TEST(BufferProtocol, PatchIntegerOverwritesAndKeepsTheCursor) {
    auto p = Holding("0123456789");
    p->SetPosition(10);
    p->PatchInteger(7, 0);
    EXPECT_EQ(Bytes(*p), std::string("\x07\0\0\0"
                                     "456789",
                                     10));
    EXPECT_EQ(p->Position(), 10);

    p->SetPosition(2);
    p->PatchInteger(-1, 8); // extends the buffer past its end
    EXPECT_EQ(p->GetSize(), 12);
    EXPECT_EQ(p->Position(), 2);
}

// ReadBlock reuses the block's storage: after a 6-byte read, a 2-byte read keeps capacity 6 and
// sets size 2. WriteBlock's flag selects whether the 4-byte length precedes the bytes: true writes
// 02 00 00 00 then xy, false writes only xy.
TEST(BufferProtocol, BlocksReuseTheirCapacity) {
    TBufferProtocol p(64);
    p.WriteString("abcdef");
    p.WriteString("xy");
    p.SetPosition(0);
    ByteBlock block;
    p.ReadBlock(block);
    EXPECT_EQ(block.Size, 6);
    EXPECT_EQ(block.Capacity, 6);
    p.ReadBlock(block);
    EXPECT_EQ(block.Size, 2);
    EXPECT_EQ(block.Capacity, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(block.Data), 2), "xy");

    TBufferProtocol out(64);
    out.WriteBlock(block, true);
    out.WriteBlock(block, false);
    EXPECT_EQ(Bytes(out), std::string("\x02\0\0\0xyxy", 8));
}

// The whole stream is copied even though its position is 3, and the new buffer's cursor starts at
// 0. A null stream gives an empty buffer.
TEST(BufferProtocol, ConstructingFromAStreamCopiesAllOfIt) {
    TMemoryStream stream;
    stream.WriteBuffer("stream", 6);
    stream.SetPosition(3);
    TBufferProtocol p(&stream, 32);
    EXPECT_EQ(Bytes(p), "stream");
    EXPECT_EQ(p.Position(), 0);

    TBufferProtocol none(nullptr, 32);
    EXPECT_EQ(none.GetSize(), 0);
}

// With true, ReadStream reads a 4-byte length and copies that many bytes; with false it copies
// everything from the cursor to the end, 7 bytes from position 4 of 11. A length larger than what
// remains throws the end-of-buffer error. WriteStream with true writes the stream's size and then
// its contents, here the "abc" copied by the first read.
TEST(BufferProtocol, StreamTransfers) {
    auto p = Holding(std::string("\x03\0\0\0abc\0\0\0\0", 11));
    TMemoryStream dest;
    p->ReadStream(dest, true);
    EXPECT_EQ(dest.GetSize(), 3);
    EXPECT_EQ(p->Position(), 7);
    p->ReadStream(dest, true); // a zero length consumes the field and writes nothing
    EXPECT_EQ(p->Position(), 11);
    EXPECT_EQ(dest.GetSize(), 3);

    auto cut = Holding(std::string("\x09\0\0\0abc", 7));
    EXPECT_EQ(ErrorOf([&] { cut->ReadStream(dest, true); }), ReadBeyond);

    TBufferProtocol w(64);
    w.WriteStream(dest, true);
    EXPECT_EQ(Bytes(w), std::string("\x03\0\0\0abc", 7));
    p->SetPosition(4);
    TMemoryStream rest;
    p->ReadStream(rest, false);
    EXPECT_EQ(rest.GetSize(), 7);
}

namespace {
// A stream that takes no bytes and gives fewer than it claims to hold.
class TShortStream : public TMemoryStream {
public:
    // Write accepts nothing and Read delivers one byte fewer than asked for any count above 1, so
    // a transfer in either direction comes up short.
    int64_t Write(const void*, int64_t) override { return 0; }
    int64_t Read(void* buffer, int64_t count) override {
        return TMemoryStream::Read(buffer, count > 1 ? count - 1 : count);
    }
};
} // namespace

// The base Write is called by qualification to fill the stream, because the override drops every
// byte. ReadStream fails since the stream's Write reports 0 bytes taken, and WriteStream fails
// since its Read returns fewer bytes than requested.
TEST(BufferProtocol, ShortStreamsAreReported) {
    TShortStream shortStream;
    shortStream.TMemoryStream::Write("abcd", 4);
    auto p = Holding("xyz");
    EXPECT_EQ(ErrorOf([&] { p->ReadStream(shortStream, false); }),
              "Stream wrote less than requested!");
    TBufferProtocol w(64);
    EXPECT_EQ(ErrorOf([&] { w.WriteStream(shortStream, false); }),
              "Stream returned less than requested!");
}

// Contents are compared regardless of cursor, since b is moved to its end and equal buffers still
// compare equal. A length difference counts as a difference even when one buffer is a prefix of
// the other.
TEST(BufferProtocol, BuffersDiffer) {
    struct Case {
        const char* a;
        const char* b;
        bool differ;
    } cases[] = {
        {"", "", false},
        {"AB", "AC", true},
        {"AB", "ABC", true},
        {"AB", "AB", false},
    };
    for (const Case& c : cases) {
        auto a = Holding(c.a), b = Holding(c.b);
        b->SetPosition(b->GetSize());
        EXPECT_EQ(BuffersDiffer(*a, *b), c.differ) << c.a << " vs " << c.b;
    }
}
