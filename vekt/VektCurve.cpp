// TVektCurve: stored points, the bounds fit, point operations with undo, painting with caps and
// hit tests.
#include "vekt/VektCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Canvas.h"
#include "platform/Exception.h"
#include "platform/UpdateScope.h"
#include "vekt/VektCaps.h"
#include "vekt/VektPathEdit.h"

namespace {

// A factor of 0 for a size below 1: a degenerate source gives no proportion to keep.
double Ratio(int64_t now, int64_t before) {
    // Traced: now 300 and before 200 give 1.5. A before of 0 gives 0, so ScalePoints collapses
    // that axis onto 0 rather than dividing by zero.
    return before < 1 ? 0.0 : double(now) / double(before);
}

// Multiplies each coordinate by its axis factor and rounds through RoundClamp32, so a large factor
// saturates at the 32-bit limits instead of wrapping. A factor of 0 puts every point on that axis
// at 0.
void ScalePoints(TPointArray& points, double sx, double sy) {
    for (TPoint& p : points)
        p = TPoint(RoundClamp32(p.X * sx), RoundClamp32(p.Y * sy));
}

} // namespace

// The base properties come first, then this shape's. Two data properties carry the points.
// "Points" is marked propNotStored and its getter yields no bytes, so it is only ever read.
// "PathPoints" is the form that is both written and read.
void TVektCurve::CreateProperties() {
    TVektControl::CreateProperties();
    FBrushProp = Props().Make<TBrushProp>("Brush");
    FPenProp = Props().Make<TPenProp>("Pen");
    FBeginCapProp = Props().Make<TLineCapProp>("BeginCap");
    FEndCapProp = Props().Make<TLineCapProp>("EndCap");
    FIsSolidProp = Props().Make<TBoolProp>("IsSolid");
    FPointsProp = Props().Make<TDataProp>("Points", propNotStored);
    FPointsProp->OnGetData = [] { return std::vector<uint8_t>(); };
    // The oldForm reader is handed the current IsSolid value, so what it builds depends on IsSolid
    // as it stands when these bytes arrive.
    FPointsProp->OnSetData = [this](const std::vector<uint8_t>& bytes) {
        LoadPathPoints(bytes, true);
    };
    FPathPointsProp = Props().Make<TDataProp>("PathPoints");
    // Serializes the live arrays. Nothing is cached, so the bytes always reflect the current
    // points and types.
    FPathPointsProp->OnGetData = [this] { return WritePathPoints(FPoints, FTypes); };
    FPathPointsProp->OnSetData = [this](const std::vector<uint8_t>& bytes) {
        LoadPathPoints(bytes, false);
    };
}

// The bytes are parsed into locals first, so a refused value leaves FPoints and FTypes as they
// were. Only EConvertError is caught here; any other exception leaves this method.
void TVektCurve::LoadPathPoints(const std::vector<uint8_t>& bytes, bool oldForm) {
    TPointArray points;
    TPointTypeArray types;
    try {
        if (oldForm)
            ReadPoints(bytes, IsSolid(), points, types);
        else
            ReadPathPoints(bytes, points, types);
    } catch (const EConvertError& error) {
        // The curve keeps what it had; the panel's owner hears which value was refused.
        TVektPanel* panel = Panel();
        if (panel && panel->OnPropLoadError)
            panel->OnPropLoadError(oldForm ? *FPointsProp : *FPathPointsProp, error);
        return;
    }
    // While the panel loads, nothing is recorded for undo; outside a load, the old points are
    // recorded before they are replaced.
    if (!IsPanelLoading()) BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    // A loaded non-empty path ends creating mode, so a later fnRect is not taken for the user
    // dragging out a new curve.
    if (!FPoints.empty()) FCreatingMode = false;
    // During a load PointsChanged waits; the fit then happens on fnLoaded in DoNotify.
    PointsChanged();
}

// A fresh curve is two coincident points, a node and an end node, in creating mode. The first
// fnRect with a positive size moves the end point to the dragged corner.
void TVektCurve::ControlCreate() {
    FInfoDirty = true;
    FPoints = {TPoint(0, 0), TPoint(0, 0)};
    FTypes = {ptNode, ptEndNode};
    FCreatingMode = true;
    TVektControl::ControlCreate();
    SetVisible(true);
}

