/*
 * Records canvas calls into FOps as TCanvasOp values, each holding one struct of the TCanvasCall
 * variant, and passes the call on to the TCanvas base. The compile-time checks keep the variant's
 * order and the TCanvasOpKind enum in step, so a kind can index the variant and the name tables.
 * Record always runs before the base call inside each method, so the record keeps call order. Draw
 * is stored as a StretchDraw, and CopyRect stores a snapshot of the source's pixels as a
 * StretchBitmap without drawing through the base.
 */
#include "platform/RecordingCanvas.h"

#include <utility>

#include "platform/Bitmap.h"

// The recording itself: every public call is logged with its arguments and then runs as on any
// canvas, muted so that the calls it makes on itself are not logged again. The text form is in
// RecordingCanvas.Text.cpp, the synthetic fonts in RecordingCanvas.Fonts.cpp and scaled
// playback in RecordingCanvas.Playback.cpp.

namespace {

// Each struct of TCanvasCall sits at the index of its own kind, so a kind's value picks its
// struct and the names of the text form, indexed by kind, stay with their calls.
template <size_t... I>
constexpr bool KindsInStep(std::index_sequence<I...>) {
    // Folds over all the alternatives, comparing each one's static Kind with its index, so any
    // mismatch between the variant and the enum fails to compile.
    return ((std::variant_alternative_t<I, TCanvasCall>::Kind == TCanvasOpKind(I)) && ...);
}
// The variant has exactly one struct per kind, SetPixel being the last kind.
static_assert(std::variant_size_v<TCanvasCall> == size_t(TCanvasOpKind::SetPixel) + 1);
static_assert(KindsInStep(std::make_index_sequence<std::variant_size_v<TCanvasCall>>()));

} // namespace

// Kind is read from the struct the variant holds, so it always agrees with Call.
TCanvasOp::TCanvasOp(TCanvasCall call)
    : Kind(std::visit([](const auto& op) { return op.Kind; }, call))
    , Call(std::move(call)) {
    // SetPen and SetBrush calls also keep their pen or brush in Pen and Brush for direct access.
    // Other calls leave those fields default-constructed.
    if (const auto* op = As<CanvasOps::TSetPen>()) Pen = op->Pen;
    if (const auto* op = As<CanvasOps::TSetBrush>()) Brush = op->Brush;
}

// reference may be null, and the font queries then use synthetic metrics. Only the pointer is
// stored, so the reference must stay valid while those queries use it.
TRecordingCanvas::TRecordingCanvas(TSize size, TCanvas* reference)
    : FSize(size)
    , FReference(reference) {}

// Runs the base class's call with recording muted.
#define GC_FORWARD(Call)                                                                           \
    TMute mute(*this);                                                                             \
    return TCanvas::Call

using namespace CanvasOps;

