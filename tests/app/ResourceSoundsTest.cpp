/*
 * Checks the program's built-in wave resources. Each named sound must be found, parse as mono
 * 16-bit PCM at kSoundSampleRate with its expected length and no bytes after the samples, be loud
 * but not clipped, and start and end near silence. The alarm must also loop without a jump at the
 * seam, and lookups must ignore case but not spaces. The helpers decode the data chunk into
 * samples and measure the peak and the largest neighbouring step, which the tests use as
 * thresholds.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/WaveFile.h"
#include "resources/ResourceSounds.h"

namespace {

// Decodes little-endian 16-bit samples starting at DataOffset. The bound i + 1 < DataSize drops a
// trailing odd byte, so DataSize 5 yields two samples. It reads image directly, so DataOffset +
// DataSize must lie within the image.
std::vector<int16_t> Samples(std::span<const uint8_t> image, const TWaveSound& sound) {
    std::vector<int16_t> samples;
    for (size_t i = 0; i + 1 < sound.DataSize; i += 2) {
        size_t at = sound.DataOffset + i;
        samples.push_back(static_cast<int16_t>(image[at] | (image[at + 1] << 8)));
    }
    return samples;
}

// Takes abs of an int copy, so a sample of -32768 counts as 32768 instead of overflowing int16_t.
int Peak(const std::vector<int16_t>& samples) {
    int peak = 0;
    for (int16_t s : samples)
        peak = std::max(peak, std::abs(int{s}));
    return peak;
}

// The largest jump between neighbouring samples: a click shows as a jump far above it.
int LargestStep(const std::vector<int16_t>& samples) {
    int step = 0;
    // The subtraction promotes to int, so a swing from -32768 to 32767 gives 65535 rather than
    // wrapping.
    for (size_t i = 1; i < samples.size(); ++i)
        step = std::max(step, std::abs(samples[i] - samples[i - 1]));
    return step;
}

TEST(ResourceSounds, EachIsAnAudiblePcmWaveOfItsLength) {
    struct TCase {
        const char* Name;
        uint64_t DurationMs;
    };
    const TCase cases[] = {{"SND_NOTIFY", 700}, {"SND_ALARM", 1000}, {"DING", 400}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::span<const uint8_t> image = FindWaveResource(c.Name);
        // An ASSERT failure here leaves the whole test, so the later names in cases are not
        // checked in that run.
        ASSERT_FALSE(image.empty());
        TWaveSound sound = ParseWave(image);
        TWaveFormat expected{TWaveFormat::TEncoding::Pcm, 1, kSoundSampleRate, 16};
        EXPECT_EQ(sound.Format, expected);
        EXPECT_EQ(sound.DurationMs(), c.DurationMs);
        // Nothing after the samples: the header's lengths are exact.
        EXPECT_EQ(sound.DataOffset + sound.DataSize, image.size());

        std::vector<int16_t> samples = Samples(image, sound);
        // Integer division makes the threshold 16383, half of full scale.
        EXPECT_GT(Peak(samples), 32767 / 2) << "too quiet to be heard";
        // Strictly below 32767, and since Peak uses abs, a sample of -32768 (peak 32768) also
        // fails this check.
        EXPECT_LT(Peak(samples), 32767) << "clipped";
        // Silence before and after: a jump from or to it beyond the sound's own steps clicks.
        EXPECT_LE(std::abs(samples.front()), LargestStep(samples));
        EXPECT_LE(std::abs(samples.back()), LargestStep(samples));
    }
}

TEST(ResourceSounds, TheAlarmLoopsWithoutAClick) {
    std::span<const uint8_t> image = FindWaveResource("SND_ALARM");
    std::vector<int16_t> samples = Samples(image, ParseWave(image));
    ASSERT_FALSE(samples.empty());
    // The difference between the last and first sample is the jump heard each time playback wraps
    // back to the start.
    int seam = std::abs(samples.front() - samples.back());
    EXPECT_LE(seam, LargestStep(samples));
}

TEST(ResourceSounds, NamesAreLookedUpLikeResourceNames) {
    struct TCase {
        const char* Name;
        const char* Same; // nullptr: no such sound
    };
    // Lowercase and mixed-case names must resolve to the same resource, while a trailing space is
    // not trimmed, and neither the empty name nor "WAV" finds anything.
    const TCase cases[] = {
        {"snd_alarm", "SND_ALARM"}, {"Ding", "DING"}, {"SND_NOTIFY ", nullptr}, {"", nullptr},
        {"WAV", nullptr},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::span<const uint8_t> found = FindWaveResource(c.Name);
        // Comparing data pointers checks that both names resolve to the same resource bytes, not
        // merely equal ones.
        if (c.Same)
            EXPECT_EQ(found.data(), FindWaveResource(c.Same).data());
        else
            EXPECT_TRUE(found.empty());
    }
}

} // namespace
