#include "vekt/VektCaps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "vekt/VektProps.h"

namespace {

// One metric as a combination of the size s, d = s div 2 and q = s div 4.
struct TCapTerm {
    int8_t S = 0, D = 0, Q = 0;

    int64_t Value(int64_t s) const { return S * s + D * (s / 2) + Q * (s / 4); }
};

struct TCapMetrics {
    TCapTerm Indent, Left, Top, Right, Bottom;
};

constexpr TCapTerm kZero{};
constexpr TCapTerm kS{1, 0, 0};
constexpr TCapTerm kMinusS{-1, 0, 0};
constexpr TCapTerm kD{0, 1, 0};
constexpr TCapTerm kMinusD{0, -1, 0};
constexpr TCapTerm kQ{0, 0, 1};
constexpr TCapTerm kMinusQ{0, 0, -1};

// Row i holds style -(i + 1).
constexpr TCapMetrics kCapMetrics[] = {
    {kZero, kMinusD, kMinusD, kZero, kD},     // -1 arrow
    {kZero, kMinusS, kMinusD, kZero, kD},     // -2 double arrow
    {kZero, kZero, kMinusD, kD, kD},          // -3 arrow beyond the end
    {kZero, kMinusD, kMinusD, kD, kD},        // -4 two chevrons
    {kZero, kMinusS, kMinusD, kZero, kD},     // -5 narrow arrow
    {kZero, {-1, -1, 0}, kMinusD, kZero, kD}, // -6 narrow double arrow
    {kZero, kZero, kMinusD, kS, kD},          // -7 narrow arrow beyond the end
    {kZero, kMinusD, kMinusD, kS, kD},        // -8 narrow chevrons
    {kS, kMinusS, kMinusD, kZero, kD},        // -9 curved arrowhead
    {kS, kMinusS, kMinusD, kZero, kD},        // -10 triangle
    {kS, kMinusS, kMinusD, kZero, kD},        // -11 two triangles
    {kS, kMinusS, kMinusD, kZero, kD},        // -12 reversed triangle
    {kS, kMinusS, kMinusD, kZero, kD},        // -13 two reversed triangles
    {kD, kMinusD, kMinusD, kD, kD},           // -14 square
    {kD, kMinusD, kMinusD, kD, kD},           // -15 circle
    {kQ, kMinusQ, kMinusQ, kQ, kQ},           // -16 small circle
    {kD, kMinusD, kMinusD, kD, kD},           // -17 diamond
    {kS, kMinusS, kMinusD, kZero, kD},        // -18 bar
};
static_assert(std::size(kCapMetrics) == -kLineCapLast);

// Builds a cap's outline around end point E facing away from its neighbour N.
class TCapBuilder {
public:
    TCapBuilder(TPoint end, TPoint neighbour, TLineCapData& data)
        : FEnd(end)
        , FData(data) {
        FDx = static_cast<double>(end.X) - neighbour.X;
        FDy = static_cast<double>(end.Y) - neighbour.Y;
        FLength = std::hypot(FDx, FDy);
    }

    // The point x back from E along the line (beyond E for a negative x); E when the line has
    // no length.
    TPoint Back(double x) const {
        if (FLength == 0) return FEnd;
        return TPoint(RoundClamp32(FEnd.X - FDx * x / FLength),
                      RoundClamp32(FEnd.Y - FDy * x / FLength));
    }

    // Two open figures T -> P + w and T -> P - w, w the quarter turn of P - T (halved when
    // narrow).
    void Strokes(TPoint t, TPoint p, bool wide) {
        const TVector w = Turn(p, t, wide);
        Add(t, ptNode);
        Add(At(p, w, 1), ptEndNode);
        Add(t, ptNode);
        Add(At(p, w, -1), ptEndNode);
    }

    // The closed figure X, C - w, C + w, w the quarter turn of X - C (halved when narrow).
    void Triangle(TPoint x, TPoint c, bool wide) {
        const TVector w = Turn(x, c, wide);
        Add(x, ptNode);
        Add(At(c, w, -1), ptNode);
        Add(At(c, w, 1), ptEndNodeClose);
    }

    // A square of side about s centred on E.
    void Square(double s) {
        const TPoint p = Back(s / 2);
        const TVector w = Turn(p, FEnd, true);
        const TVector across{2 * (int64_t{FEnd.X} - p.X), 2 * (int64_t{FEnd.Y} - p.Y)};
        Add(At(p, w, 1), ptNode);
        Add(At(p, {w.X + across.X, w.Y + across.Y}, 1), ptNode);
        Add(At(p, {-w.X + across.X, -w.Y + across.Y}, 1), ptNode);
        Add(At(p, w, -1), ptEndNodeClose);
    }

