// TTextFormator: font metrics in design units, line breaking, measuring and drawing of lines.
#include "vekt/VektTextLayout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/CodePage.h"

const char* const kTextAlignmentNames[3] = {"LeftJustify", "RightJustify", "Center"};
const char* const kTextLayoutNames[3] = {"Top", "Center", "Bottom"};

namespace {

bool IsBlank(char c) {
    return uint8_t(c) <= 32;
}

bool IsLineBreak(char c) {
    return c == '\r' || c == '\n';
}

// Past the line break at pos: CR, LF, CR LF or LF CR.
size_t SkipLineBreak(std::string_view codes, size_t pos) {
    char first = codes[pos++];
    if (pos < codes.size() && IsLineBreak(codes[pos]) && codes[pos] != first) ++pos;
    return pos;
}

} // namespace

bool TTextFormator::BeginFormat(TCanvas& canvas, bool scaleIsPerEm, bool snapLineHeights,
                                double scale) {
    FCanvas = nullptr;
    TFont font = canvas.Font();
    font.Color = clBlack; // not a field of the logical font: metrics do not depend on it
    if (!FValid || !(font == FFont)) {
        FValid = false;
        TOutlineTextMetric metrics;
        if (!canvas.GetOutlineTextMetrics(metrics) || metrics.EmSquare == 0) return false;
        FEmSquare = metrics.EmSquare;
        // One design unit a pixel: the font at the height of its em square, upright.
        int saved = canvas.SaveState();
        TFont design = font;
        design.Height =
            -int32_t(std::min<uint32_t>(FEmSquare, std::numeric_limits<int32_t>::max()));
        design.Escapement = 0;
        canvas.SetFont(design);
        bool read = canvas.GetCharWidths(0, 255, FCharWidths) &&
                    canvas.GetCharABCWidths(0, 255, FABC) && canvas.GetOutlineTextMetrics(metrics);
        canvas.RestoreState(saved);
        if (!read) return false;
        FDesignFontHeight = metrics.TextMetric.Height;
        FDesignLineHeight = metrics.TextMetric.Height + metrics.TextMetric.ExternalLeading;
        FFont = font;
        FValid = true;
    }
    FFontHeight = FDesignFontHeight;
    FLineHeight = FDesignLineHeight;
    if (snapLineHeights && scaleIsPerEm && scale > 0) {
        double s = scale / FEmSquare;
        for (int32_t* h : {&FFontHeight, &FLineHeight})
            *h = RoundClamp32(std::trunc(*h * s + 1) / s);
    }
    FScale = scaleIsPerEm ? scale / FEmSquare : scale;
    FCanvas = &canvas;
    return true;
}

int64_t TTextFormator::RunWidth(std::string_view codes) const {
    int64_t width = 0;
    bool any = false;
    for (char c : codes) {
        uint8_t code = uint8_t(c);
        if (code <= 31) continue;
        if (!any) FFirstCharA = FABC[code].A;
        any = true;
        width += FCharWidths[code];
        FLastCharC = FABC[code].C;
    }
    if (!any) {
        FFirstCharA = FLastCharC = 0;
        return 0;
    }
    return width + FLastCharC;
}

