// TVektEllipse: angles and arc points, the arc's rectangle and axes, painting, hit tests and
// the conversion to a curve.
#include "vekt/VektEllipse.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/Canvas.h"
#include "platform/Region.h"
#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "vekt/VektCurve.h"
#include "vekt/VektPathEdit.h"

namespace {

// Angles count thousandths of a degree (EllipsePoint turns 180000 into pi), so a full turn is
// 360000 and a quarter is 90000.
constexpr int32_t kFullTurn = 360000;
constexpr int32_t kQuarterTurn = 90000;

// Into 0 .. 359999. A document may hold any angle; the quadrant walk must only ever see these.
int32_t NormAngle(int64_t angle) {
    // C++ keeps the sign of the dividend in %, so a negative remainder is lifted by one turn:
    // -90000 gives 270000, and 370000 gives 10000.
    int64_t a = angle % kFullTurn;
    return static_cast<int32_t>(a < 0 ? a + kFullTurn : a);
}

// Each side saturates on its own. A negative d shrinks the rectangle, as the hollow-ring hit test
// uses it.
TRect Grown(const TRect& r, int64_t d) {
    return TRect(Clamp32(r.Left - d), Clamp32(r.Top - d), Clamp32(r.Right + d),
                 Clamp32(r.Bottom + d));
}

} // namespace

// "ArcAxes" has no value of its own: reading asks the control, and a written text is taken
// by the control and cleared again.
class TArcAxesProp : public TStrProp {
public:
    using TStrProp::TStrProp;
    // Hands back whatever was written and leaves the value empty, so the next read goes through
    // the getter to the control again.
    std::string Take() { return std::exchange(FValue, std::string()); }
};

// The axes are kept relative to the control's top-left corner. Right and bottom saturate, while
// Left and Top are used as stored.
TRect TVektEllipse::TAxes::Rect() const {
    return TRect(Left, Top, Clamp32(int64_t(Left) + Width), Clamp32(int64_t(Top) + Height));
}

TStrProp* TVektEllipse::PropArcAxes() const {
    return FArcAxesProp;
}

// An empty rectangle means the full ellipse is the control's own frame.
TRect TVektEllipse::ArcAxesRect() const {
    return FUseArcAxes ? FAxes.Rect() : TRect();
}

// In local coordinates. Without arc axes the full ellipse fills the control; with them the control
// is fitted to the arc alone, and the axes may reach beyond its frame.
TRect TVektEllipse::EllipseRect() const {
    return FUseArcAxes ? FAxes.Rect() : TRect(0, 0, Width(), Height());
}

// 100 stands in when the control has no panel, which puts painting and hit tests at their unscaled
// size.
int32_t TVektEllipse::Scale() const {
    return Panel() ? Panel()->Scale() : 100;
}

void TVektEllipse::CreateProperties() {
    TVektControl::CreateProperties();
    FBrushProp = Props().Make<TBrushProp>("Brush");
    FPenProp = Props().Make<TPenProp>("Pen");
    FBeginAngleProp = Props().Make<TIntProp>("BeginAngle", propDocUnits);
    FEndAngleProp = Props().Make<TIntProp>("EndAngle", propDocUnits);
    FArcAxesProp = Props().Make<TArcAxesProp>("ArcAxes");
    // The getter builds the text from the current rectangle and angles, so the property never
    // holds a stale copy.
    FArcAxesProp->SetGetter([this] { return GetArcAxesText(); });
}

void TVektEllipse::ControlCreate() {
    // PropChanged reads FCreating: if a load follows creation, the axes are locked to the frame as
    // written until an angle or ArcAxes text unlocks them.
    FCreating = true;
    SetWidth(1);
    SetHeight(1);
    TVektControl::ControlCreate();
    SetVisible(true);
    // The rectangle every later fnRect notification is compared with, to tell a move or resize
    // from the control's own fitting.
    FRefRect = DocRect();
}

void TVektEllipse::BeginUpdate() {
    // Only the outermost bracket takes the snapshot. GetArcAxesText reports it while a bracket is
    // open, so history records the rectangle from before the update began.
    if (UpdateCount() == 0) FUpdateSnapshot = DocRect();
    TVektControl::BeginUpdate();
}

bool TVektEllipse::IsPie() const {
    // A pie is an arc whose brush is not clear. Its outline closes through the centre, which
    // RecalcArcBounds, painting and the curve conversion must include.
    return BeginAngle() != EndAngle() && !FBrushProp->IsClear();
}

// --- Angles and arc points ---

