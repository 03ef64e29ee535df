/*
 * Tests that ParseWave reads the format, data offset and data size from hand-built RIFF WAVE
 * images, and that it refuses unplayable images with a message naming the byte offset at fault. A
 * further test checks that TSilentSoundPlayer keeps time from a fake tick source. The images are
 * built in little-endian order: Put16 and Put32 write integers, Chunk wraps a body in a tag and a
 * length, Fmt builds the format body, and Riff puts chunks after "WAVE". An optional claimed
 * length lets a chunk or the whole file state a false size, which exercises the parser's bounds
 * checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SoundPlayer.h"
#include "platform/Ticks.h"
#include "platform/WaveFile.h"

namespace {

using TBytes = std::vector<uint8_t>;

// Writes the low 16 bits low byte first; any higher bits are dropped by the uint8_t casts.
void Put16(TBytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
// Low half first, so 8000 (0x1F40) is written as 40 1F 00 00.
void Put32(TBytes& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// A negative claimed writes the body's true size; any other value is written as the length
// unchanged, so a chunk can state a false length.
TBytes Chunk(const char* tag, const TBytes& body, int64_t claimed = -1) {
    TBytes b(tag, tag + 4);
    Put32(b, claimed < 0 ? static_cast<uint32_t>(body.size()) : static_cast<uint32_t>(claimed));
    b.insert(b.end(), body.begin(), body.end());
    // An odd body gets one zero pad byte, not counted in the length, so the next chunk starts on
    // an even offset; a 5-byte LIST chunk therefore takes 8 + 6 = 14 bytes. A chunk with a claimed
    // length is never padded.
    if (body.size() % 2 && claimed < 0) b.push_back(0);
    return b;
}
struct TFmt {
    uint16_t Tag = 1, Channels = 1;
    uint32_t Rate = 8000;
    uint16_t Bits = 16;
    // The right value is channels × bits / 8, so 2 channels of 16 bits give 4.
    int BlockAlign = -1; // -1: the right one
    uint16_t SubTag = 1, ValidBits = 0;
};
TBytes Fmt(const TFmt& f) {
    TBytes b;
    uint16_t align = f.BlockAlign < 0 ? static_cast<uint16_t>(f.Channels * f.Bits / 8)
                                      : static_cast<uint16_t>(f.BlockAlign);
    Put16(b, f.Tag);
    Put16(b, f.Channels);
    Put32(b, f.Rate);
    // The byte rate is rate × block align: 8000 × 2 = 16000 for the defaults.
    Put32(b, f.Rate * align);
    Put16(b, align);
    Put16(b, f.Bits);
    // The extensible tag grows the body from 16 to 40 bytes: extension size 22, valid bits (the
    // sample size when ValidBits is 0), channel mask, sub-format tag and 14 fixed bytes. The fmt
    // chunk is then 48 bytes, so the extensible cases expect data at 12 + 48 + 8 = 68, against 12
    // + 24 + 8 = 44 for a plain fmt.
    if (f.Tag == 0xFFFE) {
        Put16(b, 22);
        Put16(b, f.ValidBits ? f.ValidBits : f.Bits);
        Put32(b, 0); // channel mask
        Put16(b, f.SubTag);
        const uint8_t rest[] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        b.insert(b.end(), rest, rest + sizeof rest);
    }
    return Chunk("fmt ", b);
}
// The body is "WAVE" followed by each chunk in order; claimed overrides the RIFF length exactly as
// it does in Chunk.
TBytes Riff(const std::vector<TBytes>& chunks, int64_t claimed = -1) {
    TBytes body = {'W', 'A', 'V', 'E'};
    for (const TBytes& c : chunks)
        body.insert(body.end(), c.begin(), c.end());
    return Chunk("RIFF", body, claimed);
}
// i * 37 wraps modulo 256, which gives varied bytes; the parser only counts them.
TBytes Samples(size_t n) {
    TBytes b(n);
    for (size_t i = 0; i < n; ++i)
        b[i] = static_cast<uint8_t>(i * 37);
    return b;
}

} // namespace

TEST(WaveFile, ReadsPlayableLayouts) {
    struct TCase {
        const char* Case;
        TBytes Image;
        TWaveFormat Format;
        size_t DataOffset, DataSize;
    };
    using E = TWaveFormat::TEncoding;
    // Worked offsets: "other chunks" gives 12 + 14 (padded LIST) + 24 (fmt) + 12 (fact) + 8 = 70,
    // and "data before fmt" gives 12 + 8 = 20. With two 16-bit channels a frame is 4 bytes, so 11
    // data bytes keep 8.
    const TCase cases[] = {
        {"16-bit mono",
         Riff({Fmt({}), Chunk("data", Samples(100))}),
         {E::Pcm, 1, 8000, 16},
         44,
         100},
        {"8-bit stereo",
         Riff({Fmt({.Channels = 2, .Rate = 22050, .Bits = 8}), Chunk("data", Samples(10))}),
         {E::Pcm, 2, 22050, 8},
         44,
         10},
        {"24-bit",
         Riff({Fmt({.Bits = 24}), Chunk("data", Samples(9))}),
         {E::Pcm, 1, 8000, 24},
         44,
         9},
        {"float",
         Riff({Fmt({.Tag = 3, .Bits = 32}), Chunk("data", Samples(8))}),
         {E::Float, 1, 8000, 32},
         44,
         8},
        {"extensible PCM",
         Riff({Fmt({.Tag = 0xFFFE, .Channels = 2, .Bits = 24, .ValidBits = 20}),
               Chunk("data", Samples(12))}),
         {E::Pcm, 2, 8000, 24},
         68,
         12},
        {"extensible float",
         Riff({Fmt({.Tag = 0xFFFE, .Bits = 32, .SubTag = 3}), Chunk("data", Samples(4))}),
         {E::Float, 1, 8000, 32},
         68,
         4},
        {"other chunks skipped, odd one padded",
         Riff({Chunk("LIST", Samples(5)), Fmt({}), Chunk("fact", Samples(4)),
               Chunk("data", Samples(6))}),
         {E::Pcm, 1, 8000, 16},
         70,
         6},
        {"data before fmt",
         Riff({Chunk("data", Samples(4)), Fmt({})}),
         {E::Pcm, 1, 8000, 16},
         20,
         4},
        {"partial last frame dropped",
         Riff({Fmt({.Channels = 2}), Chunk("data", Samples(11))}),
         {E::Pcm, 2, 8000, 16},
         44,
         8},
        {"data length past the end is cut",
         [] {
             // Both the data and RIFF lengths claim 0xFFFFFFFF, and the data chunk gets no pad;
             // the expected size of 10 is what the image really holds.
             TBytes b = Riff({Fmt({}), Chunk("data", Samples(10), 0xFFFFFFFF)}, 0xFFFFFFFF);
             return b;
         }(),
         {E::Pcm, 1, 8000, 16},
         44,
         10},
        {"RIFF length shorter than the file bounds the chunks",
         [] {
             TBytes b = Riff({Fmt({}), Chunk("data", Samples(10))});
             // Only the low byte of the RIFF length is rewritten. The true length, 4 + 24 + 18 =
             // 46, fits in that byte, so the upper bytes are already 0. A length of 40 ends the
             // RIFF body at byte 48, which leaves 4 bytes of the data body that starts at 44.
             b[4] = 4 + 24 + 8 + 4; // "WAVE", fmt, and only 4 bytes of data
             return b;
         }(),
         {E::Pcm, 1, 8000, 16},
         44,
         4},
        {"no frames", Riff({Fmt({}), Chunk("data", {})}), {E::Pcm, 1, 8000, 16}, 44, 0},
    };
    // A throw is reported with the case name and message, and the loop goes on to the remaining
    // cases.
    for (const TCase& c : cases) {
        try {
            TWaveSound sound = ParseWave(c.Image);
            EXPECT_EQ(sound.Format, c.Format) << c.Case;
            EXPECT_EQ(sound.DataOffset, c.DataOffset) << c.Case;
            EXPECT_EQ(sound.DataSize, c.DataSize) << c.Case;
        } catch (const EInvalidWave& e) {
            ADD_FAILURE() << c.Case << ": " << e.what();
        }
    }
}

TEST(WaveFile, RefusesWhatItCannotPlaySayingWhere) {
    struct TCase {
        const char* Case;
        TBytes Image;
        const char* Message;
    };
    // Every case shares one valid data chunk, so each image has only the fault that its case
    // names.
    TBytes data = Chunk("data", Samples(8));
    // The fmt body starts at 12 + 8 = 20, which puts the tag at 20, channels at 22, rate at 24,
    // block align at 32 and bits at 34. Missing-chunk and overrun errors point at 12, the first
    // chunk header. Messages are matched as substrings, so some cases check only the tail of the
    // message.
    const TCase cases[] = {
        {"empty", {}, "Invalid wave file at byte 0: not a RIFF WAVE file"},
        {"not RIFF", TBytes(64, 'x'), "at byte 0: not a RIFF WAVE file"},
        {"header only", Riff({}), "at byte 12: no \"fmt \" chunk"},
        {"no data", Riff({Fmt({})}), "at byte 12: no \"data\" chunk"},
        {"compressed", Riff({Fmt({.Tag = 2}), data}), "at byte 20: format 2 is not PCM"},
        {"extensible non-PCM", Riff({Fmt({.Tag = 0xFFFE, .SubTag = 2}), data}),
         "format 2 is not PCM"},
        {"short fmt", Riff({Chunk("fmt ", Samples(14)), data}),
         "at byte 20: \"fmt \" chunk of 14 bytes is too short"},
        {"short extensible fmt",
         [] {
             TBytes f;
             Put16(f, 0xFFFE);
             TBytes body = Samples(16);
             // FE FF is the extensible tag 0xFFFE in little-endian order; a 16-byte body has no
             // room for its extension.
             body[0] = 0xFE;
             body[1] = 0xFF;
             return Riff({Chunk("fmt ", body)});
         }(),
         "extensible \"fmt \" chunk of 16 bytes is too short"},
        {"zero channels", Riff({Fmt({.Channels = 0}), data}), "at byte 22: 0 channels"},
        {"too many channels", Riff({Fmt({.Channels = 9}), data}), "9 channels"},
        {"zero rate", Riff({Fmt({.Rate = 0}), data}), "at byte 24: sample rate 0"},
        {"absurd rate", Riff({Fmt({.Rate = 4000000000u}), data}), "sample rate 4000000000"},
        {"12-bit", Riff({Fmt({.Bits = 12}), data}), "at byte 34: 12 bits a sample"},
        {"zero bits", Riff({Fmt({.Bits = 0}), data}), "0 bits a sample"},
        {"64-bit float", Riff({Fmt({.Tag = 3, .Bits = 64}), data}), "64 bits a sample"},
        {"frame size disagrees", Riff({Fmt({.Channels = 2, .BlockAlign = 3}), data}),
         "at byte 32: frames of 3 bytes for 2 channels of 16 bits"},
        {"valid bits beyond the sample",
         Riff({Fmt({.Tag = 0xFFFE, .Bits = 16, .ValidBits = 24}), data}),
         "24 valid bits in 16-bit samples"},
        {"fmt past the end", Riff({Chunk("fmt ", Samples(16), 1000)}),
         "at byte 12: \"fmt \" chunk of 1000 bytes runs past the end"},
    };
    // Every case must throw, and e.what() must contain Message somewhere.
    for (const TCase& c : cases) {
        try {
            ParseWave(c.Image);
            ADD_FAILURE() << c.Case << ": accepted";
        } catch (const EInvalidWave& e) {
            EXPECT_NE(std::string(e.what()).find(c.Message), std::string::npos)
                << c.Case << ": " << e.what();
        }
    }
}

namespace {
// The fake tick source returns this value, so the test moves time by changing it.
uint32_t fakeTick = 0;
uint32_t FakeTick() {
    return fakeTick;
}
} // namespace

TEST(SilentSoundPlayer, KeepsTimeAsIfItPlayed) {
    // 0xFFFFFF00 leaves 256 ticks before the 32-bit counter wraps, so the 1000 ticks below cross
    // zero and the end-of-sound check must hold across the wrap.
    fakeTick = 0xFFFFFF00u; // crosses the tick wrap while the sound plays
    SetTickSourceForTesting(FakeTick);
    TSilentSoundPlayer player;
    // 16000 bytes in 2-byte frames make 8000 frames at 8000 Hz. The checks below expect playback
    // to last through 999 ticks and end at 1000.
    TBytes second = Riff({Fmt({}), Chunk("data", Samples(16000))}); // 1 s at 8 kHz, 16 bit
    TBytes empty = Riff({Fmt({}), Chunk("data", {})});

    ASSERT_TRUE(player.Play(second, TSoundRepeat::Once));
    EXPECT_TRUE(player.Playing());
    fakeTick += 999;
    EXPECT_TRUE(player.Playing());
    fakeTick += 1;
    EXPECT_FALSE(player.Playing()) << "a sound played once ends";

    ASSERT_TRUE(player.Play(second, TSoundRepeat::Loop));
    fakeTick += 100000;
    EXPECT_TRUE(player.Playing()) << "a loop plays until stopped";
    player.Stop();
    EXPECT_FALSE(player.Playing());

    // Refused images stop what played and say why.
    ASSERT_TRUE(player.Play(second, TSoundRepeat::Loop));
    TBytes broken = second;
    // Byte 20 is the low byte of the format tag, so writing 2 gives the compressed-format refusal.
    broken[20] = 2;
    EXPECT_FALSE(player.Play(broken, TSoundRepeat::Loop));
    EXPECT_EQ(player.LastError(), "Invalid wave file at byte 20: format 2 is not PCM");
    EXPECT_FALSE(player.Playing());

    // A loop of nothing is silence, not a busy loop; a later good sound clears the error.
    EXPECT_TRUE(player.Play(empty, TSoundRepeat::Loop));
    EXPECT_EQ(player.LastError(), "");
    EXPECT_FALSE(player.Playing());
    SetTickSourceForTesting(nullptr);
}