// FInfoDirty is raised so that any later GetPathInfo measures the now-empty arrays instead of
// returning stale figures.
void TVektCurve::ControlDestroy() {
    TVektControl::ControlDestroy();
    FPoints.clear();
    FTypes.clear();
    FSavedPoints.clear();
    FInfoDirty = true;
}

// Without a panel, 100 is used.
int32_t TVektCurve::Scale() const {
    return Panel() ? Panel()->Scale() : 100;
}

int32_t TVektCurve::PixelsToDoc(int32_t pixels) const {
    // Traced: at Scale 100, 4 pixels give 4 * 100000 / 100 = 4000 units; at Scale 200 they give
    // 2000. The std::max keeps a zero or negative scale from dividing by zero, and Clamp32
    // saturates the 64-bit product.
    return Clamp32(int64_t(pixels) * 100000 / std::max(Scale(), 1));
}

bool TVektCurve::IsPanelLoading() const {
    // The control counts as loading when its own state has csLoading or when its panel reports
    // loading.
    return (State() & csLoading) || (Panel() && Panel()->IsLoading());
}

bool TVektCurve::IsRestoredByHistory() {
    // True only while the panel's history is processing this very control.
    return Panel() && Panel()->History().GetProcessingControl() == this;
}

bool TVektCurve::CanChangePoints() {
    // A control without a layer may always change its points.
    return !(Layer() && Layer()->ReadOnly());
}

void TVektCurve::BeginPointsChange() {
    // Callers invoke this before they mutate the arrays, so the recorded action holds the old
    // points. Nothing is recorded without a panel or during a load.
    if (Panel() && !IsPanelLoading()) Panel()->History().RecordAction(HistoryPoints, this);
}

const TPathInfo* TVektCurve::GetPathInfo() {
    // The cached info is also rebuilt when its point count no longer matches the array, so a size
    // change that did not raise the flag still gets fresh figures.
    if (FInfoDirty || FInfo.PointCount != GetPointCount()) {
        ::GetPathInfo(FPoints, FTypes, FInfo);
        FInfoDirty = false;
    }
    return &FInfo;
}

// --- The bounds fit ---

void TVektCurve::PointsChanged() {
    // Deferred cases: an open update bracket refits later through EndUpdate; FInRecalc stops
    // re-entry from the setters inside RecalcBounds; a load refits on fnLoaded.
    if (UpdateCount() > 0 || FInRecalc || IsPanelLoading()) return;
    RecalcBounds();
}

// Traced for two straight points (10,20) and (50,80) with Left 100 and Top 200. The origin is
// (10,20), and the points become (0,0) and (40,60). The bounds are (0,0,40,60). The control moves
// to Left 110, Top 220, Width 40, Height 60.
void TVektCurve::RecalcBounds() {
    FInfoDirty = true;
    // FInRecalc is held for the whole fit, so the rectangle notifications that SetLeft and the
    // other setters raise below neither rescale the points nor start a second fit.
    TFlagScope recalc(FInRecalc);
    // While history restores this control, the points and rectangle arrive from the record
    // together. Only the fit size and IsSolid are refreshed.
    if (!IsRestoredByHistory()) {
        TRect b;
        TPoint origin;
        if (!FPoints.empty()) {
            // Measured from the smallest coordinates: near the ends of the range an outline's
            // extremes round into the clamp, and the rectangle lost a unit the points keep.
            origin = FPoints.front();
            for (const TPoint& p : FPoints)
                origin = TPoint(std::min(origin.X, p.X), std::min(origin.Y, p.Y));
            if (origin != TPoint()) {
                for (TPoint& p : FPoints) {
                    p = TPoint(Clamp32(int64_t(p.X) - origin.X), Clamp32(int64_t(p.Y) - origin.Y));
                    // Any point that still differs from (0,0) after the shift means the curve has
                    // a shape of its own.
                    if (p != TPoint()) FCreatingMode = false;
                }
                FInfoDirty = true;
            }
            // FInfoDirty was raised by the shift, so this measures the shifted points.
            const TPathInfo* info = GetPathInfo();
            // A malformed path has no drawn outline to measure; all its points stand in.
            if (!(info->IsCurve && CalcPathBounds(FPoints, FTypes, b, info)))
                CalcPointsBounds(FPoints, b);
            // A purely horizontal or vertical path still gets an extent of 1 on its flat axis.
            if (b.Right == b.Left) b.Right = Clamp32(int64_t(b.Right) + 1);
            if (b.Bottom == b.Top) b.Bottom = Clamp32(int64_t(b.Bottom) + 1);
            // The outline's bounds can begin right or below the origin when a curve's controls
            // reach beyond its drawn line. This second shift puts the outline at 0, which can
            // leave such controls at negative coordinates.
            if (b.Left != 0 || b.Top != 0) {
                for (TPoint& p : FPoints) {
                    p = TPoint(Clamp32(int64_t(p.X) - b.Left), Clamp32(int64_t(p.Y) - b.Top));
                    if (p != TPoint()) FCreatingMode = false;
                }
                FInfoDirty = true;
            }
        }
        // The four setters are batched in one bracket. Its closing EndUpdate dispatches to this
        // class's override, which skips the refit because FInRecalc is set.
        TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        SetLeft(Clamp32(int64_t(Left()) + origin.X + b.Left));
        SetTop(Clamp32(int64_t(Top()) + origin.Y + b.Top));
        SetWidth(Clamp32(int64_t(b.Right) - b.Left));
        SetHeight(Clamp32(int64_t(b.Bottom) - b.Top));
    }
    // Records the size the points now fill. A later rectangle of another size is scaled against
    // these values in DoNotify.
    FFitWidth = Width();
    FFitHeight = Height();
    // IsSolid follows whether the last figure is closed. PropChanged ignores this write because
    // FInRecalc is set, so it does not turn back into a type change.
    FIsSolidProp->SetValue(GetIsPointsClosed());
    DoNotify(fnEditPoints);
}

