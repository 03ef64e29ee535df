/*
 * Tests the BMP reader, the header check, the writer, and the bitmap's lazy decoding. MakeBmp
 * builds a file image from a TBmpLayout, so each case sets only the header fields, palette, masks
 * and pixel bytes it cares about. Colours flattens a decoded bitmap to 24-bit values, top row
 * first. ReadBmpFileImage and CheckBmpFileImage are run on the same bytes and must agree on size,
 * format and bottom-left pixel, and for malformed files both must throw with the same located
 * message. Written files must read back unchanged, and a loaded TBitmap must keep its bytes
 * undecoded until something needs its pixels.
 */
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/BmpCodec.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, low byte first. It indexes rather than appends, so b must already hold at + 2
// bytes.
void Put16(Bytes& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v);
    b[at + 1] = uint8_t(v >> 8);
}
// Little-endian: 0x12345678 is stored as 78 56 34 12. b must already hold at + 4 bytes.
void Put32(Bytes& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

// HeaderSize 12 selects the core header, with 16-bit width and height and three-byte palette
// entries. 40 selects the info header, and larger sizes carry the masks inside the header. The
// defaults describe a 1 x 1, 24-bit, uncompressed image.
struct TBmpLayout {
    uint32_t HeaderSize = 40;
    int32_t Width = 1;
    // A negative height stores rows top-down; the reader reports its absolute value.
    int32_t Height = 1;
    uint16_t BitCount = 24;
    uint32_t Compression = 0;
    std::vector<uint32_t> Palette; // 0x00RRGGBB
    // Red, green, then blue, as the compression 3 cases use them.
    std::vector<uint32_t> Masks;
    // Copied verbatim, so each row must already include its own padding to four bytes.
    Bytes Pixels; // as stored
};

// A BMP file image laid out the way writers lay it out: headers, masks, palette, pixels.
Bytes MakeBmp(const TBmpLayout& s) {
    bool core = s.HeaderSize == 12;
    // A 14-byte file header followed by HeaderSize zero bytes; any field not set below stays zero.
    Bytes b(14 + s.HeaderSize, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 14, s.HeaderSize);
    if (core) {
        Put16(b, 18, uint32_t(s.Width));
        Put16(b, 20, uint32_t(s.Height));
        Put16(b, 22, 1);
        Put16(b, 24, s.BitCount);
    } else {
        Put32(b, 18, uint32_t(s.Width));
        Put32(b, 22, uint32_t(s.Height));
        Put16(b, 26, 1);
        Put16(b, 28, s.BitCount);
        Put32(b, 30, s.Compression);
        // The colour count at offset 46; zero when there is no palette.
        Put32(b, 46, uint32_t(s.Palette.size()));
        // Only headers larger than 40 bytes hold the masks, from offset 54 on: for 124 bytes,
        // three masks at 54, 58 and 62.
        for (size_t i = 0; i < s.Masks.size() && s.HeaderSize > 40; ++i)
            Put32(b, 54 + 4 * i, s.Masks[i]);
    }
    // With the 40-byte header, masks follow it as separate dwords, ahead of the palette.
    if (s.HeaderSize == 40)
        for (uint32_t m : s.Masks)
            for (int i = 0; i < 4; ++i)
                b.push_back(uint8_t(m >> (8 * i)));
    // Entries are stored blue, green, red, plus a zero byte except in the core header: R =
    // 0xFF0000 becomes 00 00 FF 00.
    for (uint32_t c : s.Palette) {
        b.push_back(uint8_t(c));
        b.push_back(uint8_t(c >> 8));
        b.push_back(uint8_t(c >> 16));
        if (!core) b.push_back(0);
    }
    // The pixel offset is everything written so far. For a 40-byte header with two colours that is
    // 14 + 40 + 8 = 62, the offset the error messages name.
    Put32(b, 10, uint32_t(b.size()));
    b.insert(b.end(), s.Pixels.begin(), s.Pixels.end());
    // The file size is written last, once the pixels are appended.
    Put32(b, 2, uint32_t(b.size()));
    return b;
}

// Drops the top byte, so comparisons ignore alpha whatever the pixel format.
std::vector<uint32_t> Colours(const TBitmap& b) {
    std::vector<uint32_t> out;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            out.push_back(b.ScanLine(y)[x] & 0xFFFFFF);
    return out;
}

constexpr uint32_t R = 0xFF0000, G = 0x00FF00, B = 0x0000FF, K = 0x000000, W = 0xFFFFFF;

// An 8-bit RLE image of width x height pixels whose data are `runs` full 255-pixel runs and
// an end-of-bitmap mark: 255 x runs pixels of data, whatever the header claims.
Bytes RleClaiming(int32_t width, int32_t height, size_t runs, uint32_t compression = 1) {
    // Each {255, 1} is a run of 255 pixels of palette index 1 (white), and {0, 1} ends the bitmap.
    // The data is 2 x runs + 2 bytes: 8 runs give 18 bytes at offset 62.
    Bytes data;
    for (size_t i = 0; i < runs; ++i)
        data.insert(data.end(), {255, 1});
    data.insert(data.end(), {0, 1});
    // Compression 1 is paired with 8 bits and anything else with 4. The palette is black at index
    // 0 and white at index 1.
    return MakeBmp(
        {40, width, height, uint16_t(compression == 1 ? 8 : 4), compression, {K, W}, {}, data});
}

} // namespace

