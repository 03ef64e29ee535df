/*
 * Reads and writes BMP file images as 32-bit 0xAARRGGBB pixels. ReadLayout parses and checks the
 * headers, colour masks, palette and pixel offset, and it refuses data too short for the claimed
 * pixels before any pixel buffer is allocated. CheckBmpFileImage runs that check, also walks RLE
 * data, and finds the bottom-left pixel without decoding. ReadBmpFileImage decodes into a bitmap
 * through ReadUncompressed or ReadRle. Only uncompressed 32-bit files keep their top byte; every
 * other pixel read gets 0xFF there. WriteBmpFileImage writes bottom-up uncompressed 24-bit or
 * 32-bit files with a 40-byte header.
 */
#include "platform/BmpCodec.h"

#include <bit>
#include <string>

#include "platform/Bitmap.h"
#include "platform/SysUtils.h"

namespace {

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitFields = 3, kBiAlphaBitFields = 6;
constexpr int32_t kPixelsPerMetre = 3780; // 96 dots per inch
// A two-byte RLE run paints at most 255 pixels, so RLE data of n bytes paints at most
// n / 2 * 255 of them. Images up to kRleFreePixels are taken whatever their data, because
// writers skip plain background with end-of-line, delta and end-of-bitmap marks; beyond that
// a header claiming more pixels than its data can paint is refused before anything is
// allocated for it.
constexpr uint64_t kRleRunPixels = 255;
// Example: a 4096 x 4096 RLE image has 16,777,216 pixels, above the free limit. With 100 bytes of
// data it can paint at most 50 * 255 = 12,750 pixels, so it is refused.
constexpr uint64_t kRleFreePixels = uint64_t(1) << 22; // 2048 x 2048, 16 MiB decoded

[[noreturn]] void Fail(const std::string& why) {
    throw EInvalidGraphic("Bitmap image is not valid: " + why);
}

// Little-endian reads with no bounds checks. Every offset must have been checked against Size by
// the caller.
class TBytes {
public:
    explicit TBytes(std::span<const uint8_t> bytes)
        : FBytes(bytes) {}
    size_t Size() const { return FBytes.size(); }
    uint8_t U8(size_t at) const { return FBytes[at]; }
    uint16_t U16(size_t at) const { return uint16_t(FBytes[at] | FBytes[at + 1] << 8); }
    uint32_t U32(size_t at) const {
        return uint32_t(FBytes[at]) | uint32_t(FBytes[at + 1]) << 8 |
               uint32_t(FBytes[at + 2]) << 16 | uint32_t(FBytes[at + 3]) << 24;
    }
    int32_t I32(size_t at) const { return int32_t(U32(at)); }
    const uint8_t* At(size_t at) const { return FBytes.data() + at; }

private:
    std::span<const uint8_t> FBytes;
};

// One colour channel of a bit-field pixel, scaled to eight bits.
struct TChannel {
    uint32_t Mask = 0;
    int Shift = 0;
    int Bits = 0;

