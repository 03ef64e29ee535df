#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ControlTestUtil.h"
#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektText.h"

// Text controls painted through the raster back end with the mapped fonts, checked by where
// their ink falls.

namespace {

// The bounds of the pixels that are not white; empty when there are none.
TRect Ink(const TBitmap& b, TRect within = TRect(0, 0, 1 << 20, 1 << 20)) {
    within = within.Intersected(TRect(0, 0, b.Width(), b.Height()));
    int32_t left = INT32_MAX, top = INT32_MAX, right = INT32_MIN, bottom = INT32_MIN;
    for (int32_t y = within.Top; y < within.Bottom; ++y)
        for (int32_t x = within.Left; x < within.Right; ++x)
            if ((b.ScanLine(y)[x] & 0xFFFFFF) != 0xFFFFFF) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x + 1);
                bottom = std::max(bottom, y + 1);
            }
    return left > right ? TRect() : TRect(left, top, right, bottom);
}

bool HasColour(const TBitmap& b, uint32_t rgb) {
    for (int32_t y = 0; y < b.Height(); ++y)
        for (int32_t x = 0; x < b.Width(); ++x)
            if ((b.ScanLine(y)[x] & 0xFFFFFF) == rgb) return true;
    return false;
}

// A text control of w x h pixels at (x, y) on a page of 120 x 80, Arial with 12-pixel
// characters, no brush.
TVektText* NewText(TVektPanel& panel, int x, int y, int w, int h, const std::string& text) {
    panel.SetDocWidth(120000);
    panel.SetDocHeight(80000);
    auto* control = TVektControl::New<TVektText>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    control->SetDocRect(TRect(x * 1000, y * 1000, (x + w) * 1000, (y + h) * 1000));
    control->Brush()->SetBrushStyle(bsClear);
    control->Font()->SetHeight(-12000);
    control->SetText(text);
    return control;
}

TBitmap Paint(TVektPanel& panel, int32_t scale = 100) {
    TBitmap surface(120 * scale / 100, 80 * scale / 100);
    surface.Fill(0xFFFFFFFF);
    panel.PaintTo(surface.Canvas(), TRect(0, 0, surface.Width(), surface.Height()), {}, scale,
                  {0, 0});
    return surface;
}

} // namespace

TEST(TextPaint, AlignmentAndLayoutPlaceTheInkInTheBox) {
    // The box is (10, 10) - (110, 70); "Hi" is about 15 pixels wide and 9 high.
    struct Case {
        const char* name;
        TTextAlignment alignment;
        TTextLayout layout;
        bool (*placed)(const TRect& ink);
    } cases[] = {
        {"left, top", TTextAlignment::LeftJustify, TTextLayout::Top,
         [](const TRect& i) { return i.Left <= 13 && i.Top <= 15; }},
        {"right, bottom", TTextAlignment::RightJustify, TTextLayout::Bottom,
         [](const TRect& i) { return i.Right >= 106 && i.Bottom >= 64; }},
        {"centre, centre", TTextAlignment::Center, TTextLayout::Center,
         [](const TRect& i) {
             return std::abs((i.Left + i.Right) / 2 - 60) <= 2 &&
                    std::abs((i.Top + i.Bottom) / 2 - 40) <= 3;
         }},
    };
    for (bool precise : {false, true})
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (precise ? ", precise" : ""));
            TVektPanel panel;
            TVektText* text = NewText(panel, 10, 10, 100, 60, "Hi");
            text->SetPrecise(precise);
            text->SetAlignment(c.alignment);
            text->SetLayout(c.layout);
            TRect ink = Ink(Paint(panel));
            ASSERT_FALSE(ink.IsEmpty());
            EXPECT_TRUE(TRect(10, 10, 110, 70).Contains(ink.Left, ink.Top));
            EXPECT_TRUE(TRect(10, 10, 111, 71).Contains(ink.Right, ink.Bottom));
            EXPECT_TRUE(c.placed(ink))
                << ink.Left << "," << ink.Top << " " << ink.Right << "," << ink.Bottom;
            EXPECT_LE(ink.Width(), 20);
        }
}

TEST(TextPaint, PreciseTextKeepsItsLineBreaksAtEveryZoom) {
    // A box that holds two of the three words a line: at every zoom the ink covers two lines,
    // the second reaching less far than the first.
    for (int32_t scale : {50, 100, 200}) {
        SCOPED_TRACE(scale);
        TVektPanel panel;
        TVektText* text = NewText(panel, 0, 0, 90, 60, "Huone Varasto Porras");
        text->SetPrecise(true);
        text->SetWordWrap(true);
        TBitmap surface = Paint(panel, scale);
        int32_t lineHeight = 14 * scale / 100; // 12-pixel characters: a 13.8-pixel line
        TRect first = Ink(surface, TRect(0, 0, surface.Width(), lineHeight));
        TRect second = Ink(surface, TRect(0, lineHeight, surface.Width(), 2 * lineHeight));
        TRect third = Ink(surface, TRect(0, 2 * lineHeight, surface.Width(), surface.Height()));
        ASSERT_FALSE(first.IsEmpty());
        ASSERT_FALSE(second.IsEmpty());
        EXPECT_TRUE(third.IsEmpty());
        EXPECT_GT(first.Width(), second.Width() * 3 / 2);
    }
}

TEST(TextPaint, TextStaysInItsBoxUnlessAutoSizeLetsItOut) {
    TVektPanel panel;
    TVektText* text = NewText(panel, 10, 10, 20, 20, "A long line of text");
    TRect ink = Ink(Paint(panel));
    ASSERT_FALSE(ink.IsEmpty());
    EXPECT_LE(ink.Right, 30);
    EXPECT_LE(ink.Bottom, 30);

    // A new text has a clear pen: no frame round it, with or without text.
    text->SetText("");
    EXPECT_TRUE(Ink(Paint(panel)).IsEmpty());
}

TEST(TextPaint, EmbossedAndTurnedText) {
    TVektPanel panel;
    TVektText* text = NewText(panel, 10, 10, 100, 60, "HHHH");
    text->Brush()->SetBrushStyle(bsSolid);
    text->Brush()->SetColor(clYellow);
    text->SetGrayed(true);
    TBitmap grayed = Paint(panel);
    EXPECT_TRUE(HasColour(grayed, ColorToPixel(ColorToRGB(clBtnShadow)) & 0xFFFFFF));
    EXPECT_TRUE(HasColour(grayed, ColorToPixel(ColorToRGB(clBtnHighlight)) & 0xFFFFFF));
    EXPECT_FALSE(HasColour(grayed, 0x000000));

    text->SetGrayed(false);
    text->Brush()->SetBrushStyle(bsClear);
    TRect upright = Ink(Paint(panel));
    text->SetAngle(90);
    TRect turned = Ink(Paint(panel));
    ASSERT_FALSE(upright.IsEmpty());
    ASSERT_FALSE(turned.IsEmpty());
    EXPECT_GT(upright.Width(), upright.Height());
    EXPECT_GT(turned.Height(), turned.Width());
    // Turned a quarter counter-clockwise from the box's bottom-left corner: it reads upwards
    // along the left edge.
    EXPECT_LE(turned.Left, 13);
    EXPECT_GE(turned.Bottom, 60);
}