TEST(BmpCodec, ReadsEveryDepthAndLayout) {
    struct Case {
        const char* name;
        TBmpLayout layout;
        std::vector<uint32_t> pixels; // top row first
        TPixelFormat format = pfDevice;
    };
    // RLE8 trace: {4, 1} paints four G on the bottom row, and {0, 0} ends the line. {0, 3} then
    // copies indices 0, 2, 0 as R, B, R, followed by one pad byte. {0, 1} ends the bitmap, so the
    // fourth top pixel keeps palette entry 0, R. In the 1-bit case, 0xA0 gives W, K, W on the
    // bottom row and 0x40 gives K, W, K on the top.
    const std::vector<Case> cases = {
        {"1 bit, rows bottom-up",
         {40, 3, 2, 1, 0, {K, W}, {}, {0xA0, 0, 0, 0, 0x40, 0, 0, 0}},
         {K, W, K, W, K, W}},
        {"4 bits", {40, 3, 1, 4, 0, {R, G, B}, {}, {0x01, 0x20, 0, 0}}, {R, G, B}},
        {"8 bits top-down, an index past the palette is black",
         {40, 2, -2, 8, 0, {R, G, B}, {}, {0, 1, 0, 0, 2, 9, 0, 0}},
         {R, G, B, K}},
        {"RLE8 runs, absolute run, skipped pixel",
         {40, 4, 2, 8, 1, {R, G, B}, {}, {4, 1, 0, 0, 0, 3, 0, 2, 0, 0, 0, 1}},
         {R, B, R, R, G, G, G, G}},
        {"RLE8 delta",
         {40, 3, 2, 8, 1, {R, G, B}, {}, {0, 2, 1, 1, 1, 2, 0, 1}},
         {R, B, R, R, R, R}},
        {"RLE4 alternating nibbles", {40, 4, 1, 4, 2, {R, G}, {}, {4, 0x01, 0, 1}}, {R, G, R, G}},
        {"16 bits 5-5-5", {40, 2, 1, 16, 0, {}, {}, {0x00, 0x7C, 0x1F, 0x00}}, {R, B}},
        {"16 bits with 5-6-5 masks",
         {40, 2, 1, 16, 3, {}, {0xF800, 0x07E0, 0x001F}, {0x00, 0xF8, 0xE0, 0x07}},
         {R, G}},
        {"24 bits, padded rows",
         {40, 1, 2, 24, 0, {}, {}, {0x11, 0x22, 0x33, 0, 0x44, 0x55, 0x66, 0}},
         {0x665544, 0x332211}},
        {"32 bits keep their top byte",
         {40, 1, 1, 32, 0, {}, {}, {1, 2, 3, 0x80}},
         {0x030201},
         pf32bit},
        {"32 bits with masks in a large header",
         {124, 1, 1, 32, 3, {}, {0x0000FF00, 0x00FF0000, 0xFF000000}, {0, 0x11, 0x22, 0x33}},
         {0x112233},
         pf32bit},
        {"core header with a three-byte palette",
         {12, 2, 1, 8, 0, {G, B}, {}, {1, 0, 0, 0}},
         {B, G}},
        {"core header 24 bits", {12, 2, 1, 24, 0, {}, {}, {0, 0, 255, 255, 0, 0, 0, 0}}, {R, B}},
    };
    for (const auto& c : cases) {
        TBitmap bitmap;
        ASSERT_NO_THROW(ReadBmpFileImage(MakeBmp(c.layout), bitmap)) << c.name;
        EXPECT_EQ(bitmap.Width(), c.layout.Width) << c.name;
        EXPECT_EQ(bitmap.Height(), std::abs(c.layout.Height)) << c.name;
        EXPECT_EQ(Colours(bitmap), c.pixels) << c.name;
        EXPECT_EQ(bitmap.PixelFormat(), c.format) << c.name;
        // The check that stands in for reading at load must agree with reading.
        TBmpInfo info = CheckBmpFileImage(MakeBmp(c.layout));
        EXPECT_EQ(info.Width, bitmap.Width()) << c.name;
        EXPECT_EQ(info.Height, bitmap.Height()) << c.name;
        EXPECT_EQ(info.Format, bitmap.PixelFormat()) << c.name;
        // The check's bottom-left pixel must equal the last scanline's first pixel with its top
        // byte included.
        EXPECT_EQ(info.BottomLeft, bitmap.ScanLine(bitmap.Height() - 1)[0]) << c.name;
    }
    // Colours masks the top byte, so this read confirms that a 32-bit pixel keeps its 0x80.
    TBitmap full;
    ReadBmpFileImage(MakeBmp({40, 1, 1, 32, 0, {}, {}, {1, 2, 3, 0x80}}), full);
    EXPECT_EQ(full.ScanLine(0)[0], 0x80030201u);
}

