/*
 * Synthesises three short sounds as 16-bit mono samples and wraps each in a complete WAVE file
 * image. AddNote and AddWarble append samples to a buffer, WaveImage puts the 44-byte header in
 * front and PutLe writes each multi-byte field low byte first. TSounds runs this once for all
 * three sounds, and FindWaveResource hands out a view of the image whose name matches.
 */
#include "resources/ResourceSounds.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace {

using TSamples = std::vector<int16_t>;

// The largest int16_t value; with every amplitude at or below 1 the rounded samples stay in range.
constexpr double kFullScale = 32767.0;

// Rounds to the nearest whole frame: 250 ms gives 5512.5 + 0.5, so 5513 frames, and 5 ms gives
// 110.
size_t Frames(double ms) {
    return static_cast<size_t>(ms * kSoundSampleRate / 1000.0 + 0.5);
}

// A struck note: a fundamental with a quieter octave, decaying exponentially, with a 5 ms attack
// so it starts without a click and a fade over its last 20 ms so it ends without one.
void AddNote(TSamples& out, double hz, double ms, double level, double decayPerSecond) {
    size_t count = Frames(ms);
    size_t attack = Frames(5), release = Frames(20);
    for (size_t i = 0; i < count; ++i) {
        double t = static_cast<double>(i) / kSoundSampleRate;
        double envelope = std::exp(-decayPerSecond * t);
        // Linear fade-in over the first 110 frames, from 0 up to 109/110.
        if (i < attack) envelope *= static_cast<double>(i) / attack;
        // The fade reaches exactly 0 on the last sample, where count - i - 1 is 0. It starts at
        // 440/441 when 441 frames remain. The subtraction cannot wrap because i < count.
        if (count - i <= release) envelope *= static_cast<double>(count - i - 1) / release;
        double wave = std::sin(2 * std::numbers::pi * hz * t) +
                      0.3 * std::sin(2 * std::numbers::pi * 2 * hz * t);
        // The fundamental plus a 0.3 octave can peak at 1.3, so dividing by 1.3 keeps each sample
        // within level × 32767.
        out.push_back(
            static_cast<int16_t>(std::lround(kFullScale * level * envelope * wave / 1.3)));
    }
}

// Alternating tones whose every segment holds whole cycles, so the phase is back at zero at
// each change and at the end: the sound loops seamlessly.
void AddWarble(TSamples& out, std::array<double, 2> hz, double segmentMs, int segments,
               double level) {
    // 100 ms gives 2205 frames, and 700 × 2205 / 22050 is exactly 70 cycles. The time t restarts
    // at 0 in each segment, so each one starts at zero phase.
    size_t count = Frames(segmentMs);
    for (int s = 0; s < segments; ++s) {
        // Even segments take hz[0] and odd ones hz[1].
        double f = hz[static_cast<size_t>(s) % 2];
        for (size_t i = 0; i < count; ++i) {
            double t = static_cast<double>(i) / kSoundSampleRate;
            out.push_back(static_cast<int16_t>(
                std::lround(kFullScale * level * std::sin(2 * std::numbers::pi * f * t))));
        }
    }
}

// For example, 0x1234 with bytes = 2 appends 0x34 and then 0x12.
void PutLe(std::vector<uint8_t>& image, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i)
        image.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> WaveImage(const TSamples& samples) {
    constexpr uint16_t channels = 1, bits = 16;
    constexpr uint32_t blockAlign = channels * bits / 8;
    uint32_t dataBytes = static_cast<uint32_t>(samples.size() * blockAlign);
    std::vector<uint8_t> image;
    image.reserve(44 + dataBytes);
    image.insert(image.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow plus
    // the sample data.
    PutLe(image, 36 + dataBytes, 4);
    image.insert(image.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(image, 16, 4);
    PutLe(image, 1, 2); // PCM
    PutLe(image, channels, 2);
    PutLe(image, kSoundSampleRate, 4);
    // The byte rate is 22050 × 2 = 44100.
    PutLe(image, kSoundSampleRate * blockAlign, 4);
    PutLe(image, blockAlign, 2);
    PutLe(image, bits, 2);
    image.insert(image.end(), {'d', 'a', 't', 'a'});
    PutLe(image, dataBytes, 4);
    // The cast to uint16_t keeps the two's-complement bit pattern, so negative samples are stored
    // as WAVE expects.
    for (int16_t s : samples)
        PutLe(image, static_cast<uint16_t>(s), 2);
    return image;
}

struct TSounds {
    std::vector<uint8_t> Notify, Alarm, Ding;
    TSounds() {
        TSamples notify;
        AddNote(notify, 880, 250, 0.7, 4);
        AddNote(notify, 660, 450, 0.7, 3);
        Notify = WaveImage(notify);

        // 100 ms segments: 70 and 100 whole cycles.
        TSamples alarm;
        // Ten segments of 2205 frames make 22050 frames, exactly one second.
        AddWarble(alarm, {700, 1000}, 100, 10, 0.6);
        Alarm = WaveImage(alarm);

        TSamples ding;
        AddNote(ding, 1320, 400, 0.6, 6);
        Ding = WaveImage(ding);
    }
};

// std::ranges::equal also requires equal lengths. Only the ASCII letters A–Z are folded, so
// "snd_notify" matches but "snd_notify " does not.
bool SameName(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) {
            return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
        };
        return lower(x) == lower(y);
    });
}

} // namespace

std::span<const uint8_t> FindWaveResource(std::string_view name) {
    // A function-local static is built on the first call only, and C++ makes that construction
    // thread-safe. The returned spans view its vectors, which live until the process ends.
    static const TSounds sounds;
    if (SameName(name, "SND_NOTIFY")) return sounds.Notify;
    if (SameName(name, "SND_ALARM")) return sounds.Alarm;
    if (SameName(name, "DING")) return sounds.Ding;
    // An unknown name gives an empty span.
    return {};
}
