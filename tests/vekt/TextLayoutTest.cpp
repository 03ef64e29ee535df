#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "PaintTestUtil.h"
#include "platform/Bitmap.h"
#include "platform/RecordingCanvas.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektTextLayout.h"

// Precise text layout against the metrics of the mapped fonts (Arial is Liberation Sans,
// Courier New Liberation Mono, both metric-compatible with the faces documents name).

namespace {

// A canvas with the face set; the formator measures through it.
struct TFontCanvas {
    TBitmap Bitmap{4, 4};
    explicit TFontCanvas(const std::string& face) {
        TFont font;
        font.Name = face;
        font.Height = -20;
        Bitmap.Canvas().SetFont(font);
    }
    TCanvas& Canvas() { return Bitmap.Canvas(); }
};

// The lines of text as "first|second|...".
std::string Lines(const TTextFormator& formator, const std::string& text, double width,
                  bool wordWrap) {
    std::string out;
    std::vector<TTextLine> lines = formator.BreakLines(text, width, wordWrap);
    for (size_t i = 0; i < lines.size(); ++i)
        out += (i ? "|" : "") + text.substr(lines[i].Start, lines[i].End - lines[i].Start);
    return out;
}

// The ExtTextOut calls of a recording as "x,y:text" lines.
std::vector<std::string> TextOuts(const TRecordingCanvas& canvas) {
    std::vector<std::string> out;
    std::istringstream log(canvas.Log(false));
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("ExtTextOut(", 0) != 0) continue;
        out.push_back(line.substr(11, line.size() - 12));
    }
    return out;
}

} // namespace

TEST(TextLayout, MetricsAreTheFontsDesignUnits) {
    TFontCanvas arial("Arial");
    TTextFormator formator;
    ASSERT_TRUE(formator.BeginFormat(arial.Canvas(), true, false, 20));
    EXPECT_EQ(formator.EmSquare(), 2048u);
    struct Case {
        char code;
        int32_t advance;
    } cases[] = {{'a', 1139}, {'W', 1933}, {' ', 569}, {'i', 455}, {'1', 1139}};
    for (const Case& c : cases)
        EXPECT_EQ(formator.CharWidth(uint8_t(c.code)), c.advance) << c.code;
    EXPECT_EQ(formator.FontHeight(), 2288); // Windows ascent 1854 + descent 434
    EXPECT_EQ(formator.LineHeight(), 2355); // + line gap 67
    EXPECT_DOUBLE_EQ(formator.Scale(), 20.0 / 2048);
    // The run: advances of the characters above 31 plus the C width of the last of them.
    EXPECT_EQ(formator.RunWidth("a\tW"), 1139 + 1933 + formator.CharABC('W').C);
    EXPECT_EQ(formator.RunWidth("\t\r"), 0);

    // Snapped heights start every line on a whole pixel: 16 px a em puts the cell's 17.875
    // pixels on 18 and the line's 18.4 on 19.
    struct Snap {
        double perEm;
        int32_t font, line;
    } snaps[] = {{16, 2304, 2432}, {2048, 2289, 2356}, {8, 2304, 2560}};
    for (const Snap& s : snaps) {
        ASSERT_TRUE(formator.BeginFormat(arial.Canvas(), true, true, s.perEm));
        EXPECT_EQ(formator.FontHeight(), s.font) << s.perEm;
        EXPECT_EQ(formator.LineHeight(), s.line) << s.perEm;
    }
    ASSERT_TRUE(formator.BeginFormat(arial.Canvas(), false, true, 0.5)); // not per em: no snap
    EXPECT_EQ(formator.LineHeight(), 2355);
    EXPECT_DOUBLE_EQ(formator.Scale(), 0.5);

    // Another font, other metrics; a font without outlines cannot be laid out.
    TFontCanvas courier("Courier New");
    ASSERT_TRUE(formator.BeginFormat(courier.Canvas(), true, false, 20));
    EXPECT_EQ(formator.CharWidth('a'), 1229);
    EXPECT_EQ(formator.CharWidth('W'), 1229);
    TRecordingCanvas bitmapFonts;
    bitmapFonts.SetOutlineFonts(false);
    EXPECT_FALSE(formator.BeginFormat(bitmapFonts, true, false, 20));
    EXPECT_EQ(formator.Canvas(), nullptr);
}