TPoint TVektEllipse::EllipsePoint(int32_t angle, const TRect& r) {
    const int32_t midY = Clamp32((int64_t(r.Top) + r.Bottom) / 2);
    // Angles 0 and 180000 are exact without trigonometry. For the others y is taken as ry minus
    // the sine part because screen y grows downward: r=(0,0,1000,500) at 90000 gives (500,0), the
    // top middle.
    if (angle == 0) return TPoint(r.Right, midY);
    if (angle == 180000) return TPoint(r.Left, midY);
    const double rx = (double(r.Right) - r.Left) / 2, ry = (double(r.Bottom) - r.Top) / 2;
    const double theta = double(angle) * std::numbers::pi / 180000.0;
    return TPoint(RoundClamp32(r.Left + std::nearbyint(rx + rx * std::cos(theta))),
                  RoundClamp32(r.Top + std::nearbyint(ry - ry * std::sin(theta))));
}

void TVektEllipse::UpdateArcPoints() {
    // FUpdating stops re-entry from the property changes made below.
    if (FUpdating || FArcPoints.size() < 2) return;
    TFlagScope updating(FUpdating);
    // After fnLoaded, the first call outside any update bracket drops the lock set during loading,
    // so later edits refit the control to the arc again.
    if (UpdateCount() == 0 && FLoadedPending) {
        FAxesLocked = false;
        FLoadedPending = false;
    }
    // Arc axes are used only for a real arc and while unlocked; a full ellipse or a locked one
    // keeps the ellipse in the frame.
    SetUseArcAxes(!FAxesLocked && BeginAngle() != EndAngle());
    const TRect r = EllipseRect();
    FArcPoints[0] = EllipsePoint(BeginAngle(), r);
    if (BeginAngle() == EndAngle()) {
        FArcPoints[1] = FArcPoints[0];
    } else {
        FArcPoints[1] = EllipsePoint(EndAngle(), r);
        // Fits the control to the arc; the arc points are already computed and may be shifted by
        // it.
        RecalcArcBounds();
    }
    ::GetPathInfo(FArcPoints, FArcTypes, FArcInfo);
    DoNotify(fnEditPoints);
}

void TVektEllipse::SetUseArcAxes(bool value) {
    // The refresh rectangle depends on FUseArcAxes (GetRefreshRect grows it), so the old one is
    // invalidated before the flag changes.
    if (value == FUseArcAxes) return;
    // The arc's axes widen the refresh rectangle without any property changing.
    RefreshRectChanged();
    if (value) {
        // Switching on keeps the picture: the full ellipse still fills the current frame, now held
        // as axes.
        FAxes = TAxes{0, 0, Width(), Height()};
        FUseArcAxes = true;
        return;
    }
    const TAxes axes = FAxes;
    // Switching off moves and resizes the control onto the axes, so the full ellipse again fills
    // the frame. The flag is cleared first so that these size changes are not read as arc changes.
    FUseArcAxes = false;
    {
        TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        SetLeft(Clamp32(int64_t(Left()) + axes.Left));
        SetTop(Clamp32(int64_t(Top()) + axes.Top));
        SetWidth(axes.Width);
        SetHeight(axes.Height);
    }
    FAxes = TAxes();
}

void TVektEllipse::RecalcArcBounds() {
    // Frozen bounds, set during translate, load or resize rescaling, keep the frame while only the
    // arc points are recomputed.
    if (!FUseArcAxes || FBoundsFrozen || FAxesLocked) return;
    if (Panel() && !Props().IsLoading()) {
        IVektHistory& history = Panel()->History();
        // The ArcAxes text is recorded before the frame changes, so undo restores the whole
        // ellipse and both angles in one action.
        history.RecordPropAction(history.PropChangeActionClass(), *FArcAxesProp);
    }
    const int32_t begin = NormAngle(BeginAngle()), end = NormAngle(EndAngle());
    const int qb = begin / kQuarterTurn, qe = end / kQuarterTurn;
    const TRect axes = FAxes.Rect();
    TRect b;
    // Both ends in one quadrant with the end before the beginning means the arc runs almost a full
    // turn and passes all four extremes.
    if (qb == qe && end < begin) {
        b = axes;
    } else {
        b = TRect(FArcPoints[0], FArcPoints[0]);
        // Each quadrant the arc leaves passes one extreme of the full ellipse.
        for (int q = qb; q != qe; q = (q + 1) % 4) {
            switch (q) {
            case 0: b.Top = axes.Top; break;
            case 1: b.Left = axes.Left; break;
            case 2: b.Bottom = axes.Bottom; break;
            default: b.Right = axes.Right; break;
            }
        }
        auto extend = [&b](TPoint p) {
            if (p.X < b.Left)
                b.Left = p.X;
            else if (p.X > b.Right)
                b.Right = p.X;
            if (p.Y < b.Top)
                b.Top = p.Y;
            else if (p.Y > b.Bottom)
                b.Bottom = p.Y;
        };
        extend(FArcPoints[1]);
        // A pie's edges run to the centre of the axes, which can lie outside the arc's own box.
        if (IsPie())
            extend(TPoint(Clamp32(int64_t(FAxes.Left) + FAxes.Width / 2),
                          Clamp32(int64_t(FAxes.Top) + FAxes.Height / 2)));
    }
    TFlagScope updating(FUpdating);
    // The fitted box's corner becomes the new origin. Axes and points move by -shift while the
    // document rectangle moves by +shift, so nothing moves on the page.
    const TPoint shift = b.TopLeft();
    bool changed = false;
    if (shift != TPoint()) {
        FAxes.Left = Clamp32(int64_t(FAxes.Left) - shift.X);
        FAxes.Top = Clamp32(int64_t(FAxes.Top) - shift.Y);
        for (TPoint& p : FArcPoints)
            p = TPoint(Clamp32(int64_t(p.X) - shift.X), Clamp32(int64_t(p.Y) - shift.Y));
        changed = true;
    } else {
        // Without a shift, only a change of size needs a new frame.
        changed = Width() != b.Width() || Height() != b.Height();
    }
    if (changed) {
        const TRect doc = DocRect();
        const int64_t left = int64_t(doc.Left) + shift.X, top = int64_t(doc.Top) + shift.Y;
        TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
        SetDocRect(TRect(Clamp32(left), Clamp32(top), Clamp32(left + b.Width()),
                         Clamp32(top + b.Height())));
    }
    // The fitted frame becomes the reference, so the notification it caused is not taken for a
    // resize.
    FRefRect = DocRect();
}