// Only the closing of the outermost bracket, reported by done, refits. The fit's own bracket is
// skipped through FInRecalc.
bool TVektCurve::EndUpdate() {
    bool done = TVektControl::EndUpdate();
    if (done && !FInRecalc) PointsChanged();
    return done;
}

// Three cases apply on a size change. A newly created curve stretches to the drag. An interactive
// resize scales the saved points. Any other new size scales the live points against the fitted
// size.
void TVektCurve::DoNotify(TVektNotify notify) {
    if (notify == fnRect && !IsRestoredByHistory() && UpdateCount() == 0 && !FInRecalc &&
        !FPoints.empty() && !IsPanelLoading()) {
        const TResizeSnapshot* resize = ResizeSnapshot();
        if (FCreatingMode && Width() > 0 && Height() > 0) {
            // The user drags out a new curve: it ends at the dragged corner.
            FCreatingMode = false;
            // Only a curve whose end point is still at the origin is stretched. BeginPointsChange
            // records the two-point state first.
            if (FPoints.back() == TPoint()) {
                BeginPointsChange();
                FPoints.back() = TPoint(Width(), Height());
                RecalcBounds();
            }
        } else if ((State() & csResizing) && resize && FSavedPoints.size() == FPoints.size()) {
            FPoints = FSavedPoints;
            ScalePoints(FPoints, Ratio(Width(), resize->Rect.Width()),
                        Ratio(Height(), resize->Rect.Height()));
            RecalcBounds();
        } else if (Width() != FFitWidth || Height() != FFitHeight) {
            const double sx = FFitWidth == 0 ? 0.0 : double(Width()) / FFitWidth;
            const double sy = FFitHeight == 0 ? 0.0 : double(Height()) / FFitHeight;
            BeginPointsChange();
            ScalePoints(FPoints, sx, sy);
            RecalcBounds();
        }
    } else if (notify == fnLoaded && !FInRecalc && UpdateCount() == 0 && !IsRestoredByHistory()) {
        // A document may bring a rectangle that does not match its points: the points win,
        // so that what is drawn and what is hit stay where the points say.
        RecalcBounds();
    }
    // The base is notified in every case, after any refit.
    TVektControl::DoNotify(notify);
}

// Saves the points for the scaling in DoNotify's resize case.
void TVektCurve::StartResizing(const TPoint& origin) {
    TVektControl::StartResizing(origin);
    FSavedPoints = FPoints;
}

// Clearing the saved points makes DoNotify's size match fail once the drag is over.
void TVektCurve::FinishResizing() {
    TVektControl::FinishResizing();
    FSavedPoints.clear();
}

