/*
 * Renders recorded calls as text, one line per call in the form Name(arguments). kKindNames gives
 * the name by kind, and ArgumentsText picks a formatter for the call's struct through std::visit.
 * The formatters share small helpers for colors, rectangles, point lists, regions and graphics.
 * Log joins the lines of a whole record and can leave out the calls that only set drawing state.
 */
#include <type_traits>

#include "platform/Bitmap.h"
#include "platform/RecordingCanvas.h"
#include "platform/RecordingCanvas_p.h"
#include "platform/SysUtils.h"

// The text form of a record: one line per call, as tests compare it.

namespace {

// Indexed by TCanvasOpKind, so the order must stay that of the enum. The assertion below checks
// only the count, not the order.
const char* const kKindNames[] = {
    "SetPen",
    "SetBrush",
    "SetFont",
    "SetBrushOrigin",
    "SetBkMode",
    "SetBkColor",
    "SetPolyFillMode",
    "SetTextAlign",
    "SaveState",
    "RestoreState",
    "SetClipRegion",
    "CombineClipRegion",
    "IntersectClipRect",
    "ExcludeClipRect",
    "PushClip",
    "PopClip",
    "MoveTo",
    "LineTo",
    "Polyline",
    "PolyBezier",
    "PolyBezierTo",
    "Arc",
    "ArcTo",
    "Polygon",
    "Rectangle",
    "RoundRect",
    "Ellipse",
    "Pie",
    "Chord",
    "FillRect",
    "FrameRect",
    "DrawFocusRect",
    "FillRegion",
    "BeginPath",
    "EndPath",
    "AbortPath",
    "CloseFigure",
    "StrokePath",
    "FillPath",
    "StrokeAndFillPath",
    "SelectClipPath",
    "FlattenPath",
    "PathToRegion",
    "TextOut",
    "ExtTextOut",
    "DrawText",
    "StretchDraw",
    "StretchBitmap",
    "TransparentBitmap",
    "SetPixel",
};
static_assert(std::size(kKindNames) == size_t(TCanvasOpKind::SetPixel) + 1);

// Indexed by TRegionOp value; index 0 prints as ?.
const char* const kRegionOpNames[] = {"?", "roAnd", "roOr", "roXor", "roDiff", "roCopy"};

std::string ColorText(TColor c) {
    // The two special colors print by name. Other colors print as $ and hex, with six digits when
    // the top byte is zero and eight otherwise, so 0xFF gives $0000FF.
    if (c == clNone) return "clNone";
    if (c == clDefault) return "clDefault";
    if ((uint32_t(c) & 0xFF000000u) != 0) return Format("$%08X", uint32_t(c));
    return Format("$%06X", uint32_t(c));
}

std::string RectText(const TRect& r) {
    // Prints Left,Top,Right,Bottom with no brackets; callers add brackets where they need them.
    return Format("%d,%d,%d,%d", r.Left, r.Top, r.Right, r.Bottom);
}

// Each point prints as (x,y), joined by commas; an empty list prints nothing.
std::string PointsText(const std::vector<TPoint>& points) {
    std::string s;
    for (const auto& p : points) {
        if (!s.empty()) s += ",";
        s += Format("(%d,%d)", p.X, p.Y);
    }
    return s;
}

// Prints the region's rectangles as [(l,t,r,b),...], and an empty region prints []. A size above 1
// means a rectangle already follows the opening bracket.
std::string RegionText(const TRegion& region) {
    std::string s = "[";
    for (const auto& r : region.Rects()) {
        if (s.size() > 1) s += ",";
        // Appended piece by piece: GCC 12 warns wrongly about the concatenated temporaries.
        s += '(';
        s += RectText(r);
        s += ')';
    }
    return s + "]";
}

std::string RegionText(const std::optional<TRegion>& region) {
    // A region recorded as absent prints as none, which sets it apart from an empty region.
    return region ? RegionText(*region) : "none";
}

std::string GraphicText(const std::shared_ptr<const TGraphic>& g) {
    if (!g) return "none";
    // A graphic prints as its class name and size, or as none when there is no graphic.
    return Format("%s %dx%d", g->ClassName(), g->Width(), g->Height());
}

std::string PositionText(TPoint p) {
    return Format("%d,%d", p.X, p.Y);
}

// The arguments of a call as its line shows them.
std::string ArgumentsText(const TCanvasCall& call) {
    using namespace CanvasOps;
    // Each overload returns the text that goes inside the parentheses. Calls whose struct is empty
    // fall to the generic overload at the end and print nothing.
    return std::visit(
        TOverload{
            [](const TSetPen& op) {
        const TPen& pen = op.Pen;
        // Style and mode names come from tables indexed by the enum value. Cap and join appear
        // only for geometric pens.
        std::string s =
            Format("color=%s, width=%d, style=%s, mode=%s", ColorText(pen.Color).c_str(), pen.Width,
                   kPenStyleNames[pen.Style], kPenModeNames[pen.Mode]);
        if (pen.Geometric)
            s += Format(", geometric, cap=%s, join=%s", kPenEndCapNames[pen.EndCap],
                        kPenJoinNames[pen.Join]);
        return s;
            },
            [](const TSetBrush& op) {
        const TBrush& brush = op.Brush;
        // A bitmap brush prints only the bitmap's size; its color and style are left out.
        if (brush.Bitmap)
            return Format("bitmap=%dx%d", brush.Bitmap->Width(), brush.Bitmap->Height());
        return Format("color=%s, style=%s", ColorText(brush.Color).c_str(),
                      kBrushStyleNames[brush.Style]);
            },
            [](const TSetFont& op) {
        const TFont& font = op.Font;
        std::string s =
            Format("name='%s', height=%d, weight=%d, charset=%d, color=%s", font.Name.c_str(),
                   font.Height, font.Weight, font.Charset, ColorText(font.Color).c_str());
        if (font.Italic) s += ", italic";
        if (font.Underline) s += ", underline";
        if (font.StrikeOut) s += ", strikeout";
        // Optional font traits appear only when they are set, so a plain font keeps a short line.
        if (font.Pitch != fpDefault) s += Format(", pitch=%s", kFontPitchNames[font.Pitch]);
        if (font.Escapement) s += Format(", escapement=%d", font.Escapement);
        return s;
            },
            [](const TSetBrushOrigin& op) {
        return PositionText(op.Origin); },
            [](const TSetBkMode& op) {
        return std::string(op.Mode == bkOpaque ? "bkOpaque" : "bkTransparent");
            },
            [](const TSetBkColor& op) {
        return ColorText(op.Color); },
            [](const TSetPolyFillMode& op) {
        return std::string(op.Mode == fmWinding ? "fmWinding" : "fmAlternate");
            },
            [](const TSetTextAlign& op) {
        // The alignment flags print as a single decimal number.
        return Format("%d", int32_t(op.Align)); },
            [](const TRestoreState& op) {
        return Format("%d", op.Level); },
            [](const TSetClipRegion& op) {
        return RegionText(op.Region); },
            [](const TCombineClipRegion& op) {
        return RegionText(op.Region) + ", " + kRegionOpNames[op.Op];
            },
            [](const TIntersectClipRect& op) {
        return RectText(op.Rect); },
            [](const TExcludeClipRect& op) {
        return RectText(op.Rect); },
            [](const TMoveTo& op) {
        return PositionText(op.Point); },
            [](const TLineTo& op) {
        return PositionText(op.Point); },
            [](const TPolyline& op) {
        return PointsText(op.Points); },
            [](const TPolyBezier& op) {
        return PointsText(op.Points); },
            [](const TPolyBezierTo& op) {
        return PointsText(op.Points); },
            [](const TArc& op) {
        // Arc-like calls print the rectangle, then the start and end points, for example
        // 0,0,10,10,(0,5),(10,5).
        return RectText(op.Rect) + "," + PointsText({op.Start, op.End}); },
            [](const TArcTo& op) {
        return RectText(op.Rect) + "," + PointsText({op.Start, op.End});
            },
            [](const TPolygon& op) {
        return PointsText(op.Points); },
            [](const TRectangle& op) {
        return RectText(op.Rect); },
            [](const TRoundRect& op) {
        return RectText(op.Rect) + Format(",%d,%d", op.CornerWidth, op.CornerHeight);
            },
            [](const TEllipse& op) {
        return RectText(op.Rect); },
            [](const TPie& op) {
        return RectText(op.Rect) + "," + PointsText({op.Start, op.End}); },
            [](const TChord& op) {
        return RectText(op.Rect) + "," + PointsText({op.Start, op.End});
            },
            [](const TFillRect& op) {
        return RectText(op.Rect); },
            [](const TFrameRect& op) {
        return RectText(op.Rect); },
            [](const TDrawFocusRect& op) {
        return RectText(op.Rect); },
            [](const TFillRegion& op) {
        return RegionText(op.Region); },
            [](const TSelectClipPath& op) {
        return std::string(kRegionOpNames[op.Op]); },
            [](const TTextOut& op) {
        return Format("%d,%d,'%s'", op.Point.X, op.Point.Y, op.Text.c_str());
            },
            [](const TExtTextOut& op) {
        uint32_t options = op.Options;
        // Only the opaque and clipped bits are named. With neither set the options print as 0, and
        // any other bits are not shown.
        std::string opts = (options & etoOpaque) && (options & etoClipped) ? "opaque|clipped"
                           : (options & etoOpaque)                         ? "opaque"
                           : (options & etoClipped)                        ? "clipped"
                                                                           : "0";
        std::string adv = "[";
        for (size_t i = 0; i < op.Advances.size(); ++i)
            adv += (i ? "," : "") + Format("%d", op.Advances[i]);
        adv += "]";
        // A missing clip rectangle prints as nil and a present one in parentheses. The advances
        // print in brackets, as [] when there are none.
        std::string rect = op.Rect ? "(" + RectText(*op.Rect) + ")" : "nil";
        return Format("%d,%d,%s,%s,'%s',%s", op.Point.X, op.Point.Y, opts.c_str(), rect.c_str(),
                      op.Text.c_str(), adv.c_str());
            },
            [](const TDrawText& op) {
        // The flags print as $ followed by at least four hex digits.
        return Format("'%s',(%s),$%04X", op.Text.c_str(), RectText(op.Rect).c_str(),
                      int32_t(op.Flags));
            },
            [](const TStretchDraw& op) {
        return RectText(op.Dest) + "," + GraphicText(op.Graphic); },
            [](const TStretchBitmap& op) {
        // A bitmap prints only its size, followed by the source rectangle in parentheses.
        return RectText(op.Dest) + Format(",%dx%d,(", op.Bitmap->Width(), op.Bitmap->Height()) +
               RectText(op.Source) + ")";
            },
            [](const TTransparentBitmap& op) {
        return RectText(op.Dest) + Format(",%dx%d,(", op.Bitmap->Width(), op.Bitmap->Height()) +
               RectText(op.Source) + ")," + ColorText(op.Key);
            },
            [](const TSetPixel& op) {
        return Format("%d,%d,", op.Point.X, op.Point.Y) + ColorText(op.Color);
            },
            // The calls without arguments.
            []<typename T>(const T&)
                requires std::is_empty_v<T>
            { return std::string();
}
,
} // namespace
,
        call);
}

// Calls that only set pen, brush, font, origin, background, fill mode or text alignment.
bool IsStateKind(TCanvasOpKind kind) {
    // Relies on the state-setting kinds coming first in TCanvasOpKind, up to SetTextAlign, as the
    // order of kKindNames shows.
    return kind <= TCanvasOpKind::SetTextAlign;
}

} // namespace

std::string TCanvasOp::ToString() const {
    // For example, a rectangle call prints as Rectangle(0,0,10,10) and a save prints as
    // SaveState().
    return std::string(kKindNames[size_t(Kind)]) + "(" + ArgumentsText(Call) + ")";
}

// With withState false, only drawing, clip, save and path calls remain. Each line ends with a
// newline, and an empty record gives an empty string.
std::string TRecordingCanvas::Log(bool withState) const {
    std::string s;
    for (const auto& op : FOps)
        if (withState || !IsStateKind(op.Kind)) s += op.ToString() + "\n";
    return s;
}
