/*
 * Exercises the text control through its public interface: the defaults of a new control, saving
 * and loading in the text and binary forms, automatic sizing and font scaling, the drawing calls
 * each option leads to, measuring, turning and the refresh area. Each test builds its own panel,
 * so no state passes between tests or between the cases inside one. The helpers create a text on
 * the panel's active layer and scheme, move a whole panel through a memory stream, and reduce a
 * recording canvas's log to the lines the drawing cases compare.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "PropText.h"
#include "platform/RecordingCanvas.h"
#include "vekt/VektText.h"

// The text control's model and its drawing engine on a recording canvas. Without a raster back
// end fonts have the recording canvas's synthetic metrics: every character half an em wide, a
// cell of 2288 and a line gap of 67 in a 2048-unit em. Pixels: TextPaintTest.cpp.

namespace {

// Gives no rect, font or text, so each test sets what its numbers depend on.
TVektText* NewText(TVektPanel& panel) {
    return TVektControl::New<TVektText>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
}

// The SaveAsBinary flag stays set on the panel after the call, so every save sets it again rather
// than relying on an earlier one.
std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    return StreamText(stream);
}

// Replaces the panel's whole contents with what the bytes hold, so loading into a panel that
// already has controls does not add to them.
void Load(TVektPanel& panel, const std::string& bytes) {
    TMemoryStream stream;
    panel.LoadFromStream(WriteText(stream, bytes), TVektPanel::lmReplace);
}

// The recorded drawing and clipping calls, and the font colours and escapements set, one a
// line.
std::string Drawing(const TRecordingCanvas& canvas) {
    std::string out;
    std::istringstream log(canvas.Log(true));
    for (std::string line; std::getline(log, line);) {
        // A starts-with test: rfind from position 0 matches only at the start, so "ExtTextOut(" is
        // not caught by "TextOut(" and both are listed.
        bool font = line.rfind("SetFont(", 0) == 0;
        bool kept = false;
        for (const char* call :
             {"TextOut(", "ExtTextOut(", "DrawText(", "IntersectClipRect(", "CombineClipRegion("})
            kept = kept || line.rfind(call, 0) == 0;
        if (!font && !kept) continue;
        if (font) {
            size_t colour = line.find("color=");
            size_t escapement = line.find("escapement=");
            // Keeps only the colour and, where present, the escapement, each cut at the next comma
            // or closing parenthesis; a font line becomes "font color=$000000" or "font
            // color=$000000 escapement=900".
            line = "font " + line.substr(colour, line.find_first_of(",)", colour) - colour) +
                   (escapement == std::string::npos
                        ? ""
                        : " " + line.substr(escapement,
                                            line.find_first_of(",)", escapement) - escapement));
        }
        out += line + "\n";
    }
    return out;
}

} // namespace

TEST(Text, ANewTextShowsItsNameWithoutAFrameAndIsHitAnywhere) {
    TVektPanel panel;
    TVektText* text = NewText(panel);
    // A new text shows its own name as its text.
    EXPECT_EQ(text->Text(), text->Name());
    EXPECT_FALSE(text->Name().empty());
    EXPECT_EQ(text->Pen()->PenStyle(), psClear);
    EXPECT_EQ(text->CursorInCreate(), 10);
    EXPECT_EQ(text->CreateCurveControl(), nullptr);
    std::string saved = SaveText(*text);
    // With a clear pen as the default, the pen's Style is left out of the saved form until it
    // changes.
    EXPECT_EQ(saved.find("Style"), std::string::npos) << saved; // a clear pen is the default
    text->Pen()->SetPenStyle(psSolid);
    EXPECT_NE(SaveText(*text).find("Style = psSolid"), std::string::npos);

    // Hit inside, whatever the brush: a text is found by its box, not by its ink.
    text->Brush()->SetBrushStyle(bsClear);
    // The box is 40 x 20 in the coordinates IsPointInside takes, so (20, 10) is its middle and
    // (60, 10) lies past its right edge; with a clear brush the hit still comes from the box.
    text->SetDocRect(TRect(0, 0, 40000, 20000));
    EXPECT_TRUE(text->IsPointInside(20, 10));
    EXPECT_FALSE(text->IsPointInside(60, 10));
}

TEST(Text, ADocumentWithTextsRoundTripsInBothForms) {
    TVektPanel panel;
    // An untouched first text makes the document hold two controls, so FindByID below has to pick
    // out the second.
    NewText(panel);
    TVektText* text = NewText(panel);
    text->SetText("Varasto\r\nit's here");
    text->Font()->SetHeight(-14000);
    text->Font()->SetFontName("Tahoma");
    text->SetWordWrap(true);
    text->SetGrayed(true);
    text->SetAngle(90);
    text->SetAlignment(TTextAlignment::Center);
    text->SetLayout(TTextLayout::Bottom);
    text->SetPrecise(true);
    text->SetPreciseJustify(true);
    text->SetMaxFontSize(20000);
    text->SetAutoScaleFontSize(true);
    text->SetAutoSize(true);
    text->SetRoundness(3000);

    std::string written = Save(panel, false);
    EXPECT_NE(written.find("      Alignment = Center\r\n      Angle = 90\r\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find("      Layout = Bottom\r\n"), std::string::npos) << written;
    // A text with CR LF is written as one quoted string a line inside parentheses, and the
    // apostrophe in "it's" appears as it stands.
    EXPECT_NE(written.find("      Text = (\r\n        'Varasto'\r\n        'it's here' )\r\n"),
              std::string::npos)
        << written;
    TVektPanel copy;
    Load(copy, written);
    // Saving what was loaded must reproduce the text form byte for byte; the binary form is then
    // checked by loading it and saving as text again.
    EXPECT_EQ(Save(copy, false), written);
    std::string binary = Save(copy, true);
    TVektPanel fromBinary;
    Load(fromBinary, binary);
    EXPECT_EQ(Save(fromBinary, false), written);
    auto* loaded = dynamic_cast<TVektText*>(fromBinary.FindByID(text->ID()));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->Text(), "Varasto\r\nit's here");
    EXPECT_EQ(loaded->Layout(), TTextLayout::Bottom);
    // With AutoSize on, the size follows from the text and font, so the loaded control must arrive
    // at the same width and height.
    EXPECT_EQ(loaded->Width(), text->Width());
    EXPECT_EQ(loaded->Height(), text->Height());
}

TEST(Text, AutoSizeFollowsTheText) {
    TVektPanel panel;
    TVektText* text = NewText(panel);
    // The synthetic metrics at a 10-pixel em: half an em is 5 pixels a character, and (2288 + 67)
    // / 2048 x 10 = 11.5 gives the 11-pixel line, so "abcd" is 20 x 11 pixels, 20000 x 11000.
    text->Font()->SetHeight(-10000); // characters 5 pixels wide, lines 11 high
    text->SetText("abcd");
    text->SetAutoSize(true);
    EXPECT_EQ(text->Width(), 20000);
    EXPECT_EQ(text->Height(), 11000);
    EXPECT_TRUE(text->PropWidth()->IsReadOnly());
    EXPECT_TRUE(text->PropHeight()->IsReadOnly());

    // The steps change one control in turn, so each expects the state the steps before it left.
    struct Step {
        const char* name;
        void (*change)(TVektText&);
        int32_t width, height;
        bool widthLocked;
    } steps[] = {
        {"longer text widens the control", [](TVektText& t) { t.SetText("abcdefgh"); }, 40000,
         11000, true},
        {"a second line heightens it", [](TVektText& t) { t.SetText("abcdefgh\r\nab"); }, 40000,
         22000, true},
        {"a frame adds its width on every side",
         [](TVektText& t) {
             t.Pen()->SetPenStyle(psSolid);
             t.Pen()->SetWidth(2000);
         },
         44000, 26000, true},
        {"with word wrap only the height follows (the frame gone first: 40 pixels)",
         [](TVektText& t) {
             t.Pen()->SetPenStyle(psClear);
             t.SetWordWrap(true);
             t.SetText("abcdefgh abcdefgh abcdefgh");
         },
         40000, 33000, false},
        {"turned text is sized by hand", [](TVektText& t) { t.SetAngle(90); }, 40000, 33000, false},
    };
    // Width is checked for being read-only at every step; height only at the end, after AutoSize
    // is switched off.
    for (const Step& s : steps) {
        s.change(*text);
        EXPECT_EQ(text->Width(), s.width) << s.name;
        EXPECT_EQ(text->Height(), s.height) << s.name;
        EXPECT_EQ(text->PropWidth()->IsReadOnly(), s.widthLocked) << s.name;
    }
    text->SetAngle(0);
    text->SetAutoSize(false);
    EXPECT_FALSE(text->PropWidth()->IsReadOnly());
    EXPECT_FALSE(text->PropHeight()->IsReadOnly());
}

TEST(Text, AutoScaleFontSizeFollowsTheHeightUpToTheLimit) {
    struct Case {
        const char* name;
        int32_t angle, maxFontSize;
        bool changeWidth;
        int32_t fontHeight; // after the governing side doubled
    } cases[] = {
        {"doubling the height doubles the font", 0, 0, false, -24000},
        {"the limit holds", 0, 20000, false, -20000},
        {"upside down the height still governs", 180, 0, false, -24000},
        {"a quarter turn: the width governs", 90, 0, true, -24000},
        {"a quarter turn ignores the height", 90, 0, false, -12000},
        {"other angles do not scale", 45, 0, false, -12000},
    };
    // Each case starts from a 50 x 20 box and a 12-pixel font, then doubles the side that case
    // names.
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektText* text = NewText(panel);
        text->SetDocRect(TRect(0, 0, 50000, 20000));
        text->Font()->SetHeight(-12000);
        text->SetAngle(c.angle);
        text->SetMaxFontSize(c.maxFontSize);
        text->SetAutoScaleFontSize(true);
        // Switching the option on must not rescale a font that already fits the current size.
        EXPECT_EQ(text->Font()->Height(), -12000) << c.name << ": switching on changes nothing";
        if (c.changeWidth)
            text->SetWidth(100000);
        else
            text->SetHeight(40000);
        EXPECT_EQ(text->Font()->Height(), c.fontHeight) << c.name;
    }
}

TEST(Text, TheEngineChoosesHowToDraw) {
    // The box is 100 x 40 pixels at (10, 20); characters 5 pixels wide, lines 11 high.
    struct Case {
        const char* name;
        // Runs after the text is set and before drawing, so it can change both the control and the
        // canvas, such as taking outline fonts away.
        void (*setup)(TVektText&, TRecordingCanvas&);
        const char* drawing;
    } cases[] = {
        {"platform text, no prefixes, tabs expanded", [](TVektText&, TRecordingCanvas&) {},
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "DrawText('ab',(10,20,110,60),$0840)\n"},
        {"bottom: moved down by the free height",
         [](TVektText& t, TRecordingCanvas&) {
             t.SetLayout(TTextLayout::Bottom);
             t.SetAlignment(TTextAlignment::RightJustify);
         },
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "DrawText('ab',(10,20,110,60),$0C42)\n"
         "DrawText('ab',(10,49,110,60),$0842)\n"},
        {"centre: half of it",
         [](TVektText& t, TRecordingCanvas&) {
             t.SetLayout(TTextLayout::Center);
             t.SetWordWrap(true);
         },
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "DrawText('ab',(10,20,110,60),$0C50)\n"
         "DrawText('ab',(10,34,110,45),$0850)\n"},
        {"embossed: highlight a pixel off, then the shadow",
         [](TVektText& t, TRecordingCanvas&) { t.SetGrayed(true); },
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "font color=$FF000014\n"
         "DrawText('ab',(11,21,111,61),$0840)\n"
         "font color=$FF000010\n"
         "DrawText('ab',(10,20,110,60),$0840)\n"},
        {"turned: one line from the table's start",
         [](TVektText& t, TRecordingCanvas&) { t.SetAngle(90); },
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "font color=$000000 escapement=900\n"
         "TextOut(10,60,'ab')\n"},
        {"a font without outlines is not turned",
         [](TVektText& t, TRecordingCanvas& c) {
             t.SetAngle(90);
             c.SetOutlineFonts(false);
         },
         "font color=$000000\n"
         "IntersectClipRect(10,20,110,60)\n"
         "DrawText('ab',(10,20,110,60),$0840)\n"},
        {"precise: characters placed by the formator",
         [](TVektText& t, TRecordingCanvas&) { t.SetPrecise(true); },
         "font color=$000000\n"
         "font color=$000000\n" // the font at its em square, for the metrics
         "IntersectClipRect(10,20,110,60)\n"
         "ExtTextOut(10,20,0,nil,'ab',[5,5])\n"},
        // Corners 8 pixels across; without a frame the region, like the platform's, leaves out
        // the last column and row.
        {"rounded corners clip to a rounded box",
         [](TVektText& t, TRecordingCanvas&) { t.SetRoundness(8000); },
         "font color=$000000\n"
         "CombineClipRegion([(14,20,106,21),(12,21,108,22),(11,22,109,24),(10,24,109,56),"
         "(11,56,109,58),(12,58,108,59)], roAnd)\n"
         "DrawText('ab',(10,20,110,60),$0840)\n"},
        {"sized to its text and measured, it is not clipped",
         [](TVektText& t, TRecordingCanvas&) {
             t.SetAutoSize(true);
             t.GetRefreshRect(0, 0);
         },
         "font color=$000000\n"
         "DrawText('ab',(10,20,110,60),$0940)\n"},
        {"precise without outlines draws nothing",
         [](TVektText& t, TRecordingCanvas& c) {
             t.SetPrecise(true);
             c.SetOutlineFonts(false);
         },
         "font color=$000000\n"},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektText* text = NewText(panel);
        // 100000 x 40000 document units match the 100 x 40 pixel rect drawn into below.
        text->SetDocRect(TRect(0, 0, 100000, 40000));
        text->Font()->SetHeight(-10000);
        text->SetText("ab");
        TRecordingCanvas canvas(TSize(200, 200));
        c.setup(*text, canvas);
        TRect rect(10, 20, 110, 60);
        text->DrawTextTo(canvas, rect, false, false);
        EXPECT_EQ(Drawing(canvas), c.drawing) << c.name;
    }
}

TEST(Text, MeasuringReturnsDocumentUnits) {
    struct Case {
        const char* name;
        bool precise, grayed;
        int32_t fontHeight;
        int32_t width, height;
    } cases[] = {
        {"platform text", false, false, -10000, 10000, 22000},
        {"embossed text is a pixel larger", false, true, -10000, 11000, 23000},
        // "ab" is 2 x 1024 + the C width 64 in a 2048 em (halves to even), the lines snapped to
        // whole pixels at the unscaled 10 pixel em: 12 pixels.
        {"precise text", true, false, -10000, 10312, 24004},
        {"a font of no size measures nothing", false, true, 0, 0, 0},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektText* text = NewText(panel);
        text->SetDocRect(TRect(0, 0, 100000, 40000));
        text->Font()->SetHeight(c.fontHeight);
        text->SetText("ab\r\ncd");
        text->SetPrecise(c.precise);
        text->SetGrayed(c.grayed);
        // Starting at -1 shows a case that left either output unset.
        int32_t w = -1, h = -1;
        text->MeasureText(w, h);
        EXPECT_EQ(w, c.width) << c.name;
        EXPECT_EQ(h, c.height) << c.name;
    }
}

TEST(Text, TurningTheControlTurnsItsText) {
    struct Case {
        const char* name;
        int32_t angle, rotate;
        bool keepOrientation;
        int32_t result;
        TRect rect;
    } cases[] = {
        {"a quarter turn", 0, 90, false, 90, TRect(-10000, -20000, 10000, 20000)},
        {"round the full circle", 300, 90, false, 30, TRect(-10000, -20000, 10000, 20000)},
        {"backwards stays positive", 0, -90, false, 270, TRect(-10000, -20000, 10000, 20000)},
        {"keeping the orientation moves the box unturned", 0, 90, true, 0,
         TRect(-20000, -10000, 20000, 10000)},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektText* text = NewText(panel);
        // The box is centred on the origin, so a quarter turn swaps its sides in place: 40 x 20
        // becomes 20 x 40 round the same centre.
        text->SetDocRect(TRect(-20000, -10000, 20000, 10000));
        text->SetAngle(c.angle);
        TTranslateInfo info;
        info.Rotate = c.rotate;
        // Angles are kept within a full turn: 300 + 90 = 390 becomes 30 and 0 - 90 becomes 270.
        info.KeepOrientation = c.keepOrientation;
        text->ControlTranslate(info);
        EXPECT_EQ(text->Angle(), c.result) << c.name;
        EXPECT_EQ(text->DocRect(), c.rect) << c.name;
    }
}

TEST(Text, TheRefreshAreaCoversTextThatOverflows) {
    struct Case {
        const char* name;
        bool wordWrap;
        TTextAlignment alignment;
        TRect refresh; // placed at (1000, 2000)
    } cases[] = {
        // 20 x 11 pixels of "abcd", a pixel more each way.
        {"sized to its text", false, TTextAlignment::LeftJustify, TRect(1000, 2000, 22000, 14000)},
        // "abcdefgh" is 40 pixels in a box of 20: it overflows on the right...
        {"a word wider than the box", true, TTextAlignment::LeftJustify,
         TRect(1000, 2000, 42000, 14000)},
        // ...or, aligned right, on the left too.
        {"aligned right", true, TTextAlignment::RightJustify, TRect(-20000, 2000, 42000, 14000)},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektText* text = NewText(panel);
        text->Font()->SetHeight(-10000);
        text->SetText("abcd");
        text->SetAutoSize(true);
        // Wrapping is switched on before the longer text is set, so AutoSize then follows only the
        // height and the width stays 20000.
        if (c.wordWrap) {
            text->SetWordWrap(true);
            text->SetText("abcdefgh");
        }
        text->SetAlignment(c.alignment);
        ASSERT_EQ(text->Width(), 20000) << c.name;
        EXPECT_EQ(text->GetRefreshRect(1000, 2000), c.refresh) << c.name;
        text->SetAutoSize(false);
        // Without AutoSize the refresh area is just the box at the given offset, 20 x 11 pixels
        // with no extra pixel round it.
        EXPECT_EQ(text->GetRefreshRect(1000, 2000), TRect(1000, 2000, 21000, 13000)) << c.name;
    }
}
