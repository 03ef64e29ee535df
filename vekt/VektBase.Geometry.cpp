// TVektControl geometry: rectangles in document units and client pixels, hit testing,
// translation (rotation and mirror) and the point operations that shapes with points replace.
#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/UpdateScope.h"
#include "vekt/VektBase.h"

namespace {

// Rounds to the nearest integer with halves away from zero (2.5 gives 3), saturating instead of
// overflowing: 1e10 gives the int32 maximum, and NaN, which fails the first comparison, gives the
// minimum.
int32_t Round32(double value) {
    if (!(value > -2147483648.0)) return std::numeric_limits<int32_t>::min();
    if (!(value < 2147483647.0)) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(std::lround(value));
}

} // namespace

// --- Rectangles ---

TDocRect TVektControl::DocRect() const {
    // Offsets add up in 64 bits along the whole ancestor chain and are clamped only once, at the
    // end. A control at Left 10 inside a parent at 100 inside one at 1000 lies at 1110 on the
    // page.
    int64_t left = Left(), top = Top();
    for (const TVektControl* p = FParent; p; p = p->FParent) {
        left += p->Left();
        top += p->Top();
    }
    return TRect(Clamp32(left), Clamp32(top), Clamp32(left + Width()), Clamp32(top + Height()));
}

TClientRect TVektControl::PaintRect() const {
    TRect doc = DocRect();
    // Client pixels come from the panel's own mapping; a control outside any panel uses a fixed
    // scale of one pixel per 1000 document units.
    if (FPanel) return FPanel->DocToClient(doc);
    // A document left of 25000 becomes pixel 25 here.
    return TRect(MulDiv(doc.Left, 100, 100000), MulDiv(doc.Top, 100, 100000),
                 MulDiv(doc.Right, 100, 100000), MulDiv(doc.Bottom, 100, 100000));
}

TClientPoint TVektControl::ClientToOwner(const TDocPoint& point) const {
    TRect doc = DocRect();
    // point is relative to this control, so the control's page origin is added before mapping to
    // client pixels; without a panel the page point is returned unscaled.
    TPoint absolute(Clamp32(int64_t(point.X) + doc.Left), Clamp32(int64_t(point.Y) + doc.Top));
    return FPanel ? FPanel->DocToClient(absolute) : absolute;
}

TDocPoint TVektControl::OwnerToClient(const TClientPoint& point) const {
    // The reverse of ClientToOwner: client pixels go back to the page, then become relative to
    // this control's page origin.
    TPoint absolute = FPanel ? FPanel->ClientToDoc(point) : point;
    TRect doc = DocRect();
    return TPoint(Clamp32(int64_t(absolute.X) - doc.Left), Clamp32(int64_t(absolute.Y) - doc.Top));
}

void TVektControl::SetDocRect(const TDocRect& rect) {
    // The inverse of DocRect: the ancestors' offsets are subtracted so that Left and Top end up
    // relative to the parent, whatever the nesting depth.
    int64_t left = rect.Left, top = rect.Top;
    for (const TVektControl* p = FParent; p; p = p->FParent) {
        left -= p->Left();
        top -= p->Top();
    }
    // The four setters run inside one BeginUpdate/EndUpdate bracket, which the scope closes even
    // when a setter throws.
    TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    SetLeft(Clamp32(left));
    SetTop(Clamp32(top));
    // Width and height are differences taken in 64 bits, so a rectangle from -2e9 to 2e9 clamps
    // rather than wraps.
    SetWidth(Clamp32(int64_t(rect.Right) - rect.Left));
    SetHeight(Clamp32(int64_t(rect.Bottom) - rect.Top));
}

// Only the size comes from the control; the origin is the caller's.
TRect TVektControl::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    return TRect(refreshX, refreshY, Clamp32(int64_t(refreshX) + Width()),
                 Clamp32(int64_t(refreshY) + Height()));
}

// --- Hit testing ---

bool TVektControl::IsPointInside(int32_t x, int32_t y) {
    return PaintRect().Contains(x, y);
}