// Flips the saved points within the rectangle the resize started from, so the scaling from them
// shows the flip. Traced: a width of 200 and x 30 give 170.
void TVektCurve::MirrorInResize(bool horizontal, bool vertical) {
    TVektControl::MirrorInResize(horizontal, vertical);
    const TResizeSnapshot* resize = ResizeSnapshot();
    if (!resize) return;
    for (TPoint& p : FSavedPoints) {
        if (horizontal) p.X = Clamp32(int64_t(resize->Rect.Width()) - p.X);
        if (vertical) p.Y = Clamp32(int64_t(resize->Rect.Height()) - p.Y);
    }
}

// The base moves the rectangle while FInRecalc is held, so that move neither scales nor refits the
// old points. The points are then transformed themselves, and PointsChanged fits the rectangle
// around them.
void TVektCurve::ControlTranslate(const TTranslateInfo& info) {
    {
        TFlagScope quiet(FInRecalc); // the rectangle follows the points below
        TVektControl::ControlTranslate(info);
    }
    if (!FPoints.empty()) {
        BeginPointsChange();
        TTranslateInfo relative = info;
        const TRect doc = DocRect();
        // The centre is moved into the control's own space, the space the points are kept in, by
        // subtracting the corner of DocRect.
        relative.Center = TPoint(Clamp32(int64_t(info.Center.X) - doc.Left),
                                 Clamp32(int64_t(info.Center.Y) - doc.Top));
        for (TPoint& p : FPoints)
            p = TranslatePoint(p, relative);
        PointsChanged();
    }
    // The brush is rotated and mirrored along with the shape.
    FBrushProp->Translate(info.Rotate, info.Mirror);
}

// --- Properties ---

void TVektCurve::PropChanged(TCustomProp& prop) {
    // A user change of IsSolid closes or opens the last figure. Writes made by the fit and by a
    // load are ignored, so they do not alter the types.
    if (&prop == FIsSolidProp && !FInRecalc && !IsPanelLoading()) SetIsPointsClosed(IsSolid());
    TVektControl::PropChanged(prop);
}

// IsSolid is written only when true, Points never, and PathPoints only when there are points.
// Width and Height are written only above 1. A curve loaded without them gets its rectangle from
// its points through the fnLoaded refit.
void TVektCurve::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == FIsSolidProp)
        isStored = IsSolid();
    else if (&prop == FPointsProp)
        isStored = false;
    else if (&prop == FPathPointsProp)
        isStored = !FPoints.empty();
    else if (&prop == PropWidth())
        isStored = Width() > 1;
    else if (&prop == PropHeight())
        isStored = Height() > 1;
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

// --- Points ---

TPoint TVektCurve::GetPoint(int index) {
    // An out-of-range index reads as (0,0).
    if (index < 0 || index >= GetPointCount()) return TPoint();
    return FPoints[size_t(index)];
}

TPointType TVektCurve::GetPointType(int index) {
    // An out-of-range index reads as ptNode.
    if (index < 0 || index >= GetPointCount()) return ptNode;
    return FTypes[size_t(index)];
}

void TVektCurve::SetPoint(int index, const TPoint& point) {
    if (index < 0 || index >= GetPointCount() || !CanChangePoints()) return;
    // An unchanged point returns early, so no undo record is made.
    if (FPoints[size_t(index)] == point) return;
    BeginPointsChange();
    FPoints[size_t(index)] = point;
    PointsChanged();
}

void TVektCurve::SetPointType(int index, TPointType type) {
    // Type values past ptControl are refused. FInfoDirty is raised because the types decide where
    // figures start, end and close.
    if (index < 0 || index >= GetPointCount() || type > ptControl || !CanChangePoints()) return;
    if (FTypes[size_t(index)] == type) return;
    BeginPointsChange();
    FTypes[size_t(index)] = type;
    FInfoDirty = true;
    PointsChanged();
}

bool TVektCurve::GetIsPointsClosed() {
    const TPathInfo* info = GetPathInfo();
    // An empty path counts as open.
    return !info->Figures.empty() && info->Figures.back().IsClosed;
}

