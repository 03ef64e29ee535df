#pragma once

// The complex property classes: pen, brush, line cap, font and background options, each with
// its published sub-properties in writing order (see TSubPropInfo). Part of VektProps.h, which
// is the header to include.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "vekt/VektProps.h"

// Value types of the drawing attributes the canvas does not have, in the order their names are
// written. Pens, brush styles and fonts use the canvas's own enumerations.
enum TBrushMethod : uint8_t { bmHatch, bmGradient, bmBitmap };
enum TBitmapDisplay : uint8_t { bdCenter, bdTile, bdStretch };
enum TGradientStyle : uint8_t {
    gsHorizontal,
    gsVertical,
    gsSquare,
    gsElliptic,
    gsTopLeft,
    gsTopRight,
    gsBottomLeft,
    gsBottomRight,
};
enum TBackgroundOption : uint8_t {
    bpOffsetLeft,
    bpOffsetTop,
    bpNewWidth,
    bpNewHeight,
    bpStretchHoriz,
    bpStretchVert,
    bpScaledSize,
    bpCenterHoriz,
    bpCenterVert,
    bpAlignRight,
    bpAlignBottom,
};

// The names of each enumeration, as documents carry them.
const std::vector<std::string>& BrushMethodNames();
const std::vector<std::string>& BrushStyleNames();
const std::vector<std::string>& BitmapDisplayNames();
const std::vector<std::string>& GradientStyleNames();
const std::vector<std::string>& PenStyleNames();
const std::vector<std::string>& PenModeNames();
const std::vector<std::string>& PenEndCapNames();
const std::vector<std::string>& PenJoinNames();
const std::vector<std::string>& FontPitchNames();
const std::vector<std::string>& FontStyleNames();
const std::vector<std::string>& BackgroundOptionNames();

class TBrushProp : public TCustomProp {
public:
    TBrushProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TBrushProp"; }

    TBrushMethod Method() const { return FMethod; }
    void SetMethod(TBrushMethod value) { ChangeSubProp<&TBrushProp::FMethod>(value); }
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { ChangeSubProp<&TBrushProp::FColor>(value); }
    TBrushStyle BrushStyle() const { return FBrushStyle; }
    void SetBrushStyle(TBrushStyle value) { ChangeSubProp<&TBrushProp::FBrushStyle>(value); }
    // The pattern bitmap, or none.
    const std::shared_ptr<TBitmap>& Bitmap() const { return FBitmap; }
    bool HasBitmap() const { return FBitmap != nullptr; }
    // Replaces the bitmap through the change protocol (a copy is kept).
    void SetBitmap(const TBitmap* bitmap);
    const std::string& BitmapLinkName() const { return FBitmapLinkName; }
    void SetBitmapLinkName(const std::string& value) {
        ChangeSubProp<&TBrushProp::FBitmapLinkName>(value);
    }
    bool BitmapMasked() const { return FBitmapMasked; }
    void SetBitmapMasked(bool value) { ChangeSubProp<&TBrushProp::FBitmapMasked>(value); }
    TColor BitmapMaskColor() const { return FBitmapMaskColor; }
    void SetBitmapMaskColor(TColor value) { ChangeSubProp<&TBrushProp::FBitmapMaskColor>(value); }
    bool BitmapCache() const { return FBitmapCache; }
    void SetBitmapCache(bool value) { ChangeSubProp<&TBrushProp::FBitmapCache>(value); }
    TBitmapDisplay BitmapDisplay() const { return FBitmapDisplay; }
    void SetBitmapDisplay(TBitmapDisplay value) {
        ChangeSubProp<&TBrushProp::FBitmapDisplay>(value);
    }
    TGradientStyle GradStyle() const { return FGradStyle; }
    void SetGradStyle(TGradientStyle value) { ChangeSubProp<&TBrushProp::FGradStyle>(value); }
    TColor GradBeginColor() const { return FGradBeginColor; }
    void SetGradBeginColor(TColor value) { ChangeSubProp<&TBrushProp::FGradBeginColor>(value); }
    TColor GradEndColor() const { return FGradEndColor; }
    void SetGradEndColor(TColor value) { ChangeSubProp<&TBrushProp::FGradEndColor>(value); }

