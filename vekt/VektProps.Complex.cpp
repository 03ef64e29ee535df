// The complex property classes: brush, line cap, pen, font and background options, with their
// published sub-properties in writing order.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>

#include "platform/SysUtils.h"
#include "vekt/VektCaps.h"
#include "vekt/VektProps.h"
#include "vekt/VektProps_p.h"

using namespace VektPropRows;

// Each list is built on the first call and kept for the process; a name's position is the value of
// the enumeration member it stands for, so the lists follow the order of the enumerations.
const std::vector<std::string>& BrushMethodNames() {
    static const TNames names = {"bmHatch", "bmGradient", "bmBitmap"};
    return names;
}
const std::vector<std::string>& BrushStyleNames() {
    static const TNames names(std::begin(kBrushStyleNames), std::end(kBrushStyleNames));
    return names;
}
const std::vector<std::string>& BitmapDisplayNames() {
    static const TNames names = {"bdCenter", "bdTile", "bdStretch"};
    return names;
}
const std::vector<std::string>& GradientStyleNames() {
    static const TNames names = {"gsHorizontal", "gsVertical", "gsSquare",     "gsElliptic",
                                 "gsTopLeft",    "gsTopRight", "gsBottomLeft", "gsBottomRight"};
    return names;
}
const std::vector<std::string>& PenStyleNames() {
    static const TNames names(std::begin(kPenStyleNames), std::end(kPenStyleNames));
    return names;
}
const std::vector<std::string>& PenModeNames() {
    static const TNames names(std::begin(kPenModeNames), std::end(kPenModeNames));
    return names;
}
const std::vector<std::string>& PenEndCapNames() {
    static const TNames names(std::begin(kPenEndCapNames), std::end(kPenEndCapNames));
    return names;
}
const std::vector<std::string>& PenJoinNames() {
    static const TNames names(std::begin(kPenJoinNames), std::end(kPenJoinNames));
    return names;
}
const std::vector<std::string>& FontPitchNames() {
    static const TNames names(std::begin(kFontPitchNames), std::end(kFontPitchNames));
    return names;
}
const std::vector<std::string>& FontStyleNames() {
    static const TNames names(std::begin(kFontStyleNames), std::end(kFontStyleNames));
    return names;
}
const std::vector<std::string>& BackgroundOptionNames() {
    static const TNames names = {"bpOffsetLeft",   "bpOffsetTop",   "bpNewWidth",   "bpNewHeight",
                                 "bpStretchHoriz", "bpStretchVert", "bpScaledSize", "bpCenterHoriz",
                                 "bpCenterVert",   "bpAlignRight",  "bpAlignBottom"};
    return names;
}

// --- TBrushProp ---

TBrushProp::TBrushProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkComplex, style) {}

// One table for the class, built on first use: rows reach a brush through member pointers and
// lambdas, and each row's value matches the member's initial value.
const std::vector<TSubPropInfo>& TBrushProp::Published() const {
    using T = TSubPropType;
    static const std::vector<TSubPropInfo> table = {
        Ordinal<&TBrushProp::FMethod>("Method", T::Enum, bmHatch, &BrushMethodNames()),
        Ordinal<&TBrushProp::FColor>("Color", T::Integer, clNone),
        Ordinal<&TBrushProp::FBrushStyle>("Style", T::Enum, bsSolid, &BrushStyleNames()),
        // A linked bitmap comes back from its file.
        DataRow("Bitmap",
                [](const TCustomProp& prop) {
                    auto& brush = static_cast<const TBrushProp&>(prop);
                    return brush.FBitmap && brush.FBitmapLinkName.empty();
                }),
        NoDefault<&TBrushProp::FBitmapLinkName>("BitmapLinkName", T::String),
        Ordinal<&TBrushProp::FBitmapMasked>("BitmapMasked", T::Boolean, 0),
        Ordinal<&TBrushProp::FBitmapMaskColor>("BitmapMaskColor", T::Integer, 0),
        Ordinal<&TBrushProp::FBitmapCache>("BitmapCache", T::Boolean, 0),
        Ordinal<&TBrushProp::FBitmapDisplay>("BitmapDisplay", T::Enum, bdTile,
                                             &BitmapDisplayNames()),
        Ordinal<&TBrushProp::FGradStyle>("GradStyle", T::Enum, gsHorizontal, &GradientStyleNames()),
        Ordinal<&TBrushProp::FGradBeginColor>("GradBeginColor", T::Integer, 0),
        Ordinal<&TBrushProp::FGradEndColor>("GradEndColor", T::Integer, 0),
    };
    return table;
}