void TVektCurve::SetIsPointsClosed(bool value) {
    if (!CanChangePoints()) return;
    const TPathInfo* info = GetPathInfo();
    if (info->Figures.empty()) return;
    // Only the end node of the last figure is changed. Traced: true writes ptEndNodeClose there,
    // and false writes ptEndNode.
    const int last = info->Figures.back().LastNode;
    if (last < 0 || last >= GetPointCount()) return;
    const TPointType type = value ? ptEndNodeClose : ptEndNode;
    if (FTypes[size_t(last)] == type) return;
    BeginPointsChange();
    FTypes[size_t(last)] = type;
    FInfoDirty = true;
    PointsChanged();
}

int TVektCurve::InsertPoint(int index, const TPoint& point) {
    // An index equal to the count appends the point.
    if (!CanChangePoints() || index < 0 || index > GetPointCount()) return -1;
    // Inserting at a control's index is refused, so a node's following controls stay right behind
    // it.
    if (index < GetPointCount() && FTypes[size_t(index)] == ptControl) return -1;
    BeginPointsChange();
    if (!ChangePathCount(FPoints, FTypes, index, 1)) return -1;
    FPoints[size_t(index)] = point;
    FTypes[size_t(index)] = ptNode;
    FInfoDirty = true;
    PointsChanged();
    return index;
}

// Three slots are opened: the node first, then its two controls in order. The result is the index
// of the node, or -1.
int TVektCurve::InsertCurvePoints(int index, const TPoint& point, const TPoint& ctrlPointA,
                                  const TPoint& ctrlPointB) {
    if (!CanChangePoints() || index < 0 || index > GetPointCount()) return -1;
    if (index < GetPointCount() && FTypes[size_t(index)] == ptControl) return -1;
    BeginPointsChange();
    if (!ChangePathCount(FPoints, FTypes, index, 3)) return -1;
    FPoints[size_t(index)] = point;
    FTypes[size_t(index)] = ptNode;
    FPoints[size_t(index) + 1] = ctrlPointA;
    FTypes[size_t(index) + 1] = ptControl;
    FPoints[size_t(index) + 2] = ctrlPointB;
    FTypes[size_t(index) + 2] = ptControl;
    FInfoDirty = true;
    PointsChanged();
    return index;
}

bool TVektCurve::DeletePoint(int index) {
    if (!CanChangePoints() || index < 0 || index >= GetPointCount()) return false;
    // The deletion works on copies, so a refused deletion leaves both the points and the undo
    // history untouched.
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    if (!DeletePathPoint(points, types, index, GetPathInfo())) return false;
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return true;
}

int TVektCurve::InsertNearestPoint(const TPoint& point) {
    if (!CanChangePoints()) return -1;
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    // The search tolerance is 4 view pixels in document units. The result is the inserted point's
    // index, or -1.
    int index = ::InsertNearestPoint(points, types, point, PixelsToDoc(4), GetPathInfo());
    if (index < 0) return -1;
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return index;
}

// Loads the arrays as given and ends creating mode when they are non-empty. The fit then moves the
// rectangle onto the outline.
bool TVektCurve::SetPointsEx(const TPointArray& points, const TPointTypeArray& types) {
    // Arrays that cannot be written back (or walked safely) are not taken.
    if (points.size() != types.size() || points.size() > size_t(kMaxPathPoints) ||
        std::any_of(types.begin(), types.end(), [](TPointType t) { return t > ptControl; }))
        return false;
    if (!CanChangePoints()) return false;
    BeginPointsChange();
    FPoints = points;
    FTypes = types;
    FInfoDirty = true;
    if (!FPoints.empty()) FCreatingMode = false;
    PointsChanged();
    return true;
}

bool TVektCurve::GetPointsEx(TPointArray& points, TPointTypeArray& types) {
    points = FPoints;
    types = FTypes;
    // Returns copies; the result is false when the curve has no points.
    return !points.empty();
}

bool TVektCurve::MoveEditPoint(int index, TPoint& delta, bool, bool,
                               const TSelectedArray* selected) {
    // On any refusal, delta is reset to (0,0).
    if (!CanChangePoints() || index < 0 || index >= GetPointCount()) {
        delta = TPoint();
        return false;
    }
    TSelectedArray one;
    // A selection that is missing or of the wrong length is replaced by one that marks only index.
    if (!selected || selected->size() != FPoints.size()) {
        one.assign(FPoints.size(), 0);
        one[size_t(index)] = 1;
        selected = &one;
    }
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    TPathEditOffset offset{delta, true};
    if (!EditPath(points, types, *selected, pfOffset, &offset)) {
        delta = TPoint();
        return false;
    }
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return true;
}