// Each malformed file must throw EInvalidGraphic from both the reader and the check, with a
// message that locates the fault. The target bitmap must come out untouched.
TEST(BmpCodec, RefusesMalformedFilesSayingWhere) {
    // Takes b by value, so every case patches its own copy of good.
    auto with = [](Bytes b, size_t at, uint32_t v) {
        Put32(b, at, v);
        return b;
    };
    // 4 x 4 at 24 bits is 12-byte rows, 48 bytes in all from offset 54.
    Bytes good = MakeBmp({40, 4, 4, 24, 0, {}, {}, Bytes(48, 0)});
    Bytes badMagic = good;
    badMagic[0] = 'X';
    Bytes truncatedRows = good;
    // Leaves 28 of the 48 row bytes.
    truncatedRows.resize(good.size() - 20);
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"too short", Bytes{'B', 'M', 0, 0}, "fewer than its headers need"},
        {"bad magic", badMagic, "does not start with \"BM\""},
        {"unknown header", with(good, 14, 20), "header size 20 at offset 14"},
        {"header past the end", Bytes(good.begin(), good.begin() + 30), "needs 40 bytes"},
        {"zero width", with(good, 18, 0), "width 0 at offset 18"},
        {"too large", with(good, 18, 20000), "20000 x 4 pixels exceed the limit of 16384 x 16384"},
        {"bad depth", MakeBmp({40, 1, 1, 7, 0, {}, {}, {0}}), "7 bits per pixel"},
        {"compression that does not fit", MakeBmp({40, 1, 1, 8, 2, {R}, {}, {0}}),
         "compression 2 at offset 30"},
        {"RLE top-down", MakeBmp({40, 1, -1, 8, 1, {R}, {}, {0, 1}}), "top-down"},
        {"palette past the end", with(with(MakeBmp({40, 1, 1, 8, 0, {R}, {}, {}}), 46, 200), 10, 0),
         "palette of 200 colours at offset 54"},
        {"pixels inside the headers", with(good, 10, 20), "offset 20 (offset 10) lies inside"},
        {"pixels past the end", with(good, 10, 5000), "lies beyond the end of the file"},
        {"rows cut short", truncatedRows, "the 4 rows of pixels need 48 bytes from offset 54"},
        {"RLE run past the end", MakeBmp({40, 8, 1, 8, 1, {R}, {}, {0, 5, 0, 0}}),
         "RLE run of 5 pixels at offset 58"},
        {"RLE delta past the end", MakeBmp({40, 8, 1, 8, 1, {R}, {}, {0, 2, 1}}),
         "RLE delta at offset 58"},
        // Each of these allocated a gigabyte before the data was looked at.
        {"RLE8 header claiming far more than its data can paint", RleClaiming(16384, 16384, 8),
         "16384 x 16384 pixels are more than the 18 bytes of RLE data at offset 62 can paint "
         "(2295)"},
        {"RLE4 header claiming far more than its data can paint", RleClaiming(16384, 16384, 8, 2),
         "16384 x 16384 pixels are more than the 18 bytes"},
        {"uncompressed header claiming far more rows than its data hold",
         MakeBmp({40, 16384, 16384, 1, 0, {K, W}, {}, Bytes(2048, 0)}),
         "the 16384 rows of pixels need 33554432 bytes from offset 62, the file has 2048"},
    };
    for (const auto& c : cases) {
        // Starts at 2 x 2, so a failed read that reset or resized the bitmap shows at the width
        // check below.
        TBitmap bitmap(2, 2);
        try {
            ReadBmpFileImage(c.bytes, bitmap);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EInvalidGraphic& e) {
            // rfind with position 0 matches only at the start, so this checks the prefix.
            EXPECT_EQ(e.Message().rfind("Bitmap image is not valid: ", 0), 0u) << c.name;
            EXPECT_NE(e.Message().find(c.message), std::string::npos)
                << c.name << ": " << e.Message();
        }
        EXPECT_EQ(bitmap.Width(), 2) << c.name << ": a failed read changed the bitmap";
        try {
            CheckBmpFileImage(c.bytes);
            ADD_FAILURE() << c.name << ": the check accepted it";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos)
                << c.name << ": " << e.Message();
        }
    }
}