void TVektEllipse::UpdateArcAngles() {
    if (FUpdating) return;
    TUpdateScope update(*this, &TVektControl::BeginUpdate, &TVektControl::EndUpdate);
    TFlagScope updating(FUpdating);
    const TRect r = EllipseRect();
    // Inverse of EllipsePoint. The vertical offset is flipped (cy - Y) and stretched by rx/ry, so
    // atan2 gives the angle EllipsePoint maps back to. With r=(0,0,1000,500), the point (500,0)
    // has x=0 and y=500, giving 90000.
    const double rx = (double(r.Right) - r.Left) / 2, ry = (double(r.Bottom) - r.Top) / 2;
    const double cx = r.Left + rx, cy = r.Top + ry;
    // A flat ellipse (ry 0) gives ratio 0, so every point reads as 0 or 180 degrees.
    const double ratio = ry == 0 ? 0 : rx / ry;
    int32_t angles[2];
    for (int i = 0; i < 2; ++i) {
        const double y = (cy - FArcPoints[size_t(i)].Y) * ratio;
        const double x = FArcPoints[size_t(i)].X - cx;
        double degrees;
        // A point straight above the centre gives 90; below it, or exactly at the centre, gives
        // 270.
        if (x == 0)
            degrees = y > 0 ? 90 : 270;
        else {
            degrees = std::atan2(y, x) * 180 / std::numbers::pi;
            if (degrees < 0) degrees += 360;
        }
        // A hair below a full turn rounds up to it; the angle is 0 then.
        angles[i] = NormAngle(RoundClamp32(degrees * 1000));
    }
    SetBeginAngle(angles[0]);
    SetEndAngle(angles[1]);
}

// --- Properties ---

void TVektEllipse::PropChanged(TCustomProp& prop) {
    TVektControl::PropChanged(prop);
    // The first property change during a load that follows ControlCreate locks the axes, so the
    // loaded frame is kept as written.
    if (FCreating && Props().IsLoading()) {
        FAxesLocked = true;
        FCreating = false;
    }
    // Changes made by this class under FUpdating are not fed back into the arc.
    if (FUpdating) return;
    if (&prop == FArcAxesProp) {
        SetArcAxesText(FArcAxesProp->Take());
    } else if (IsArcProp(prop)) {
        // Only an angle edit outside loading unlocks. Loaded angles keep the lock so the stored
        // frame is not refitted.
        if (!Props().IsLoading() && (&prop == FBeginAngleProp || &prop == FEndAngleProp))
            FAxesLocked = false;
        UpdateArcPoints();
    }
}

bool TVektEllipse::IsArcProp(TCustomProp& prop) {
    // Width and height shape the arc only while the ellipse fills the frame. With arc axes the
    // frame follows the arc instead, and the brush counts because a pie adds the centre to the
    // bounds.
    if (&prop == PropWidth() || &prop == PropHeight()) return !FUseArcAxes;
    if (&prop == FBeginAngleProp || &prop == FEndAngleProp) return true;
    return &prop == FBrushProp && FUseArcAxes;
}

