/*
 * Tests the Qt sound player at three levels. First, the conversion of a wave's samples into a
 * layout the audio sink accepts. Then the device that feeds those samples once or in a loop. Last,
 * the player this machine provides, through Play, Stop and LastError.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "QtTestApp.h"
#include "platform/qt/QtSoundPlayer.h"
#include "platform/qt/QtSoundPlayer_p.h"

namespace {

using TBytes = std::vector<uint8_t>;

// The samples are the size bytes starting at offset in the byte image, at 8000 samples per second.
TWaveSound Sound(TWaveFormat::TEncoding encoding, uint16_t channels, uint16_t bits, size_t offset,
                 size_t size) {
    TWaveSound s;
    s.Format = {encoding, channels, 8000, bits};
    s.DataOffset = offset;
    s.DataSize = size;
    return s;
}

std::string ReadAll(TWaveSource& source, qint64 chunk, int reads) {
    std::string out;
    for (int i = 0; i < reads; ++i)
        out += source.read(chunk).toStdString();
    return out;
}

} // namespace

TEST(QtSoundPlayer, SamplesReachTheSinkInALayoutItTakes) {
    using E = TWaveFormat::TEncoding;
    const TBytes image = {0xAA, 0xBB, 0x01, 0x02, 0x03, 0x81, 0x82, 0x83};
    struct TCase {
        const char* Case;
        TWaveSound Sound;
        QAudioFormat::SampleFormat Format;
        TBytes Samples;
    };
    // For 24-bit, offset 2 and six bytes give the samples 01 02 03 and 81 82 83. Each gets a zero
    // byte in front, making eight bytes of 32-bit samples.
    const TCase cases[] = {
        {"8-bit unsigned", Sound(E::Pcm, 1, 8, 2, 3), QAudioFormat::UInt8, {0x01, 0x02, 0x03}},
        {"16-bit", Sound(E::Pcm, 1, 16, 2, 2), QAudioFormat::Int16, {0x01, 0x02}},
        // The low byte is zero, so the sign and the level stay the same.
        {"24-bit widens to 32",
         Sound(E::Pcm, 1, 24, 2, 6),
         QAudioFormat::Int32,
         {0x00, 0x01, 0x02, 0x03, 0x00, 0x81, 0x82, 0x83}},
        {"float", Sound(E::Float, 1, 32, 0, 4), QAudioFormat::Float, {0xAA, 0xBB, 0x01, 0x02}},
    };
    for (const TCase& c : cases) {
        QAudioFormat format;
        EXPECT_EQ(ToSinkSamples(c.Sound, image, format), c.Samples) << c.Case;
        EXPECT_EQ(format.sampleFormat(), c.Format) << c.Case;
        EXPECT_EQ(format.sampleRate(), 8000) << c.Case;
    }
}

TEST(QtSoundPlayer, TheSourceLoopsOrEnds) {
    TWaveSource loop({'a', 'b', 'c'}, TSoundRepeat::Loop);
    // Reads of 4 from abc give abca, then bcab: the loop wraps mid-read and never ends.
    EXPECT_EQ(ReadAll(loop, 4, 2), "abcabcab");
    EXPECT_FALSE(loop.atEnd());

    TWaveSource once({'a', 'b', 'c'}, TSoundRepeat::Once);
    // Reads of 2 give ab, c, then nothing.
    EXPECT_EQ(ReadAll(once, 2, 3), "abc");
    EXPECT_TRUE(once.atEnd());

    TWaveSource nothing({}, TSoundRepeat::Loop);
    // An empty looping source returns nothing and counts as ended instead of looping forever.
    EXPECT_EQ(ReadAll(nothing, 16, 2), "");
    EXPECT_TRUE(nothing.atEnd());
}

// Whatever this machine has for a device: Play returns at once, refuses what it cannot play,
// and Stop ends the sound.
TEST(QtSoundPlayer, ThePlayerOfThisMachineKeepsTheContract) {
    TestApp();
    std::unique_ptr<TSoundPlayer> player = CreateSoundPlayer();
    TBytes wave = {'R', 'I', 'F', 'F', 36 + 16, 0, 0,   0,   'W', 'A',  'V',  'E', 'f', 'm',  't',
                   ' ', 16,  0,   0,   0,       1, 0,   1,   0,   0x40, 0x1F, 0,   0,   0x80, 0x3E,
                   0,   0,   2,   0,   16,      0, 'd', 'a', 't', 'a',  16,   0,   0,   0};
    // Appends 16 bytes of 0x10 after the bytes above.
    wave.resize(wave.size() + 16, 0x10);
    EXPECT_TRUE(player->Play(wave, TSoundRepeat::Loop)) << player->LastError();
    EXPECT_TRUE(player->Playing());
    player->Stop();
    EXPECT_FALSE(player->Playing());
    // Ten zero bytes are refused, and LastError names byte 0 as where the file went wrong.
    EXPECT_FALSE(player->Play(TBytes(10, 0), TSoundRepeat::Once));
    EXPECT_EQ(player->LastError(), "Invalid wave file at byte 0: not a RIFF WAVE file");
}
