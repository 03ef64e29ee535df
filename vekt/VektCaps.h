#pragma once

// Line caps: the decorations at the ends of open figures (arrowheads, bars, circles, squares,
// diamonds). A cap is chosen by a style code: 0 is no cap, the built-in styles are -1 .. -18,
// and every other code (a positive one, or a value out of range in a document) draws nothing
// and reaches nowhere.

#include <cstdint>

#include "platform/Canvas.h"
#include "platform/Types.h"
#include "vekt/VektPath.h"

class TLineCapProp;

enum : int32_t {
    kLineCapNone = 0,
    // The lowest built-in style; the built-in styles run from -1 down to it.
    kLineCapLast = -18,
};

// Whether style is one of the built-in styles.
constexpr bool IsLineCapStyle(int32_t style) {
    return style <= -1 && style >= kLineCapLast;
}

// The metrics and outline of one cap. Bounds are in a frame whose origin is the end point, x
// along the line (negative = back along it, positive = beyond the end) and y across it.
struct TLineCapData {
    // Cap size: pixels when drawing, document units for the refresh rectangle.
    int32_t Size = 0;
    // How far the cap reaches back from the end point along the line.
    int32_t Indent = 0;
    TRect Bounds;
    // The outline in drawing coordinates (empty for the circles, which are drawn as ellipses).
    TPointArray Points;
    TPointTypeArray Types;
};

// Size, Indent and Bounds of a style at size; for a code that is no built-in style everything
// is zero and the result false.
bool GetLineCapMetrics(int32_t style, int32_t size, TLineCapData& data);

// The metrics and the outline of a cap at end whose neighbour along the path is neighbour.
// The outline degenerates to the end point when neighbour equals it.
bool GetLineCapData(int32_t style, int32_t size, TPoint end, TPoint neighbour, TLineCapData& data);

// How far a cap may reach from its end point in any direction, never below 0: its share of
// the refresh margin. 0 for codes that are no built-in style.
int32_t GetLineCapExtent(int32_t style, int32_t size);

// Draws one cap (size and pen width in pixels) with an inside-frame pen of the outline colour
// and a solid brush of the fill colour, in copy mode; clNone leaves the outline or the fill
// out. The canvas's pen and brush are restored afterwards.
void PaintLineCap(TCanvas& canvas, int32_t style, int32_t size, TPoint end, TPoint neighbour,
                  TColor outlineColor, TColor fillColor, int32_t penWidth);

// What a path's painter knows about its pen when it draws the caps.
struct TLineCapPen {
    TColor Color = clBlack;
    // The line's width on the canvas, pixels.
    int32_t PixelWidth = 1;
    // The pen's active width, document units (TPenProp::GetActualWidth).
    int32_t ActiveWidth = 1000;
};

// Draws the caps of every open figure of a path whose end node lies after its first node:
// beginCap at the first point, facing the point after it, endCap at the end node, facing the
// point before it (a control point, so the cap follows a curve's tangent). Closed figures get
// none. Points are canvas pixels; scale is the panel's Scale (percent).
void PaintPathCaps(TCanvas& canvas, const TPointArray& points, const TPointTypeArray& types,
                   const TLineCapProp& beginCap, const TLineCapProp& endCap, const TLineCapPen& pen,
                   int scale, const TPathInfo* info = nullptr);
