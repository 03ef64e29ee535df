#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/Canvas.h"

class TBitmap;
class TGraphic;

enum class TCanvasOpKind : uint8_t {
    SetPen,
    SetBrush,
    SetFont,
    SetBrushOrigin,
    SetBkMode,
    SetBkColor,
    SetPolyFillMode,
    SetTextAlign,
    SaveState,
    RestoreState,
    SetClipRegion,
    CombineClipRegion,
    IntersectClipRect,
    ExcludeClipRect,
    PushClip,
    PopClip,
    MoveTo,
    LineTo,
    Polyline,
    PolyBezier,
    PolyBezierTo,
    Arc,
    ArcTo,
    Polygon,
    Rectangle,
    RoundRect,
    Ellipse,
    Pie,
    Chord,
    FillRect,
    FrameRect,
    DrawFocusRect,
    FillRegion,
    BeginPath,
    EndPath,
    AbortPath,
    CloseFigure,
    StrokePath,
    FillPath,
    StrokeAndFillPath,
    SelectClipPath,
    FlattenPath,
    PathToRegion,
    TextOut,
    ExtTextOut,
    DrawText,
    StretchDraw,
    StretchBitmap,
    TransparentBitmap,
    SetPixel,
};

// The recorded calls, one struct per kind with the arguments of its call. Each names its kind,
// and TCanvasCall lists them in the order of TCanvasOpKind (checked in RecordingCanvas.cpp),
// so a visit over a record must handle every kind.
namespace CanvasOps {

struct TSetPen {
    static constexpr auto Kind = TCanvasOpKind::SetPen;
    TPen Pen;
};
struct TSetBrush {
    static constexpr auto Kind = TCanvasOpKind::SetBrush;
    TBrush Brush;
};
struct TSetFont {
    static constexpr auto Kind = TCanvasOpKind::SetFont;
    TFont Font;
};
struct TSetBrushOrigin {
    static constexpr auto Kind = TCanvasOpKind::SetBrushOrigin;
    TPoint Origin;
};
struct TSetBkMode {
    static constexpr auto Kind = TCanvasOpKind::SetBkMode;
    TBkMode Mode = bkOpaque;
};
struct TSetBkColor {
    static constexpr auto Kind = TCanvasOpKind::SetBkColor;
    TColor Color = clNone;
};
struct TSetPolyFillMode {
    static constexpr auto Kind = TCanvasOpKind::SetPolyFillMode;
    TFillMode Mode = fmAlternate;
};
struct TSetTextAlign {
    static constexpr auto Kind = TCanvasOpKind::SetTextAlign;
    uint32_t Align = 0;
};
struct TSaveState {
    static constexpr auto Kind = TCanvasOpKind::SaveState;
};
struct TRestoreState {
    static constexpr auto Kind = TCanvasOpKind::RestoreState;
    int Level = -1;
};
struct TSetClipRegion {
    static constexpr auto Kind = TCanvasOpKind::SetClipRegion;
    std::optional<TRegion> Region; // none removes the clip
};
struct TCombineClipRegion {
    static constexpr auto Kind = TCanvasOpKind::CombineClipRegion;
    TRegion Region;
    TRegionOp Op = roAnd;
};
struct TIntersectClipRect {
    static constexpr auto Kind = TCanvasOpKind::IntersectClipRect;
    TRect Rect;
};
struct TExcludeClipRect {
    static constexpr auto Kind = TCanvasOpKind::ExcludeClipRect;
    TRect Rect;
};
struct TPushClip {
    static constexpr auto Kind = TCanvasOpKind::PushClip;
};
struct TPopClip {
    static constexpr auto Kind = TCanvasOpKind::PopClip;
};
struct TMoveTo {
    static constexpr auto Kind = TCanvasOpKind::MoveTo;
    TPoint Point;
};
struct TLineTo {
    static constexpr auto Kind = TCanvasOpKind::LineTo;
    TPoint Point;
};
struct TPolyline {
    static constexpr auto Kind = TCanvasOpKind::Polyline;
    std::vector<TPoint> Points;
};
struct TPolyBezier {
    static constexpr auto Kind = TCanvasOpKind::PolyBezier;
    std::vector<TPoint> Points;
};
struct TPolyBezierTo {
    static constexpr auto Kind = TCanvasOpKind::PolyBezierTo;
    std::vector<TPoint> Points;
};
struct TArc {
    static constexpr auto Kind = TCanvasOpKind::Arc;
    TRect Rect;
    TPoint Start, End;
};
struct TArcTo {
    static constexpr auto Kind = TCanvasOpKind::ArcTo;
    TRect Rect;
    TPoint Start, End;
};
struct TPolygon {
    static constexpr auto Kind = TCanvasOpKind::Polygon;
    std::vector<TPoint> Points;
};
struct TRectangle {
    static constexpr auto Kind = TCanvasOpKind::Rectangle;
    TRect Rect;
};
struct TRoundRect {
    static constexpr auto Kind = TCanvasOpKind::RoundRect;
    TRect Rect;
    int32_t CornerWidth = 0, CornerHeight = 0;
};
struct TEllipse {
    static constexpr auto Kind = TCanvasOpKind::Ellipse;
    TRect Rect;
};
struct TPie {
    static constexpr auto Kind = TCanvasOpKind::Pie;
    TRect Rect;
    TPoint Start, End;
};
struct TChord {
    static constexpr auto Kind = TCanvasOpKind::Chord;
    TRect Rect;
    TPoint Start, End;
};
struct TFillRect {
    static constexpr auto Kind = TCanvasOpKind::FillRect;
    TRect Rect;
};
struct TFrameRect {
    static constexpr auto Kind = TCanvasOpKind::FrameRect;
    TRect Rect;
};
struct TDrawFocusRect {
    static constexpr auto Kind = TCanvasOpKind::DrawFocusRect;
    TRect Rect;
};
struct TFillRegion {
    static constexpr auto Kind = TCanvasOpKind::FillRegion;
    TRegion Region;
};
struct TBeginPath {
    static constexpr auto Kind = TCanvasOpKind::BeginPath;
};
struct TEndPath {
    static constexpr auto Kind = TCanvasOpKind::EndPath;
};
struct TAbortPath {
    static constexpr auto Kind = TCanvasOpKind::AbortPath;
};
struct TCloseFigure {
    static constexpr auto Kind = TCanvasOpKind::CloseFigure;
};
struct TStrokePath {
    static constexpr auto Kind = TCanvasOpKind::StrokePath;
};
struct TFillPath {
    static constexpr auto Kind = TCanvasOpKind::FillPath;
};
struct TStrokeAndFillPath {
    static constexpr auto Kind = TCanvasOpKind::StrokeAndFillPath;
};
struct TSelectClipPath {
    static constexpr auto Kind = TCanvasOpKind::SelectClipPath;
    TRegionOp Op = roAnd;
};
struct TFlattenPath {
    static constexpr auto Kind = TCanvasOpKind::FlattenPath;
};
struct TPathToRegion {
    static constexpr auto Kind = TCanvasOpKind::PathToRegion;
};
struct TTextOut {
    static constexpr auto Kind = TCanvasOpKind::TextOut;
    TPoint Point;
    std::string Text;
};
struct TExtTextOut {
    static constexpr auto Kind = TCanvasOpKind::ExtTextOut;
    TPoint Point;
    uint32_t Options = 0;
    std::optional<TRect> Rect; // none when the call gave no rectangle
    std::string Text;
    std::vector<int32_t> Advances;
};
struct TDrawText {
    static constexpr auto Kind = TCanvasOpKind::DrawText;
    std::string Text;
    TRect Rect;
    uint32_t Flags = 0;
};
// Draw and StretchDraw: the graphic is a copy taken when the call was made.
struct TStretchDraw {
    static constexpr auto Kind = TCanvasOpKind::StretchDraw;
    TRect Dest;
    std::shared_ptr<const TGraphic> Graphic;
};
// StretchBitmap and CopyRect: the pixels are a copy taken when the call was made.
struct TStretchBitmap {
    static constexpr auto Kind = TCanvasOpKind::StretchBitmap;
    TRect Dest;
    std::shared_ptr<const TBitmap> Bitmap;
    TRect Source;
};
struct TTransparentBitmap {
    static constexpr auto Kind = TCanvasOpKind::TransparentBitmap;
    TRect Dest;
    std::shared_ptr<const TBitmap> Bitmap;
    TRect Source;
    TColor Key = clNone;
};
struct TSetPixel {
    static constexpr auto Kind = TCanvasOpKind::SetPixel;
    TPoint Point;
    TColor Color = clNone;
};

} // namespace CanvasOps