// justEnough: 2049 x 2048 = 4196352 pixels, and rounding up by 255 gives 16457 two-byte units.
// Minus the end mark, that is 16456 runs, making 16914 bytes. One run fewer must be refused.
TEST(BmpCodec, TakesRleImagesTheirDataCanPaint) {
    // Above 2048 x 2048 pixels every 255 of them need a two-byte run of data; below that any
    // data will do, since writers skip background with end-of-line and end-of-bitmap marks.
    // Runs that with the end-of-bitmap mark make two bytes for every 255 pixels, rounded up.
    const size_t justEnough = (2049 * 2048 + 254) / 255 - 1;
    struct Case {
        const char* name;
        Bytes bytes;
        bool taken;
        // Runs begin at the bottom-left, so this is white wherever at least one run is painted.
        uint32_t bottomLeft = K; // palette entry 0 where nothing was painted
    } cases[] = {
        {"2048 x 2048 of background, two bytes", RleClaiming(2048, 2048, 0), true},
        {"2049 x 2048, two bytes of data for every 255 pixels", RleClaiming(2049, 2048, justEnough),
         true, W},
        {"2049 x 2048 one run short", RleClaiming(2049, 2048, justEnough - 1), false},
    };
    for (const Case& c : cases) {
        TBitmap bitmap;
        bool taken = true;
        // A throw counts as refusal; any other exception fails the test.
        try {
            ReadBmpFileImage(c.bytes, bitmap);
        } catch (const EInvalidGraphic&) {
            taken = false;
        }
        EXPECT_EQ(taken, c.taken) << c.name;
        // Only a taken image has pixels to inspect.
        if (c.taken) {
            EXPECT_EQ(bitmap.ScanLine(bitmap.Height() - 1)[0] & 0xFFFFFF, c.bottomLeft) << c.name;
        }
    }
}

// pfDevice reads back with the top byte forced to 0xFF, while pf32bit keeps it. Writing the
// read-back bitmap must reproduce the file byte for byte.
TEST(BmpCodec, WritesWhatItReads) {
    for (TPixelFormat format : {pfDevice, pf32bit}) {
        TBitmap b(3, 2, format);
        const uint32_t pixels[] = {0x12345678, 0x00FF0000, 0x80808080,
                                   0x00000001, 0xFFFFFFFF, 0x7F00FF00};
        // i / 3 is the row and i % 3 the column.
        for (int i = 0; i < 6; ++i)
            b.ScanLine(i / 3)[i % 3] = pixels[i];
        Bytes file = WriteBmpFileImage(b);
        TBitmap back;
        ReadBmpFileImage(file, back);
        EXPECT_EQ(back.PixelFormat(), format);
        for (int i = 0; i < 6; ++i) {
            uint32_t want = format == pf32bit ? pixels[i] : pixels[i] | 0xFF000000;
            EXPECT_EQ(back.ScanLine(i / 3)[i % 3], want) << i;
        }
        EXPECT_EQ(WriteBmpFileImage(back), file);
    }
}

// The bytes loaded are saved verbatim until a pixel is written through the non-const ScanLine. A
// const read does not count as a change.
TEST(Bitmap, KeepsTheBytesReadUntilItsPixelsChange) {
    Bytes file = MakeBmp({40, 2, 1, 8, 0, {R, G}, {}, {1, 0, 0, 0}});
    TBitmap b;
    b.LoadFromBytes(file);
    EXPECT_EQ(b.SaveToBytes(), file);
    const TBitmap& view = b;
    // Stored indices 1, 0 put G first; the two trailing zeros pad the row.
    EXPECT_EQ(view.ScanLine(0)[0] & 0xFFFFFF, G);
    EXPECT_EQ(b.SaveToBytes(), file) << "reading pixels is no change";
    b.ScanLine(0)[0] = 0xFF0000FF;
    Bytes rewritten = b.SaveToBytes();
    // Offset 28 holds the bit count in the 40-byte header.
    EXPECT_EQ(rewritten[28], 24) << "a changed bitmap is written as 24 bits";
    // Empty input leaves an empty bitmap rather than throwing.
    b.LoadFromBytes({});
    EXPECT_TRUE(b.Empty());
}

