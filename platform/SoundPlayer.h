#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/WaveFile.h"

enum class TSoundRepeat { Once, Loop };

// Plays whole wave file images from memory, one sound at a time, without ever making the
// caller wait: starting a sound or stopping replaces the one playing. Every backend checks the
// image the same way, here, before it plays. Use it from the user-interface thread.
class TSoundPlayer {
public:
    virtual ~TSoundPlayer() = default;

    // Starts the sound and returns at once. The player keeps its own copy of the samples, so
    // the caller may free or change its buffer while the sound plays. When the image is not a
    // playable wave file (or the device refuses its format), the sound that played has
    // stopped, nothing plays, LastError says why and the result is false.
    bool Play(std::span<const uint8_t> image, TSoundRepeat repeat);
    virtual void Stop() = 0;
    // True while a sound is heard: a looping one until stopped or replaced, one played once
    // until its end. A sound without frames is never heard.
    virtual bool Playing() const = 0;
    // Why the last Play refused its image; empty after one that started.
    const std::string& LastError() const { return FLastError; }

protected:
    // Replaces what plays with the checked sound. May raise Exception when the device cannot
    // take the format.
    virtual void Start(const TWaveSound& sound, std::span<const uint8_t> image,
                       TSoundRepeat repeat) = 0;

private:
    std::string FLastError;
};

// The player where no audio device exists (servers, tests, sessions without sound): it keeps
// time as if it played, so the program behaves the same with and without speakers.
class TSilentSoundPlayer : public TSoundPlayer {
public:
    void Stop() override;
    bool Playing() const override;

    // What plays now, for tests and the operator log; a default sound when nothing does.
    const TWaveSound& Current() const { return FCurrent; }
    TSoundRepeat Repeat() const { return FRepeat; }

protected:
    void Start(const TWaveSound& sound, std::span<const uint8_t> image,
               TSoundRepeat repeat) override;

private:
    TWaveSound FCurrent;
    TSoundRepeat FRepeat = TSoundRepeat::Once;
    bool FStarted = false;
    uint32_t FStartTick = 0;
};