std::string TVektEllipse::GetArcAxesText() {
    // The text is the full ellipse in document coordinates, then both angles: a frame at
    // (1000,2000) with axes left -500, top 0, width 3000, height 1000 gives
    // "500;2000;3500;3000;begin;end".
    const TRect doc = UpdateCount() > 0 ? FUpdateSnapshot : DocRect();
    const TRect r = FUseArcAxes ? SaturatedOffset(FAxes.Rect(), doc.Left, doc.Top) : doc;
    return Format("%d;%d;%d;%d;%d;%d", r.Left, r.Top, r.Right, r.Bottom, BeginAngle(), EndAngle());
}

void TVektEllipse::SetArcAxesText(const std::string& text) {
    if (FUpdating || text.empty()) return;
    FAxesLocked = false;
    FCreating = false;
    int32_t fields[6];
    int count = 0;
    size_t start = 0;
    // Fields are split at ';'. Spaces around a field and one leading '+' are allowed. An empty or
    // non-numeric field, or one outside int32, stops parsing, and anything after the sixth field
    // is ignored.
    while (count < 6 && start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string_view field(text.data() + start, end - start);
        while (!field.empty() && field.front() == ' ')
            field.remove_prefix(1);
        while (!field.empty() && field.back() == ' ')
            field.remove_suffix(1);
        if (!field.empty() && field.front() == '+') field.remove_prefix(1);
        int32_t value = 0;
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        if (field.empty() || ec != std::errc() || ptr != field.data() + field.size()) break;
        fields[count++] = value;
        start = end + 1;
    }
    // Fewer than six valid numbers leave the control unchanged.
    if (count != 6) return;
    BeginUpdate();
    try {
        {
            TFlagScope updating(FUpdating);
            // The text's rectangle is the full ellipse, so it is set as the frame with arc axes
            // off. UpdateArcPoints then turns them back on and fits the frame to the arc.
            FUseArcAxes = false;
            FAxes = TAxes();
            RefreshRectChanged();
            SetDocRect(TRect(fields[0], fields[1], fields[2], fields[3]));
            SetBeginAngle(fields[4]);
            SetEndAngle(fields[5]);
        }
        UpdateArcPoints();
    } catch (...) {
        TFlagScope updating(FUpdating);
        try {
            // EndUpdate still runs under FUpdating so that the bracket is balanced; a second
            // failure is swallowed.
            EndUpdate();
        } catch (...) {
            // The first failure is the one to report.
        }
        throw;
    }
    {
        // The rectangle is already fitted: closing the bracket must not start over from it.
        TFlagScope updating(FUpdating);
        EndUpdate();
    }
    // Clears any text the property kept from the assignment, so reads go through the getter again.
    FArcAxesProp->Take();
    // Records whether the axes came from a document being loaded; DoNotify then keeps them fixed
    // on the page instead of rescaling.
    FAxesRead = State() & csLoading;
}

void TVektEllipse::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == FBeginAngleProp)
        isStored = BeginAngle() != 0;
    else if (&prop == FEndAngleProp)
        isStored = EndAngle() != 0;
    else if (&prop == FArcAxesProp)
        isStored = FUseArcAxes && !FAxesLocked;
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

void TVektEllipse::PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) {
    // Width and height count only with arc axes, where they belong to the arc's fitted frame.
    const bool arcProp = &prop == FBeginAngleProp || &prop == FEndAngleProp ||
                         (FUseArcAxes && (&prop == PropWidth() || &prop == PropHeight()));
    if (!arcProp) return TVektControl::PropHistoryAction(prop, actionClass);
    // No separate action for the property itself: the ArcAxes text recorded instead holds
    // rectangle and angles together.
    actionClass = nullptr;
    if (Panel()) {
        IVektHistory& history = Panel()->History();
        history.RecordPropAction(history.PropChangeActionClass(), *FArcAxesProp);
    }
}

// --- Notifications, translation, resizing ---