using TCanvasCall = std::variant<
    CanvasOps::TSetPen, CanvasOps::TSetBrush, CanvasOps::TSetFont, CanvasOps::TSetBrushOrigin,
    CanvasOps::TSetBkMode, CanvasOps::TSetBkColor, CanvasOps::TSetPolyFillMode,
    CanvasOps::TSetTextAlign, CanvasOps::TSaveState, CanvasOps::TRestoreState,
    CanvasOps::TSetClipRegion, CanvasOps::TCombineClipRegion, CanvasOps::TIntersectClipRect,
    CanvasOps::TExcludeClipRect, CanvasOps::TPushClip, CanvasOps::TPopClip, CanvasOps::TMoveTo,
    CanvasOps::TLineTo, CanvasOps::TPolyline, CanvasOps::TPolyBezier, CanvasOps::TPolyBezierTo,
    CanvasOps::TArc, CanvasOps::TArcTo, CanvasOps::TPolygon, CanvasOps::TRectangle,
    CanvasOps::TRoundRect, CanvasOps::TEllipse, CanvasOps::TPie, CanvasOps::TChord,
    CanvasOps::TFillRect, CanvasOps::TFrameRect, CanvasOps::TDrawFocusRect, CanvasOps::TFillRegion,
    CanvasOps::TBeginPath, CanvasOps::TEndPath, CanvasOps::TAbortPath, CanvasOps::TCloseFigure,
    CanvasOps::TStrokePath, CanvasOps::TFillPath, CanvasOps::TStrokeAndFillPath,
    CanvasOps::TSelectClipPath, CanvasOps::TFlattenPath, CanvasOps::TPathToRegion,
    CanvasOps::TTextOut, CanvasOps::TExtTextOut, CanvasOps::TDrawText, CanvasOps::TStretchDraw,
    CanvasOps::TStretchBitmap, CanvasOps::TTransparentBitmap, CanvasOps::TSetPixel>;

