#pragma once

// Precise text layout: TTextFormator measures every character of a font once, in the font's
// design units, and breaks, places and draws lines itself, so that line breaks and line widths
// are the same at every zoom. The platform's own multi-line drawing rounds at the pixel size
// and breaks lines differently as the zoom changes.
//
// Units: "design units" are the units of the font's em square (EmSquare() per em). Scale() turns
// them into output pixels. Rectangles passed to PaintText are output pixels.
//
// Text is UTF-8; characters are measured by their Windows-1252 code (the code page of the
// font metric queries), one code per character, and a character the code page lacks is
// measured as "?". Line breaks are CR, LF, CR LF and LF CR (a pair counts once); blanks are the
// codes up to 32, words the runs of codes above 32.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Canvas.h"

enum class TTextAlignment : uint8_t { LeftJustify, RightJustify, Center };
enum class TTextLayout : uint8_t { Top, Center, Bottom };

// The names documents use for the two enumerations, by value.
extern const char* const kTextAlignmentNames[3];
extern const char* const kTextLayoutNames[3];

// One line found by line breaking: characters [Start, End) of the text as measured (code
// page bytes, see above), blanks and line breaks at its end left out, and its width in design
// units.
struct TTextLine {
    size_t Start = 0;
    size_t End = 0;
    int64_t Width = 0;
    bool operator==(const TTextLine&) const = default;
};

struct TTextMeasure {
    double Width = 0;  // the widest line
    double Height = 0; // the lines' heights summed; one line height for no text
    int Lines = 0;
};

class TTextFormator {
public:
    // Takes the metrics of the canvas's current font: true when it is an outline font, whose
    // metrics are then in use (kept from the last call when the font is the same). scale: output
    // pixels per design unit, or with scaleIsPerEm per em. snapLineHeights (with scaleIsPerEm)
    // makes the font and line heights whole output pixels, so lines start on pixel rows. A
    // false result leaves nothing to draw to.
    bool BeginFormat(TCanvas& canvas, bool scaleIsPerEm, bool snapLineHeights, double scale);
    // The canvas of the last successful BeginFormat, or none.
    TCanvas* Canvas() const { return FCanvas; }

    // Breaks text into lines no wider than width (design units) where words allow; without
    // wordWrap only at line breaks.
    std::vector<TTextLine> BreakLines(std::string_view text, double width, bool wordWrap) const;
    // The widest line, the total height and the line count of text broken at width. With
    // designUnits false, width and the results are output pixels.
    TTextMeasure MeasureLines(std::string_view text, double width, bool wordWrap,
                              bool designUnits = true) const;
    // Draws text into rect (output pixels) on the canvas of BeginFormat, lines of at most width
    // design units (below 1: the rectangle's width). angle (degrees, counter-clockwise) turns the
    // text box inside rect; the caller selects a font turned by the same angle. justify
    // stretches every line of two or more words to the full width.
    void PaintText(const TRect& rect, std::string_view text, int32_t angle, double width,
                   bool justify, TTextLayout layout, TTextAlignment alignment, bool wordWrap);

    // The width of a run of characters (code page bytes): the advances of its characters above
    // code 31 and the C width of the last of them. Design units.
    int64_t RunWidth(std::string_view codes) const;

    uint32_t EmSquare() const { return FEmSquare; }
    double Scale() const { return FScale; }
    int32_t FontHeight() const { return FFontHeight; }
    int32_t LineHeight() const { return FLineHeight; }
    int32_t CharWidth(uint8_t code) const { return FCharWidths[code]; }
    const TABC& CharABC(uint8_t code) const { return FABC[code]; }
    // The A width of the first and the C width of the last measured character of the last run
    // measured.
    int32_t FirstCharA() const { return FFirstCharA; }
    int32_t LastCharC() const { return FLastCharC; }

private:
    // Draws characters [start, end) of codes at pos (design units, from origin) along the
    // direction (dx, dy).
    void DrawRun(const std::string& codes, size_t start, size_t end, double originX, double originY,
                 double pos, double dx, double dy) const;

    TFont FFont; // the font the metrics belong to, colour left out
    bool FValid = false;
    int32_t FCharWidths[256] = {};
    TABC FABC[256] = {};
    uint32_t FEmSquare = 0;
    double FScale = 1;
    int32_t FDesignFontHeight = 0; // before snapping
    int32_t FDesignLineHeight = 0;
    int32_t FFontHeight = 0;
    int32_t FLineHeight = 0;
    TCanvas* FCanvas = nullptr;
    mutable int32_t FFirstCharA = 0;
    mutable int32_t FLastCharC = 0;
};
