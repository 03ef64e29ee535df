/*
 * Answers font queries for the recording canvas. When a reference canvas was given, each query
 * first selects the font on that reference, where it stays selected, and then returns the
 * reference's answer. Otherwise the answer comes from one fixed monospaced design scaled to the
 * font's pixel em. SyntheticEm turns a logical height into that em and Scaled maps a design value
 * onto it, so all synthetic metrics of one font share the same em.
 */
#include <algorithm>

#include "platform/RecordingCanvas.h"
#include "platform/SysUtils.h"

// The font queries of the recording canvas: a reference canvas's answers when one is given,
// else fixed synthetic metrics (RecordingCanvas.h gives the numbers).

namespace {

// Synthetic font design, in units of a 2048-unit em.
constexpr int32_t kEm = 2048;
constexpr int32_t kAscent = 1854;
constexpr int32_t kDescent = 434;
constexpr int32_t kLineGap = 67;
constexpr int32_t kAdvance = 1024;
constexpr int32_t kBearing = 64;
constexpr int32_t kUnderscoreSize = 150;
constexpr int32_t kUnderscorePosition = -217;
constexpr int32_t kStrikeoutPosition = 530;

// Encodes each code point as UTF-8, chosen by range: one byte below 0x80, two below 0x800, three
// below 0x10000 and four above that. For example, U+00E9 gives 0xC3 then 0xA9.
std::string EncodeUtf8(std::u32string_view chars) {
    std::string out;
    for (char32_t c : chars) {
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6));
            out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18));
            out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F));
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Pixel size of the synthetic em for a logical font height.
int32_t SyntheticEm(const TFont& font) {
    // A height of zero means the default height. A negative height is the em itself, so -12 gives
    // an em of 12. A positive height is the cell height (ascent plus descent), so 16 gives
    // 16*2048/2288, about 14.3, which is an em of 14. The em is never below 1.
    int32_t h = font.Height == 0 ? kDefaultFontHeight : font.Height;
    if (h < 0) return -h;
    return std::max(1, MulDiv(h, kEm, kAscent + kDescent));
}

int32_t Scaled(int32_t design, int32_t em) {
    // Maps a design value, in 2048ths of an em, onto an em measured in pixels.
    return MulDiv(design, em, kEm);
}

} // namespace

TTextMetric TRecordingCanvas::FontMetrics(const TFont& font) {
    if (FReference) {
        FReference->SetFont(font);
        return FReference->GetTextMetrics();
    }
    int32_t em = SyntheticEm(font);
    TTextMetric tm;
    tm.Ascent = Scaled(kAscent, em);
    tm.Height = Scaled(kAscent + kDescent, em);
    // Descent is taken as the remainder, so Ascent plus Descent equals Height exactly whatever the
    // rounding.
    tm.Descent = tm.Height - tm.Ascent;
    tm.InternalLeading = tm.Height - em;
    tm.ExternalLeading = Scaled(kLineGap, em);
    tm.AveCharWidth = Scaled(kAdvance, em);
    // Every synthetic glyph has the same advance, so the widest character equals the average and
    // the font is reported as fixed-pitch.
    tm.MaxCharWidth = tm.AveCharWidth;
    tm.Weight = font.Weight;
    tm.Italic = font.Italic;
    tm.Underlined = font.Underline;
    tm.StruckOut = font.StrikeOut;
    tm.FixedPitch = true;
    tm.Outline = FOutlineFonts;
    tm.Charset = font.Charset;
    return tm;
}

bool TRecordingCanvas::FontOutlineMetrics(const TFont& font, TOutlineTextMetric& metrics) {
    if (FReference) {
        FReference->SetFont(font);
        return FReference->GetOutlineTextMetrics(metrics);
    }
    // Without a reference, outline metrics exist only while outline fonts are enabled. On false,
    // the output is left untouched.
    if (!FOutlineFonts) return false;
    int32_t em = SyntheticEm(font);
    metrics = TOutlineTextMetric();
    metrics.TextMetric = FontMetrics(font);
    metrics.EmSquare = kEm;
    metrics.Ascent = Scaled(kAscent, em);
    // Here the descent is stored negated, unlike the positive tm.Descent computed above.
    metrics.Descent = -Scaled(kDescent, em);
    metrics.LineGap = Scaled(kLineGap, em);
    metrics.FontBox = {0, Scaled(kAscent, em), Scaled(kAdvance, em), -Scaled(kDescent, em)};
    // The underline stays at least one pixel thick even for tiny ems, and the strikeout reuses
    // that thickness.
    metrics.UnderscoreSize = std::max(1, Scaled(kUnderscoreSize, em));
    metrics.UnderscorePosition = Scaled(kUnderscorePosition, em);
    metrics.StrikeoutSize = metrics.UnderscoreSize;
    metrics.StrikeoutPosition = Scaled(kStrikeoutPosition, em);
    return true;
}

void TRecordingCanvas::FontAdvances(const TFont& font, std::u32string_view chars,
                                    int32_t* advances) {
    if (FReference) {
        FReference->SetFont(font);
        // advances must hold chars.size() entries. The reference measures the UTF-8 text, and any
        // entry it does not supply is set to 0.
        std::vector<int32_t> a = FReference->GetTextAdvances(EncodeUtf8(chars));
        for (size_t i = 0; i < chars.size(); ++i)
            advances[i] = i < a.size() ? a[i] : 0;
        return;
    }
    int32_t advance = Scaled(kAdvance, SyntheticEm(font));
    for (size_t i = 0; i < chars.size(); ++i)
        advances[i] = advance;
}

TABC TRecordingCanvas::FontABC(const TFont& font, char32_t ch) {
    if (FReference) {
        FReference->SetFont(font);
        return FReference->GetCharABC(ch);
    }
    int32_t em = SyntheticEm(font);
    TABC abc;
    abc.A = Scaled(kBearing, em);
    abc.B = Scaled(kAdvance - 2 * kBearing, em);
    // C is taken as the remainder, so A+B+C equals the scaled advance exactly, the same width
    // FontAdvances reports.
    abc.C = Scaled(kAdvance, em) - abc.A - abc.B;
    return abc;
}
