#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/Exception.h"

GC_DECLARE_EXCEPTION(EInvalidWave, Exception);

// The sample layout of a wave file's "fmt " chunk, as far as playback needs it.
struct TWaveFormat {
    enum class TEncoding : uint8_t { Pcm, Float };
    TEncoding Encoding = TEncoding::Pcm;
    uint16_t Channels = 0;
    uint32_t SampleRate = 0;
    // Bits of each sample in the file's frames: 8 (unsigned), 16, 24 or 32 for PCM; 32 for float.
    uint16_t BitsPerSample = 0;

    uint32_t BytesPerFrame() const { return uint32_t{Channels} * (BitsPerSample / 8); }
    bool operator==(const TWaveFormat&) const = default;
};

// Where the sound lies in a wave file image; the image itself stays the caller's.
struct TWaveSound {
    TWaveFormat Format;
    size_t DataOffset = 0;
    // Whole frames only.
    size_t DataSize = 0;

    size_t FrameCount() const {
        return Format.BytesPerFrame() ? DataSize / Format.BytesPerFrame() : 0;
    }
    uint64_t DurationMs() const {
        return Format.SampleRate ? uint64_t{FrameCount()} * 1000 / Format.SampleRate : 0;
    }
};

// Playable wave files are bounded: a sound of an alarm console is seconds long.
constexpr uint16_t kMaxWaveChannels = 8;
constexpr uint32_t kMinWaveSampleRate = 1000;
constexpr uint32_t kMaxWaveSampleRate = 384000;

// Reads a whole RIFF/WAVE file image: a "fmt " chunk of PCM (integer, or IEEE float, also in
// the extensible form) and a "data" chunk, in any order among other chunks, which are skipped.
// Raises EInvalidWave, naming the fault and its byte offset, for anything else. Lengths that
// claim more than the image holds are cut to what it holds (writers that stream leave them
// unset), down to whole frames; a sound with no frames is valid and silent.
TWaveSound ParseWave(std::span<const uint8_t> image);