    bool IsClear() const;
    // Keeps a gradient right when its control is rotated (degrees, counter-clockwise) or
    // mirrored horizontally before the rotation. Other methods do not change.
    void Translate(int rotate, bool mirror);
    void Translate(const TTranslateInfo& info) { Translate(info.Rotate, info.Mirror); }

    // The canvas brush for hatches and solid fills; clear for gradients, bitmaps and clNone
    // (the owner paints those with PaintSpecial).
    void Setup(TCanvas& canvas, int scale) override;
    // Paints a gradient or bitmap brush over rect (pixels), clipped to clipRect; bitmaps tile
    // from (originX, originY). Hatch brushes paint nothing here.
    void PaintSpecial(TCanvas& canvas, const TRect& rect, int32_t originX, int32_t originY,
                      const TRect& clipRect);

    std::string GetDisplayValue() override { return "(Brush)"; }
    const std::vector<TSubPropInfo>& Published() const override;

protected:
    // The Bitmap row, the only Data row.
    TVariant GetData(int index) override;
    void SetData(int index, const TVariant& value) override;
    void DoChanged() override;

private:
    void PaintGradient(TCanvas& canvas, const TRect& rect);
    void PaintBitmap(TCanvas& canvas, const TRect& rect, int32_t originX, int32_t originY,
                     const TRect& clipRect);
    std::shared_ptr<TBitmap> MakeTile() const;
    void LoadBitmapLink();

    TBrushMethod FMethod = bmHatch;
    TColor FColor = clNone;
    TBrushStyle FBrushStyle = bsSolid;
    std::shared_ptr<TBitmap> FBitmap;
    // A tile of at least kMinTileSize pixels made of the bitmap, kept while BitmapCache is on.
    std::shared_ptr<TBitmap> FTile;
    std::string FBitmapLinkName;
    bool FBitmapMasked = false;
    TColor FBitmapMaskColor = 0;
    bool FBitmapCache = false;
    TBitmapDisplay FBitmapDisplay = bdTile;
    TGradientStyle FGradStyle = gsHorizontal;
    TColor FGradBeginColor = 0;
    TColor FGradEndColor = 0;
};

class TLineCapProp : public TCustomProp {
public:
    TLineCapProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TLineCapProp"; }

    int32_t CapStyle() const { return FCapStyle; }
    void SetCapStyle(int32_t value) { ChangeSubProp<&TLineCapProp::FCapStyle>(value); }
    bool FixedSize() const { return FFixedSize; }
    void SetFixedSize(bool value) { ChangeSubProp<&TLineCapProp::FFixedSize>(value); }
    // Document units.
    int32_t Size() const { return FSize; }
    void SetSize(int32_t value) { ChangeSubProp<&TLineCapProp::FSize>(value); }
    bool FixedOutlineColor() const { return FFixedOutlineColor; }
    void SetFixedOutlineColor(bool value) {
        ChangeSubProp<&TLineCapProp::FFixedOutlineColor>(value);
    }
    TColor OutlineColor() const { return FOutlineColor; }
    void SetOutlineColor(TColor value) { ChangeSubProp<&TLineCapProp::FOutlineColor>(value); }
    bool FixedFillColor() const { return FFixedFillColor; }
    void SetFixedFillColor(bool value) { ChangeSubProp<&TLineCapProp::FFixedFillColor>(value); }
    TColor FillColor() const { return FFillColor; }
    void SetFillColor(TColor value) { ChangeSubProp<&TLineCapProp::FFillColor>(value); }

    // Whether CapStyle is a built-in style (VektCaps.h); any other code draws nothing.
    bool HasCap() const;
    // The cap size for a pen width penWidth (document units) at a factor k (1000 = 100 %).
    // Without FixedSize the size follows the pen, not Size: 8000 for a one-pixel pen at 100 %.
    // Document values that would overflow saturate.
    int32_t GetCapSize(int32_t penWidth, int32_t k) const;
    // The size in pixels at the panel's Scale (percent).
    int32_t GetPixelSize(int32_t penWidth, int scale) const;
    // This cap's share of the refresh margin of its path, document units (0 without a cap).
    int32_t GetRefreshExtent(int32_t penWidth) const;