TEST(TextLayout, LineBreaking) {
    TFontCanvas courier("Courier New");
    TTextFormator formator;
    ASSERT_TRUE(formator.BeginFormat(courier.Canvas(), true, false, 20));
    ASSERT_EQ(formator.CharWidth('a'), formator.CharWidth('-')); // one advance for every letter
    // A width of n characters and half a character: bearings never decide a case.
    auto chars = [&](int n) { return n * double(formator.CharWidth('a')) + 600; };
    struct Case {
        const char* name;
        std::string text;
        int width; // characters
        const char* unwrapped;
        const char* wrapped;
    } cases[] = {
        {"an empty line between two", "abc\r\n\r\ndef", 20, "abc||def", "abc||def"},
        {"LF CR is one break", "abc\n\rdef", 20, "abc|def", "abc|def"},
        {"CR CR are two", "abc\r\rdef", 20, "abc||def", "abc||def"},
        {"a break first is no empty line when wrapping", "\r\nabc", 20, "|abc", "abc"},
        {"a break last is one when wrapping", "abc\r\n", 20, "abc", "abc|"},
        {"only a break", "\n", 20, "", ""},
        {"blanks round a wrapped line go", "   abc   ", 20, "   abc   ", "abc"},
        {"blanks between words stay", "a  b", 20, "a  b", "a  b"},
        {"words to the width", "aaa bbb ccc", 7, "aaa bbb ccc", "aaa bbb|ccc"},
        {"one word a line", "aaa bbb ccc", 6, "aaa bbb ccc", "aaa|bbb|ccc"},
        {"a word longer than the width stays whole", "abcdefghij kl", 5, "abcdefghij kl",
         "abcdefghij|kl"},
        {"a hyphen breaks a word", "well-known fact", 6, "well-known fact", "well-|known|fact"},
        {"a hyphenated word that fits stays", "well-known fact", 10, "well-known fact",
         "well-known|fact"},
        {"blanks before a break", "ab  \r\ncd", 20, "ab  |cd", "ab|cd"},
        {"no text", "", 20, "", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lines(formator, c.text, chars(c.width), false), c.unwrapped) << c.name;
        EXPECT_EQ(Lines(formator, c.text, chars(c.width), true), c.wrapped) << c.name;
    }
    // "abc" + CR LF + CR LF + "def": three lines in both modes.
    EXPECT_EQ(formator.BreakLines("abc\r\n\r\ndef", chars(20), false).size(), 3u);
    EXPECT_EQ(formator.BreakLines("abc\r\n\r\ndef", chars(20), true).size(), 3u);

    // A hostile text: one word of 200000 characters with a hyphen in every other place, broken
    // after each hyphen. Measured from the line start at every hyphen this takes hours.
    std::string hyphens;
    for (int i = 0; i < 100000; ++i)
        hyphens += "a-";
    std::vector<TTextLine> lines = formator.BreakLines(hyphens, chars(3), true);
    ASSERT_EQ(lines.size(), 100000u);
    EXPECT_EQ(lines.back().End - lines.back().Start, 2u);
}

TEST(TextLayout, MeasuringIsTheSameAtEveryZoom) {
    TFontCanvas arial("Arial");
    TTextFormator formator;
    const std::string text = "Varasto 2, portaikko B\r\nHuolto ja tekninen tila";
    TTextMeasure design;
    std::vector<TTextMeasure> measures;
    for (double perEm : {5.0, 10.0, 20.0, 40.0}) { // 50 %, 100 %, 200 %, 400 % of 10 px
        ASSERT_TRUE(formator.BeginFormat(arial.Canvas(), true, false, perEm));
        // A box 80 px wide at 100 %, as wide at every zoom as the zoom makes it.
        measures.push_back(formator.MeasureLines(text, 80 * perEm / 10, true, false));
        if (perEm == 10) design = formator.MeasureLines(text, 80 * 2048 / 10.0, true);
    }
    for (size_t i = 0; i < measures.size(); ++i) {
        double zoom = (i == 0 ? 5.0 : i == 1 ? 10.0 : i == 2 ? 20.0 : 40.0) / 10;
        EXPECT_EQ(measures[i].Lines, design.Lines) << zoom;
        EXPECT_NEAR(measures[i].Width, design.Width * 10 / 2048 * zoom, 1e-6) << zoom;
        EXPECT_NEAR(measures[i].Height, design.Height * 10 / 2048 * zoom, 1e-6) << zoom;
    }
    EXPECT_GE(design.Lines, 3); // the box is narrower than the lines
    EXPECT_EQ(design.Height, design.Lines * 2355.0);

    TTextMeasure empty = formator.MeasureLines("", 1000, true);
    EXPECT_EQ(empty.Lines, 0);
    EXPECT_EQ(empty.Height, 2355.0); // one line height
    EXPECT_EQ(empty.Width, 0.0);
}