// The index is not looked at, Bitmap being the only Data row; no bitmap gives an empty variant.
TVariant TBrushProp::GetData(int) {
    if (!FBitmap) return TVariant();
    return TVariant::Bytes(FBitmap->SaveToBytes());
}

void TBrushProp::SetData(int, const TVariant& value) {
    const std::vector<uint8_t>& bytes = value.ByteArray();
    // The text form writes an empty block for no bitmap, so empty bytes are no bitmap either.
    if (bytes.empty()) {
        SetBitmap(nullptr);
        return;
    }
    // The same bytes as the current bitmap change nothing and send no notification.
    if (FBitmap && FBitmap->SaveToBytes() == bytes) return;
    // Decoding into a new bitmap first means a failed load never leaves a half-read FBitmap
    // behind.
    auto bitmap = std::make_shared<TBitmap>();
    try {
        bitmap->LoadFromBytes(bytes);
    } catch (const Exception&) {
        SetBitmap(nullptr); // the old bitmap is gone either way
        throw;
    }
    // A read-only brush drops the decoded bitmap and keeps its own; a block that cannot be read
    // still throws, since decoding comes first.
    if (IsReadOnly()) return;
    // The bitmap is swapped between DoBeforeChanged and DoChanged, and DoChanged also drops the
    // tile.
    DoBeforeChanged();
    FBitmap = std::move(bitmap);
    DoChanged();
}

void TBrushProp::SetBitmap(const TBitmap* bitmap) {
    // Clearing a brush that has no bitmap, or any change to a read-only brush, does nothing.
    if ((!bitmap && !FBitmap) || IsReadOnly()) return;
    DoBeforeChanged();
    // A copy is stored, so the caller keeps its bitmap.
    FBitmap = bitmap ? std::make_shared<TBitmap>(*bitmap) : nullptr;
    DoChanged();
}

void TBrushProp::DoChanged() {
    FTile.reset(); // a new bitmap or cache setting needs a new tile
    TCustomProp::DoChanged();
}

bool TBrushProp::IsClear() const {
    // A hatch is clear without a colour or with bsClear, a bitmap brush without a bitmap that has
    // pixels; a gradient always paints.
    switch (FMethod) {
    case bmHatch: return FColor == clNone || FBrushStyle == bsClear;
    case bmBitmap: return !FBitmap || FBitmap->Empty();
    case bmGradient: return false;
    }
    // Reached only for a method value outside TBrushMethod.
    return false;
}

void TBrushProp::Translate(int rotate, bool mirror) {
    if (FMethod != bmGradient) return;
    // Rounded half to even, as the rest of the engine rounds angles. A clockwise turn (negative
    // angle) is the counter-clockwise turn that ends in the same place.
    int q = static_cast<int>(std::nearbyint(static_cast<double>(rotate % 360) / 90.0));
    // q counts counter-clockwise quarter turns from 0 to 3: rotate -90 gives -1, then 3; 45 gives
    // 0.5, rounded to 0; 135 gives 1.5, rounded to 2.
    q = ((q % 4) + 4) % 4;
    TGradientStyle style = FGradStyle;
    // The new style and colours are worked out on copies and written back through the setters at
    // the end.
    TColor begin = FGradBeginColor, end = FGradEndColor;
    auto swapColors = [&] { std::swap(begin, end); };
    switch (FGradStyle) {
    // A horizontal mirror reverses a horizontal gradient, so its colours swap before the turn; a
    // quarter turn makes it vertical with the colours swapped again, a three-quarter turn vertical
    // as it is.
    case gsHorizontal:
        if (mirror) swapColors();
        if (q == 1) {
            style = gsVertical;
            swapColors();
        } else if (q == 2) {
            swapColors();
        } else if (q == 3) {
            style = gsVertical;
        }
        break;
    // A vertical gradient is not changed by a horizontal mirror; a quarter turn makes it
    // horizontal, three quarters horizontal with its colours swapped.
    case gsVertical:
        if (q == 1) {
            style = gsHorizontal;
        } else if (q == 2) {
            swapColors();
        } else if (q == 3) {
            style = gsHorizontal;
            swapColors();
        }
        break;
    case gsTopLeft:
    case gsBottomLeft:
    case gsBottomRight:
    case gsTopRight: {
        // A quarter turn moves each corner one step along this cycle; a mirror maps index i to 3 -
        // i first, so gsTopLeft mirrored without a turn gives gsTopRight, and with one quarter
        // turn gsTopLeft again.
        static const TGradientStyle cycle[4] = {gsTopLeft, gsBottomLeft, gsBottomRight, gsTopRight};
        int i = 0;
        // Ends within the cycle, as FGradStyle is one of its four styles in this case.
        while (cycle[i] != FGradStyle)
            ++i;
        style = cycle[mirror ? (q + 3 - i + 4) % 4 : (q + i) % 4];
        break;
    }
    case gsSquare:
    // Square and elliptic gradients keep their style and colours.
    case gsElliptic: break;
    }
    SetGradStyle(style);
    SetGradBeginColor(begin);
    SetGradEndColor(end);
}