// Traced for types node, control, control, node: index 0 and nextIndex 3 make a curve segment, so
// the controls at 1 and 2 are moved. For two straight nodes, both nodes are selected instead.
bool TVektCurve::MoveCurveSegment(int index, int nextIndex, double, TPoint& delta) {
    const int n = GetPointCount();
    if (!CanChangePoints() || index < 0 || index >= n || nextIndex < 0 || nextIndex >= n ||
        index == nextIndex || FTypes[size_t(index)] == ptControl ||
        FTypes[size_t(nextIndex)] == ptControl) {
        delta = TPoint();
        return false;
    }
    TSelectedArray selected(FPoints.size(), 0);
    const int start = std::min(index, nextIndex);
    const bool curve = index + 2 < n && FTypes[size_t(index) + 1] == ptControl &&
                       FTypes[size_t(index) + 2] == ptControl;
    if (curve) {
        selected[size_t(index) + 1] = selected[size_t(index) + 2] = 1;
    } else {
        selected[size_t(start)] = 1;
        selected[size_t(std::max(index, nextIndex))] = 1;
    }
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    TPathEditOffset offset{delta, false};
    if (!EditPath(points, types, selected, pfOffset, &offset)) {
        delta = TPoint();
        return false;
    }
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return true;
}

// The general edit. The copies change first, and the undo record and the stored arrays follow only
// when EditPath succeeds.
bool TVektCurve::EditPoints(TPathEditFunc func, const TSelectedArray& selected,
                            const TPathEditOffset* params) {
    if (!CanChangePoints()) return false;
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    if (!EditPath(points, types, selected, func, params)) return false;
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return true;
}

TPathEditFuncs TVektCurve::EditPointsCaps(const TSelectedArray& selected) {
    // Reports which edit functions apply to the given selection on the current arrays.
    return GetEditPathCaps(FPoints, FTypes, selected);
}

bool TVektCurve::FlattenPoints(int curvature) {
    if (!CanChangePoints()) return false;
    TPointArray points = FPoints;
    TPointTypeArray types = FTypes;
    // A curvature of 0 or below is raised to 1 before flattening.
    if (!FlattenPath(points, types, float(std::max(curvature, 1)), GetPathInfo())) return false;
    BeginPointsChange();
    FPoints = std::move(points);
    FTypes = std::move(types);
    FInfoDirty = true;
    PointsChanged();
    return true;
}

bool TVektCurve::FindNearestPoint(const TPoint& point, TNearestPoint& info) {
    // The result is read from info.Index after the search, and an Index of at least 0 means a
    // point was found.
    info = TNearestPoint();
    PointOnPath(FPoints, FTypes, point, 0, true, false, &info, GetPathInfo());
    return info.Index >= 0;
}

bool TVektCurve::FindNearestPathSegment(const TPoint& point, TNearestPoint* nearest, bool forInsert,
                                        bool forSelect, const TSelectedArray*, int& pointIndex,
                                        int& nextIndex) {
    TNearestPoint local;
    // A local result is used when the caller passes no nearest.
    TNearestPoint* found = nearest ? nearest : &local;
    if (!::FindNearestPathSegment(FPoints, FTypes, point, forInsert, found, pointIndex, nextIndex,
                                  GetPathInfo()))
        return false;
    if (!forSelect) return true;
    // Traced: at Scale 100 with a pen width of 2000, t is 4000 + 1000 = 5000, so a hit needs
    // DistSq at most 25,000,000.
    const double t = double(PixelsToDoc(4)) + std::max(FPenProp->GetActualWidth(), 0) / 2;
    return double(found->DistSq) <= t * t;
}

// --- Hit test, refresh area, anchor ---