// Children are tested from the last index down, so where they overlap, the last one in the list is
// found. Only direct children are searched, and x, y are client pixels, as in PaintRect.
TVektControl* TVektControl::FindControlAtPoint(int32_t x, int32_t y) {
    for (int i = Count(); i-- > 0;) {
        TVektControl* child = Controls(i);
        if (child->Visible() && child->IsSelectable() && child->IsPointInside(x, y)) return child;
    }
    return nullptr;
}

// A control is selectable only when its own flag is set, its layer (if any) is visible and
// selectable, and every ancestor is selectable.
bool TVektControl::IsSelectable() {
    if (!Selectable()) return false;
    if (FLayer && (!FLayer->Visible() || !FLayer->Selectable())) return false;
    for (const TVektControl* p = FParent; p; p = p->FParent)
        if (!p->Selectable()) return false;
    return true;
}

// --- Translation ---

TPoint TranslatePoint(const TPoint& point, const TTranslateInfo& info) {
    // Coordinates are made relative to the centre, mirrored across the vertical line through it,
    // rotated, and then moved back.
    double x = double(point.X) - info.Center.X;
    double y = double(point.Y) - info.Center.Y;
    if (info.Mirror) x = -x;
    // Quarter turns are exact, so that rotating four times gives the start back.
    double c, s;
    // C++ % keeps the sign of the dividend, so -90 % 360 is -90; adding 360 gives 270, the same
    // quarter turn.
    int rotate = info.Rotate % 360;
    if (rotate < 0) rotate += 360;
    switch (rotate) {
    case 0: c = 1, s = 0; break;
    // With c 0 and s -1, a point 10 right of the centre, (10, 0), maps to (0, -10).
    case 90: c = 0, s = -1; break;
    case 180: c = -1, s = 0; break;
    case 270: c = 0, s = 1; break;
    default: {
        // Other angles use the unnormalised Rotate, which gives the same cosine and sine.
        double t = -double(info.Rotate) * M_PI / 180.0;
        c = std::cos(t);
        s = std::sin(t);
    }
    }
    // Round32 saturates any result that leaves the int32 range.
    return TPoint(Round32(x * c - y * s + info.Center.X), Round32(x * s + y * c + info.Center.Y));
}

void TVektControl::Translate(const TTranslateInfo& info) {
    // The old area is invalidated before anything moves, and the children are translated before
    // the control itself.
    Invalidate();
    for (int i = 0; i < Count(); ++i)
        Controls(i)->Translate(info);
    ControlTranslate(info);
}

void TVektControl::ControlTranslate(const TTranslateInfo& info) {
    TUpdateScope translate(*this, &TVektControl::BeginTranslate, &TVektControl::EndTranslate);
    TRect rect = DocRect();
    TPoint a = TranslatePoint(rect.TopLeft(), info);
    TPoint b = TranslatePoint(rect.BottomRight(), info);
    // A mirror or a quarter turn can swap the corners (a mirror puts the old left edge on the
    // right), so the rectangle is normalised before it is applied.
    SetDocRect(TRect(a, b).Normalized());
    // Link points are left alone when the panel's history reports this control as the one it is
    // processing.
    if (!(FPanel && FPanel->History().GetProcessingControl() == this)) TranslateLinkPoints(info);
}

void TVektControl::TranslateLinkPoints(const TTranslateInfo& info) {
    if (LinkPointsCount() > 0) {
        BeginUpdate();
        for (int i = 0; i < LinkPointsCount(); ++i)
            SetLinkPoints(i, TranslatePoint(LinkPoints(i), info));
        EndUpdate();
    }
    // The link reference rectangle follows the new page rectangle even when the control has no
    // link points.
    SetLinkRefRect(DocRect());
}

// --- Points: the base has none ---

bool TVektControl::GetCreationInfo(TCreationInfo&) {
    return false;
}

bool TVektControl::GetEditPointsAt(const TPoint&, TEditPointsInfo&) {
    return false;
}