std::vector<TTextLine> TTextFormator::BreakLines(std::string_view text, double width,
                                                 bool wordWrap) const {
    std::string codes = Utf8ToAnsi(text);
    std::vector<TTextLine> lines;
    size_t n = codes.size(), pos = 0;
    if (!wordWrap) {
        while (pos < n) {
            size_t start = pos;
            while (pos < n && !IsLineBreak(codes[pos]))
                ++pos;
            lines.push_back(
                {start, pos, RunWidth(std::string_view(codes).substr(start, pos - start))});
            if (pos < n) pos = SkipLineBreak(codes, pos);
        }
        return lines;
    }

    // Sums of the advances from the text's start, so that every width the breaking asks for
    // costs the same however long the line: a hostile text may be one word of a million
    // characters, broken at every hyphen.
    std::vector<int64_t> sums(n + 1, 0);
    int32_t smallestC = 0;
    for (size_t i = 0; i < n; ++i) {
        uint8_t code = uint8_t(codes[i]);
        sums[i + 1] = sums[i] + (code <= 31 ? 0 : FCharWidths[code]);
    }
    for (const TABC& abc : FABC)
        smallestC = std::min(smallestC, abc.C);
    size_t wordStart = 0, wordEnd = 0; // the word scanned last
    for (;;) {
        // Blanks up to the first word, and at most one line break among them.
        bool consumed = false;
        while (pos < n && IsBlank(codes[pos])) {
            if (!IsLineBreak(codes[pos])) {
                ++pos;
            } else if (!consumed) {
                pos = SkipLineBreak(codes, pos);
                consumed = true;
            } else {
                break;
            }
        }
        if (pos >= n) {
            if (consumed) lines.push_back({n, n, 0});
            break;
        }

        size_t start = pos, end = pos;
        auto widthTo = [&](size_t e) -> int64_t { // e: the end of a word, or start
            if (e == start) return 0;
            return sums[e] - sums[start] + FABC[uint8_t(codes[e - 1])].C;
        };
        int64_t lineWidth = 0;
        // Words with the blanks between them until the width is reached or a line break (left
        // for the next line) follows.
        while (pos < n && !IsBlank(codes[pos])) {
            if (!(pos >= wordStart && pos < wordEnd)) { // a line broken at a hyphen goes on in it
                wordStart = pos;
                wordEnd = pos;
                while (wordEnd < n && !IsBlank(codes[wordEnd]))
                    ++wordEnd;
            }
            pos = end = wordEnd;
            lineWidth = widthTo(end);
            if (double(lineWidth) >= width) break;
            size_t next = pos;
            while (next < n && IsBlank(codes[next]) && !IsLineBreak(codes[next]))
                ++next;
            pos = next;
            if (next >= n || IsLineBreak(codes[next])) break;
        }

        // Too wide: the last place after a blank or a hyphen where the line fits ends it. A
        // single word too wide for any of its hyphens stays whole. Places whose advances alone
        // exceed the width cannot fit, so the search starts below them.
        if (double(lineWidth) > width) {
            double limit = width - smallestC + double(sums[start]);
            size_t fits =
                size_t(std::upper_bound(sums.begin() + start, sums.begin() + end, limit,
                                        [](double l, int64_t v) { return l < double(v); }) -
                       sums.begin());
            // fits - 1 is the last place whose advances fit; one past it may end a blank run
            // that ends where the line would.
            for (size_t q = std::min(end - 1, fits); q > start; --q) {
                if (!IsBlank(codes[q - 1]) && codes[q - 1] != '-') continue;
                size_t e = q;
                while (e > start && IsBlank(codes[e - 1]))
                    --e;
                int64_t w = widthTo(e);
                if (double(w) <= width) {
                    end = e;
                    lineWidth = w;
                    pos = q;
                    break;
                }
            }
        }
        lines.push_back({start, end, lineWidth});
    }
    return lines;
}

TTextMeasure TTextFormator::MeasureLines(std::string_view text, double width, bool wordWrap,
                                         bool designUnits) const {
    double scale = designUnits || FScale <= 0 ? 1 : FScale;
    std::vector<TTextLine> lines = BreakLines(text, width / scale, wordWrap);
    TTextMeasure measure;
    for (const TTextLine& line : lines)
        measure.Width = std::max(measure.Width, double(line.Width));
    measure.Lines = int(lines.size());
    measure.Height = double(std::max<size_t>(lines.size(), 1)) * FLineHeight;
    measure.Width *= scale;
    measure.Height *= scale;
    return measure;
}

void TTextFormator::DrawRun(const std::string& codes, size_t start, size_t end, double originX,
                            double originY, double pos, double dx, double dy) const {
    if (end <= start) return;
    std::vector<int32_t> advances;
    advances.reserve(end - start);
    int64_t sum = 0;
    int32_t previous = 0;
    for (size_t i = start; i < end; ++i) {
        uint8_t code = uint8_t(codes[i]);
        if (code > 31) sum += FCharWidths[code];
        int32_t at = RoundClamp32(double(sum) * FScale);
        advances.push_back(at - previous);
        previous = at;
    }
    int32_t x = RoundClamp32(originX + pos * FScale * dx),
            y = RoundClamp32(originY + pos * FScale * dy);
    FCanvas->ExtTextOut(x, y, 0, nullptr,
                        AnsiToUtf8(std::string_view(codes).substr(start, end - start)), advances);
}