bool TVektCurve::IsPointInside(int32_t x, int32_t y) {
    if (FPoints.empty()) return false;
    const TPoint p = OwnerToClient(TPoint(x, y));
    const int64_t pen = std::max(FPenProp->GetActualWidth(), 0);
    // The tolerance is 4 pixels plus half the pen. It is capped at half the 32-bit maximum, so
    // int(t) and the rectangle sums below stay in range.
    const int64_t t = std::min<int64_t>(int64_t(PixelsToDoc(4)) + pen / 2,
                                        std::numeric_limits<int32_t>::max() / 2);
    // A point outside the rectangle grown by t is refused without walking the path.
    if (p.X <= -t || p.Y <= -t || p.X >= int64_t(Width()) + t || p.Y >= int64_t(Height()) + t)
        return false;
    // When the brush is not clear, or the panel selects shapes as filled, the inside of a closed
    // figure counts as a hit.
    const bool filled = !FBrushProp->IsClear() || (Panel() && Panel()->SelectAsFilled);
    // The outline is tested only when the pen has a positive width.
    return PointOnPath(FPoints, FTypes, p, int(t), pen > 0, filled, nullptr, GetPathInfo());
}

// The margin c, in document units, is added around the rectangle. Traced: a pen Width of 3000 that
// is neither clear nor a geometric miter gives c = 5000. A geometric miter pen gives its params
// width times 5000.
TRect TVektCurve::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    const int64_t penWidth = std::max(FPenProp->Width(), 0);
    const TPenParams pen = FPenProp->GetPenParams(100, TPenProp::StyledWidePens());
    int64_t c;
    if (pen.Style == psClear || pen.Width <= 0)
        c = 1000;
    else if (pen.Geometric && pen.Join == pjMiter)
        c = int64_t(pen.Width) * 5000; // a sharp miter reaches far past the corner
    else
        // Half the width beyond the path, and the corner of a square end a little more; two
        // pixels spare for antialiasing and rounding at every scale.
        c = penWidth + 2000;
    // Caps add the larger of the two cap extents to the margin.
    if (FBeginCapProp->HasCap() || FEndCapProp->HasCap()) {
        const int32_t active = FPenProp->GetActualWidth();
        c += std::max(FBeginCapProp->GetRefreshExtent(active),
                      FEndCapProp->GetRefreshExtent(active));
    }
    return TRect(Clamp32(refreshX - c), Clamp32(refreshY - c),
                 Clamp32(int64_t(refreshX) + Width() + c),
                 Clamp32(int64_t(refreshY) + Height() + c));
}

bool TVektCurve::GetAnchorPoint(TPoint& point) {
    // Without points, the base's anchor is used.
    if (FPoints.empty()) return TVektControl::GetAnchorPoint(point);
    point = ClientToOwner(FPoints.front());
    return true;
}

// --- Painting ---

TPointArray TVektCurve::PixelPoints(const TRect& paintRect) const {
    // Traced: at Scale 100, X 4000 becomes 4000 * 100 / 100000 = 4 pixels, plus paintRect.Left.
    const int64_t scale = Scale();
    TPointArray px(FPoints.size());
    for (size_t i = 0; i < FPoints.size(); ++i) {
        // 64-bit products: a point far outside the view must not wrap onto it.
        const double x = double(FPoints[i].X) * double(scale) / 100000.0;
        const double y = double(FPoints[i].Y) * double(scale) / 100000.0;
        px[i] = TPoint(RoundClamp32(paintRect.Left + x), RoundClamp32(paintRect.Top + y));
    }
    return px;
}