TEST(TextLayout, PaintingPlacesLinesAndCharacters) {
    TFontCanvas courier("Courier New");
    TRecordingCanvas canvas(TSize(400, 400), &courier.Canvas());
    TFont font = courier.Canvas().Font();
    canvas.SetFont(font);
    TTextFormator formator;
    ASSERT_TRUE(formator.BeginFormat(canvas, false, false, 0.01)); // 12.29 px an advance
    const double lh = formator.LineHeight() * 0.01;
    auto y = [&](double v) { return int(std::nearbyint(v)); };

    struct Case {
        const char* name;
        TRect rect;
        std::string text;
        int32_t angle;
        bool justify;
        TTextLayout layout;
        TTextAlignment alignment;
        std::vector<std::string> outs;
    } cases[] = {
        // Advances are differences of the rounded running sums: 12, 25, 37, not 12, 24, 36.
        {"left",
         TRect(10, 20, 110, 100),
         "abc",
         0,
         false,
         TTextLayout::Top,
         TTextAlignment::LeftJustify,
         {"10,20,0,nil,'abc',[12,13,12]"}},
        {"two lines",
         TRect(10, 20, 110, 100),
         "ab\r\ncd",
         0,
         false,
         TTextLayout::Top,
         TTextAlignment::LeftJustify,
         {"10,20,0,nil,'ab',[12,13]", "10," + std::to_string(y(20 + lh)) + ",0,nil,'cd',[12,13]"}},
        {"bottom",
         TRect(10, 20, 110, 100),
         "ab",
         0,
         false,
         TTextLayout::Bottom,
         TTextAlignment::LeftJustify,
         {"10," + std::to_string(y(100 - lh)) + ",0,nil,'ab',[12,13]"}},
        {"centre",
         TRect(10, 20, 110, 100),
         "ab",
         0,
         false,
         TTextLayout::Center,
         TTextAlignment::LeftJustify,
         {"10," + std::to_string(y(20 + (80 - lh) / 2)) + ",0,nil,'ab',[12,13]"}},
        {"a single word is not stretched",
         TRect(10, 20, 110, 100),
         "abcd",
         0,
         true,
         TTextLayout::Top,
         TTextAlignment::LeftJustify,
         {"10,20,0,nil,'abcd',[12,13,12,12]"}},
    };
    for (const Case& c : cases) {
        canvas.Clear();
        formator.PaintText(c.rect, c.text, c.angle, 0, c.justify, c.layout, c.alignment, false);
        EXPECT_EQ(TextOuts(canvas), c.outs) << c.name;
    }

    // Right and centred lines end at the right margin and sit in the middle, the line's own
    // bearing aside; three justified words span the width, the last ending at the margin.
    auto first = [&](const std::string& text, bool justify, TTextAlignment alignment) {
        canvas.Clear();
        formator.PaintText(TRect(10, 20, 110, 100), text, 0, 0, justify, TTextLayout::Top,
                           alignment, false);
        return TextOuts(canvas);
    };
    double c = formator.CharABC('b').C * 0.01;
    EXPECT_EQ(
        first("ab", false, TTextAlignment::RightJustify),
        std::vector<std::string>{std::to_string(y(110 - 24.58 - c)) + ",20,0,nil,'ab',[12,13]"});
    EXPECT_EQ(first("ab", false, TTextAlignment::Center),
              std::vector<std::string>{std::to_string(y(10 + (100 - 24.58 - c) / 2)) +
                                       ",20,0,nil,'ab',[12,13]"});
    std::vector<std::string> words = first("ab cd ab", true, TTextAlignment::LeftJustify);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], "10,20,0,nil,'ab',[12,13]");
    EXPECT_EQ(words[2], std::to_string(y(110 - 24.58 - c)) + ",20,0,nil,'ab',[12,13]");
    EXPECT_EQ(words[1], std::to_string(y(10 + (24.58 + c) + (100 - 3 * (24.58 + c)) / 2)) +
                            ",20,0,nil,'cd',[12,13]");
}

TEST(TextLayout, TurnedTextIsPushedToTheEdgesItsLayoutNames) {
    TFontCanvas courier("Courier New");
    TRecordingCanvas canvas(TSize(400, 400), &courier.Canvas());
    canvas.SetFont(courier.Canvas().Font());
    TTextFormator formator;
    ASSERT_TRUE(formator.BeginFormat(canvas, false, false, 0.01));
    const double lh = formator.LineHeight() * 0.01;
    // A 100 x 40 box turned a quarter: 16 x 40 pixels inside it, read upwards from its
    // bottom-left corner, lines advancing to the right.
    struct Case {
        const char* name;
        TTextLayout layout;
        double x; // the line's start; y is the box's bottom, 60
    } cases[] = {
        {"top: against the left and top edges", TTextLayout::Top, 10},
        {"bottom: against the right and bottom edges, the line at the far side",
         TTextLayout::Bottom, 94 + 16 - lh},
        {"centre: in the middle", TTextLayout::Center, 52 + (16 - lh) / 2},
    };
    for (const Case& c : cases) {
        canvas.Clear();
        formator.PaintText(TRect(10, 20, 110, 60), "ab", 90, 4000, false, c.layout,
                           TTextAlignment::LeftJustify, false);
        std::vector<std::string> outs = TextOuts(canvas);
        ASSERT_EQ(outs.size(), 1u) << c.name;
        EXPECT_EQ(outs[0], std::to_string(int(std::nearbyint(c.x))) + ",60,0,nil,'ab',[12,13]")
            << c.name;
    }
}