    std::string GetDisplayValue() override { return "(LineCap)"; }
    const std::vector<TSubPropInfo>& Published() const override;

private:
    int32_t FCapStyle = 0;
    bool FFixedSize = false;
    int32_t FSize = 8000;
    bool FFixedOutlineColor = false;
    TColor FOutlineColor = 0;
    bool FFixedFillColor = false;
    TColor FFillColor = 0xFFFFFF;
};

// The pen as it is set up on a drawing surface at one scale.
struct TPenParams {
    TPenStyle Style = psClear;
    int Width = 0;          // pixels; 0 with a styled cosmetic pen
    bool Geometric = false; // an extended pen with caps and joins
    TPenEndCap EndCap = pecSquare;
    TPenJoin Join = pjMiter;
    TColor Color = 0;
};

class TPenProp : public TCustomProp {
public:
    // Row indexes of the published table, for subclasses that append rows after the pen's own;
    // PropComplexTest holds each to the row it names.
    enum : int { kColor, kStyle, kMode, kWidth, kEndCap, kJoin, kSolidAsInside };
    TPenProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TPenProp"; }

    TColor Color() const { return FColor; }
    void SetColor(TColor value) { ChangeSubProp<&TPenProp::FColor>(value); }
    TPenStyle PenStyle() const { return FPenStyle; }
    void SetPenStyle(TPenStyle value) { ChangeSubProp<&TPenProp::FPenStyle>(value); }
    TPenMode Mode() const { return FMode; }
    void SetMode(TPenMode value) { ChangeSubProp<&TPenProp::FMode>(value); }
    // Document units.
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { ChangeSubProp<&TPenProp::FWidth>(value); }
    TPenEndCap EndCap() const { return FEndCap; }
    void SetEndCap(TPenEndCap value) { ChangeSubProp<&TPenProp::FEndCap>(value); }
    TPenJoin Join() const { return FJoin; }
    void SetJoin(TPenJoin value) { ChangeSubProp<&TPenProp::FJoin>(value); }
    bool SolidAsInside() const { return FSolidAsInside; }
    void SetSolidAsInside(bool value) { ChangeSubProp<&TPenProp::FSolidAsInside>(value); }

    // Scale in percent x 1000 (100000 = 100 %). `styledWidePens` tells whether the surface draws
    // styled wide pens (the once-per-process test of the drawing layer).
    TPenParams GetPenParams(int scale, bool styledWidePens) const;
    // Width, or 1000 when the pen draws 1 pixel wide at 100 %, or 0 for a pen that draws nothing.
    int32_t GetActualWidth() const;
    // The canvas pen at the scale, with Mode.
    void Setup(TCanvas& canvas, int scale) override;
    // Whether the raster back end draws styled wide (geometric) pens: a dotted geometric pen 3
    // pixels wide with square caps and bevel joins is drawn along a 10 x 1 bitmap once per
    // process, and the answer is yes when the row's pixels are not all equal.
    static bool StyledWidePens();

    std::string GetDisplayValue() override { return "(Pen)"; }
    const std::vector<TSubPropInfo>& Published() const override;

private:
    TColor FColor = 0;
    TPenStyle FPenStyle = psSolid;
    TPenMode FMode = pmCopy;
    int32_t FWidth = 1;
    TPenEndCap FEndCap = pecSquare;
    TPenJoin FJoin = pjMiter;
    bool FSolidAsInside = true;
};

class TFontProp : public TCustomProp {
public:
    TFontProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TFontProp"; }

    int32_t PixelsPerInch() const { return 96; }
    uint8_t Charset() const { return FCharset; }
    void SetCharset(uint8_t value) { ChangeSubProp<&TFontProp::FCharset>(value); }
    TColor Color() const { return FColor; }
    void SetColor(TColor value) { ChangeSubProp<&TFontProp::FColor>(value); }
    // Document units; negative for a character height, as the platform's fonts take it.
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { ChangeSubProp<&TFontProp::FHeight>(value); }
    const std::string& FontName() const { return FFontName; }
    void SetFontName(const std::string& value) { ChangeSubProp<&TFontProp::FFontName>(value); }
    TFontPitch Pitch() const { return FPitch; }
    void SetPitch(TFontPitch value) { ChangeSubProp<&TFontProp::FPitch>(value); }
    // Thousandths of a point: another view of Height.
    int32_t Size() const;
    void SetSize(int32_t value) { ChangeOrdinal(RowOf(&SizeOrdinal), value); }
    // Bits (1 << TFontStyle).
    uint8_t FontStyles() const { return FStyles; }
    void SetFontStyles(uint8_t value) { ChangeSubProp<&TFontProp::FStyles>(value); }
    // Takes a platform font given in points.
    void AssignPlatformFont(const std::string& name, int sizeInPoints, uint8_t styles, TColor color,
                            uint8_t charset, TFontPitch pitch);