// Curves, or more than one figure, are drawn as a canvas path. A single figure of straight
// segments is drawn as one polygon or polyline. Caps are painted last, over the ends.
void TVektCurve::Paint(TCanvas& canvas, const TRect& paintRect) {
    if (FPoints.empty()) return;
    const int scale = Scale();
    const TPathInfo* info = GetPathInfo();
    const TPointArray px = PixelPoints(paintRect);
    // A copy of the info goes with the pixel points to CreatePath and PaintPathCaps.
    TPathInfo pxInfo = *info;

    // After PaintSpecial the outline is stroked with the curve's own pen and brush, so setup is
    // called again.
    auto setup = [&] {
        FPenProp->Setup(canvas, scale);
        FBrushProp->Setup(canvas, scale);
    };
    setup();
    // Any brush method other than hatch is painted by PaintSpecial under a clip of the path. A
    // hatch brush is filled by the canvas together with the stroke.
    const bool special = FBrushProp->Method() != bmHatch;
    const bool nativeBezier = false;
    if (info->IsCurve || info->Figures.size() > 1) {
        bool complete = true;
        // With a clear brush, only the outline is stroked.
        if (FBrushProp->IsClear()) {
            if (CreatePath(canvas, px, FTypes, true, true, complete, nativeBezier, &pxInfo))
                canvas.StrokePath();
        } else if (special) {
            if (CreatePath(canvas, px, FTypes, true, false, complete, nativeBezier, &pxInfo)) {
                TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
                canvas.SelectClipPath(roAnd);
                FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top,
                                         paintRect);
            }
            setup();
            if (CreatePath(canvas, px, FTypes, true, true, complete, nativeBezier, &pxInfo))
                canvas.StrokePath();
        } else {
            if (CreatePath(canvas, px, FTypes, true, false, complete, nativeBezier, &pxInfo)) {
                canvas.StrokeAndFillPath();
                // When the filled path reports itself incomplete, a second path is built and
                // stroked.
                if (!complete &&
                    CreatePath(canvas, px, FTypes, false, true, complete, nativeBezier, &pxInfo))
                    canvas.StrokePath();
            } else if (CreatePath(canvas, px, FTypes, false, true, complete, nativeBezier,
                                  &pxInfo)) {
                canvas.StrokePath();
            }
        }
    } else if (!info->Figures.empty()) {
        const TPathFigureInfo& figure = info->Figures.front();
        // A negative FirstNode starts at 0, and a negative LastNode runs to the last point.
        const int first = std::max(figure.FirstNode, 0);
        const int last = figure.LastNode >= 0 ? figure.LastNode : int(px.size()) - 1;
        // The range is checked before the span is formed over px.
        if (last >= first && last < int(px.size())) {
            std::span<const TPoint> poly(px.data() + first, size_t(last - first + 1));
            // For a closed figure with a special brush, the clip is the polygon under the winding
            // rule. The clip is popped when the scope ends, before the outline is drawn.
            if (figure.IsClosed && special) {
                {
                    TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
                    canvas.SetPolyFillMode(fmWinding);
                    canvas.BeginPath();
                    canvas.Polygon(poly);
                    if (canvas.EndPath()) canvas.SelectClipPath(roAnd);
                    FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top,
                                             paintRect);
                }
                setup();
            }
            // A closed figure is drawn as a polygon and an open one as a polyline.
            if (figure.IsClosed)
                canvas.Polygon(poly);
            else
                canvas.Polyline(poly);
        }
    }
    if (FBeginCapProp->HasCap() || FEndCapProp->HasCap()) {
        TLineCapPen capPen;
        capPen.Color = ColorToRGB(FPenProp->Color());
        // The cap pen is at least 1 pixel wide.
        capPen.PixelWidth = std::max(FPenProp->GetPenParams(scale, false).Width, 1);
        capPen.ActiveWidth = FPenProp->GetActualWidth();
        PaintPathCaps(canvas, px, FTypes, *FBeginCapProp, *FEndCapProp, capPen, scale, &pxInfo);
    }
}

// --- Conversion of other shapes ---

TVektCurve* NewCurveFrom(TVektControl& source, const TCurvePath& path) {
    // The new curve shares source's panel, layer and parent.
    TVektCurve* curve =
        TVektControl::New<TVektCurve>(source.Panel(), source.Layer(), source.Parent());
    // If anything below throws, the new curve is freed and the exception is passed on.
    try {
        {
            // Closing this bracket runs the curve's EndUpdate, which refits the curve's initial
            // two points.
            TUpdateScope update(*curve, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
            TPropList& from = source.Props();
            TPropList& to = curve->Props();
            // Properties are copied by name, and only when both sides have the same property
            // class. The ID, name and layer properties are skipped.
            for (int i = 0; i < from.Count(); ++i) {
                TCustomProp* prop = from.Props(i);
                if (prop == source.PropID() || prop == source.PropName() ||
                    prop == source.PropLayer())
                    continue;
                TCustomProp* target = to.ByName(from.Names(i));
                if (target && std::string_view(target->ClassName()) == prop->ClassName())
                    TPropList::AssignProp(*target, *prop);
            }
        }
        // The copied Left and Top place the path; its fit moves the rectangle onto the outline.
        curve->SetPointsEx(path.Points, path.Types);
    } catch (...) {
        curve->Free();
        throw;
    }
    return curve;
}