void TVektEllipse::DoNotify(TVektNotify notify) {
    // During a load, after ArcAxes was read, a frame change only moves the axes by the opposite
    // amount so the ellipse stays put on the page. A frame moved from left 1000 to 1010 turns axes
    // left -500 into -510, still at 500 in the document.
    if (notify == fnRect && !FUpdating && UpdateCount() == 0 && FUseArcAxes && FAxesRead &&
        (State() & csLoading)) {
        // A document keeps the axes it wrote. Its frame may lie a unit apart from their fit
        // after a resize rounded them; rescaling the axes to it would move the arc a little
        // further on every save and load.
        const TRect now = DocRect();
        FAxes.Left = Clamp32(int64_t(FAxes.Left) + FRefRect.Left - now.Left);
        FAxes.Top = Clamp32(int64_t(FAxes.Top) + FRefRect.Top - now.Top);
        TFlagScope frozen(FBoundsFrozen);
        UpdateArcPoints();
    } else if (notify == fnRect && !FUpdating && UpdateCount() == 0 && FUseArcAxes) {
        const TResizeSnapshot* resize = (State() & csResizing) ? ResizeSnapshot() : nullptr;
        const TRect now = DocRect();
        // During an interactive resize, each step is measured from the rectangle taken when
        // resizing started and scales the axes saved then, so rounding does not build up over the
        // steps.
        const TRect before =
            resize ? SaturatedOffset(resize->Rect, resize->Origin.X, resize->Origin.Y) : FRefRect;
        if (now != before) {
            // A zero-size reference gives a factor of 0 and collapses the axes on that side. A
            // factor of 2 turns axes left -500 and width 3000 into -1000 and 6000.
            const double sx = before.Width() <= 0 ? 0 : double(now.Width()) / before.Width();
            const double sy = before.Height() <= 0 ? 0 : double(now.Height()) / before.Height();
            if (sx != 1 || sy != 1) {
                const TAxes from = resize ? FSavedAxes : FAxes;
                FAxes = TAxes{RoundClamp32(from.Left * sx), RoundClamp32(from.Top * sy),
                              RoundClamp32(from.Width * sx), RoundClamp32(from.Height * sy)};
                TFlagScope frozen(FBoundsFrozen);
                UpdateArcPoints();
            }
        }
    } else if (notify == fnLoaded) {
        // The next UpdateArcPoints outside a bracket unlocks the axes, and the read flag from the
        // load is dropped.
        FLoadedPending = true;
        FAxesRead = false;
    }
    // Every frame change, handled above or not, becomes the next reference.
    if (notify == fnRect) FRefRect = DocRect();
    TVektControl::DoNotify(notify);
}

void TVektEllipse::StartResizing(const TPoint& origin) {
    TVektControl::StartResizing(origin);
    // The axes at the start of a resize, the base DoNotify scales from on each step.
    FSavedAxes = FAxes;
}

void TVektEllipse::MirrorInResize(bool horizontal, bool vertical) {
    TVektControl::MirrorInResize(horizontal, vertical);
    const TResizeSnapshot* resize = ResizeSnapshot();
    if (!FUseArcAxes || !resize) return;
    // The saved axes are reflected inside the resize rectangle: width 1000, axes left -200 and
    // width 1500 (spanning -200 to 1300) become left -300 (spanning -300 to 1200).
    if (horizontal)
        FSavedAxes.Left =
            Clamp32(int64_t(resize->Rect.Width()) - FSavedAxes.Width - FSavedAxes.Left);
    if (vertical)
        FSavedAxes.Top =
            Clamp32(int64_t(resize->Rect.Height()) - FSavedAxes.Height - FSavedAxes.Top);
}

void TVektEllipse::ControlTranslate(const TTranslateInfo& info) {
    {
        // Angle and frame changes made here must not refit the arc before the axes are translated
        // too.
        TFlagScope updating(FUpdating);
        const TRect old = DocRect();
        TVektControl::ControlTranslate(info);
        FBrushProp->Translate(info.Rotate, info.Mirror);
        int32_t angles[2] = {BeginAngle(), EndAngle()};
        for (int32_t& a : angles) {
            int64_t v = a;
            // Mirroring maps each angle a to 180000-a, a reflection about the vertical axis.
            // Rotate is added in whole degrees scaled by 1000.
            if (info.Mirror) v = 180000 - v;
            a = NormAngle(int64_t(info.Rotate) * 1000 + v);
        }
        // A mirror reverses the arc's direction, so the ends trade places: 0 to 90000 mirrored
        // gives 90000 to 180000.
        if (info.Mirror) std::swap(angles[0], angles[1]);
        if (FUseArcAxes) {
            // The axes are moved through their document-space corners and stored relative to the
            // new frame; Normalized reorders corners that a mirror or rotation swapped.
            const TRect axes = SaturatedOffset(FAxes.Rect(), old.Left, old.Top);
            const TRect moved = TRect(TranslatePoint(axes.TopLeft(), info),
                                      TranslatePoint(axes.BottomRight(), info))
                                    .Normalized();
            const TRect doc = DocRect();
            FAxes = TAxes{Clamp32(int64_t(moved.Left) - doc.Left),
                          Clamp32(int64_t(moved.Top) - doc.Top), moved.Width(), moved.Height()};
        }
        SetBeginAngle(angles[0]);
        SetEndAngle(angles[1]);
    }
    // The frame is already translated; frozen bounds keep it while the points follow the new
    // angles.
    TFlagScope frozen(FBoundsFrozen);
    UpdateArcPoints();
}

// --- Points ---

