/*
 * Parses a wave file image held in memory into a format and a data location, without copying any
 * samples. ParseWave checks the RIFF/WAVE header and bounds the walk by the smaller of the RIFF
 * length and the image size. It then walks the chunks until it has both a "fmt " chunk and a
 * "data" chunk. ReadFormat decodes and checks the first "fmt " chunk against the playback limits.
 * Every refusal goes through Fail, which reports a byte offset into the image.
 */
#include "platform/WaveFile.h"

#include <algorithm>
#include <optional>

#include "platform/SysUtils.h"

namespace {

constexpr uint16_t kFormatPcm = 1;
constexpr uint16_t kFormatFloat = 3;
constexpr uint16_t kFormatExtensible = 0xFFFE;
constexpr size_t kRiffHeaderBytes = 12;
constexpr size_t kChunkHeaderBytes = 8;
constexpr size_t kMinFmtBytes = 16;
constexpr size_t kExtensibleFmtBytes = 40;

// Little-endian reads with no bounds check, so callers must already know that at plus the width
// fits in b.
uint16_t U16(std::span<const uint8_t> b, size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}
uint32_t U32(std::span<const uint8_t> b, size_t at) {
    return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 |
           uint32_t{b[at + 3]} << 24;
}
bool Tag(std::span<const uint8_t> b, size_t at, const char (&tag)[5]) {
    for (size_t i = 0; i < 4; ++i)
        if (b[at + i] != static_cast<uint8_t>(tag[i])) return false;
    return true;
}

[[noreturn]] void Fail(size_t offset, const std::string& what) {
    throw EInvalidWave(Format("Invalid wave file at byte %zu: %s", offset, what.c_str()));
}

// The offset is the chunk body's position in the image, so every message points at the field at
// fault. The fixed fields are the tag at 0, channels at 2, rate at 4, block align at 12 and bits
// at 14.
TWaveFormat ReadFormat(std::span<const uint8_t> chunk, size_t offset) {
    if (chunk.size() < kMinFmtBytes)
        Fail(offset, Format("\"fmt \" chunk of %zu bytes is too short", chunk.size()));
    uint16_t tag = U16(chunk, 0);
    TWaveFormat format;
    format.Channels = U16(chunk, 2);
    format.SampleRate = U32(chunk, 4);
    uint16_t blockAlign = U16(chunk, 12);
    format.BitsPerSample = U16(chunk, 14);
    if (tag == kFormatExtensible) {
        if (chunk.size() < kExtensibleFmtBytes)
            Fail(offset,
                 Format("extensible \"fmt \" chunk of %zu bytes is too short", chunk.size()));
        // Valid bits are only checked not to exceed the container; the samples are still read at
        // BitsPerSample.
        uint16_t validBits = U16(chunk, 18);
        if (validBits > format.BitsPerSample)
            Fail(offset + 18,
                 Format("%u valid bits in %u-bit samples", validBits, format.BitsPerSample));
        // The sub-format GUID starts with the plain format tag.
        tag = U16(chunk, 24);
    }
    if (tag == kFormatPcm)
        format.Encoding = TWaveFormat::TEncoding::Pcm;
    else if (tag == kFormatFloat)
        format.Encoding = TWaveFormat::TEncoding::Float;
    else
        Fail(offset, Format("format %u is not PCM", tag));
    if (format.Channels == 0 || format.Channels > kMaxWaveChannels)
        Fail(offset + 2, Format("%u channels", format.Channels));
    if (format.SampleRate < kMinWaveSampleRate || format.SampleRate > kMaxWaveSampleRate)
        Fail(offset + 4, Format("sample rate %u", format.SampleRate));
    // Float data must be 32-bit. PCM may be 8, 16, 24 or 32 bits, so 24-bit float or 12-bit PCM is
    // refused.
    bool bitsOk = format.Encoding == TWaveFormat::TEncoding::Float
                      ? format.BitsPerSample == 32
                      : format.BitsPerSample == 8 || format.BitsPerSample == 16 ||
                            format.BitsPerSample == 24 || format.BitsPerSample == 32;
    if (!bitsOk) Fail(offset + 14, Format("%u bits a sample", format.BitsPerSample));
    // The frame size decides where every sample lies; one that disagrees with channels and
    // bits would have us read samples across frames.
    if (blockAlign != format.BytesPerFrame())
        Fail(offset + 12, Format("frames of %u bytes for %u channels of %u bits", blockAlign,
                                 format.Channels, format.BitsPerSample));
    return format;
}

} // namespace

TWaveSound ParseWave(std::span<const uint8_t> image) {
    if (image.size() < kRiffHeaderBytes || !Tag(image, 0, "RIFF") || !Tag(image, 8, "WAVE"))
        Fail(0, "not a RIFF WAVE file");
    // The RIFF length may claim more than is there (or be left unset); the image bounds it.
    size_t end = image.size();
    // The RIFF length excludes the 8-byte tag and length field, so adding 8 gives the end offset.
    // It is computed in 64 bits so that a length of 0xFFFFFFFF cannot wrap.
    uint64_t riffEnd = uint64_t{U32(image, 4)} + kChunkHeaderBytes;
    // Used only when it shrinks the walk and still covers the 12-byte header; a length too small
    // or too large is ignored.
    if (riffEnd < end && riffEnd >= kRiffHeaderBytes) end = static_cast<size_t>(riffEnd);

    std::optional<TWaveFormat> format;
    std::optional<TWaveSound> sound;
    size_t at = kRiffHeaderBytes;
    // Stops once both chunks are found, so chunks after them are never examined.
    while (end - at >= kChunkHeaderBytes && !(format && sound)) {
        size_t bodyAt = at + kChunkHeaderBytes;
        size_t size = U32(image, at + 4);
        size_t left = end - bodyAt;
        if (Tag(image, at, "fmt ")) {
            // Any "fmt " chunk that runs past the end fails, even a duplicate after the first,
            // which is otherwise ignored.
            if (size > left)
                Fail(at, Format("\"fmt \" chunk of %zu bytes runs past the end", size));
            if (!format) format = ReadFormat(image.subspan(bodyAt, size), bodyAt);
        } else if (Tag(image, at, "data") && !sound) {
            sound = TWaveSound{};
            sound->DataOffset = bodyAt;
            // A data length past the end is cut to what remains, which is how streamed files with
            // an unset length still play. Only the first "data" chunk counts.
            sound->DataSize = std::min(size, left);
        }
        // A chunk that reaches or passes the end leaves no room for another header.
        if (size >= left) break;
        // Chunks start on even offsets; a pad byte follows an odd length.
        at = bodyAt + size + (size & 1);
        // The pad byte may be missing after a final odd chunk, which leaves at one past end.
        if (at > end) break;
    }
    if (!format) Fail(kRiffHeaderBytes, "no \"fmt \" chunk");
    if (!sound) Fail(kRiffHeaderBytes, "no \"data\" chunk");
    sound->Format = *format;
    // BytesPerFrame is at least 1 here, since channels and bits were checked. With 4-byte frames,
    // 1003 data bytes become 1000.
    sound->DataSize -= sound->DataSize % format->BytesPerFrame();
    return *sound;
}