// One recorded call. Call holds the arguments; Kind, Pen and Brush repeat what it holds for
// readers that only scan a record for kinds or for pen and brush changes (Pen and Brush are
// the defaults for other kinds). All three are set from Call on construction: build a new op
// rather than change a field.
struct TCanvasOp {
    TCanvasOp()
        : TCanvasOp(CanvasOps::TSaveState{}) {}
    explicit TCanvasOp(TCanvasCall call);

    TCanvasOpKind Kind;
    TPen Pen;
    TBrush Brush;
    TCanvasCall Call;

    // The arguments if the call is of kind T::Kind, else nullptr.
    template <typename T>
    const T* As() const {
        return std::get_if<T>(&Call);
    }

    // The call as one line, e.g. "Rectangle(0,0,10,10)" or "SetPen(color=$0000FF, width=1,
    // style=psSolid, mode=pmCopy)".
    std::string ToString() const;
};

// A canvas that paints nothing and records every call with its arguments, for tests of drawing
// algorithms without pixels and as the body of a recorded picture. The calls it logs are the
// ones made on it: operations the base class builds from others (the lines DrawText draws, a
// bitmap drawn through StretchDraw) are not logged twice. Clip, path and text layout behave as
// on any canvas, so GetPath, ClipBox and DrawText's measurements are real.
//
// Font measurements come from a reference canvas when one is given (its font is set to this
// canvas's font first); otherwise from fixed synthetic metrics: an em of 2048 units, ascent
// 1854, descent 434, line gap 67, every character 1024 units wide with A = 64, B = 896, C = 64,
// scaled to the font's pixel height and rounded per character.
class TRecordingCanvas : public TCanvas {
public:
    explicit TRecordingCanvas(TSize size = TSize(640, 480), TCanvas* reference = nullptr);

    TSize Size() const override { return FSize; }
    void SetSize(TSize size) { FSize = size; }
    // Not owned; must outlive its use here.
    void SetReference(TCanvas* reference) { FReference = reference; }
    // Whether synthetic fonts are outline fonts (true): tests of the non-outline paths set it.
    void SetOutlineFonts(bool value) { FOutlineFonts = value; }

    const std::vector<TCanvasOp>& Ops() const { return FOps; }
    // One line per recorded call, each ending in "\n". Without state, the calls that only set
    // pen, brush, font, origin, background, fill mode or text alignment are left out.
    std::string Log(bool withState = true) const;
    void Clear() { FOps.clear(); }
    // Replaces the record (copies of a recorded picture).
    void SetOps(std::vector<TCanvasOp> ops) { FOps = std::move(ops); }

    // Plays the recorded calls onto target with (0, 0, Size()) mapped onto dest: coordinates,
    // rectangles, regions, corner sizes, font heights, advances and the widths of wide pens
    // scale; one-pixel pens stay one pixel. The target's state and clip are saved before and
    // restored after; recorded clips stay within the target's clip.
    void PlayTo(TCanvas& target, const TRect& dest) const;

