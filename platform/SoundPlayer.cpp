/*
 * Play stops whatever sounds, clears the last error, checks the image with ParseWave and hands the
 * result to the backend's Start; any Exception from either step leaves nothing playing and its
 * message in LastError. The silent backend only records the sound and the tick it started at.
 */
#include "platform/SoundPlayer.h"

#include "platform/Ticks.h"

bool TSoundPlayer::Play(std::span<const uint8_t> image, TSoundRepeat repeat) {
    Stop();
    FLastError.clear();
    try {
        Start(ParseWave(image), image, repeat);
        return true;
    } catch (const Exception& e) {
        // Start may already have replaced the sound before it raised, so stopping again guarantees
        // nothing plays after a refusal.
        Stop();
        FLastError = e.Message();
        return false;
    }
}

void TSilentSoundPlayer::Start(const TWaveSound& sound, std::span<const uint8_t>,
                               TSoundRepeat repeat) {
    FCurrent = sound;
    FRepeat = repeat;
    FStarted = true;
    FStartTick = GetTickCount();
}

void TSilentSoundPlayer::Stop() {
    FCurrent = TWaveSound{};
    FStarted = false;
}

bool TSilentSoundPlayer::Playing() const {
    if (!FStarted || FCurrent.FrameCount() == 0) return false;
    if (FRepeat == TSoundRepeat::Loop) return true;
    // A sound played once counts as heard for DurationMs milliseconds after the tick Start
    // recorded.
    return GetTickCount() - FStartTick < FCurrent.DurationMs();
}
