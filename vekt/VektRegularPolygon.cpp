// TVektRegularPolygon: the unit polygon, its outline, painting and hit tests.
#include "vekt/VektRegularPolygon.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "platform/Canvas.h"
#include "platform/Region.h"
#include "platform/UpdateScope.h"
#include "vekt/VektCurve.h"

namespace {

// C++ keeps the sign of the dividend in %, so a negative angle is moved into 0..359; for example
// -90 % 360 is -90, which is returned as 270.
int64_t Mod360(int64_t degrees) {
    int64_t m = degrees % 360;
    return m < 0 ? m + 360 : m;
}

} // namespace

// The four property pointers are set only here, and every other method uses them without a null
// check, so this has to run before any of them.
void TVektRegularPolygon::CreateProperties() {
    TVektControl::CreateProperties();
    FBrushProp = Props().Make<TBrushProp>("Brush");
    FPenProp = Props().Make<TPenProp>("Pen");
    FAngleProp = Props().Make<TIntProp>("Angle");
    FSidesProp = Props().Make<TIntProp>("Sides");
}

// The control starts at 1 by 1 with a solid brush of colour clNone. SetSides(4) goes through
// PropChanged, which builds the unit polygon and the outline before the base create runs.
void TVektRegularPolygon::ControlCreate() {
    SetWidth(1);
    SetHeight(1);
    FBrushProp->SetColor(clNone);
    FBrushProp->SetBrushStyle(bsSolid);
    SetSides(4);
    TVektControl::ControlCreate();
    SetVisible(true);
}

// A zoom in percent; it is 100 when the control has no panel.
int32_t TVektRegularPolygon::Scale() const {
    return Panel() ? Panel()->Scale() : 100;
}

// --- Geometry ---

void TVektRegularPolygon::BuildUnitVertices() {
    int32_t sides = Sides();
    // Out-of-range counts are corrected as they are set; until then (a fresh control, or a
    // read-only one) nothing or the largest polygon is built, never an unbounded one.
    size_t n = sides < kMinSides ? 0 : size_t(std::min(sides, kMaxSides));
    FUnit.resize(n);
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    // Vertex i sits at 90 + Angle + i·360/n degrees, with y negated because screen y grows
    // downward. With Sides 4 and Angle 0 the vertices are (0,-1), (-1,0), (0,1) and (1,0). After
    // the offset they are (1,0), (0,1), (1,2) and (2,1), and the extent is 2 by 2.
    const double start = (double(Angle()) + 90) * std::numbers::pi / 180;
    for (size_t i = 0; i < n; ++i) {
        double a = start + double(i) * 2 * std::numbers::pi / double(n);
        TPointF v(std::cos(a), -std::sin(a));
        minX = std::min(minX, v.X);
        maxX = std::max(maxX, v.X);
        minY = std::min(minY, v.Y);
        maxY = std::max(maxY, v.Y);
        FUnit[i] = v;
    }
    for (TPointF& v : FUnit)
        v.Offset(-minX, -minY);
    FUnitWidth = maxX - minX;
    FUnitHeight = maxY - minY;
}

// The scale factors are the rect extent divided by the unit extent; an empty unit polygon gives 0.
// With rect 0,0,200,100 and a 2 by 2 unit polygon, fx is 100 and fy is 50, so (2,1) becomes
// (200,50). The subtraction is done in 64 bits so a wide rect cannot overflow.
std::vector<TPoint> TVektRegularPolygon::StretchedVertices(const TRect& rect) const {
    double fx = FUnitWidth != 0 ? double(int64_t(rect.Right) - rect.Left) / FUnitWidth : 0;
    double fy = FUnitHeight != 0 ? double(int64_t(rect.Bottom) - rect.Top) / FUnitHeight : 0;
    std::vector<TPoint> points;
    points.reserve(FUnit.size());
    for (const TPointF& v : FUnit)
        points.emplace_back(RoundClamp32(rect.Left + std::nearbyint(fx * v.X)),
                            RoundClamp32(rect.Top + std::nearbyint(fy * v.Y)));
    return points;
}

void TVektRegularPolygon::BuildPath() {
    FPoints = StretchedVertices(TRect(0, 0, Width(), Height()));
    // Every vertex is a straight node, and the last one closes the figure; with no vertices the
    // path stays empty.
    FTypes.assign(FPoints.size(), ptNode);
    if (!FTypes.empty()) FTypes.back() = ptEndNodeClose;
}

