#include "platform/PngWriter.h"

#include <zlib.h>

#include <array>
#include <cstring>

#include "platform/Bitmap.h"
#include "platform/Classes.h"

namespace {

void PutBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    out.push_back(uint8_t(value >> 24));
    out.push_back(uint8_t(value >> 16));
    out.push_back(uint8_t(value >> 8));
    out.push_back(uint8_t(value));
}

// A chunk's length, type and data are written by the caller from `start`; this adds the CRC
// over type and data and fills in the length.
void CloseChunk(std::vector<uint8_t>& out, size_t start) {
    const size_t dataLength = out.size() - start - 8;
    if (dataLength > 0x7FFFFFFFu) throw EInvalidGraphic("The picture is too large for a PNG file");
    for (int i = 0; i < 4; ++i)
        out[start + size_t(i)] = uint8_t(dataLength >> (24 - 8 * i));
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, out.data() + start + 4, uInt(dataLength + 4));
    PutBigEndian(out, uint32_t(crc));
}

size_t OpenChunk(std::vector<uint8_t>& out, const char (&type)[5]) {
    const size_t start = out.size();
    PutBigEndian(out, 0);
    out.insert(out.end(), type, type + 4);
    return start;
}

struct TDeflater {
    z_stream Stream{};
    TDeflater() {
        // Level 1: run-length matching alone was no faster here and wrote files 2.5 times larger,
        // the background picture not being flat.
        if (deflateInit2(&Stream, 1, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            throw EInvalidGraphic("The PNG compressor could not be started");
    }
    ~TDeflater() { deflateEnd(&Stream); }
    TDeflater(const TDeflater&) = delete;
    TDeflater& operator=(const TDeflater&) = delete;

    // Appends the compressed form of `in` to `out`; with finish, ends the stream.
    void Feed(const uint8_t* in, size_t length, bool finish, std::vector<uint8_t>& out) {
        Stream.next_in = const_cast<Bytef*>(in);
        Stream.avail_in = uInt(length);
        std::array<uint8_t, 64 * 1024> chunk;
        int rc;
        do {
            Stream.next_out = chunk.data();
            Stream.avail_out = uInt(chunk.size());
            rc = deflate(&Stream, finish ? Z_FINISH : Z_NO_FLUSH);
            if (rc == Z_STREAM_ERROR) throw EInvalidGraphic("The PNG compressor failed");
            out.insert(out.end(), chunk.data(), chunk.data() + (chunk.size() - Stream.avail_out));
        } while (Stream.avail_out == 0 || (finish && rc != Z_STREAM_END));
    }
};

} // namespace

std::vector<uint8_t> WriteFastPng(const TBitmap& bitmap) {
    if (bitmap.Empty()) throw EInvalidGraphic("An empty bitmap cannot be written as PNG");
    const uint32_t width = uint32_t(bitmap.Width());
    const uint32_t height = uint32_t(bitmap.Height());
    // One filter byte and three per pixel must fit zlib's 32-bit input counts per row.
    if (width > (0x7FFFFFFFu - 1) / 3)
        throw EInvalidGraphic("The bitmap is too wide to be written as PNG");

    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    size_t chunk = OpenChunk(out, "IHDR");
    PutBigEndian(out, width);
    PutBigEndian(out, height);
    out.insert(out.end(), {8, 2, 0, 0, 0}); // 8 bits, RGB, deflate, row filters, no interlace
    CloseChunk(out, chunk);

    chunk = OpenChunk(out, "IDAT");
    TDeflater deflater;
    std::vector<uint8_t> row(1 + size_t(width) * 3);
    row[0] = 1; // each byte less the same byte of the pixel to its left
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t* src = bitmap.ScanLine(int32_t(y));
        uint8_t* p = row.data() + 1;
        uint32_t left = 0;
        for (uint32_t x = 0; x < width; ++x, p += 3) {
            const uint32_t pixel = src[x];
            p[0] = uint8_t((pixel >> 16) - (left >> 16));
            p[1] = uint8_t((pixel >> 8) - (left >> 8));
            p[2] = uint8_t(pixel - left);
            left = pixel;
        }
        deflater.Feed(row.data(), row.size(), y + 1 == height, out);
    }
    CloseChunk(out, chunk);
    CloseChunk(out, OpenChunk(out, "IEND"));
    return out;
}