// The base has no points: delta is zeroed to report that nothing moved.
bool TVektControl::MoveEditPoint(int, TPoint& delta, bool, bool, const TSelectedArray*) {
    delta = TPoint();
    return false;
}

bool TVektControl::MoveCurveSegment(int, int, double, TPoint& delta) {
    delta = TPoint();
    return false;
}

bool TVektControl::GetAnchorPoint(TPoint& point) {
    // The top-left of the paint rectangle is filled in, but false still reports that the control
    // has no anchor of its own.
    point = PaintRect().TopLeft();
    return false;
}

void TVektControl::GetLinkProps(TLinkProp*& linkA, TLinkProp*& linkB) {
    linkA = nullptr;
    linkB = nullptr;
}

bool TVektControl::GetDefaultLinkPoint(int, TPoint& point) {
    point = TPoint();
    return false;
}

TPoint TVektControl::GetPoint(int) {
    return TPoint();
}

void TVektControl::SetPoint(int, const TPoint&) {}

TPointType TVektControl::GetPointType(int index) {
    // The last index is the end node, closed or open as GetIsPointsClosed says; in the base, every
    // other index is a plain node.
    if (index == GetPointCount() - 1) return GetIsPointsClosed() ? ptEndNodeClose : ptEndNode;
    return ptNode;
}

void TVektControl::SetPointType(int, TPointType) {}

void TVektControl::SetIsPointsClosed(bool) {}

// Counts the non-control points before pointIndex. With the types node, control, control, node,
// point 3 is node 1 and point 1 gives -1.
int TVektControl::GetNodeIndex(int pointIndex) {
    if (pointIndex < 0 || pointIndex >= GetPointCount() || GetPointType(pointIndex) == ptControl)
        return -1;
    int nodes = 0;
    for (int i = 0; i < pointIndex; ++i)
        if (GetPointType(i) != ptControl) ++nodes;
    return nodes;
}

// The inverse of GetNodeIndex: with the same types, node 1 is point 3, and a node index past the
// last node gives -1.
int TVektControl::GetPointIndex(int nodeIndex) {
    if (nodeIndex < 0) return -1;
    int count = GetPointCount();
    for (int i = 0, nodes = 0; i < count; ++i) {
        if (GetPointType(i) == ptControl) continue;
        if (nodes++ == nodeIndex) return i;
    }
    return -1;
}

int TVektControl::InsertPoint(int, const TPoint&) {
    return -1;
}

int TVektControl::InsertCurvePoints(int, const TPoint&, const TPoint&, const TPoint&) {
    return -1;
}

bool TVektControl::DeletePoint(int) {
    return false;
}

int TVektControl::InsertNearestPoint(const TPoint&) {
    return -1;
}

bool TVektControl::SetPointsEx(const TPointArray&, const TPointTypeArray&) {
    return false;
}

bool TVektControl::GetPointsEx(TPointArray& points, TPointTypeArray& types) {
    int count = GetPointCount();
    // A negative count is treated as zero; true is returned only when at least one point was
    // copied.
    points.resize(static_cast<size_t>(std::max(count, 0)));
    types.resize(points.size());
    for (int i = 0; i < count; ++i) {
        points[i] = GetPoint(i);
        types[i] = GetPointType(i);
    }
    return count > 0;
}

bool TVektControl::EditPoints(TPathEditFunc, const TSelectedArray&, const TPathEditOffset*) {
    return false;
}

TPathEditFuncs TVektControl::EditPointsCaps(const TSelectedArray&) {
    return 0;
}

bool TVektControl::FlattenPoints(int) {
    return false;
}

bool TVektControl::FindNearestPoint(const TPoint&, TNearestPoint&) {
    return false;
}

bool TVektControl::FindNearestPathSegment(const TPoint&, TNearestPoint*, bool, bool,
                                          const TSelectedArray*, int& pointIndex, int& nextIndex) {
    pointIndex = -1;
    nextIndex = -1;
    return false;
}