    void Diamond(double s) {
        const TPoint p = Back(s / 2);
        const TVector w = Turn(p, FEnd, true);
        Add(p, ptNode);
        Add(At(FEnd, w, 1), ptNode);
        Add(At(FEnd, {int64_t{FEnd.X} - p.X, int64_t{FEnd.Y} - p.Y}, 1), ptNode);
        Add(At(FEnd, w, -1), ptEndNodeClose);
    }

    // An open figure; filling closes it into a bar s/3 deep whose front edge lies across E.
    void Bar(double s) {
        const TPoint p = Back(s / 3);
        const TVector w = Turn(Back(s / 2), FEnd, true);
        Add(At(p, w, 1), ptNode);
        Add(At(FEnd, w, 1), ptNode);
        Add(At(FEnd, w, -1), ptNode);
        Add(At(p, w, -1), ptEndNode);
    }

    // A filled arrowhead of length s and width about s whose base curves inward to a notch on
    // the axis.
    void CurvedArrow(double s) {
        const TPoint p = Back(s), q = Back(s - 0.0731 * s), r = Back(s - 0.1144 * s);
        TVector h = Turn(p, FEnd, false);
        Add(FEnd, ptNode);
        Add(At(p, h, 1), ptNode);
        Add(Aside(q, 0.4 * s), ptControl);
        Add(Aside(r, 0.1875 * s), ptControl);
        Add(r, ptNode);
        Add(Aside(r, -0.1875 * s), ptControl);
        Add(Aside(q, -0.4 * s), ptControl);
        Add(At(p, h, -1), ptEndNodeClose);
    }

private:
    struct TVector {
        int64_t X = 0, Y = 0;
    };

    // The quarter turn of P - T, or its half with each component truncated toward zero.
    static TVector Turn(TPoint p, TPoint t, bool wide) {
        TVector w{-(int64_t{p.Y} - t.Y), int64_t{p.X} - t.X};
        if (!wide) w = {w.X / 2, w.Y / 2};
        return w;
    }

    static TPoint At(TPoint p, TVector w, int sign) {
        return TPoint(Clamp32(p.X + sign * w.X), Clamp32(p.Y + sign * w.Y));
    }

    // X plus the quarter turn of X - E scaled to length r; X itself when X is E.
    TPoint Aside(TPoint x, double r) const {
        const TVector v = Turn(x, FEnd, true);
        const double length = std::hypot(static_cast<double>(v.X), static_cast<double>(v.Y));
        if (length == 0) return x;
        return TPoint(RoundClamp32(x.X + static_cast<double>(v.X) * r / length),
                      RoundClamp32(x.Y + static_cast<double>(v.Y) * r / length));
    }

    void Add(TPoint p, TPointType type) {
        FData.Points.push_back(p);
        FData.Types.push_back(type);
    }

    TPoint FEnd;
    TLineCapData& FData;
    double FDx = 0, FDy = 0, FLength = 0;
};

void BuildOutline(int32_t style, double s, TCapBuilder& b, TPoint e) {
    switch (style) {
    case -1: b.Strokes(e, b.Back(s / 2), true); break;
    case -2:
        b.Strokes(e, b.Back(s / 2), true);
        b.Strokes(b.Back(s / 2), b.Back(s), true);
        break;
    case -3: b.Strokes(e, b.Back(-s / 2), true); break;
    case -4:
        b.Strokes(e, b.Back(-s / 2), true);
        b.Strokes(b.Back(s / 2), e, true);
        break;
    case -5: b.Strokes(e, b.Back(s), false); break;
    case -6:
        b.Strokes(e, b.Back(s), false);
        b.Strokes(b.Back(0.7 * s), b.Back(1.7 * s), false);
        break;
    case -7: b.Strokes(e, b.Back(-s), false); break;
    case -8:
        b.Strokes(e, b.Back(-s), false);
        b.Strokes(b.Back(0.7 * s), b.Back(-0.3 * s), false);
        break;
    case -9: b.CurvedArrow(s); break;
    case -10: b.Triangle(e, b.Back(s), false); break;
    case -11:
        b.Triangle(e, b.Back(s / 2), true);
        b.Triangle(b.Back(s / 2), b.Back(s), true);
        break;
    case -12: b.Triangle(b.Back(s), e, false); break;
    case -13:
        b.Triangle(b.Back(s / 2), e, true);
        b.Triangle(b.Back(s), b.Back(s / 2), true);
        break;
    case -14: b.Square(s); break;
    case -17: b.Diamond(s); break;
    case -18: b.Bar(s); break;
    default: break; // the circles are ellipses, not outlines
    }
}

} // namespace

