/*
 * Tests image handling that goes through Qt. An icon file built byte by byte is decoded into a
 * picture, drawn scaled onto a bitmap and saved back unchanged. Damaged icon directories are
 * refused with a message naming the fault. The PNG encoder's plain and fast forms are checked by
 * decoding their output with QImage.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <string>
#include <vector>

#include "platform/Icon.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtImages.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Appends v little-endian in n bytes: Put(b, 0x0102, 2) appends 0x02, then 0x01.
void Put(Bytes& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

// An icon file with one 2 x 2 picture of 32 bits: top row opaque red and fully transparent,
// bottom row opaque green and opaque blue.
Bytes TwoByTwoIcon() {
    Bytes image;
    Put(image, 40, 4);
    Put(image, 2, 4);
    Put(image, 4, 4); // the colour and mask halves
    Put(image, 1, 2);
    Put(image, 32, 2);
    for (int i = 0; i < 6; ++i)
        Put(image, 0, 4);
    // Rows bottom-up, bytes B, G, R, A.
    Put(image, 0xFF00FF00, 4);
    Put(image, 0xFF0000FF, 4);
    Put(image, 0xFFFF0000, 4);
    Put(image, 0x00000000, 4);
    Put(image, 0, 4); // the mask rows, padded to 32 bits
    Put(image, 0, 4);
    Bytes file;
    Put(file, 0, 2);
    Put(file, 1, 2);
    Put(file, 1, 2);
    file.insert(file.end(), {2, 2, 0, 0});
    Put(file, 1, 2);
    Put(file, 32, 2);
    // The picture takes 40 + 16 + 8 = 64 bytes. The 22 that follows is the length of the file
    // bytes written before it, where the picture is then inserted.
    Put(file, uint32_t(image.size()), 4);
    Put(file, 22, 4);
    file.insert(file.end(), image.begin(), image.end());
    return file;
}

class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override { InstallQtCanvasBackend(); }
};
// Registering through a static initialiser installs the backend before the first test runs. gtest
// takes ownership of the environment.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TQtEnvironment);

} // namespace

TEST(Icon, DecodesThroughQtAndLeavesTransparentPartsOut) {
    TIcon icon;
    Bytes file = TwoByTwoIcon();
    icon.LoadFromBytes(file);
    EXPECT_EQ(icon.Width(), 2);
    EXPECT_EQ(icon.Height(), 2);
    const TBitmap* picture = icon.Picture();
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->ScanLine(0)[0], 0x00FF0000u) << "opaque: top byte 0";
    // The picture's top byte works opposite to alpha: 0 for the opaque red, 255 for the
    // transparent pixel.
    EXPECT_EQ(picture->ScanLine(0)[1] >> 24, 255u) << "transparent: top byte 255";

    TBitmap b(4, 4);
    b.Fill(0xFFFFFFFF);
    // Scaling 2x2 to 4x4 makes each icon pixel cover a 2x2 block. Rows 0 and 1 come from the
    // icon's top row, rows 2 and 3 from its bottom row.
    b.Canvas().StretchDraw({0, 0, 4, 4}, icon);
    EXPECT_EQ(b.ScanLine(0)[0], 0xFFFF0000u);
    EXPECT_EQ(b.ScanLine(1)[3], 0xFFFFFFFFu) << "the transparent quarter is left alone";
    EXPECT_EQ(b.ScanLine(3)[0], 0xFF00FF00u);
    EXPECT_EQ(b.ScanLine(3)[3], 0xFF0000FFu);
    EXPECT_EQ(icon.SaveToBytes(), file);
}

TEST(Icon, RefusesADirectoryThatDoesNotHold) {
    Bytes good = TwoByTwoIcon();
    auto with = [&](size_t at, uint8_t v) {
        Bytes b = good;
        b[at] = v;
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Byte 14 is the low byte of the picture's byte count. With 0xF0 the count becomes 240, past
    // the end of the 86-byte file.
    const Case cases[] = {
        {"too short", Bytes{0, 0, 1}, "fewer than its directory needs"},
        {"not an icon", with(2, 7), "does not start with an icon directory"},
        {"no pictures", with(4, 0), "lists no pictures"},
        {"directory past the end", with(4, 200), "directory of 200 pictures"},
        {"picture past the end", with(14, 0xF0), "picture 0 (entry at offset 6) lies outside"},
    };
    for (const auto& c : cases) {
        TIcon icon;
        try {
            icon.LoadFromBytes(c.bytes);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const EInvalidGraphic& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos)
                << c.name << ": " << e.Message();
        }
    }
}

// The fast writer predicts each byte from the pixel to its left: every pixel must come back,
// whatever its neighbours, at the edges of odd sizes too.
TEST(Png, TheFastWriterKeepsEveryPixel) {
    uint32_t seed = 12345;
    // A linear congruential generator with a fixed seed, so every run checks the same noise.
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    const QSize sizes[] = {{1, 1}, {1, 300}, {517, 3}, {300, 200}};
    for (const QSize& size : sizes) {
        TBitmap b(size.width(), size.height(), pf32bit);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                // Runs of one colour broken by noise, as a plan with labels is.
                b.ScanLine(y)[x] = (x / 7 + y) % 3 == 0 ? next() : 0x00E0E0E0u + uint32_t(y % 2);
        std::vector<uint8_t> png = QtImages::EncodePng(b, true);
        QImage back = QImage::fromData(png.data(), int(png.size()), "PNG");
        ASSERT_EQ(back.size(), size);
        int wrong = 0;
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width(); ++x)
                wrong += back.pixel(x, y) != (b.ScanLine(y)[x] | 0xFF000000u);
        EXPECT_EQ(wrong, 0) << size.width() << "x" << size.height();
    }
}

TEST(Png, WritesTheBitmapsColours) {
    TBitmap b(3, 2, pf32bit);
    const uint32_t pixels[] = {0x00FF0000, 0xFF00FF00, 0x000000FF, 0x00123456, 0x00FFFFFF, 0};
    for (int i = 0; i < 6; ++i)
        b.ScanLine(i / 3)[i % 3] = pixels[i];
    for (bool fast : {false, true}) {
        std::vector<uint8_t> png = QtImages::EncodePng(b, fast);
        QImage back = QImage::fromData(png.data(), int(png.size()), "PNG");
        ASSERT_FALSE(back.isNull()) << fast;
        ASSERT_EQ(back.size(), QSize(3, 2)) << fast;
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(back.pixel(i % 3, i / 3), pixels[i] | 0xFF000000u) << i << " fast " << fast;
    }
    // The fast form still compresses: a plain page is far smaller than its pixels.
    TBitmap page(400, 300, pf32bit);
    page.Fill(0xFFFFFFFFu);
    // The raw page is 400 * 300 * 4 = 480000 bytes, so the PNG must stay under 24000.
    EXPECT_LT(QtImages::EncodePng(page, true).size(), size_t(400 * 300 * 4 / 20));
    // An empty bitmap has nothing to encode and is refused.
    EXPECT_THROW(QtImages::EncodePng(TBitmap()), EInvalidGraphic);
}
