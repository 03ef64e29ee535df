/*
 * Turns a parsed wave into bytes and a QAudioFormat the sink accepts, then plays them from memory.
 * ToSinkSamples copies the data chunk, widening 24-bit samples, and sets the format to match.
 * TQtSoundPlayer::Start checks that format against the device, wraps the bytes in a TWaveSource
 * and starts a QAudioSink that pulls from it. Stop frees the sink and the source together, and
 * CreateSoundPlayer picks the silent player when there is no default output.
 */
#include "platform/qt/QtSoundPlayer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include <QAudioDevice>
#include <QAudioSink>
#include <QMediaDevices>

#include "platform/SysUtils.h"
#include "platform/qt/QtSoundPlayer_p.h"

std::vector<uint8_t> ToSinkSamples(const TWaveSound& sound, std::span<const uint8_t> image,
                                   QAudioFormat& format) {
    const TWaveFormat& wave = sound.Format;
    format.setSampleRate(static_cast<int>(wave.SampleRate));
    format.setChannelCount(wave.Channels);
    // Only the data chunk, located by the offset and size of the parsed sound, is played.
    std::span<const uint8_t> data = image.subspan(sound.DataOffset, sound.DataSize);
    if (wave.Encoding == TWaveFormat::TEncoding::Float) {
        format.setSampleFormat(QAudioFormat::Float);
        return {data.begin(), data.end()};
    }
    switch (wave.BitsPerSample) {
    case 8: format.setSampleFormat(QAudioFormat::UInt8); break;
    case 16: format.setSampleFormat(QAudioFormat::Int16); break;
    case 32: format.setSampleFormat(QAudioFormat::Int32); break;
    case 24: {
        format.setSampleFormat(QAudioFormat::Int32);
        // Each 3-byte sample becomes 4 bytes, so 9 bytes give 12. A trailing partial sample is
        // dropped, so 10 bytes also give 12.
        std::vector<uint8_t> wide(data.size() / 3 * 4);
        for (size_t in = 0, out = 0; in + 3 <= data.size(); in += 3, out += 4) {
            wide[out] = 0;
            // The low byte is zero and the three source bytes fill the upper three, so a
            // little-endian 24-bit value lands in the high bits of the 32-bit sample, scaled by
            // 256.
            std::memcpy(&wide[out + 1], &data[in], 3);
        }
        return wide;
    }
    }
    return {data.begin(), data.end()};
}

TWaveSource::TWaveSource(std::vector<uint8_t> samples, TSoundRepeat repeat)
    : FSamples(std::move(samples))
    , FRepeat(repeat) {
    open(QIODevice::ReadOnly);
}

qint64 TWaveSource::bytesAvailable() const {
    // With no samples, only the bytes buffered by the base device count.
    if (FSamples.empty()) return QIODevice::bytesAvailable();
    // A looping source never runs dry, so it reports a large constant instead of a remainder.
    if (FRepeat == TSoundRepeat::Loop) return std::numeric_limits<int32_t>::max();
    return static_cast<qint64>(FSamples.size() - FPosition) + QIODevice::bytesAvailable();
}

bool TWaveSource::atEnd() const {
    // A looping source that has samples is never at its end.
    return FSamples.empty() || (FRepeat == TSoundRepeat::Once && FPosition == FSamples.size());
}

qint64 TWaveSource::readData(char* data, qint64 maxSize) {
    // An empty source returns 0 at once, which keeps a loop of nothing from spinning.
    if (FSamples.empty() || maxSize <= 0) return 0;
    size_t wanted = static_cast<size_t>(maxSize), done = 0;
    while (done < wanted) {
        // Example: with 10 bytes, FPosition 8 and maxSize 5, two bytes are copied first. Once then
        // stops and returns 2, while Loop wraps to 0, copies 3 more and leaves FPosition at 3.
        if (FPosition == FSamples.size()) {
            if (FRepeat == TSoundRepeat::Once) break;
            FPosition = 0;
        }
        size_t n = std::min(wanted - done, FSamples.size() - FPosition);
        std::memcpy(data + done, FSamples.data() + FPosition, n);
        FPosition += n;
        done += n;
    }
    return static_cast<qint64>(done);
}

namespace {

class TQtSoundPlayer : public TSoundPlayer {
public:
    explicit TQtSoundPlayer(QAudioDevice device)
        : FDevice(std::move(device)) {}
    ~TQtSoundPlayer() override { Stop(); }

    void Stop() override {
        // The sink is stopped and freed before the source it reads from.
        if (FSink) FSink->stop();
        FSink.reset();
        FSource.reset();
    }

    bool Playing() const override {
        // Playing ends when a once-only source is drained or when the sink has stopped.
        return FSink && FSource && !FSource->atEnd() && FSink->state() != QAudio::StoppedState;
    }

protected:
    void Start(const TWaveSound& sound, std::span<const uint8_t> image,
               TSoundRepeat repeat) override {
        QAudioFormat format;
        std::vector<uint8_t> samples = ToSinkSamples(sound, image, format);
        // Checked before FSource and FSink are touched, so an unplayable sound throws without
        // starting anything.
        if (!FDevice.isFormatSupported(format))
            throw EInvalidWave(Format("The audio device does not play %u Hz, %u channels, %u bits",
                                      sound.Format.SampleRate, sound.Format.Channels,
                                      sound.Format.BitsPerSample));
        // Empty data creates no sink and no source.
        if (samples.empty()) return;
        FSource = std::make_unique<TWaveSource>(std::move(samples), repeat);
        FSink = std::make_unique<QAudioSink>(FDevice, format);
        // Pull mode: the sink asks for samples from its own timer, so Start returns at once.
        FSink->start(FSource.get());
    }

private:
    QAudioDevice FDevice;
    std::unique_ptr<TWaveSource> FSource;
    std::unique_ptr<QAudioSink> FSink;
};

} // namespace

std::unique_ptr<TSoundPlayer> CreateSoundPlayer() {
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    // Without a default output device, the silent player stands in.
    if (device.isNull()) return std::make_unique<TSilentSoundPlayer>();
    return std::make_unique<TQtSoundPlayer>(std::move(device));
}