TPoint TVektEllipse::GetPoint(int index) {
    // Indices other than 0 (begin) and 1 (end) read as the origin.
    if (index < 0 || index >= 2) return TPoint();
    return FArcPoints[size_t(index)];
}

void TVektEllipse::SetPoint(int index, const TPoint& point) {
    if (index < 0 || index >= 2 || (Layer() && Layer()->ReadOnly())) return;
    if (FArcPoints[size_t(index)] == point) return;
    FArcPoints[size_t(index)] = point;
    // A moved end point changes its angle; UpdateArcAngles writes both angles under FUpdating.
    UpdateArcAngles();
    DoNotify(fnEditPoints);
}

bool TVektEllipse::EditPoints(TPathEditFunc func, const TSelectedArray& selected,
                              const TPathEditOffset* params) {
    // Only offsets are taken, and nothing on a read-only layer.
    if (func != pfOffset || (Layer() && Layer()->ReadOnly())) return false;
    if (!EditPath(FArcPoints, FArcTypes, selected, func, params)) return false;
    UpdateArcAngles();
    // After the angles are derived, the points are recomputed from them, which puts the moved
    // points back onto the ellipse.
    UpdateArcPoints();
    return true;
}

bool TVektEllipse::GetAnchorPoint(TPoint& point) {
    // An arc is anchored at its begin point, a full ellipse at its top middle, both in the owner's
    // coordinates.
    if (BeginAngle() != EndAngle()) {
        point = ClientToOwner(FArcPoints[0]);
        return true;
    }
    point = ClientToOwner(TPoint(Width() / 2, 0));
    return true;
}

bool TVektEllipse::GetDefaultLinkPoint(int index, TPoint& point) {
    const int32_t w = Width(), h = Height();
    // Top, right, bottom and left middles of the frame, then its centre; other indices go to the
    // base class.
    const TPoint points[5] = {{w / 2, 0}, {w, h / 2}, {w / 2, h}, {0, h / 2}, {w / 2, h / 2}};
    if (index < 0 || index >= 5) return TVektControl::GetDefaultLinkPoint(index, point);
    point = points[index];
    return true;
}

TRect TVektEllipse::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    TRect r = TVektControl::GetRefreshRect(refreshX, refreshY);
    const int64_t penWidth = std::max(FPenProp->Width(), 0);
    // With arc axes the full ellipse can stick out past the frame, so the margin is the whole pen
    // width plus 2000 rather than half of it.
    if (FUseArcAxes) return Grown(r, penWidth + 2000);
    const TPenParams pen = FPenProp->GetPenParams(100, TPenProp::StyledWidePens());
    // Only a wide outline drawn centred on the frame reaches outside it.
    if (pen.Style != psClear && pen.Style != psInsideFrame && pen.Width >= 2)
        return Grown(r, penWidth / 2 + 1000);
    return r;
}

// --- Hit test ---

bool TVektEllipse::IsPointInside(int32_t x, int32_t y) {
    const TRect doc = DocRect();
    const TRect docEllipse = FUseArcAxes ? SaturatedOffset(FAxes.Rect(), doc.Left, doc.Top) : doc;
    // Without a panel, document units are divided by 1000 to give pixels.
    TRect r = Panel()
                  ? Panel()->DocToClient(docEllipse)
                  : TRect(MulDiv(docEllipse.Left, 1, 1000), MulDiv(docEllipse.Top, 1, 1000),
                          MulDiv(docEllipse.Right, 1, 1000), MulDiv(docEllipse.Bottom, 1, 1000));
    const TPenParams pen = FPenProp->GetPenParams(Scale(), TPenProp::StyledWidePens());
    const bool thin = pen.Style == psClear || pen.Style == psInsideFrame || pen.Width < 2;
    // Four pixels of tolerance, plus half of a wide pen that is drawn centred on the outline.
    r = Grown(r, thin ? 4 : pen.Width / 2 + 4);
    if (x < r.Left || x >= r.Right || y < r.Top || y >= r.Bottom) return false;
    const int64_t dx = int64_t(x) - (int64_t(r.Left) + r.Right) / 2;
    const int64_t dy = int64_t(y) - (int64_t(r.Top) + r.Bottom) / 2;
    // Half the chord of the ellipse at row dy, b*sqrt(1-dy^2/a^2), signed like dx so the
    // comparison below works on either side of the centre.
    auto halfWidth = [dx, dy](const TRect& e) -> double {
        const double a = double((int64_t(e.Bottom) - e.Top) / 2);
        const double b = double((int64_t(e.Right) - e.Left) / 2);
        double d;
        if (a == 0)
            d = b;
        else if (a * a - double(dy) * double(dy) > 0)
            d = std::sqrt(a * a - double(dy) * double(dy)) * (b / a);
        else
            d = 0;
        return dx < 0 ? -d : d;
    };
    const double outer = halfWidth(r);
    if (outer == 0) return false;
    double inner = 0;
    // A clear brush makes the shape a ring, unless the panel selects shapes as filled. For
    // r=(0,0,200,100), pen 1 and dx=90 on the centre row, the outer bound is 100 and the inner 91,
    // so the point falls in the hollow.
    if (!(Panel() && Panel()->SelectAsFilled) && FBrushProp->IsClear())
        inner = halfWidth(Grown(r, -(int64_t(pen.Width) + 8)));
    const double fx = double(dx);
    const bool hit = dx >= 0 ? (fx >= inner && fx <= outer) : (fx <= inner && fx >= outer);
    if (!hit) return false;
    if (BeginAngle() == EndAngle()) return true;
    // An arc also has to lie near its own fitted frame, which excludes the part of the ellipse the
    // arc does not cover.
    const TRect around = Grown(PaintRect(), 4);
    return x >= around.Left && x < around.Right && y >= around.Top && y < around.Bottom;
}