void TVektRegularPolygon::PropChanged(TCustomProp& prop) {
    if (&prop == FSidesProp && (Sides() < kMinSides || Sides() > kMaxSides)) {
        // The corrected value reports itself; a refused correction (a read-only layer) falls
        // through and the geometry keeps to the bounds on its own.
        SetSides(std::clamp(Sides(), kMinSides, kMaxSides));
        // When the clamp took, the nested PropChanged it caused has already rebuilt everything, so
        // this call stops here.
        if (Sides() >= kMinSides && Sides() <= kMaxSides) return;
    }
    const bool shape = &prop == FSidesProp || &prop == FAngleProp;
    if (shape) {
        // The extent from before the rebuild is needed to carry the old aspect over to the new
        // shape.
        double oldWidth = FUnitWidth, oldHeight = FUnitHeight;
        BuildUnitVertices();
        // A new corner count keeps the polygon's proportions. Not while it is read from a
        // document: the Height stored with it already has them.
        const bool loading = (State() & csLoading) || (Panel() && Panel()->IsLoading());
        if (&prop == FSidesProp && !loading && oldWidth != 0 && oldHeight != 0 && FUnitWidth != 0 &&
            FUnitHeight != 0) {
            // The new height keeps the on-screen ratio relative to the unit aspect. Going from a
            // 100 by 100 square (unit 2 by 2) to a triangle (unit about 1.732 by 1.5) gives
            // 100·(2/2)·(1.5/1.732) ≈ 86.6, so the height becomes 87.
            double height = double(Height()) * (oldWidth / oldHeight) * (FUnitHeight / FUnitWidth);
            int32_t newHeight = std::max(RoundClamp32(height), 1);
            if (Panel()) {
                IVektHistory& history = Panel()->History();
                // The height change runs between the history's DisableRecording and
                // EnableRecording calls.
                TUpdateScope quiet(history, &IVektHistory::DisableRecording,
                                   &IVektHistory::EnableRecording);
                SetHeight(newHeight);
            } else {
                SetHeight(newHeight);
            }
        }
    }
    // Width and Height only restretch the unchanged unit polygon. The outline is rebuilt before
    // the base sees the change.
    if (shape || &prop == PropWidth() || &prop == PropHeight()) BuildPath();
    TVektControl::PropChanged(prop);
}

void TVektRegularPolygon::PropStored(TCustomProp& prop, std::string_view subPropName,
                                     bool& isStored) {
    // These defaults match the Sides and Angle set up in ControlCreate.
    if (&prop == FSidesProp)
        isStored = Sides() != 4;
    else if (&prop == FAngleProp)
        isStored = Angle() != 0;
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

void TVektRegularPolygon::ControlTranslate(const TTranslateInfo& info) {
    TVektControl::ControlTranslate(info);
    int64_t a = Mod360(Angle());
    // Mirroring negates the angle before the rotation is added. For Angle 30, mirrored and rotated
    // 90, the result is Mod360(-30 + 90) = 60. The angle is set only when it differs, which avoids
    // a needless rebuild.
    int64_t b = Mod360((info.Mirror ? -a : a) + info.Rotate);
    if (b != a) SetAngle(static_cast<int32_t>(b));
    FBrushProp->Translate(info);
}

TRect TVektRegularPolygon::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    TRect r = TVektControl::GetRefreshRect(refreshX, refreshY);
    if (FPenProp->GetActualWidth() <= 0) return r;
    // The margin is half the nominal pen width plus 2000 units on each side, worked out in 64 bits
    // and clamped.
    int64_t d = int64_t(std::max(FPenProp->Width(), 0)) / 2 + 2000;
    return TRect(Clamp32(r.Left - d), Clamp32(r.Top - d), Clamp32(r.Right + d),
                 Clamp32(r.Bottom + d));
}

bool TVektRegularPolygon::GetAnchorPoint(TPoint& point) {
    if (FPoints.empty()) return TVektControl::GetAnchorPoint(point);
    // The first vertex, turned into owner coordinates, serves as the anchor.
    point = ClientToOwner(FPoints.front());
    return true;
}

int TVektRegularPolygon::GetDefaultLinkPointCount() {
    // Each vertex of the outline is one default link point.
    return static_cast<int>(FPoints.size());
}

bool TVektRegularPolygon::GetDefaultLinkPoint(int index, TPoint& point) {
    if (index < 0 || index >= GetDefaultLinkPointCount())
        return TVektControl::GetDefaultLinkPoint(index, point);
    point = FPoints[size_t(index)];
    return true;
}

// --- Painting and hit testing ---

void TVektRegularPolygon::Paint(TCanvas& canvas, const TRect& paintRect) {
    // The vertices are stretched straight into the paint rect rather than scaled from FPoints.
    std::vector<TPoint> vertices = StretchedVertices(paintRect);
    if (vertices.empty()) return;
    int32_t scale = Scale();
    FPenProp->Setup(canvas, scale);
    FBrushProp->Setup(canvas, scale);
    // Non-hatch brushes are filled through a clip of the polygon with winding fill, and the clip
    // is popped when the scope ends. Pen and brush are set up again before the polygon and its
    // outline are drawn.
    if (FBrushProp->Method() != bmHatch) {
        {
            TRegion area = TRegion::Polygon(vertices, fmWinding);
            TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
            canvas.CombineClipRegion(area, roAnd);
            FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top, paintRect);
        }
        FPenProp->Setup(canvas, scale);
        FBrushProp->Setup(canvas, scale);
    }
    canvas.Polygon(vertices);
}

bool TVektRegularPolygon::IsPointInside(int32_t x, int32_t y) {
    TPoint p = OwnerToClient(TPoint(x, y));
    int32_t penWidth = FPenProp->GetActualWidth();
    // The tolerance is 4 pixels in document units at the current zoom plus half the pen width; at
    // zoom 100 with no pen that is 4000. Points outside the box grown by it are rejected before
    // the path test.
    int64_t t = int64_t(4) * 100000 / std::max(Scale(), 1) + penWidth / 2;
    if (p.X < -t || p.Y < -t || p.X > int64_t(Width()) + t || p.Y > int64_t(Height()) + t)
        return false;
    bool filled = !FBrushProp->IsClear() || (Panel() && Panel()->SelectAsFilled);
    return PointOnPath(FPoints, FTypes, p, Clamp32(t), penWidth > 0, filled);
}

TVektControl* TVektRegularPolygon::CreateCurveControl() {
    // The new curve control gets this polygon's outline as its path.
    return NewCurveFrom(*this, ToCurvePath());
}
