// Arbitrary bytes as a wave file image: reading either raises our error or places whole frames
// of a bounded format inside the image, and the player takes exactly what the reader took.
#include <cstddef>
#include <cstdint>

#include "platform/SoundPlayer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> image(data, size);
    bool parsed = true;
    try {
        TWaveSound sound = ParseWave(image);
        const TWaveFormat& f = sound.Format;
        if (f.Channels == 0 || f.Channels > kMaxWaveChannels || f.SampleRate < kMinWaveSampleRate ||
            f.SampleRate > kMaxWaveSampleRate || f.BytesPerFrame() == 0)
            __builtin_trap();
        if (sound.DataOffset > size || sound.DataSize > size - sound.DataOffset ||
            sound.DataSize % f.BytesPerFrame() != 0)
            __builtin_trap();
    } catch (const EInvalidWave&) {
        parsed = false;
    }
    TSilentSoundPlayer player;
    if (player.Play(image, TSoundRepeat::Loop) != parsed) __builtin_trap();
    return 0;
}