// --- Painting ---

void TVektEllipse::Paint(TCanvas& canvas, const TRect& paintRect) {
    const int32_t scale = Scale();
    auto setup = [&] {
        FPenProp->Setup(canvas, scale);
        FBrushProp->Setup(canvas, scale);
    };
    // Any brush method other than hatch is painted by PaintSpecial under a clip, not by the canvas
    // fill.
    const bool special = FBrushProp->Method() != bmHatch;
    const TPenParams pen = FPenProp->GetPenParams(scale, TPenProp::StyledWidePens());
    if (BeginAngle() == EndAngle()) {
        setup();
        TRect r = paintRect;
        if (special) {
            // The clip area is shifted by one pixel depending on the pen width so that the fill
            // meets the outline.
            const TRect area = pen.Width > 1 ? TRect(Clamp32(int64_t(r.Left) + 1),
                                                     Clamp32(int64_t(r.Top) + 1), r.Right, r.Bottom)
                                             : TRect(r.Left, r.Top, Clamp32(int64_t(r.Right) + 1),
                                                     Clamp32(int64_t(r.Bottom) + 1));
            {
                TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
                canvas.CombineClipRegion(TRegion::Ellipse(area), roAnd);
                FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top,
                                         paintRect);
            }
            // Pen and brush are set again, so the outline is drawn with the control's own tools
            // after the special fill.
            setup();
        }
        // A zero-width pen would leave the ellipse one pixel short on the right and bottom.
        if (FPenProp->GetActualWidth() == 0) {
            r.Right = Clamp32(int64_t(r.Right) + 1);
            r.Bottom = Clamp32(int64_t(r.Bottom) + 1);
        }
        canvas.Ellipse(r);
        return;
    }

    setup();
    // Document units to pixels at the panel's percent scale: 5000 at scale 100 is 5 pixels.
    auto toPixels = [&](TPoint p) {
        return TPoint(RoundClamp32(paintRect.Left + double(p.X) * scale / 100000.0),
                      RoundClamp32(paintRect.Top + double(p.Y) * scale / 100000.0));
    };
    TPoint s = toPixels(FArcPoints[0]), e = toPixels(FArcPoints[1]);
    TRect er = paintRect;
    if (FUseArcAxes) {
        const TRect axes = FAxes.Rect();
        er = TRect(toPixels(axes.TopLeft()), toPixels(axes.BottomRight()));
    }
    if (std::abs(int64_t(s.X) - e.X) < 2 && std::abs(int64_t(s.Y) - e.Y) < 2 &&
        FArcPoints[0] != FArcPoints[1]) {
        // Both ends on one pixel would read as a full turn: push them out along their rays
        // until they are two pixels apart.
        const double r = 200000.0 / std::max(scale, 1);
        const TRect axes = EllipseRect();
        const double cx = double((int64_t(axes.Left) + axes.Right) / 2);
        const double cy = double((int64_t(axes.Top) + axes.Bottom) / 2);
        const double ux = FArcPoints[0].X - cx, uy = FArcPoints[0].Y - cy;
        const double vx = FArcPoints[1].X - cx, vy = FArcPoints[1].Y - cy;
        const double along = std::abs(vx - ux) > std::abs(vy - uy) ? vx - ux : vy - uy;
        if (along != 0) {
            const double k = std::abs(r / along);
            s = toPixels(TPoint(RoundClamp32(cx + k * ux), RoundClamp32(cy + k * uy)));
            e = toPixels(TPoint(RoundClamp32(cx + k * vx), RoundClamp32(cy + k * vy)));
        }
    }
    auto recordPie = [&] {
        canvas.BeginPath();
        // The pie path runs from the centre of the full ellipse along the arc and back.
        canvas.MoveTo(Clamp32((int64_t(er.Left) + er.Right) / 2),
                      Clamp32((int64_t(er.Top) + er.Bottom) / 2));
        canvas.ArcTo(er, s, e);
        canvas.CloseFigure();
        return canvas.EndPath();
    };
    if (special) {
        {
            TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
            if (recordPie()) {
                canvas.SelectClipPath(roAnd);
                FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top,
                                         paintRect);
            }
        }
        setup();
        // The outline is stroked after the clipped fill, so it lies on top of it.
        if (recordPie()) canvas.StrokePath();
    } else if (IsPie()) {
        if (recordPie()) canvas.StrokeAndFillPath();
    } else {
        // A plain arc without a brush draws no lines to the centre.
        canvas.Arc(er, s, e);
    }
}