void TTextFormator::PaintText(const TRect& rect, std::string_view text, int32_t angle, double width,
                              bool justify, TTextLayout layout, TTextAlignment alignment,
                              bool wordWrap) {
    if (!FCanvas || FScale <= 0) return;
    // Origin and the directions of a line and of the next line, output pixels (the advance per
    // design unit of line height).
    double originX = rect.Left, originY = rect.Top;
    double dirX = 1, dirY = 0, nextX = 0, nextY = 1;
    double heightX = 0, heightY = rect.Height(); // the box's height as a vector, pixels
    if (angle == 0) {
        if (width < 1) width = rect.Width() / FScale;
    } else {
        int64_t a = (-int64_t(angle)) % 360;
        if (a < 0) a += 360;
        double radians = double(a) * std::numbers::pi / 180;
        double c = std::cos(radians), s = std::sin(radians);
        double u = rect.Width() / 2.0, v = rect.Height() / 2.0;
        double xs[4] = {-u, u, u, -u}, ys[4] = {-v, -v, v, v};
        double minX = 0, maxX = 0, minY = 0, maxY = 0;
        for (int i = 0; i < 4; ++i) {
            double x = xs[i] * c - ys[i] * s, y = xs[i] * s + ys[i] * c;
            xs[i] = x;
            ys[i] = y;
            minX = i == 0 ? x : std::min(minX, x);
            maxX = i == 0 ? x : std::max(maxX, x);
            minY = i == 0 ? y : std::min(minY, y);
            maxY = i == 0 ? y : std::max(maxY, y);
        }
        double f = std::min(maxX > minX ? 2 * u / (maxX - minX) : 0,
                            maxY > minY ? 2 * v / (maxY - minY) : 0);
        int32_t cx[4], cy[4];
        for (int i = 0; i < 4; ++i) {
            cx[i] = RoundClamp32(rect.Left + double(RoundClamp32(xs[i] * f + u)));
            cy[i] = RoundClamp32(rect.Top + double(RoundClamp32(ys[i] * f + v)));
        }
        if (layout != TTextLayout::Center) {
            int64_t side = layout == TTextLayout::Top ? a : (a + 180) % 360;
            int64_t shiftX, shiftY;
            if (side >= 180) {
                shiftX = int64_t(rect.Left) - *std::min_element(cx, cx + 4);
                shiftY = int64_t(rect.Top) - *std::min_element(cy, cy + 4);
            } else {
                shiftX = int64_t(rect.Right) - *std::max_element(cx, cx + 4);
                shiftY = int64_t(rect.Bottom) - *std::max_element(cy, cy + 4);
            }
            for (int i = 0; i < 4; ++i) {
                cx[i] = RoundClamp32(double(cx[i] + shiftX));
                cy[i] = RoundClamp32(double(cy[i] + shiftY));
            }
        }
        originX = cx[0];
        originY = cy[0];
        dirX = c;
        dirY = s;
        nextX = -s;
        nextY = c;
        heightX = double(cx[3]) - cx[0];
        heightY = double(cy[3]) - cy[0];
        width = RoundClamp32(width * f);
    }

    std::string codes = Utf8ToAnsi(text);
    std::vector<TTextLine> lines = BreakLines(text, width, wordWrap);
    if (layout != TTextLayout::Top) {
        double m = double(std::max<size_t>(lines.size(), 1)) * FLineHeight * FScale;
        double freeX = heightX - m * nextX, freeY = heightY - m * nextY;
        double share = layout == TTextLayout::Center ? 0.5 : 1;
        originX += freeX * share;
        originY += freeY * share;
    }

    int saved = FCanvas->SaveState();
    FCanvas->SetTextAlign(taLeft | taTop);
    for (size_t i = 0; i < lines.size(); ++i) {
        const TTextLine& line = lines[i];
        double lineX = originX + double(i) * FLineHeight * FScale * nextX;
        double lineY = originY + double(i) * FLineHeight * FScale * nextY;
        if (justify) {
            struct TWord {
                size_t Start, End;
                int64_t Width;
            };
            std::vector<TWord> words;
            for (size_t p = line.Start; p < line.End;) {
                while (p < line.End && IsBlank(codes[p]))
                    ++p;
                size_t start = p;
                while (p < line.End && !IsBlank(codes[p]))
                    ++p;
                if (p > start)
                    words.push_back(
                        {start, p, RunWidth(std::string_view(codes).substr(start, p - start))});
            }
            double gap = 0;
            if (words.size() >= 2) {
                int64_t sum = 0;
                for (const TWord& word : words)
                    sum += word.Width;
                gap = (width - double(sum)) / double(words.size() - 1);
            }
            double pos = 0;
            for (size_t w = 0; w < words.size(); ++w) {
                if (w + 1 == words.size() && words.size() >= 2)
                    pos = width - double(words[w].Width);
                DrawRun(codes, words[w].Start, words[w].End, lineX, lineY, pos, dirX, dirY);
                pos += double(words[w].Width) + gap;
            }
        } else {
            double pos = 0;
            if (alignment == TTextAlignment::RightJustify)
                pos = width - double(line.Width);
            else if (alignment == TTextAlignment::Center)
                pos = (width - double(line.Width)) / 2;
            DrawRun(codes, line.Start, line.End, lineX, lineY, pos, dirX, dirY);
        }
    }
    FCanvas->RestoreState(saved);
}
