#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// The program's wave sounds, built from tones the first time one is asked for and kept for the
// life of the process: no recorded audio ships with the program.
//   "SND_NOTIFY"  two falling chime notes, played once when the connection is lost
//   "SND_ALARM"   a two-tone warble of one second that loops without a click
//   "DING"        a single bell note, played when a partition starts arming
// Every sound is a whole RIFF/WAVE image: 16-bit PCM, mono, kSoundSampleRate.
inline constexpr uint32_t kSoundSampleRate = 22050;

// The image of the named sound (names compare without regard to ASCII letter case); an empty
// span when there is no such sound. Safe to call from any thread.
std::span<const uint8_t> FindWaveResource(std::string_view name);