    // Example: the mask 0x03E0 gives Shift 5 and Bits 5.
    explicit TChannel(uint32_t mask = 0)
        : Mask(mask) {
        if (mask) {
            Shift = std::countr_zero(mask);
            Bits = 32 - std::countl_zero(mask) - Shift;
        }
    }
    // Channels narrower than 8 bits are scaled with rounding; wider ones drop their low bits. With
    // a 5-bit channel, 31 gives (31 * 255 + 15) / 31 = 255 and 16 gives 132. A 10-bit channel
    // loses its lowest 2 bits.
    uint32_t Get(uint32_t v) const {
        if (!Mask) return 0;
        uint32_t value = (v & Mask) >> Shift;
        if (Bits >= 8) return value >> (Bits - 8);
        uint32_t max = (1u << Bits) - 1;
        return (value * 255 + max / 2) / max;
    }
};

struct TLayout {
    int32_t Width = 0;
    int32_t Height = 0; // rows
    bool TopDown = false;
    uint32_t BitCount = 0;
    uint32_t Compression = kBiRgb;
    size_t PixelOffset = 0;
    std::vector<uint32_t> Palette; // 0x00RRGGBB
    TChannel Red, Green, Blue, Alpha;
    bool HasMasks = false;
};

// Rows are padded to 4 bytes. Example: width 5 at 24 bits is 120 bits, and (120 + 31) / 32 * 4 =
// 16 bytes.
uint64_t RowStride(const TLayout& l) {
    return (uint64_t(l.Width) * l.BitCount + 31) / 32 * 4;
}

TLayout ReadLayout(const TBytes& in, int32_t maxDimension) {
    TLayout l;
    size_t size = in.Size();
    // The file header plus the 4-byte header-size field at offset 14 is the least that can be
    // read.
    if (size < kFileHeaderSize + 4)
        Fail(Format("the file has %zu bytes, fewer than its headers need", size));
    if (in.U8(0) != 'B' || in.U8(1) != 'M') Fail("it does not start with \"BM\"");
    uint32_t pixelOffset = in.U32(10);
    uint32_t headerSize = in.U32(14);
    if (headerSize != kCoreHeaderSize && headerSize != kInfoHeaderSize && headerSize != 52 &&
        headerSize != 56 && headerSize != 108 && headerSize != 124)
        Fail(Format("the header size %u at offset 14 is not one of a bitmap header", headerSize));
    if (kFileHeaderSize + headerSize > size)
        Fail(Format("the header at offset 14 needs %u bytes, the file ends after %zu", headerSize,
                    size - kFileHeaderSize));
    bool core = headerSize == kCoreHeaderSize;
    int64_t width, height;
    uint32_t clrUsed = 0;
    // A core header stores width and height in 16 bits (height signed) and has no compression
    // field, so it stays kBiRgb.
    if (core) {
        width = in.U16(18);
        height = int16_t(in.U16(20));
        l.BitCount = in.U16(24);
    } else {
        // Read into 64 bits, so negating the most negative 32-bit height cannot overflow.
        width = in.I32(18);
        height = in.I32(22);
        l.BitCount = in.U16(28);
        l.Compression = in.U32(30);
        clrUsed = in.U32(46);
    }
    if (width <= 0) Fail(Format("the width %lld at offset 18 is not positive", (long long)width));
    if (height == 0) Fail("the height at offset 22 is 0");
    // A negative height means the rows are stored top-down; afterwards Height is the row count.
    l.TopDown = height < 0;
    if (height < 0) height = -height;
    if (width > maxDimension || height > maxDimension)
        Fail(Format("%lld x %lld pixels exceed the limit of %d x %d", (long long)width,
                    (long long)height, maxDimension, maxDimension));
    l.Width = int32_t(width);
    l.Height = int32_t(height);

    uint32_t bpp = l.BitCount;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        Fail(Format("%u bits per pixel (offset %d) is not a bitmap depth", bpp, core ? 24 : 28));
    uint32_t c = l.Compression;
    // Each compression accepts only its own depths: RLE8 only at 8 bits, RLE4 only at 4 bits, bit
    // fields only at 16 or 32 bits.
    bool fits = c == kBiRgb || (c == kBiRle8 && bpp == 8) || (c == kBiRle4 && bpp == 4) ||
                ((c == kBiBitFields || c == kBiAlphaBitFields) && (bpp == 16 || bpp == 32));
    if (!fits)
        Fail(Format("compression %u at offset 30 does not fit %u bits per pixel or is not "
                    "supported",
                    c, bpp));
    if ((c == kBiRle8 || c == kBiRle4) && l.TopDown)
        Fail("a top-down image (negative height at offset 22) cannot be RLE compressed");

    size_t tableStart = kFileHeaderSize + headerSize;
    if (c == kBiBitFields || c == kBiAlphaBitFields) {
        size_t maskCount = c == kBiAlphaBitFields ? 4 : 3;
        size_t maskAt = kFileHeaderSize + kInfoHeaderSize;
        // A 40-byte header keeps its masks right after it, so they move the table start and must
        // lie inside the file. Larger headers hold the masks within themselves, and a 52-byte one
        // holds just three.
        if (headerSize == kInfoHeaderSize) {
            tableStart += 4 * maskCount;
            if (tableStart > size)
                Fail(Format("the colour masks at offset %zu run past the end of the file", maskAt));
        } else if (headerSize < 56) {
            maskCount = 3;
        }
        l.Red = TChannel(in.U32(maskAt));
        l.Green = TChannel(in.U32(maskAt + 4));
        l.Blue = TChannel(in.U32(maskAt + 8));
        if (maskCount == 4 || headerSize >= 56) l.Alpha = TChannel(in.U32(maskAt + 12));
        l.HasMasks = true;
    } else if (bpp == 16) {
        l.Red = TChannel(0x7C00);
        l.Green = TChannel(0x03E0);
        l.Blue = TChannel(0x001F);
    }

    if (bpp <= 8) {
        // The palette holds clrUsed entries, or 2^bpp when that is 0, and never more than 2^bpp.
        uint64_t count = clrUsed ? clrUsed : (1u << bpp);
        count = std::min<uint64_t>(count, 1u << bpp);
        size_t entry = core ? 3 : 4;
        // Writers often store fewer entries than the depth implies; the pixel offset says
        // where the palette really ends.
        if (pixelOffset >= tableStart + entry)
            count = std::min<uint64_t>(count, (pixelOffset - tableStart) / entry);
        if (tableStart + count * entry > size)
            Fail(Format("the palette of %llu colours at offset %zu runs past the end of the file "
                        "(%zu bytes)",
                        (unsigned long long)count, tableStart, size));
        for (size_t i = 0; i < count; ++i) {
            size_t at = tableStart + i * entry;
            // Entries are stored as blue, green, red (a fourth byte in info headers is skipped).
            l.Palette.push_back(uint32_t(in.U8(at)) | uint32_t(in.U8(at + 1)) << 8 |
                                uint32_t(in.U8(at + 2)) << 16);
        }
        tableStart += count * entry;
    }

    // Some writers leave the offset 0; the pixels then follow the tables.
    if (pixelOffset == 0) pixelOffset = uint32_t(tableStart);
    if (pixelOffset < tableStart)
        Fail(Format("the pixel data offset %u (offset 10) lies inside the headers, which end at "
                    "%zu",
                    pixelOffset, tableStart));
    // An offset equal to the file size passes here; the size checks below then judge the zero
    // bytes of data.
    if (pixelOffset > size)
        Fail(Format("the pixel data offset %u (offset 10) lies beyond the end of the file (%zu "
                    "bytes)",
                    pixelOffset, size));
    l.PixelOffset = pixelOffset;

    uint64_t pixels = uint64_t(l.Width) * uint64_t(l.Height);
    size_t data = size - pixelOffset;
    if (c == kBiRle8 || c == kBiRle4) {
        uint64_t paintable = data / 2 * kRleRunPixels;
        if (pixels > kRleFreePixels && pixels > paintable)
            Fail(Format("%d x %d pixels are more than the %zu bytes of RLE data at offset %zu "
                        "can paint (%llu)",
                        l.Width, l.Height, data, size_t(pixelOffset),
                        (unsigned long long)paintable));
    } else {
        // The last row's padding is often left out; the pixels themselves must be there.
        uint64_t rowBits = uint64_t(l.Width) * bpp;
        // Example: 5 x 3 at 24 bits needs 16 * 2 + 15 = 47 bytes. The last row's padding is not
        // required.
        uint64_t need = RowStride(l) * (l.Height - 1) + (rowBits + 7) / 8;
        if (need > data)
            Fail(Format("the %d rows of pixels need %llu bytes from offset %zu, the file has %zu",
                        l.Height, (unsigned long long)need, size_t(pixelOffset), data));
    }
    return l;
}

uint32_t PaletteColour(const TLayout& l, uint32_t index) {
    // A palette index beyond the table gives black instead of failing.
    return index < l.Palette.size() ? l.Palette[index] : 0;
}

// Pixel x of a stored row of an uncompressed image.
uint32_t PixelAt(const TLayout& l, const uint8_t* row, int32_t x) {
    switch (l.BitCount) {
    // At 1 bit the leftmost pixel is the top bit; at 4 bits it is the high nibble. Example: x = 5
    // at 1 bit reads byte 0, shifted right by 2.
    case 1: return PaletteColour(l, (row[x >> 3] >> (7 - (x & 7))) & 1);
    case 4: return PaletteColour(l, (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15);
    case 8: return PaletteColour(l, row[x]);
    case 16: {
        uint32_t v = uint32_t(row[2 * x] | row[2 * x + 1] << 8);
        return l.Red.Get(v) << 16 | l.Green.Get(v) << 8 | l.Blue.Get(v);
    }
    case 24: return uint32_t(row[3 * x]) | row[3 * x + 1] << 8 | row[3 * x + 2] << 16;
    default: {
        uint32_t v = uint32_t(row[4 * x]) | uint32_t(row[4 * x + 1]) << 8 |
                     uint32_t(row[4 * x + 2]) << 16 | uint32_t(row[4 * x + 3]) << 24;
        // Plain 32-bit pixels keep all four bytes. With masks, a missing alpha mask gives a top
        // byte of 0.
        if (!l.HasMasks) return v;
        return l.Red.Get(v) << 16 | l.Green.Get(v) << 8 | l.Blue.Get(v) | l.Alpha.Get(v) << 24;
    }
    }
}

bool KeepsTopByte(const TLayout& l) {
    // These files alone become pf32bit; everything else decodes to pfDevice.
    return l.Compression != kBiRle8 && l.Compression != kBiRle4 && l.BitCount == 32;
}

// ReadLayout has checked that every row is there.
void ReadUncompressed(const TBytes& in, const TLayout& l, std::vector<uint32_t>& pixels) {
    uint64_t stride = RowStride(l);
    for (int32_t r = 0; r < l.Height; ++r) {
        const uint8_t* row = in.At(l.PixelOffset + size_t(stride) * r);
        // Stored rows run bottom-up unless TopDown. Example: with 3 rows, stored row 0 becomes
        // output row 2.
        uint32_t* out = pixels.data() + size_t(l.TopDown ? r : l.Height - 1 - r) * l.Width;
        for (int32_t x = 0; x < l.Width; ++x)
            out[x] = PixelAt(l, row, x);
    }
}

// Paints the RLE data into pixels, or with none only walks it, checking that every run is
// there; returns the colour of the bottom-left pixel either way.
uint32_t ReadRle(const TBytes& in, const TLayout& l, std::vector<uint32_t>* pixels) {
    bool four = l.Compression == kBiRle4;
    // Every pixel starts as palette entry 0, so pixels skipped by end-of-line, delta or
    // end-of-bitmap marks show that colour, and so does an unpainted bottom-left pixel.
    uint32_t background = PaletteColour(l, 0), bottomLeft = background;
    if (pixels) std::fill(pixels->begin(), pixels->end(), background);
    size_t at = l.PixelOffset, end = in.Size();
    int64_t x = 0, y = 0; // y counts rows from the bottom
    auto put = [&](uint32_t index) {
        // Pixels outside the image are dropped, but x still advances, so later pixels in the run
        // keep their places.
        if (x < l.Width && y < l.Height) {
            uint32_t colour = PaletteColour(l, index);
            if (pixels)
                (*pixels)[size_t(l.Height - 1 - y) * l.Width + size_t(x)] = colour;
            else if (x == 0 && y == 0)
                bottomLeft = colour;
        }
        ++x;
    };
    // A missing end-of-bitmap mark at the very end of the data is tolerated; a run whose
    // bytes are not there is not.
    while (at + 2 <= end && y < l.Height) {
        uint8_t count = in.U8(at), value = in.U8(at + 1);
        size_t markAt = at;
        at += 2;
        if (count > 0) {
            // An encoded run repeats one index. In RLE4 it alternates the high and low nibble:
            // count 5 with 0x12 gives 1, 2, 1, 2, 1. The run stops at the row's end.
            for (int i = 0; i < count && x < l.Width; ++i)
                put(four ? ((i & 1) ? value & 15 : value >> 4) : value);
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            ++y;
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta
            if (at + 2 > end)
                Fail(Format("the RLE delta at offset %zu runs past the end of the file", markAt));
            // A delta moves right and up. Moving past the image only makes later pixels fall
            // outside.
            x += in.U8(at);
            y += in.U8(at + 1);
            at += 2;
        } else { // absolute run, padded to a 16-bit boundary
            size_t bytes = four ? (value + 1) / 2 : value;
            // Example: an RLE8 absolute run of 3 pixels uses 3 bytes, padded to 4. An RLE4 run of
            // 3 uses 2 bytes.
            size_t padded = (bytes + 1) & ~size_t(1);
            if (at + bytes > end)
                Fail(Format("the RLE run of %u pixels at offset %zu runs past the end of the file",
                            value, markAt));
            for (int i = 0; i < value; ++i) {
                uint8_t b = in.U8(at + (four ? i / 2 : i));
                put(four ? ((i & 1) ? b & 15 : b >> 4) : b);
            }
            // A missing pad byte at the very end of the data is tolerated.
            at += std::min(padded, end - at);
        }
    }
    return bottomLeft;
}

void PutU16(std::vector<uint8_t>& out, size_t at, uint16_t v) {
    out[at] = uint8_t(v);
    out[at + 1] = uint8_t(v >> 8);
}
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

// The RLE data is walked here, so a run cut short fails at check time and later decoding can fail
// only for memory.
TBmpInfo CheckBmpFileImage(std::span<const uint8_t> bytes, int32_t maxDimension) {
    TBytes in(bytes);
    TLayout l = ReadLayout(in, std::min(maxDimension, kMaxBitmapDimension));
    TBmpInfo info;
    info.Width = l.Width;
    info.Height = l.Height;
    info.Format = KeepsTopByte(l) ? pf32bit : pfDevice;
    if (l.Compression == kBiRle8 || l.Compression == kBiRle4) {
        info.BottomLeft = ReadRle(in, l, nullptr);
    } else {
        // The bottom-left pixel starts the last stored row of a top-down image and the first
        // stored row otherwise.
        int32_t bottomRow = l.TopDown ? l.Height - 1 : 0;
        info.BottomLeft = PixelAt(l, in.At(l.PixelOffset + size_t(RowStride(l)) * bottomRow), 0);
    }
    // Forced opaque for pfDevice, so it equals the decoded pixel that TransparentColor would read
    // later.
    if (info.Format == pfDevice) info.BottomLeft |= 0xFF000000u;
    return info;
}

void ReadBmpFileImage(std::span<const uint8_t> bytes, TBitmap& bitmap, int32_t maxDimension) {
    TBytes in(bytes);
    TLayout l = ReadLayout(in, std::min(maxDimension, kMaxBitmapDimension));
    std::vector<uint32_t> pixels;
    try {
        // Width * height was bounded by ReadLayout, so only allocation can fail here; it is
        // reported as EOutOfMemory.
        pixels.resize(size_t(l.Width) * size_t(l.Height));
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
    bool keepsTopByte = KeepsTopByte(l);
    if (l.Compression == kBiRle8 || l.Compression == kBiRle4)
        ReadRle(in, l, &pixels);
    else
        ReadUncompressed(in, l, pixels);
    if (!keepsTopByte)
        for (auto& p : pixels)
            p |= 0xFF000000u;
    bitmap.Assign(l.Width, l.Height, keepsTopByte ? pf32bit : pfDevice, std::move(pixels));
}

std::vector<uint8_t> WriteBmpFileImage(const TBitmap& bitmap) {
    int32_t w = bitmap.Width(), h = bitmap.Height();
    // An empty bitmap writes no bytes, which LoadFromBytes reads back as an empty bitmap.
    if (w <= 0 || h <= 0) return {};
    bool full = bitmap.PixelFormat() == pf32bit;
    // 32-bit rows are always 4-byte aligned. 24-bit rows are padded: width 5 gives 15 bytes,
    // rounded up to 16.
    size_t stride = full ? size_t(w) * 4 : (size_t(w) * 3 + 3) & ~size_t(3);
    size_t dataOffset = kFileHeaderSize + kInfoHeaderSize;
    std::vector<uint8_t> out(dataOffset + stride * h, 0);
    out[0] = 'B';
    out[1] = 'M';
    PutU32(out, 2, uint32_t(out.size()));
    PutU32(out, 10, uint32_t(dataOffset));
    PutU32(out, 14, kInfoHeaderSize);
    PutU32(out, 18, uint32_t(w));
    // A positive height writes bottom-up, so file row y takes bitmap row h - 1 - y.
    PutU32(out, 22, uint32_t(h));
    PutU16(out, 26, 1);
    PutU16(out, 28, full ? 32 : 24);
    PutU32(out, 30, kBiRgb);
    PutU32(out, 34, uint32_t(stride * h));
    PutU32(out, 38, kPixelsPerMetre);
    PutU32(out, 42, kPixelsPerMetre);
    for (int32_t y = 0; y < h; ++y) {
        const uint32_t* src = bitmap.ScanLine(h - 1 - y);
        uint8_t* row = out.data() + dataOffset + stride * y;
        for (int32_t x = 0; x < w; ++x) {
            uint32_t p = src[x];
            // pf32bit keeps its top byte through a 32-bit uncompressed file, which reads back as
            // pf32bit. pfDevice drops it in 24 bits and regains 0xFF on reading.
            if (full) {
                for (int i = 0; i < 4; ++i)
                    row[4 * x + i] = uint8_t(p >> (8 * i));
            } else {
                row[3 * x] = uint8_t(p);
                row[3 * x + 1] = uint8_t(p >> 8);
                row[3 * x + 2] = uint8_t(p >> 16);
            }
        }
    }
    return out;
}
