#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include <QAudioFormat>
#include <QIODevice>

#include "platform/SoundPlayer.h"

// The samples in a layout the sink takes: 24-bit PCM has no Qt sample format, so it widens to
// 32 bits; everything else is copied as it is. Sets format to match.
std::vector<uint8_t> ToSinkSamples(const TWaveSound& sound, std::span<const uint8_t> image,
                                   QAudioFormat& format);

// Serves the samples to the sink, from the start again at the end when looping. Reads never
// wait; a loop of nothing reads nothing rather than spinning.
class TWaveSource : public QIODevice {
public:
    TWaveSource(std::vector<uint8_t> samples, TSoundRepeat repeat);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;
    bool atEnd() const override;

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    std::vector<uint8_t> FSamples;
    TSoundRepeat FRepeat;
    size_t FPosition = 0;
};