    // Takes a canvas font (pixel height at 96 pixels per inch).
    void AssignFont(const TFont& font);
    // The canvas font at the scale: its pixel height is Height x scale / 100000.
    TFont GetFont(int scale) const;
    void Setup(TCanvas& canvas, int scale) override;

    bool Edit() override;
    std::string GetDisplayValue() override { return "(Font)"; }
    const std::vector<TSubPropInfo>& Published() const override;

private:
    // The Size row: Height in thousandths of a point.
    static int64_t SizeOrdinal(const TCustomProp& prop);
    static void StoreSize(TCustomProp& prop, int64_t value);

    uint8_t FCharset = 1;
    TColor FColor = 0;
    int32_t FHeight = kDefaultFontHeight * 1000;
    std::string FFontName = "Arial";
    TFontPitch FPitch = fpDefault;
    uint8_t FStyles = 0;
};

// The platform font dialog, for TFontProp::Edit: returns true when a font was chosen and
// assigned. This system registers none unless a user interface does.
using TFontDialogHook = std::function<bool(TFontProp& font)>;
void SetFontDialogHook(TFontDialogHook hook);

class TBackgroundOptionsProp : public TCustomProp {
public:
    static constexpr uint16_t DefaultOptions =
        (1 << bpScaledSize) | (1 << bpCenterHoriz) | (1 << bpCenterVert);

    TBackgroundOptionsProp(TPropList* list, const std::string& name, uint8_t style = 0);
    const char* ClassName() const override { return "TBackgroundOptionsProp"; }

    bool PictureEnabled() const { return FPictureEnabled; }
    void SetPictureEnabled(bool value) {
        ChangeSubProp<&TBackgroundOptionsProp::FPictureEnabled>(value);
    }
    bool BrushEnabled() const { return FBrushEnabled; }
    void SetBrushEnabled(bool value) {
        ChangeSubProp<&TBackgroundOptionsProp::FBrushEnabled>(value);
    }
    // Bits (1 << TBackgroundOption).
    uint16_t PictureOptions() const { return FOptions; }
    void SetPictureOptions(uint16_t value) {
        ChangeSubProp<&TBackgroundOptionsProp::FOptions>(value);
    }
    bool HasOption(TBackgroundOption option) const { return (FOptions >> option) & 1; }
    // Document units.
    int32_t Top() const { return FTop; }
    void SetTop(int32_t value) { ChangeSubProp<&TBackgroundOptionsProp::FTop>(value); }
    int32_t Left() const { return FLeft; }
    void SetLeft(int32_t value) { ChangeSubProp<&TBackgroundOptionsProp::FLeft>(value); }
    int32_t Width() const { return FWidth; }
    void SetWidth(int32_t value) { ChangeSubProp<&TBackgroundOptionsProp::FWidth>(value); }
    int32_t Height() const { return FHeight; }
    void SetHeight(int32_t value) { ChangeSubProp<&TBackgroundOptionsProp::FHeight>(value); }

    // Where the picture goes in rect (pixels) at the scale; empty for an empty picture.
    TRect GetPictureRect(const TPictureProp& picture, const TRect& rect, int scale) const;
    // The brush over rect (pen clear, copy mode; gradients and bitmaps clipped to rect), then
    // the picture in GetPictureRect. useMask cuts transparent bitmaps to their mask.
    void PaintBackground(TCanvas& canvas, const TRect& rect, int scale, TBrushProp* brush,
                         TPictureProp* picture, bool useMask = false);

    std::string GetDisplayValue() override { return "(BackgroundOptions)"; }
    const std::vector<TSubPropInfo>& Published() const override;

private:
    bool FPictureEnabled = true;
    bool FBrushEnabled = true;
    uint16_t FOptions = DefaultOptions;
    int32_t FTop = 0, FLeft = 0, FWidth = 0, FHeight = 0;
};