// --- TLineCapProp ---

TLineCapProp::TLineCapProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkComplex, style) {}

const std::vector<TSubPropInfo>& TLineCapProp::Published() const {
    using T = TSubPropType;
    static const std::vector<TSubPropInfo> table = {
        Ordinal<&TLineCapProp::FCapStyle>("CapStyle", T::Integer, 0),
        Ordinal<&TLineCapProp::FFixedSize>("FixedSize", T::Boolean, 0),
        Ordinal<&TLineCapProp::FSize>("Size", T::Integer, 8000),
        Ordinal<&TLineCapProp::FFixedOutlineColor>("FixedOutlineColor", T::Boolean, 0),
        Ordinal<&TLineCapProp::FOutlineColor>("OutlineColor", T::Integer, 0),
        Ordinal<&TLineCapProp::FFixedFillColor>("FixedFillColor", T::Boolean, 0),
        Ordinal<&TLineCapProp::FFillColor>("FillColor", T::Integer, 0xFFFFFF),
    };
    return table;
}

namespace {

// a * b / c rounded with halves away from zero, as MulDiv, but saturating where MulDiv gives
// -1: a cap size read from a document must not turn into a tiny reversed cap.
int32_t CapMulDiv(int64_t a, int64_t b, int64_t c) {
    const long double q = static_cast<long double>(a) * b / c;
    // std::round takes 2.5 to 3 and -2.5 to -3, and a quotient beyond int32 becomes its limit;
    // 8000 x 1500 / 1000 gives 12000.
    return static_cast<int32_t>(std::clamp<long double>(
        std::round(q), std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace

bool TLineCapProp::HasCap() const {
    return IsLineCapStyle(FCapStyle);
}

int32_t TLineCapProp::GetCapSize(int32_t penWidth, int32_t k) const {
    // A fixed size is only scaled: Size 8000 at k 500 gives 4000; at k 1000 it is returned as
    // stored.
    if (FFixedSize) return k == 1000 ? FSize : CapMulDiv(FSize, k, 1000);
    // The Size sub-property does not count here; 8000 is the size of a one-pixel pen.
    const int64_t size = int64_t{CapMulDiv(8000, k, 1000)} + 2 * int64_t{penWidth} - 2 * int64_t{k};
    return static_cast<int32_t>(std::clamp<int64_t>(size, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t TLineCapProp::GetPixelSize(int32_t penWidth, int scale) const {
    // The 100 % size times scale / 100000: 8000 at scale 100 gives 8, at 150 gives 12.
    return CapMulDiv(GetCapSize(penWidth, 1000), scale, 100000);
}

int32_t TLineCapProp::GetRefreshExtent(int32_t penWidth) const {
    return GetLineCapExtent(FCapStyle, GetCapSize(penWidth, 1000));
}

// --- TPenProp ---

TPenProp::TPenProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkComplex, style) {}

const std::vector<TSubPropInfo>& TPenProp::Published() const {
    using T = TSubPropType;
    // Rows stay in the order of the kColor to kSolidAsInside indexes, which subclasses use to find
    // them.
    static const std::vector<TSubPropInfo> table = {
        Ordinal<&TPenProp::FColor>("Color", T::Integer, 0),
        Ordinal<&TPenProp::FPenStyle>("Style", T::Enum, psSolid, &PenStyleNames()),
        Ordinal<&TPenProp::FMode>("Mode", T::Enum, pmCopy, &PenModeNames()),
        Ordinal<&TPenProp::FWidth>("Width", T::Integer, 1),
        Ordinal<&TPenProp::FEndCap>("EndCap", T::Enum, pecSquare, &PenEndCapNames()),
        Ordinal<&TPenProp::FJoin>("Join", T::Enum, pjMiter, &PenJoinNames()),
        Ordinal<&TPenProp::FSolidAsInside>("SolidAsInside", T::Boolean, 1),
    };
    return table;
}

TPenParams TPenProp::GetPenParams(int scale, bool styledWidePens) const {
    TPenParams params;
    params.EndCap = FEndCap;
    params.Join = FJoin;
    params.Color = FColor;
    // Without a width the pen stays psClear with width 0, though caps, joins and colour are still
    // filled in.
    if (FWidth <= 0) return params; // no pen
    // FWidth x scale / 100000, rounded, and never under one pixel, so a thin pen stays visible
    // when zoomed out.
    int width = MulDiv(FWidth, scale, 100000);
    if (width < 1) width = 1;
    TPenStyle style = FPenStyle;
    // clNone draws nothing whatever the style; a wide solid pen with SolidAsInside becomes
    // psInsideFrame.
    if (FColor == clNone)
        style = psClear;
    else if (style == psSolid && width > 1 && FSolidAsInside)
        style = psInsideFrame;
    params.Style = style;
    params.Width = width;
    // Tested on the style after that change, so a wide inside-frame pen is geometric on a surface
    // with styled wide pens; only a solid round-capped, round-joined pen stays cosmetic.
    params.Geometric = width > 1 && styledWidePens &&
                       (style != psSolid || FEndCap != pecRound || FJoin != pjRound);
    // Without an extended pen the platform draws dashes and dots only one pixel wide. An
    // inside-frame pen is solid, so it keeps its width.
    if (!params.Geometric && style != psSolid && style != psInsideFrame && style != psClear)
        params.Width = 0;
    return params;
}

int32_t TPenProp::GetActualWidth() const {
    // No width, psClear or clNone gives 0; a width under 500 rounds to 0 pixels at 100 and reports
    // 1000, so the default width 1 gives 1000.
    if (FWidth <= 0 || FPenStyle == psClear || FColor == clNone) return 0;
    if (MulDiv(FWidth, 100, 100000) == 0) return 1000;
    return FWidth;
}

void TPenProp::Setup(TCanvas& canvas, int scale) {
    // Width and style come from GetPenParams; Mode is set from the property directly and the
    // colour goes through ColorToRGB.
    TPenParams params = GetPenParams(scale, StyledWidePens());
    TPen pen;
    pen.Color = ColorToRGB(FColor);
    pen.Width = params.Width;
    pen.Style = params.Style;
    pen.Mode = FMode;
    pen.Geometric = params.Geometric;
    pen.EndCap = FEndCap;
    pen.Join = FJoin;
    canvas.SetPen(pen);
}

bool TPenProp::StyledWidePens() {
    // Runs once, on the first call: a white row with a dotted wide black pen drawn over it.
    static const bool styled = [] {
        TBitmap bitmap(10, 1);
        bitmap.Fill(0xFFFFFFFF);
        TCanvas& canvas = bitmap.Canvas();
        TPen pen;
        pen.Color = clBlack;
        pen.Width = 3;
        pen.Style = psDot;
        pen.Geometric = true;
        pen.EndCap = pecSquare;
        pen.Join = pjBevel;
        canvas.SetPen(pen);
        canvas.MoveTo(0, 0);
        canvas.LineTo(10, 0);
        canvas.Flush();
        const uint32_t* row = bitmap.ScanLine(0);
        // A pen drawn solid gives an all-black row and no pen an all-white one, both false; only a
        // row mixing the two gives true.
        for (int x = 1; x < 10; ++x)
            if (row[x] != row[0]) return true;
        return false;
    }();
    return styled;
}

// --- TFontProp ---

namespace {
TFontDialogHook& FontDialogHook() {
    // Empty until SetFontDialogHook is called.
    static TFontDialogHook hook;
    return hook;
}
} // namespace

void SetFontDialogHook(TFontDialogHook hook) {
    // An empty hook switches the dialog off again.
    FontDialogHook() = std::move(hook);
}

// propHasEditor is added to whatever style the caller gives, so every font property carries it.
TFontProp::TFontProp(TPropList* list, const std::string& name, uint8_t style)
    : TCustomProp(list, name, pkComplex, style | propHasEditor) {}

const std::vector<TSubPropInfo>& TFontProp::Published() const {
    using T = TSubPropType;
    static const std::vector<TSubPropInfo> table = {
        // Fixed at 96: a document's value is ignored, and only save-all writes it.
        Computed(
            "PixelsPerInch", T::Integer,
            [](const TCustomProp& prop) -> int64_t {
                return static_cast<const TFontProp&>(prop).PixelsPerInch();
            },
            nullptr, NeverStored),
        Ordinal<&TFontProp::FCharset>("Charset", T::Integer, 1),
        Ordinal<&TFontProp::FColor>("Color", T::Integer, 0),
        // Written as Size, which says the same in points.
        NoDefault<&TFontProp::FHeight>("Height", T::Integer, NeverStored),
        // Arial is the default name: not written.
        NoDefault<&TFontProp::FFontName>("Name", T::String,
                                         [](const TCustomProp& prop) {
                                             auto& font = static_cast<const TFontProp&>(prop);
                                             return font.FFontName != "Arial";
                                         }),
        Ordinal<&TFontProp::FPitch>("Pitch", T::Enum, fpDefault, &FontPitchNames()),
        Computed("Size", T::Integer, &SizeOrdinal, &StoreSize),
        Ordinal<&TFontProp::FStyles>("Style", T::Set, 0, &FontStyleNames()),
    };
    return table;
}

int32_t TFontProp::Size() const {
    // Thousandths of a point from a negative height in document units: Height -16000 gives 12000,
    // that is 12 points.
    return -MulDiv(FHeight, 72, 96);
}

int64_t TFontProp::SizeOrdinal(const TCustomProp& prop) {
    return static_cast<const TFontProp&>(prop).Size();
}

void TFontProp::StoreSize(TCustomProp& prop, int64_t value) {
    // The inverse of Size: 12000 gives Height -16000.
    static_cast<TFontProp&>(prop).FHeight = -MulDiv(static_cast<int32_t>(value), 96, 72);
}

void TFontProp::AssignPlatformFont(const std::string& name, int sizeInPoints, uint8_t styles,
                                   TColor color, uint8_t charset, TFontPitch pitch) {
    SetFontName(name);
    // Points to a negative height in document units, in 64 bits: 12 points give -16000; the
    // division truncates, so 7 points give -9333.
    SetHeight(static_cast<int32_t>(static_cast<int64_t>(sizeInPoints) * 96 * 1000 / -72));
    SetFontStyles(styles);
    SetColor(color);
    SetCharset(charset);
    SetPitch(pitch);
}

void TFontProp::AssignFont(const TFont& font) {
    // A height of 0 takes kDefaultFontHeight; -16 pixels become 12 points and then Height -16000.
    int32_t pixels = font.Height == 0 ? kDefaultFontHeight : font.Height;
    int32_t points = -MulDiv(pixels, 72, 96);
    AssignPlatformFont(font.Name, points, font.Style(), font.Color, font.Charset, font.Pitch);
}

TFont TFontProp::GetFont(int scale) const {
    TFont font;
    font.Name = FFontName;
    // Height x scale / 100000, rounded: -16000 at scale 100 gives -16.
    font.Height = MulDiv(FHeight, scale, 100000);
    // Height 0 would ask for the platform's default size: a font zoomed far out would come out
    // larger than at 100 %.
    if (font.Height == 0 && FHeight != 0) font.Height = FHeight < 0 ? -1 : 1;
    font.SetStyle(FStyles);
    font.Charset = FCharset;
    font.Pitch = FPitch;
    font.Color = ColorToRGB(FColor);
    return font;
}

void TFontProp::Setup(TCanvas& canvas, int scale) {
    canvas.SetFont(GetFont(scale));
}

bool TFontProp::Edit() {
    // The base editor goes first; when it does not handle the edit the registered dialog decides,
    // and with no dialog the result is false.
    if (TCustomProp::Edit()) return true;
    return FontDialogHook() && FontDialogHook()(*this);
}

// --- TBackgroundOptionsProp ---

TBackgroundOptionsProp::TBackgroundOptionsProp(TPropList* list, const std::string& name,
                                               uint8_t style)
    : TCustomProp(list, name, pkComplex, style) {}

const std::vector<TSubPropInfo>& TBackgroundOptionsProp::Published() const {
    using T = TSubPropType;
    // PictureOptions defaults to DefaultOptions, that is bpScaledSize, bpCenterHoriz and
    // bpCenterVert set.
    static const std::vector<TSubPropInfo> table = {
        Ordinal<&TBackgroundOptionsProp::FPictureEnabled>("PictureEnabled", T::Boolean, 1),
        Ordinal<&TBackgroundOptionsProp::FBrushEnabled>("BrushEnabled", T::Boolean, 1),
        Ordinal<&TBackgroundOptionsProp::FOptions>("PictureOptions", T::Set, DefaultOptions,
                                                   &BackgroundOptionNames()),
        Ordinal<&TBackgroundOptionsProp::FTop>("Top", T::Integer, 0),
        Ordinal<&TBackgroundOptionsProp::FLeft>("Left", T::Integer, 0),
        Ordinal<&TBackgroundOptionsProp::FWidth>("Width", T::Integer, 0),
        Ordinal<&TBackgroundOptionsProp::FHeight>("Height", T::Integer, 0),
    };
    return table;
}
