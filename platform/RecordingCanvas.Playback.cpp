/*
 * Replays a recorded list of canvas calls onto another canvas, mapping the record's frame into a
 * destination rectangle. TPlayback holds the per-axis scale and offset and converts points,
 * rectangles, point lists and regions. PlayTo visits the recorded calls in order with an overload
 * set that scales coordinates and sizes and then makes the same call on the target. The target's
 * state is saved before the first call and restored after the last one. Its clip at the start is
 * kept as an outer bound, and clip pushes or an open path left over by the record are undone at
 * the end.
 */
#include <algorithm>
#include <cmath>

#include "platform/Bitmap.h"
#include "platform/RecordingCanvas.h"
#include "platform/RecordingCanvas_p.h"

// Playing a record onto another canvas at another size.

namespace {

class TPlayback {
public:
    // Sx and Sy are the destination size divided by the frame size, so the caller must ensure
    // neither frame dimension is zero. The target's clip at this moment is kept as Clip0 when it
    // has one.
    TPlayback(TCanvas& target, const TRect& dest, TSize frame)
        : Target(target)
        , Dest(dest)
        , Sx(double(dest.Width()) / frame.Width)
        , Sy(double(dest.Height()) / frame.Height) {
        HasClip0 = target.GetClipRegion(Clip0);
    }

    // Scales first, then offsets, rounding to the nearest pixel. With a 100-wide frame played into
    // a 200-wide rectangle at Left 10, x=25 maps to 10+50=60.
    int32_t X(int32_t x) const { return Dest.Left + int32_t(std::lround(x * Sx)); }
    int32_t Y(int32_t y) const { return Dest.Top + int32_t(std::lround(y * Sy)); }
    TPoint P(TPoint p) const { return {X(p.X), Y(p.Y)}; }
    TRect R(const TRect& r) const { return {X(r.Left), Y(r.Top), X(r.Right), Y(r.Bottom)}; }
    std::vector<TPoint> Ps(const std::vector<TPoint>& points) const {
        std::vector<TPoint> out;
        out.reserve(points.size());
        for (const auto& p : points)
            out.push_back(P(p));
        return out;
    }
    // A region is scaled and offset as a whole, with the same factors as the points.
    TRegion Rg(const TRegion& r) const { return r.Transformed(Sx, Sy, Dest.Left, Dest.Top); }
    // Recorded clips may only narrow what the target allowed before playback.
    void KeepWithinClip0() {
        if (HasClip0) Target.CombineClipRegion(Clip0, roAnd);
    }

    TCanvas& Target;
    TRect Dest;
    double Sx, Sy;
    TRegion Clip0;
    bool HasClip0 = false;
};

} // namespace