void TRecordingCanvas::SetPen(const TPen& pen) {
    // The record is appended before the base runs, so it holds the call even if the base returns
    // early. The mute lasts until the forwarded call returns.
    Record<TSetPen>(pen);
    GC_FORWARD(SetPen(pen));
}
void TRecordingCanvas::SetBrush(const TBrush& brush) {
    Record<TSetBrush>(brush);
    GC_FORWARD(SetBrush(brush));
}
void TRecordingCanvas::SetFont(const TFont& font) {
    Record<TSetFont>(font);
    GC_FORWARD(SetFont(font));
}
void TRecordingCanvas::SetBrushOrigin(TPoint origin) {
    Record<TSetBrushOrigin>(origin);
    GC_FORWARD(SetBrushOrigin(origin));
}
void TRecordingCanvas::SetBkMode(TBkMode mode) {
    Record<TSetBkMode>(mode);
    GC_FORWARD(SetBkMode(mode));
}
void TRecordingCanvas::SetBkColor(TColor color) {
    Record<TSetBkColor>(color);
    GC_FORWARD(SetBkColor(color));
}
void TRecordingCanvas::SetPolyFillMode(TFillMode mode) {
    Record<TSetPolyFillMode>(mode);
    GC_FORWARD(SetPolyFillMode(mode));
}
void TRecordingCanvas::SetTextAlign(uint32_t align) {
    Record<TSetTextAlign>(align);
    GC_FORWARD(SetTextAlign(align));
}
// The returned level is the base's own. The record stores only that a save happened, and playback
// maps saves by their count.
int TRecordingCanvas::SaveState() {
    Record<TSaveState>();
    GC_FORWARD(SaveState());
}
void TRecordingCanvas::RestoreState(int level) {
    // The level is recorded as given, negative values included, and playback resolves it against
    // the saves it has replayed.
    Record<TRestoreState>(level);
    GC_FORWARD(RestoreState(level));
}
void TRecordingCanvas::SetClipRegion(const TRegion* region) {
    // A null region is recorded as an absent optional, which playback turns back into the target's
    // starting clip.
    Record<TSetClipRegion>(region ? std::optional<TRegion>(*region) : std::nullopt);
    GC_FORWARD(SetClipRegion(region));
}
void TRecordingCanvas::CombineClipRegion(const TRegion& region, TRegionOp regionOp) {
    Record<TCombineClipRegion>(region, regionOp);
    GC_FORWARD(CombineClipRegion(region, regionOp));
}
void TRecordingCanvas::IntersectClipRect(const TRect& rect) {
    Record<TIntersectClipRect>(rect);
    GC_FORWARD(IntersectClipRect(rect));
}
void TRecordingCanvas::ExcludeClipRect(const TRect& rect) {
    Record<TExcludeClipRect>(rect);
    GC_FORWARD(ExcludeClipRect(rect));
}
void TRecordingCanvas::PushClip() {
    Record<TPushClip>();
    GC_FORWARD(PushClip());
}
void TRecordingCanvas::PopClip() {
    Record<TPopClip>();
    GC_FORWARD(PopClip());
}
void TRecordingCanvas::MoveTo(int32_t x, int32_t y) {
    Record<TMoveTo>(TPoint(x, y));
    GC_FORWARD(MoveTo(x, y));
}
void TRecordingCanvas::LineTo(int32_t x, int32_t y) {
    Record<TLineTo>(TPoint(x, y));
    GC_FORWARD(LineTo(x, y));
}
void TRecordingCanvas::Polyline(std::span<const TPoint> points) {
    // The span only views the caller's points for the length of this call, so they are copied into
    // a vector that the record owns.
    Record<TPolyline>(std::vector<TPoint>(points.begin(), points.end()));
    GC_FORWARD(Polyline(points));
}
void TRecordingCanvas::PolyBezier(std::span<const TPoint> points) {
    Record<TPolyBezier>(std::vector<TPoint>(points.begin(), points.end()));
    GC_FORWARD(PolyBezier(points));
}
void TRecordingCanvas::PolyBezierTo(std::span<const TPoint> points) {
    Record<TPolyBezierTo>(std::vector<TPoint>(points.begin(), points.end()));
    GC_FORWARD(PolyBezierTo(points));
}
void TRecordingCanvas::Arc(const TRect& rect, TPoint start, TPoint end) {
    Record<TArc>(rect, start, end);
    GC_FORWARD(Arc(rect, start, end));
}
void TRecordingCanvas::ArcTo(const TRect& rect, TPoint start, TPoint end) {
    Record<TArcTo>(rect, start, end);
    GC_FORWARD(ArcTo(rect, start, end));
}
void TRecordingCanvas::Polygon(std::span<const TPoint> points) {
    Record<TPolygon>(std::vector<TPoint>(points.begin(), points.end()));
    GC_FORWARD(Polygon(points));
}
void TRecordingCanvas::Rectangle(const TRect& rect) {
    Record<TRectangle>(rect);
    GC_FORWARD(Rectangle(rect));
}
void TRecordingCanvas::RoundRect(const TRect& rect, int32_t cornerWidth, int32_t cornerHeight) {
    Record<TRoundRect>(rect, cornerWidth, cornerHeight);
    GC_FORWARD(RoundRect(rect, cornerWidth, cornerHeight));
}
void TRecordingCanvas::Ellipse(const TRect& rect) {
    Record<TEllipse>(rect);
    GC_FORWARD(Ellipse(rect));
}
void TRecordingCanvas::Pie(const TRect& rect, TPoint start, TPoint end) {
    Record<TPie>(rect, start, end);
    GC_FORWARD(Pie(rect, start, end));
}
void TRecordingCanvas::Chord(const TRect& rect, TPoint start, TPoint end) {
    Record<TChord>(rect, start, end);
    GC_FORWARD(Chord(rect, start, end));
}
void TRecordingCanvas::FillRect(const TRect& rect) {
    Record<TFillRect>(rect);
    GC_FORWARD(FillRect(rect));
}
void TRecordingCanvas::FrameRect(const TRect& rect) {
    Record<TFrameRect>(rect);
    GC_FORWARD(FrameRect(rect));
}
void TRecordingCanvas::DrawFocusRect(const TRect& rect) {
    Record<TDrawFocusRect>(rect);
    GC_FORWARD(DrawFocusRect(rect));
}
void TRecordingCanvas::FillRegion(const TRegion& region) {
    Record<TFillRegion>(region);
    GC_FORWARD(FillRegion(region));
}
void TRecordingCanvas::BeginPath() {
    Record<TBeginPath>();
    GC_FORWARD(BeginPath());
}
bool TRecordingCanvas::EndPath() {
    Record<TEndPath>();
    GC_FORWARD(EndPath());
}
void TRecordingCanvas::AbortPath() {
    Record<TAbortPath>();
    GC_FORWARD(AbortPath());
}
bool TRecordingCanvas::CloseFigure() {
    Record<TCloseFigure>();
    GC_FORWARD(CloseFigure());
}
bool TRecordingCanvas::StrokePath() {
    Record<TStrokePath>();
    GC_FORWARD(StrokePath());
}
bool TRecordingCanvas::FillPath() {
    Record<TFillPath>();
    GC_FORWARD(FillPath());
}
bool TRecordingCanvas::StrokeAndFillPath() {
    Record<TStrokeAndFillPath>();
    GC_FORWARD(StrokeAndFillPath());
}
bool TRecordingCanvas::SelectClipPath(TRegionOp regionOp) {
    Record<TSelectClipPath>(regionOp);
    GC_FORWARD(SelectClipPath(regionOp));
}
bool TRecordingCanvas::FlattenPath() {
    Record<TFlattenPath>();
    GC_FORWARD(FlattenPath());
}
TRegion TRecordingCanvas::PathToRegion() {
    Record<TPathToRegion>();
    GC_FORWARD(PathToRegion());
}
void TRecordingCanvas::TextOut(int32_t x, int32_t y, std::string_view text) {
    Record<TTextOut>(TPoint(x, y), std::string(text));
    GC_FORWARD(TextOut(x, y, text));
}
void TRecordingCanvas::ExtTextOut(int32_t x, int32_t y, uint32_t options, const TRect* rect,
                                  std::string_view text, std::span<const int32_t> advances) {
    Record<TExtTextOut>(TPoint(x, y), options, rect ? std::optional<TRect>(*rect) : std::nullopt,
                        std::string(text), std::vector<int32_t>(advances.begin(), advances.end()));
    GC_FORWARD(ExtTextOut(x, y, options, rect, text, advances));
}
int32_t TRecordingCanvas::DrawText(std::string_view text, TRect& rect, uint32_t format) {
    // The rectangle is recorded as passed in, before the base can change it through the reference.
    Record<TDrawText>(std::string(text), rect, format);
    GC_FORWARD(DrawText(text, rect, format));
}
// The graphics and pixels below are copied only when the call is recorded: a copy is not cheap.
void TRecordingCanvas::Draw(int32_t x, int32_t y, const TGraphic& graphic) {
    // Draw is recorded as a StretchDraw into a rectangle of the graphic's own size, so playback
    // needs no separate case. Clone makes the copy.
    if (Recording())
        Record<TStretchDraw>(TRect(x, y, x + graphic.Width(), y + graphic.Height()),
                             graphic.Clone());
    GC_FORWARD(Draw(x, y, graphic));
}
void TRecordingCanvas::StretchDraw(const TRect& dest, const TGraphic& graphic) {
    if (Recording()) Record<TStretchDraw>(dest, graphic.Clone());
    GC_FORWARD(StretchDraw(dest, graphic));
}
void TRecordingCanvas::StretchBitmap(const TRect& dest, const TBitmap& bitmap,
                                     const TRect& source) {
    // The bitmap is copy-constructed into shared ownership, so the record does not depend on the
    // caller's bitmap afterwards.
    if (Recording()) Record<TStretchBitmap>(dest, std::make_shared<TBitmap>(bitmap), source);
    GC_FORWARD(StretchBitmap(dest, bitmap, source));
}
void TRecordingCanvas::TransparentBitmap(const TRect& dest, const TBitmap& bitmap,
                                         const TRect& source, TColor key) {
    if (Recording())
        Record<TTransparentBitmap>(dest, std::make_shared<TBitmap>(bitmap), source, key);
    GC_FORWARD(TransparentBitmap(dest, bitmap, source, key));
}
void TRecordingCanvas::CopyRect(const TRect& dest, TCanvas& source, const TRect& sourceRect) {
    // The source's pixels are taken now, so playing the record back shows them as they were.
    TBitmap* surface = source.Surface();
    // A source without a surface has nothing to copy, so nothing is recorded.
    if (!surface) return;
    // Flush lands any pending drawing on the source in its surface before the snapshot is taken.
    source.Flush();
    // Stored as a StretchBitmap from the snapshot. This call is only recorded and is never passed
    // to the base.
    if (Recording()) Record<TStretchBitmap>(dest, std::make_shared<TBitmap>(*surface), sourceRect);
}
void TRecordingCanvas::SetPixel(int32_t x, int32_t y, TColor color) {
    // Each pixel becomes its own record entry, which playback expands to its scaled cell.
    Record<TSetPixel>(TPoint(x, y), color);
    GC_FORWARD(SetPixel(x, y, color));
}

#undef GC_FORWARD