// --- Conversion ---

TCurvePath TVektEllipse::ToCurvePath() const {
    TCurvePath path;
    auto add = [&path](TPoint p, TPointType type) {
        path.Points.push_back(p);
        path.Types.push_back(type);
    };
    if (BeginAngle() == EndAngle()) {
        const int32_t w = Width(), h = Height();
        // A full ellipse becomes four cubic quarters from the top middle clockwise on screen;
        // kQuarterControl sets how far the handles reach along each half side.
        const int32_t kx = RoundClamp32(w * kQuarterControl / 2);
        const int32_t ky = RoundClamp32(h * kQuarterControl / 2);
        add({w / 2, 0}, ptNode);
        add({w - kx, 0}, ptControl);
        add({w, ky}, ptControl);
        add({w, h / 2}, ptNode);
        add({w, h - ky}, ptControl);
        add({w - kx, h}, ptControl);
        add({w / 2, h}, ptNode);
        add({kx, h}, ptControl);
        add({0, h - ky}, ptControl);
        // The left middle is the last node of the figure and closes it; the two control points
        // after it shape the quarter back to the top.
        add({0, h / 2}, ptEndNodeClose);
        add({0, ky}, ptControl);
        add({kx, 0}, ptControl);
        return path;
    }
    const TRect axes = EllipseRect();
    const double rx = (double(axes.Right) - axes.Left) / 2;
    const double ry = (double(axes.Bottom) - axes.Top) / 2;
    const double fcx = axes.Left + rx, fcy = axes.Top + ry;
    const int32_t begin = NormAngle(BeginAngle()), end = NormAngle(EndAngle());
    // An arc runs counterclockwise from begin to end. Equal normalized angles with different raw
    // values make a whole turn.
    int32_t remaining = end - begin;
    if (remaining <= 0) remaining += kFullTurn;
    int32_t at = begin;
    TPoint last;
    // Maps a point of the unit circle, rotated by alpha, onto the ellipse, with y flipped for the
    // screen.
    auto map = [&](double alpha, double qx, double qy) {
        return TPoint(RoundClamp32(fcx + rx * (std::cos(alpha) * qx - std::sin(alpha) * qy)),
                      RoundClamp32(fcy - ry * (std::sin(alpha) * qx + std::cos(alpha) * qy)));
    };
    // At most five pieces: one to the next quarter, three whole quarters, one to the end.
    while (remaining > 0) {
        // Pieces break at quarter boundaries: 45000 to 200000 gives 45000, then 90000, then 20000.
        const int32_t piece = std::min(kQuarterTurn - at % kQuarterTurn, remaining);
        const double theta0 = at * std::numbers::pi / 180000.0;
        const double phi = piece * std::numbers::pi / 180000.0;
        const double h = phi / 2, t = std::cos(h), s = std::sin(h);
        // The usual cubic approximation of an arc of angle phi placed symmetrically about alpha:
        // the control points lie on the tangents at the ends. s is never 0, because each piece is
        // greater than 0.
        const double v = (1 - t) * 4 / 3, u = s - t * v / s;
        const double alpha = theta0 + h;
        add(map(alpha, t, -s), ptNode);
        add(map(alpha, t + v, -u), ptControl);
        add(map(alpha, t + v, u), ptControl);
        last = map(alpha, t, s);
        at = (at + piece) % kFullTurn;
        remaining -= piece;
    }
    // A clear brush leaves an open arc; otherwise the path closes through the centre like the
    // painted pie.
    if (FBrushProp->IsClear()) {
        add(last, ptEndNode);
    } else {
        add(last, ptNode);
        add(TPoint(RoundClamp32(fcx), RoundClamp32(fcy)), ptEndNodeClose);
    }
    return path;
}

TVektControl* TVektEllipse::CreateCurveControl() {
    // The path is relative to the control's top-left corner, as TCurvePath expects.
    return NewCurveFrom(*this, ToCurvePath());
}