// Growing keeps pixels at their coordinates; new pf32bit pixels are zero. Switching to pfDevice
// sets the top byte to 0xFF. An oversize request throws and keeps the old size, and a row past the
// height throws.
TEST(Bitmap, ResizesWithinTheLimit) {
    TBitmap b(2, 2, pf32bit);
    b.ScanLine(1)[1] = 0x00ABCDEF;
    b.SetSize(3, 3);
    EXPECT_EQ(b.ScanLine(1)[1], 0x00ABCDEFu);
    EXPECT_EQ(b.ScanLine(2)[2], 0u);
    EXPECT_EQ(b.TransparentColor(), clBlack) << "the bottom-left pixel, by default";
    b.SetPixelFormat(pfDevice);
    EXPECT_EQ(b.ScanLine(1)[1], 0xFFABCDEFu);
    b.SetSize(4, 1);
    EXPECT_EQ(b.ScanLine(0)[3], 0xFFFFFFFFu) << "new device pixels are white";
    EXPECT_THROW(b.SetSize(kMaxBitmapDimension + 1, 1), EInvalidGraphic);
    EXPECT_THROW(b.ScanLine(1), EInvalidGraphic);
    EXPECT_EQ(b.Width(), 4);
}

// Stored blue, green, red, with two pad bytes per row. The first stored row is the bottom one, so
// ScanLine(0) is blue, white and ScanLine(1) is red, green.
TEST(Bitmap, DecodesALoadedFileOnFirstAccess) {
    // 2 x 2, bottom-up: bottom row red, green; top row blue, white.
    Bytes file = MakeBmp(
        {40, 2, 2, 24, 0, {}, {}, {0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0}});
    using Access = void (*)(TBitmap&);
    struct Case {
        const char* name;
        Access access;
        bool decodes; // else the copy still holds the file only
    } cases[] = {
        {"ScanLine", [](TBitmap& b) { b.ScanLine(0); }, true},
        {"const ScanLine", [](TBitmap& b) { std::as_const(b).ScanLine(0); }, true},
        {"SurfaceBits", [](TBitmap& b) { b.SurfaceBits(); }, true},
        {"const SurfaceBits", [](TBitmap& b) { std::as_const(b).SurfaceBits(); }, true},
        {"SetSize to the same size", [](TBitmap& b) { b.SetSize(2, 2); }, true},
        {"SetSize larger keeps the pixels", [](TBitmap& b) { b.SetSize(3, 3); }, true},
        {"SetPixelFormat", [](TBitmap& b) { b.SetPixelFormat(pf32bit); }, true},
        {"Canvas", [](TBitmap& b) { b.Canvas(); }, true},
        {"a copy", [](TBitmap& b) { b = TBitmap(b); }, false},
        {"a move", [](TBitmap& b) { b = TBitmap(std::move(b)); }, false},
    };
    for (const Case& c : cases) {
        TBitmap b;
        b.LoadFromBytes(file);
        ASSERT_FALSE(b.Decoded()) << c.name;
        EXPECT_EQ(b.Width(), 2) << c.name;
        // TColor places red in the low byte. Size and transparent colour are available before
        // decoding.
        EXPECT_EQ(b.TransparentColor(), TColor(0x0000FF)) << c.name << ": red, bottom left";
        EXPECT_EQ(b.SaveToBytes(), file) << c.name;
        EXPECT_FALSE(b.Decoded()) << c.name << ": nothing so far needed the pixels";
        // Copies and moves leave the new bitmap undecoded; every other access decodes it.
        c.access(b);
        EXPECT_EQ(b.Decoded(), c.decodes) << c.name;
        // Whatever the access did, reading pixels now must decode the bitmap and give the stored
        // colours.
        EXPECT_EQ(b.ScanLine(0)[0] & 0xFFFFFF, B) << c.name;
        EXPECT_EQ(b.ScanLine(1)[1] & 0xFFFFFF, G) << c.name;
        EXPECT_TRUE(b.Decoded()) << c.name;
    }
    TBitmap b;
    b.LoadFromBytes(file);
    // Refused at load, since 16384 x 16384 is far more than one run can paint. The earlier bytes
    // remain.
    EXPECT_THROW(b.LoadFromBytes(RleClaiming(16384, 16384, 1)), EInvalidGraphic);
    EXPECT_EQ(b.SaveToBytes(), file) << "a refused file leaves the bitmap as it was";
}
