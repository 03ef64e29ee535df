// The banner strip painted through the real raster back end, one case per state of the
// notification, checked by its pixels.
#include <gtest/gtest.h>

#include <map>

#include "app/Banner.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"

namespace {

class TQtEnvironment : public testing::Environment {
public:
    void SetUp() override { InstallQtCanvasBackend(); }
};
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TQtEnvironment);

constexpr int kWidth = 400;

TBitmap Paint(const TBannerState& state, int width = kWidth) {
    TBitmap bitmap(width, kBannerHeight);
    bitmap.Fill(0xFF00FFFF);
    std::unique_ptr<TCanvas> canvas = CreateQtCanvas(bitmap);
    PaintBanner(*canvas, state, width, kBannerHeight);
    canvas->Flush();
    return bitmap;
}

TColor At(const TBitmap& b, int x, int y) {
    return PixelToColor(b.ScanLine(y)[x]);
}

// The smallest box holding every pixel of the colour; empty when there is none.
TRect BoxOf(const TBitmap& b, TColor color, const TRect& within) {
    TRect box(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN);
    for (int y = within.Top; y < within.Bottom; ++y)
        for (int x = within.Left; x < within.Right; ++x)
            if (At(b, x, y) == color) {
                box.Left = std::min(box.Left, x);
                box.Top = std::min(box.Top, y);
                box.Right = std::max(box.Right, x + 1);
                box.Bottom = std::max(box.Bottom, y + 1);
            }
    return box.Left == INT32_MAX ? TRect() : box;
}

int CountOf(const TBitmap& b, TColor color) {
    int count = 0;
    for (int y = 0; y < b.Height(); ++y)
        for (int x = 0; x < b.Width(); ++x)
            count += At(b, x, y) == color;
    return count;
}

} // namespace

TEST(BannerPaint, EachStateShowsItsColoursPatternAndText) {
    struct TCase {
        const char* Name;
        TBannerState State;
        TColor Pattern;
        TColor Text;
        const char* PatternText;
    };
    const TCase cases[] = {
        {"disconnected, no alarm",
         {false, false, kBannerYellow, "Ei yhteyttä"},
         kPatternDisconnected,
         clBlack,
         "Ei yhteyttä"},
        {"connected, no alarm",
         {true, false, kBannerGreen, "Yhdistetty"},
         kPatternConnected,
         clBlack,
         "Yhdistetty"},
        {"alarm",
         {true, true, kBannerMaroon, "Murto: varasto"},
         kPatternConnected,
         clWhite,
         "HÄLYTYS! HÄLYTYS! HÄLYTYS!"},
        {"alarm, disconnected",
         {false, true, kBannerYellow, "Murto: varasto"},
         kPatternDisconnected,
         clBlack,
         "HÄLYTYS! EI YHTEYTTÄ!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(BannerPatternText(c.State), c.PatternText);
        TBitmap b = Paint(c.State);
        // The whole strip is painted: the background colour dominates, nothing is left over.
        EXPECT_EQ(CountOf(b, PixelToColor(0xFF00FFFF)), 0);
        EXPECT_GT(CountOf(b, c.State.Color), kWidth * kBannerHeight / 3);
        // The pattern covers the strip from the top row to the bottom one and across it.
        TRect pattern = BoxOf(b, c.Pattern, TRect(0, 0, kWidth, kBannerHeight));
        EXPECT_LE(pattern.Top, 3);
        EXPECT_GE(pattern.Bottom, kBannerHeight - 12);
        EXPECT_LE(pattern.Left, 4);
        EXPECT_GE(pattern.Right, kWidth - 12);
        // The first row starts two pixels in.
        EXPECT_EQ(BoxOf(b, c.Pattern, TRect(0, 0, 2, 8)), TRect());
        // The large text sits in the middle, shifted 4 pixels up and left.
        TRect text = BoxOf(b, c.Text, TRect(0, 0, kWidth, kBannerHeight));
        ASSERT_FALSE(text.IsEmpty());
        int centreX = (text.Left + text.Right) / 2;
        int centreY = (text.Top + text.Bottom) / 2;
        EXPECT_NEAR(centreX, kWidth / 2 - 4, 6);
        EXPECT_NEAR(centreY, kBannerHeight / 2 - 4, 6);
        EXPECT_GT(text.Height(), 10); // 18 points, not the pattern's 8
    }
}

TEST(BannerPaint, TextsOfAnyLengthStayInsideTheStrip) {
    for (const std::string& text :
         {std::string(), ShowableText(std::string(10000, 'W')), ShowableText("\r\n\t\x1b")}) {
        SCOPED_TRACE(text.size());
        TBannerState state{true, true, kBannerMaroon, text};
        TBitmap narrow = Paint(state, 40);
        EXPECT_EQ(CountOf(narrow, PixelToColor(0xFF00FFFF)), 0);
        TBitmap wide = Paint(state);
        EXPECT_GT(CountOf(wide, kBannerMaroon), kWidth * kBannerHeight / 4);
    }
}

TEST(BannerPaint, ALongCaptionKeepsItsStartAndLosesItsEnd) {
    constexpr int kWide = 1024;
    const std::string start = "Murto: varasto, ";
    TBannerState alone{true, true, kBannerMaroon, start};
    TBannerState longCaption{true, true, kBannerMaroon, start + std::string(200, 'W')};
    TBitmap b = Paint(longCaption, kWide);
    TRect text = BoxOf(b, clWhite, TRect(0, 0, kWide, kBannerHeight));
    ASSERT_FALSE(text.IsEmpty());
    // Against the left edge with a margin, and inside the strip on the right.
    EXPECT_GE(text.Left, kBannerTextMargin - 1);
    EXPECT_LE(text.Left, kBannerTextMargin + 4);
    EXPECT_LE(text.Right, kWide - kBannerTextMargin + 1);
    // The start reads as it would alone at the left edge: the same white pixels in the
    // columns it covers.
    TBitmap reference = Paint(alone, kWide);
    TRect startBox = BoxOf(reference, clWhite, TRect(0, 0, kWide, kBannerHeight));
    int shift = startBox.Left - text.Left;
    int differing = 0;
    for (int y = 0; y < kBannerHeight; ++y)
        for (int x = text.Left; x < text.Left + startBox.Width() - 12; ++x)
            differing += (At(b, x, y) == clWhite) != (At(reference, x + shift, y) == clWhite);
    EXPECT_EQ(differing, 0);
    // A caption that fits stays centred.
    TRect centred = BoxOf(Paint(alone, kWide), clWhite, TRect(0, 0, kWide, kBannerHeight));
    EXPECT_NEAR((centred.Left + centred.Right) / 2, kWide / 2 - 4, 6);
}