bool GetLineCapMetrics(int32_t style, int32_t size, TLineCapData& data) {
    data = TLineCapData();
    // The range test comes first: the style indexes the table.
    if (!IsLineCapStyle(style)) return false;
    const TCapMetrics& row = kCapMetrics[-style - 1];
    data.Size = size;
    data.Indent = Clamp32(row.Indent.Value(size));
    data.Bounds = TRect(Clamp32(row.Left.Value(size)), Clamp32(row.Top.Value(size)),
                        Clamp32(row.Right.Value(size)), Clamp32(row.Bottom.Value(size)));
    return true;
}

bool GetLineCapData(int32_t style, int32_t size, TPoint end, TPoint neighbour, TLineCapData& data) {
    if (!GetLineCapMetrics(style, size, data)) return false;
    TCapBuilder builder(end, neighbour, data);
    BuildOutline(style, static_cast<double>(size), builder, end);
    return true;
}

int32_t GetLineCapExtent(int32_t style, int32_t size) {
    TLineCapData data;
    if (!GetLineCapMetrics(style, size, data)) return 0;
    // Magnitudes: a negative size from a document flips the cap over its end point, where it
    // must still be repainted.
    const int64_t width = std::abs(int64_t{data.Bounds.Right} - data.Bounds.Left);
    const int64_t height = std::abs(int64_t{data.Bounds.Bottom} - data.Bounds.Top);
    return Clamp32(std::max(width, height));
}

void PaintLineCap(TCanvas& canvas, int32_t style, int32_t size, TPoint end, TPoint neighbour,
                  TColor outlineColor, TColor fillColor, int32_t penWidth) {
    if (!IsLineCapStyle(style)) return;
    if (outlineColor == clNone && fillColor == clNone) return;
    const TPen savedPen = canvas.Pen();
    const TBrush savedBrush = canvas.Brush();
    TPen pen;
    pen.Color = outlineColor == clNone ? clBlack : ColorToRGB(outlineColor);
    pen.Style = outlineColor == clNone ? psClear : psInsideFrame;
    pen.Width = penWidth;
    pen.Mode = pmCopy;
    TBrush brush;
    brush.Color = fillColor == clNone ? clWhite : ColorToRGB(fillColor);
    brush.Style = fillColor == clNone ? bsClear : bsSolid;
    canvas.SetPen(pen);
    canvas.SetBrush(brush);

    if (style == -15 || style == -16) {
        const int64_t r = style == -15 ? size / 2 : size / 4;
        canvas.Ellipse(TRect(Clamp32(end.X - r), Clamp32(end.Y - r), Clamp32(end.X + r + 1),
                             Clamp32(end.Y + r + 1)));
    } else {
        TLineCapData data;
        GetLineCapData(style, size, end, neighbour, data);
        bool complete = false;
        if (CreatePath(canvas, data.Points, data.Types, true, true, complete, false))
            canvas.StrokeAndFillPath();
    }
    canvas.SetPen(savedPen);
    canvas.SetBrush(savedBrush);
}

void PaintPathCaps(TCanvas& canvas, const TPointArray& points, const TPointTypeArray& types,
                   const TLineCapProp& beginCap, const TLineCapProp& endCap, const TLineCapPen& pen,
                   int scale, const TPathInfo* info) {
    if (!beginCap.HasCap() && !endCap.HasCap()) return;
    if (points.size() != types.size()) return;
    TPathInfo temporary;
    if (info == nullptr) {
        GetPathInfo(points, types, temporary);
        info = &temporary;
    }
    if (info->PointCount != static_cast<int64_t>(points.size())) return;
    const int n = static_cast<int>(points.size());

    struct TEnd {
        const TLineCapProp& Cap;
        int32_t Size;
        TColor Outline, Fill;
    };
    const auto makeEnd = [&](const TLineCapProp& cap) {
        return TEnd{cap, cap.GetPixelSize(pen.ActiveWidth, scale),
                    cap.FixedOutlineColor() ? cap.OutlineColor() : pen.Color,
                    cap.FixedFillColor() ? cap.FillColor() : pen.Color};
    };
    const TEnd ends[2] = {makeEnd(beginCap), makeEnd(endCap)};

    for (const TPathFigureInfo& figure : info->Figures) {
        if (figure.IsClosed || figure.FirstNode < 0 || figure.LastNode <= figure.FirstNode ||
            figure.LastNode >= n)
            continue;
        const int at[2] = {figure.FirstNode, figure.LastNode};
        const int toward[2] = {figure.FirstNode + 1, figure.LastNode - 1};
        for (int i = 0; i < 2; ++i) {
            const TEnd& end = ends[i];
            if (!end.Cap.HasCap()) continue;
            PaintLineCap(canvas, end.Cap.CapStyle(), end.Size, points[at[i]], points[toward[i]],
                         end.Outline, end.Fill, pen.PixelWidth);
        }
    }
}