    void SetPen(const TPen& pen) override;
    void SetBrush(const TBrush& brush) override;
    void SetFont(const TFont& font) override;
    void SetBrushOrigin(TPoint origin) override;
    void SetBkMode(TBkMode mode) override;
    void SetBkColor(TColor color) override;
    void SetPolyFillMode(TFillMode mode) override;
    void SetTextAlign(uint32_t align) override;
    int SaveState() override;
    void RestoreState(int level = -1) override;
    void SetClipRegion(const TRegion* region) override;
    void CombineClipRegion(const TRegion& region, TRegionOp op) override;
    void IntersectClipRect(const TRect& rect) override;
    void ExcludeClipRect(const TRect& rect) override;
    void PushClip() override;
    void PopClip() override;
    void MoveTo(int32_t x, int32_t y) override;
    void LineTo(int32_t x, int32_t y) override;
    void Polyline(std::span<const TPoint> points) override;
    void PolyBezier(std::span<const TPoint> points) override;
    void PolyBezierTo(std::span<const TPoint> points) override;
    void Arc(const TRect& rect, TPoint start, TPoint end) override;
    void ArcTo(const TRect& rect, TPoint start, TPoint end) override;
    void Polygon(std::span<const TPoint> points) override;
    void Rectangle(const TRect& rect) override;
    void RoundRect(const TRect& rect, int32_t cornerWidth, int32_t cornerHeight) override;
    void Ellipse(const TRect& rect) override;
    void Pie(const TRect& rect, TPoint start, TPoint end) override;
    void Chord(const TRect& rect, TPoint start, TPoint end) override;
    void FillRect(const TRect& rect) override;
    void FrameRect(const TRect& rect) override;
    void DrawFocusRect(const TRect& rect) override;
    void FillRegion(const TRegion& region) override;
    void BeginPath() override;
    bool EndPath() override;
    void AbortPath() override;
    bool CloseFigure() override;
    bool StrokePath() override;
    bool FillPath() override;
    bool StrokeAndFillPath() override;
    bool SelectClipPath(TRegionOp op) override;
    bool FlattenPath() override;
    TRegion PathToRegion() override;
    void TextOut(int32_t x, int32_t y, std::string_view text) override;
    void ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                    std::string_view text, std::span<const int32_t> advances = {}) override;
    int32_t DrawText(std::string_view text, TRect& rect, uint32_t format) override;
    void Draw(int32_t x, int32_t y, const TGraphic& graphic) override;
    void StretchDraw(const TRect& dest, const TGraphic& graphic) override;
    void StretchBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source) override;
    void TransparentBitmap(const TRect& dest, const TBitmap& bitmap, const TRect& source,
                           TColor key) override;
    void CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) override;
    void SetPixel(int32_t x, int32_t y, TColor color) override;

protected:
    void RenderFill(const TRegion&, const TBrush&, TPenMode) override {}
    void RenderStroke(const TPolyFigures&, const TPen&) override {}
    void RenderText(const TTextRun&) override {}
    void RenderBitmap(const TRect&, bool, bool, const TBitmap&, const TRect&,
                      std::optional<uint32_t>) override {}
    TColor ReadPixel(int32_t, int32_t) override { return clNone; }
    void WritePixel(int32_t, int32_t, TColor) override {}
    TTextMetric FontMetrics(const TFont& font) override;
    bool FontOutlineMetrics(const TFont& font, TOutlineTextMetric& metrics) override;
    void FontAdvances(const TFont& font, std::u32string_view chars, int32_t* advances) override;
    TABC FontABC(const TFont& font, char32_t ch) override;

private:
    // Whether calls are recorded now: not while a recorded call runs (its inner calls are not
    // logged).
    bool Recording() const { return FMute == 0; }
    // Records the call T made with args (T's fields in order) when recording.
    template <typename T, typename... Args>
    void Record(Args&&... args) {
        if (Recording())
            FOps.emplace_back(TCanvasCall(std::in_place_type<T>, T{std::forward<Args>(args)...}));
    }
    struct TMute {
        explicit TMute(TRecordingCanvas& canvas)
            : Canvas(canvas) {
            ++Canvas.FMute;
        }
        ~TMute() { --Canvas.FMute; }
        TRecordingCanvas& Canvas;
    };

    TSize FSize;
    TCanvas* FReference = nullptr;
    bool FOutlineFonts = true;
    int FMute = 0;
    std::vector<TCanvasOp> FOps;
};
