/*
 * Maps the document's face names to installed families through fontconfig, and answers metrics,
 * advances, ABC widths, ink boxes and drawing faces for a TFont. Design loads each face once at
 * its units-per-em size into a TDesign, reading its font tables and caching each character's glyph
 * index, advance and bounds in design units. Every public metric scales those values to EmPixels
 * with ScaledBy, rounding each one. Drawing keeps separate QRawFonts at the pixel em for
 * rendering, in a bounded cache, together with each glyph's ink box. All caches are function-local
 * statics with no locking.
 */
#include "platform/qt/QtFonts.h"

#include <QFont>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <fontconfig/fontconfig.h>
#include <map>
#include <memory>
#include <tuple>
#include <unordered_map>

#include "platform/SysUtils.h"

namespace QtFonts {

namespace {

// Used when the asked-for face is not installed, and as the probe's fallback when a mapped family
// gives no valid raw font.
constexpr const char* kFallbackFamily = "DejaVu Sans";
// Drawing fonts are kept per pixel size; zooming makes many sizes, so the cache is bounded.
constexpr size_t kMaxDrawingFonts = 256;
// Caps the em of drawing faces separately from kMaxEm, so text above this size draws at the capped
// size while its metrics still use the uncapped em.
constexpr int32_t kMaxDrawingEm = 8192;
constexpr int32_t kMaxEm = 65536;

struct TMetricAlias {
    const char* Face;
    const char* Family;
};
// Keys are lower case because MapFontFamily trims and lower-cases a face before comparing it.
const TMetricAlias kMetricAliases[] = {
    {"arial", "Liberation Sans"},
    {"arial narrow", "Liberation Sans Narrow"},
    {"times new roman", "Liberation Serif"},
    {"times", "Liberation Serif"},
    {"courier new", "Liberation Mono"},
    {"courier", "Liberation Mono"},
    {"calibri", "Carlito"},
};

// The installed family fontconfig finds for `family`, when it is that family itself.
std::string InstalledFamily(const std::string& family) {
    // After substitution fontconfig answers with some font for any request. The match is accepted
    // only when one of its family names equals the request by SameText; otherwise the empty result
    // tells the caller to try its next candidate.
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found;
    if (match) {
        FcChar8* name = nullptr;
        // A matched font may list several family names. Each index is tried until fontconfig
        // reports no more.
        for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
            if (SameText(reinterpret_cast<const char*>(name), family)) {
                found = reinterpret_cast<const char*>(name);
                break;
            }
        FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return found;
}

// Starts from the literal "Sans" and keeps it when fontconfig finds no match or the match has no
// family name.
std::string DefaultSans() {
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    std::string found = "Sans";
    FcChar8* name = nullptr;
    if (match && FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch)
        found = reinterpret_cast<const char*>(name);
    if (match) FcPatternDestroy(match);
    FcPatternDestroy(pattern);
    return found;
}

// Reads a big-endian 16-bit field, the byte order font tables use. The fallback is returned when
// the table is missing or too short, so Design still gets usable values. For the bytes 0xFF 0xF6,
// the signed read gives -10 and the unsigned read gives 65526.
int32_t Be16(const QByteArray& table, int at, int32_t fallback, bool isSigned) {
    if (at + 2 > table.size()) return fallback;
    int32_t v = uint8_t(table[at]) << 8 | uint8_t(table[at + 1]);
    return isSigned ? int16_t(v) : v;
}
int32_t S16(const QByteArray& t, int at, int32_t fallback = 0) {
    return Be16(t, at, fallback, true);
}
int32_t U16(const QByteArray& t, int at, int32_t fallback = 0) {
    return Be16(t, at, fallback, false);
}

// Rounds halves away from zero: 2.5 becomes 3 and -2.5 becomes -3.
int32_t Round(double v) {
    return int32_t(std::lround(v));
}

// Design-unit values of one character. A is the left edge of its outline's box, B is the box's
// width (at least 1 when there is ink), and Advance is the pen advance; ABC derives C from these.
struct TGlyph {
    quint32 Index = 0;
    int32_t Advance = 0; // design units
    int32_t A = 0;
    int32_t B = 0;
};

// A face at its design size: its tables and the design metrics of every character asked for.
struct TDesign {
    QRawFont Raw;
    std::string Family; // Raw's family name, looked up once: every drawn label needs it
    int32_t Em = 2048;
    int32_t WinAscent = 0, WinDescent = 0;
    int32_t HheaAscent = 0, HheaDescent = 0, HheaLineGap = 0, MaxAdvance = 0;
    int32_t TypoAscent = 0, TypoDescent = 0, TypoLineGap = 0;
    int32_t AvgCharWidth = 0;
    int32_t UnderlinePosition = 0, UnderlineThickness = 0;
    int32_t StrikeoutPosition = 0, StrikeoutSize = 0;
    int32_t XMin = 0, YMin = 0, XMax = 0, YMax = 0;
    bool FixedPitch = false;
    std::unordered_map<char32_t, TGlyph> Glyphs;

    // Looked up on first use and cached per character. A character with no glyph keeps index 0,
    // with whatever advance that index has. A glyph with an empty outline keeps A and B at 0, so
    // ABC reports its B as 0.
    const TGlyph& Glyph(char32_t ch) {
        auto it = Glyphs.find(ch);
        if (it != Glyphs.end()) return it->second;
        TGlyph g;
        QString s = QString::fromUcs4(&ch, 1);
        // Two slots, because a character beyond the BMP is two UTF-16 units in s. Only the first
        // index is kept.
        quint32 indexes[2] = {0, 0};
        int count = 2;
        if (Raw.glyphIndexesForChars(s.constData(), int(s.size()), indexes, &count) && count > 0)
            g.Index = indexes[0];
        QPointF advance;
        if (Raw.advancesForGlyphIndexes(&g.Index, &advance, 1, QRawFont::UseDesignMetrics))
            g.Advance = Round(advance.x());
        QRectF box = Raw.pathForGlyph(g.Index).boundingRect();
        if (box.width() > 0) {
            g.A = Round(box.left());
            g.B = std::max(1, Round(box.right()) - g.A);
        }
        // Callers such as ABC may keep this reference, because unordered_map does not move its
        // elements when later inserts rehash it.
        return Glyphs.emplace(ch, g).first->second;
    }
};

// Weight 0 means normal. Other weights are clamped to 100..900 before the cast to QFont::Weight.
// Kerning, anti-aliasing and font merging are turned off, so every glyph comes from this one face,
// unkerned and unsmoothed.
QFont MakeFont(const std::string& family, int32_t weight, bool italic, int32_t pixels) {
    QFont f(QString::fromStdString(family));
    f.setPixelSize(std::max(1, pixels));
    f.setWeight(QFont::Weight(std::clamp(weight == 0 ? kFontWeightNormal : weight, 100, 900)));
    f.setItalic(italic);
    f.setKerning(false);
    f.setStyleStrategy(QFont::StyleStrategy(QFont::NoAntialias | QFont::NoFontMerging));
    return f;
}

using TFaceKey = std::tuple<std::string, int32_t, bool>;

// Fonts come in regular and bold; weights in between pick the nearer of the two.
int32_t FaceWeight(const TFont& font) {
    // For example, weight 550 becomes normal and 600 becomes bold. The threshold must match the
    // bold test in Design's last-face shortcut.
    return font.Weight >= 600 ? kFontWeightBold : kFontWeightNormal;
}

TFaceKey FaceKey(const TFont& font) {
    return {MapFontFamily(font.Name), FaceWeight(font), font.Italic};
}

// Faces are cached by mapped family, regular or bold, and italic, and are never evicted, so names
// that map alike share one TDesign. Each face is first probed at 100 pixels only to learn its
// units per em. It is then loaded again at a pixel size equal to that em, so its advances and
// outlines come out in design units.
TDesign& Design(const TFont& font) {
    static std::map<TFaceKey, std::unique_ptr<TDesign>> designs;
    // Text is measured and drawn many times over in one face: the last face asked for is
    // answered without mapping its name again.
    static std::string lastName;
    static bool lastBold = false, lastItalic = false;
    static TDesign* last = nullptr;
    const bool bold = font.Weight >= 600;
    if (last && font.Name == lastName && bold == lastBold && font.Italic == lastItalic)
        return *last;
    TFaceKey key = FaceKey(font);
    // Updates the one-entry shortcut. The pointer stays valid because each TDesign is owned by a
    // unique_ptr in a map that is never cleared.
    auto remember = [&](TDesign& design) -> TDesign& {
        lastName = font.Name;
        lastBold = bold;
        lastItalic = font.Italic;
        last = &design;
        return design;
    };
    auto it = designs.find(key);
    if (it != designs.end()) return remember(*it->second);
    auto d = std::make_unique<TDesign>();
    const auto& [family, weight, italic] = key;
    QRawFont probe = QRawFont::fromFont(MakeFont(family, weight, italic, 100));
    // When the mapped family gives no valid raw font, the fallback family is used instead, and its
    // family name is the one the face is loaded under below.
    if (!probe.isValid())
        probe = QRawFont::fromFont(MakeFont(kFallbackFamily, weight, italic, 100));
    // The floor of 16 keeps the divisor of ScaledBy away from zero. 2048 is used only when even
    // the fallback face is invalid.
    d->Em = probe.isValid() ? std::max(16, int32_t(probe.unitsPerEm())) : 2048;
    d->Raw = QRawFont::fromFont(MakeFont(
        probe.isValid() ? probe.familyName().toStdString() : family, weight, italic, d->Em));
    d->Family = d->Raw.familyName().toStdString();
    // A table the face lacks comes back as an empty array, so each field below takes its fallback.
    // For Em 2048 that gives an hhea ascent of 1843, a descent of -409 and an average width of
    // 1024.
    QByteArray head = d->Raw.fontTable("head"), hhea = d->Raw.fontTable("hhea"),
               os2 = d->Raw.fontTable("OS/2"), post = d->Raw.fontTable("post");
    d->XMin = S16(head, 36);
    d->YMin = S16(head, 38);
    d->XMax = S16(head, 40);
    d->YMax = S16(head, 42);
    d->HheaAscent = S16(hhea, 4, d->Em * 9 / 10);
    d->HheaDescent = S16(hhea, 6, -d->Em / 5);
    d->HheaLineGap = S16(hhea, 8);
    d->MaxAdvance = U16(hhea, 10, d->Em);
    d->AvgCharWidth = S16(os2, 2, d->Em / 2);
    d->StrikeoutSize = S16(os2, 26, d->Em / 20);
    d->StrikeoutPosition = S16(os2, 28, d->Em / 4);
    d->TypoAscent = S16(os2, 68, d->HheaAscent);
    d->TypoDescent = S16(os2, 70, d->HheaDescent);
    d->TypoLineGap = S16(os2, 72, d->HheaLineGap);
    d->WinAscent = U16(os2, 74, d->HheaAscent);
    // WinDescent is held as a positive value, hence the negated hhea descent as its fallback.
    // Metrics adds it to WinAscent to make the cell.
    d->WinDescent = U16(os2, 76, -d->HheaDescent);
    d->UnderlinePosition = S16(post, 8, -d->Em / 10);
    d->UnderlineThickness = S16(post, 10, d->Em / 20);
    // A post table shorter than 16 bytes counts as proportional.
    d->FixedPitch = post.size() >= 16 && (uint8_t(post[12]) | uint8_t(post[13]) |
                                          uint8_t(post[14]) | uint8_t(post[15])) != 0;
    // A cell of zero or less would make EmPixels divide by zero or scale negatively, so defaults
    // of nine tenths and one fifth of the em take over.
    if (d->WinAscent + d->WinDescent <= 0) {
        d->WinAscent = d->Em * 9 / 10;
        d->WinDescent = d->Em / 5;
    }
    return remember(*designs.emplace(key, std::move(d)).first->second);
}

// For example, design value 1854 at em 16 with 2048 units gives 14.48, which rounds to 14.
int32_t ScaledBy(int32_t design, int32_t em, int32_t unitsPerEm) {
    return Round(double(design) * em / unitsPerEm);
}

} // namespace

// Each trimmed, lower-cased name is resolved once and cached, its fallback included. An alias is
// taken only when its family is installed. Otherwise the face itself is tried, then DejaVu Sans,
// then fontconfig's sans-serif family; an empty name skips straight to the fallbacks.
std::string MapFontFamily(std::string_view face) {
    static std::unordered_map<std::string, std::string> mapped;
    std::string key = LowerCase(Trim(face));
    auto it = mapped.find(key);
    if (it != mapped.end()) return it->second;
    std::string family;
    for (const auto& alias : kMetricAliases)
        if (key == alias.Face) family = InstalledFamily(alias.Family);
    if (family.empty() && !key.empty()) family = InstalledFamily(Trim(face));
    if (family.empty()) family = InstalledFamily(kFallbackFamily);
    if (family.empty()) family = DefaultSans();
    return mapped.emplace(key, family).first->second;
}

// Height 0 means kDefaultFontHeight, and a negative height is the em itself. INT32_MIN maps to
// kMaxEm because negating it would overflow. A positive height is a cell height scaled by em over
// cell: height 20 with Em 2048 and a cell of 2355 units is about 17.4 before MulDiv's result is
// clamped to 1..kMaxEm.
int32_t EmPixels(const TFont& font) {
    int32_t h = font.Height == 0 ? kDefaultFontHeight : font.Height;
    if (h < 0) return std::min(kMaxEm, h == INT32_MIN ? kMaxEm : -h);
    TDesign& d = Design(font);
    return std::clamp(MulDiv(h, d.Em, d.WinAscent + d.WinDescent), 1, kMaxEm);
}

TTextMetric Metrics(const TFont& font) {
    TDesign& d = Design(font);
    int32_t em = EmPixels(font);
    auto s = [&](int32_t v) { return ScaledBy(v, em, d.Em); };
    TTextMetric tm;
    tm.Ascent = s(d.WinAscent);
    tm.Descent = s(d.WinDescent);
    tm.Height = tm.Ascent + tm.Descent;
    // The part of the cell beyond the em, so it is zero only when ascent plus descent scale
    // exactly to the em.
    tm.InternalLeading = tm.Height - em;
    int32_t cell = d.WinAscent + d.WinDescent;
    // Counts only the part of the hhea line gap the Windows cell does not already cover. With a
    // cell of 2355 units and an hhea ascent of 1854 and descent of -434, the hhea extent is 2288,
    // so the first 67 units of the gap add nothing. A gap of 100 adds 33 units.
    tm.ExternalLeading = s(std::max(0, d.HheaLineGap - (cell - (d.HheaAscent - d.HheaDescent))));
    tm.AveCharWidth = s(d.AvgCharWidth);
    tm.MaxCharWidth = s(d.MaxAdvance);
    tm.Weight = font.Weight == 0 ? kFontWeightNormal : font.Weight;
    tm.Italic = font.Italic;
    tm.Underlined = font.Underline;
    tm.StruckOut = font.StrikeOut;
    tm.FixedPitch = d.FixedPitch;
    tm.Outline = true;
    tm.Charset = font.Charset;
    return tm;
}

bool OutlineMetrics(const TFont& font, TOutlineTextMetric& metrics) {
    TDesign& d = Design(font);
    int32_t em = EmPixels(font);
    auto s = [&](int32_t v) { return ScaledBy(v, em, d.Em); };
    metrics = TOutlineTextMetric();
    metrics.TextMetric = Metrics(font);
    metrics.EmSquare = uint32_t(d.Em);
    metrics.Ascent = s(d.TypoAscent);
    metrics.Descent = s(d.TypoDescent);
    metrics.LineGap = s(d.TypoLineGap);
    metrics.FontBox = {s(d.XMin), s(d.YMax), s(d.XMax), s(d.YMin)};
    // At least one pixel, so the underline and strikeout never vanish at tiny sizes.
    metrics.UnderscoreSize = std::max(1, s(d.UnderlineThickness));
    metrics.UnderscorePosition = s(d.UnderlinePosition);
    metrics.StrikeoutSize = std::max(1, s(d.StrikeoutSize));
    metrics.StrikeoutPosition = s(d.StrikeoutPosition);
    return true;
}

// advances must hold chars.size() entries. Each advance is rounded on its own, so a string's width
// is the sum of rounded values, not the rounded sum.
void Advances(const TFont& font, std::u32string_view chars, int32_t* advances) {
    TDesign& d = Design(font);
    int32_t em = EmPixels(font);
    for (size_t i = 0; i < chars.size(); ++i)
        advances[i] = ScaledBy(d.Glyph(chars[i]).Advance, em, d.Em);
}

TABC ABC(const TFont& font, char32_t ch) {
    TDesign& d = Design(font);
    int32_t em = EmPixels(font);
    const TGlyph& g = d.Glyph(ch);
    TABC abc;
    abc.A = ScaledBy(g.A, em, d.Em);
    // B is kept at 1 or more for a glyph with ink. C takes the remainder, so A + B + C always
    // equals the rounded advance.
    abc.B = g.B > 0 ? std::max(1, ScaledBy(g.B, em, d.Em)) : 0;
    abc.C = ScaledBy(g.Advance, em, d.Em) - abc.A - abc.B;
    return abc;
}

namespace {

// A face at one pixel em, and the pixels each of its glyphs paints.
struct TDrawing {
    QRawFont Raw;
    std::unordered_map<quint32, TRect> Ink;
};

// Keyed by the design's resolved family rather than the asked-for name. When the cache reaches
// kMaxDrawingFonts it is emptied all at once, which ends every reference given out before.
// DrawingFont returns a copy of the QRawFont, and InkBounds uses its reference only within one
// call.
TDrawing& Drawing(const TFont& font) {
    static std::map<std::tuple<std::string, int32_t, bool, int32_t>, TDrawing> fonts;
    TDesign& d = Design(font);
    // The face's family is known from its design; mapping the name again is not needed.
    const int32_t weight = FaceWeight(font);
    const bool italic = font.Italic;
    int32_t em = std::min(EmPixels(font), kMaxDrawingEm);
    auto key = std::make_tuple(d.Family, weight, italic, em);
    auto it = fonts.find(key);
    if (it != fonts.end()) return it->second;
    if (fonts.size() >= kMaxDrawingFonts) fonts.clear();
    TDrawing drawing{QRawFont::fromFont(MakeFont(std::get<0>(key), weight, italic, em)), {}};
    return fonts.emplace(key, std::move(drawing)).first->second;
}

} // namespace

QRawFont DrawingFont(const TFont& font) {
    return Drawing(font).Raw;
}

// Only as many glyphs as both spans hold are used. The horizontal extent is each cached glyph box
// offset by its position. The vertical extent ignores positions because every glyph sits on the
// same baseline. Boxes with no area add nothing; when no box has area, left stays above right and
// the empty rect is returned.
TRect InkBounds(const TFont& font, std::span<const quint32> glyphs,
                std::span<const int32_t> positions) {
    TDrawing& drawing = Drawing(font);
    int64_t left = INT64_MAX, top = INT64_MAX, right = INT64_MIN, bottom = INT64_MIN;
    for (size_t i = 0; i < glyphs.size() && i < positions.size(); ++i) {
        const quint32 glyph = glyphs[i];
        auto it = drawing.Ink.find(glyph);
        if (it == drawing.Ink.end()) {
            // The face's box of the glyph at this size, hinted as it is rendered.
            QRectF box = drawing.Raw.boundingRect(glyph);
            TRect ink;
            if (box.width() > 0 && box.height() > 0)
                ink = TRect(Clamp32(int64_t(std::floor(box.left()))),
                            Clamp32(int64_t(std::floor(box.top()))),
                            Clamp32(int64_t(std::ceil(box.right()))),
                            Clamp32(int64_t(std::ceil(box.bottom()))));
            it = drawing.Ink.emplace(glyph, ink).first;
        }
        const TRect& ink = it->second;
        if (ink.IsEmpty()) continue;
        left = std::min(left, positions[i] + int64_t(ink.Left));
        right = std::max(right, positions[i] + int64_t(ink.Right));
        top = std::min(top, int64_t(ink.Top));
        bottom = std::max(bottom, int64_t(ink.Bottom));
    }
    if (left > right) return {};
    // No room is added: the glyphs are drawn at whole pixels, and a glyph's box is the one
    // its rendered bitmap is placed by.
    return TRect(Clamp32(left), Clamp32(top), Clamp32(right), Clamp32(bottom));
}

// glyphs is resized to match chars. A character the face cannot map gives index 0.
void Glyphs(const TFont& font, std::u32string_view chars, std::vector<quint32>& glyphs) {
    TDesign& d = Design(font);
    glyphs.resize(chars.size());
    for (size_t i = 0; i < chars.size(); ++i)
        glyphs[i] = d.Glyph(chars[i]).Index;
}

} // namespace QtFonts