void TRecordingCanvas::PlayTo(TCanvas& target, const TRect& dest) const {
    // An empty frame would divide by zero in the scales, and an empty destination draws nothing,
    // so both return before the target is touched.
    if (FSize.Width <= 0 || FSize.Height <= 0 || dest.Width() == 0 || dest.Height() == 0) return;
    using namespace CanvasOps;
    TPlayback pb(target, dest, FSize);
    // base is the target's level after this save. The record's n-th open save maps to base+n, and
    // the final RestoreState(base) returns the target to this level.
    int base = target.SaveState();
    // depth counts recorded saves still open on the target. pushes counts recorded clip pushes not
    // yet popped.
    int depth = 0, pushes = 0;
    auto play = TOverload{
        [&](const TSetPen& op) {
            TPen pen = op.Pen;
            // Cosmetic one-pixel pens stay one pixel. Wider or geometric pens scale by the mean of
            // both axes, with a minimum of 1: width 3 with Sx 2 and Sy 1 gives lround(4.5) = 5.
            if (pen.Geometric || pen.Width > 1)
                pen.Width = std::max<int32_t>(1, std::lround(pen.Width * (pb.Sx + pb.Sy) / 2));
            target.SetPen(pen);
        },
        [&](const TSetBrush& op) { target.SetBrush(op.Brush); },
        [&](const TSetFont& op) {
            TFont font = op.Font;
            int32_t h = font.Height == 0 ? kDefaultFontHeight : font.Height;
            // Font height scales with Sy only and keeps its sign. A result of 0 would mean the
            // default height, so it becomes 1 or -1: height -12 at Sy 0.04 rounds to 0 and becomes
            // -1.
            int32_t scaled = int32_t(std::lround(h * pb.Sy));
            font.Height = scaled != 0 ? scaled : (h < 0 ? -1 : 1);
            target.SetFont(font);
        },
        [&](const TSetBrushOrigin& op) { target.SetBrushOrigin(pb.P(op.Origin)); },
        [&](const TSetBkMode& op) { target.SetBkMode(op.Mode); },
        [&](const TSetBkColor& op) { target.SetBkColor(op.Color); },
        [&](const TSetPolyFillMode& op) { target.SetPolyFillMode(op.Mode); },
        [&](const TSetTextAlign& op) { target.SetTextAlign(op.Align); },
        [&](const TSaveState&) {
            target.SaveState();
            ++depth;
        },
        [&](const TRestoreState& op) {
            // A negative level counts back from the innermost open save, so with depth 3, level -1
            // gives 3. Levels outside 1..depth, zero included, are ignored, so the record can
            // never restore below base.
            int level = op.Level < 0 ? depth + 1 + op.Level : op.Level;
            if (level >= 1 && level <= depth) {
                target.RestoreState(base + level);
                depth = level - 1;
            }
        },
        [&](const TSetClipRegion& op) {
            if (op.Region) {
                TRegion r = pb.Rg(*op.Region);
                target.SetClipRegion(&r);
                // A recorded region replaces the target's clip, so it is intersected with Clip0
                // again to stay inside it.
                pb.KeepWithinClip0();
            } else {
                // Clearing the clip during playback returns to the target's starting clip rather
                // than to no clip at all.
                target.SetClipRegion(pb.HasClip0 ? &pb.Clip0 : nullptr);
            }
        },
        [&](const TCombineClipRegion& op) {
            target.CombineClipRegion(pb.Rg(op.Region), op.Op);
            pb.KeepWithinClip0();
        },
        [&](const TIntersectClipRect& op) { target.IntersectClipRect(pb.R(op.Rect)); },
        [&](const TExcludeClipRect& op) { target.ExcludeClipRect(pb.R(op.Rect)); },
        [&](const TPushClip&) {
            target.PushClip();
            ++pushes;
        },
        [&](const TPopClip&) {
            // Pops beyond the record's own pushes are dropped, so pushes the target made before
            // playback survive.
            if (pushes > 0) {
                target.PopClip();
                --pushes;
            }
        },
        [&](const TMoveTo& op) { target.MoveTo(pb.X(op.Point.X), pb.Y(op.Point.Y)); },
        [&](const TLineTo& op) { target.LineTo(pb.X(op.Point.X), pb.Y(op.Point.Y)); },
        [&](const TPolyline& op) { target.Polyline(pb.Ps(op.Points)); },
        [&](const TPolyBezier& op) { target.PolyBezier(pb.Ps(op.Points)); },
        [&](const TPolyBezierTo& op) { target.PolyBezierTo(pb.Ps(op.Points)); },
        [&](const TArc& op) { target.Arc(pb.R(op.Rect), pb.P(op.Start), pb.P(op.End)); },
        [&](const TArcTo& op) { target.ArcTo(pb.R(op.Rect), pb.P(op.Start), pb.P(op.End)); },
        [&](const TPie& op) { target.Pie(pb.R(op.Rect), pb.P(op.Start), pb.P(op.End)); },
        [&](const TChord& op) { target.Chord(pb.R(op.Rect), pb.P(op.Start), pb.P(op.End)); },
        [&](const TPolygon& op) { target.Polygon(pb.Ps(op.Points)); },
        [&](const TRectangle& op) { target.Rectangle(pb.R(op.Rect)); },
        [&](const TRoundRect& op) {
            target.RoundRect(pb.R(op.Rect), int32_t(std::lround(op.CornerWidth * pb.Sx)),
                             int32_t(std::lround(op.CornerHeight * pb.Sy)));
        },
        [&](const TEllipse& op) { target.Ellipse(pb.R(op.Rect)); },
        [&](const TFillRect& op) { target.FillRect(pb.R(op.Rect)); },
        [&](const TFrameRect& op) { target.FrameRect(pb.R(op.Rect)); },
        [&](const TDrawFocusRect& op) { target.DrawFocusRect(pb.R(op.Rect)); },
        [&](const TFillRegion& op) { target.FillRegion(pb.Rg(op.Region)); },
        [&](const TBeginPath&) { target.BeginPath(); },
        [&](const TEndPath&) { target.EndPath(); },
        [&](const TAbortPath&) { target.AbortPath(); },
        [&](const TCloseFigure&) { target.CloseFigure(); },
        [&](const TStrokePath&) { target.StrokePath(); },
        [&](const TFillPath&) { target.FillPath(); },
        [&](const TStrokeAndFillPath&) { target.StrokeAndFillPath(); },
        [&](const TSelectClipPath& op) {
            target.SelectClipPath(op.Op);
            pb.KeepWithinClip0();
        },
        [&](const TFlattenPath&) { target.FlattenPath(); },
        [&](const TPathToRegion&) { target.PathToRegion(); },
        [&](const TTextOut& op) { target.TextOut(pb.X(op.Point.X), pb.Y(op.Point.Y), op.Text); },
        [&](const TExtTextOut& op) {
            // Scale the running sum, not each advance, so rounding does not pile up.
            std::vector<int32_t> advances;
            int64_t sum = 0;
            int32_t placed = 0;
            for (int32_t a : op.Advances) {
                sum += a;
                // With advances 3,3,3 and Sx 0.5, the sums 3,6,9 round to 2,3,5, giving advances
                // 2,1,2 for a total of 5. Rounding each advance alone would give 6.
                int32_t next = int32_t(std::lround(sum * pb.Sx));
                advances.push_back(next - placed);
                placed = next;
            }
            std::optional<TRect> r;
            if (op.Rect) r = pb.R(*op.Rect);
            target.ExtTextOut(pb.X(op.Point.X), pb.Y(op.Point.Y), op.Options, r ? &*r : nullptr,
                              op.Text, advances);
        },
        [&](const TDrawText& op) {
            // Copied because DrawText takes its rectangle by reference and may change it, and that
            // change must not reach the record.
            TRect r = pb.R(op.Rect);
            target.DrawText(op.Text, r, op.Flags);
        },
        [&](const TStretchDraw& op) {
            if (op.Graphic) target.StretchDraw(pb.R(op.Dest), *op.Graphic);
        },
        [&](const TStretchBitmap& op) {
            if (op.Bitmap) target.StretchBitmap(pb.R(op.Dest), *op.Bitmap, op.Source);
        },
        [&](const TTransparentBitmap& op) {
            if (op.Bitmap) target.TransparentBitmap(pb.R(op.Dest), *op.Bitmap, op.Source, op.Key);
        },
        [&](const TSetPixel& op) {
            // One recorded pixel covers its scaled cell.
            TPoint p = op.Point;
            // A pixel fills from its own scaled corner to the next pixel's corner, and always
            // covers at least one target pixel when scaled down. With Sx 3, x=2 covers target
            // columns 6 to 8.
            TRect cell(pb.X(p.X), pb.Y(p.Y), pb.X(p.X + 1), pb.Y(p.Y + 1));
            for (int32_t y = cell.Top; y < std::max(cell.Bottom, cell.Top + 1); ++y)
                for (int32_t x = cell.Left; x < std::max(cell.Right, cell.Left + 1); ++x)
                    target.SetPixel(x, y, op.Color);
        },
    };
    for (const auto& op : FOps)
        std::visit(play, op.Call);
    // Clip pushes the record left open are popped and an unfinished path is dropped, before the
    // state saved at the start is restored.
    while (pushes-- > 0)
        target.PopClip();
    if (target.IsPathOpen()) target.AbortPath();
    target.RestoreState(base);
}
