// TVektBox: properties, painting, regions and hit tests, link points and the curve outline.
#include "vekt/VektBox.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/Canvas.h"
#include "platform/UpdateScope.h"
#include "vekt/VektCurve.h"

namespace {

// Grows every side by d (shrinks for negative d) without leaving 32 bits.
TRect Grown(const TRect& r, int64_t d) {
    return TRect(Clamp32(r.Left - d), Clamp32(r.Top - d), Clamp32(r.Right + d),
                 Clamp32(r.Bottom + d));
}

} // namespace

void TVektBox::CreateProperties() {
    TVektControl::CreateProperties();
    FBrushProp = Props().Make<TBrushProp>("Brush");
    FPenProp = Props().Make<TPenProp>("Pen");
    FRoundnessProp = Props().Make<TIntProp>("Roundness", propDocUnits);
}

void TVektBox::ControlCreate() {
    SetWidth(1);
    SetHeight(1);
    TVektControl::ControlCreate();
    SetVisible(true);
}

void TVektBox::ControlTranslate(const TTranslateInfo& info) {
    TVektControl::ControlTranslate(info);
    FBrushProp->Translate(info);
}

void TVektBox::PropChanged(TCustomProp& prop) {
    if (&prop == FRoundnessProp && Roundness() < 0) {
        // A negative corner has no meaning in any of the shape's geometry; the change to 0
        // reports itself.
        FRoundnessProp->SetValue(0);
        if (Roundness() >= 0) return;
    }
    TVektControl::PropChanged(prop);
    if (&prop == FRoundnessProp) DoNotify(fnAnchorPoints);
}

void TVektBox::PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) {
    if (&prop == FRoundnessProp)
        isStored = Roundness() != 0;
    else
        TVektControl::PropStored(prop, subPropName, isStored);
}

int32_t TVektBox::Scale() const {
    return Panel() ? Panel()->Scale() : 100;
}

// --- Painting ---

void TVektBox::Paint(TCanvas& canvas, const TRect& paintRect) {
    int32_t scale = Scale();
    FPenProp->Setup(canvas, scale);
    FBrushProp->Setup(canvas, scale);
    if (FBrushProp->Method() != bmHatch) {
        {
            TRegion area = BoxRegion(paintRect, false);
            TUpdateScope clip(canvas, &TCanvas::PushClip, &TCanvas::PopClip);
            canvas.CombineClipRegion(area, roAnd);
            FBrushProp->PaintSpecial(canvas, paintRect, paintRect.Left, paintRect.Top, paintRect);
        }
        FPenProp->Setup(canvas, scale);
        FBrushProp->Setup(canvas, scale);
    }
    TRect r = paintRect;
    TPenParams pen = FPenProp->GetPenParams(scale, TPenProp::StyledWidePens());
    if (pen.Style == psInsideFrame && pen.Width > std::min(r.Width(), r.Height())) {
        // A frame wider than the box covers all of it. The platform's inside-frame outline
        // shrinks to nothing there (or spills out along the longer side), so the box is filled
        // with the pen's colour instead.
        TPen none = canvas.Pen();
        none.Style = psClear;
        canvas.SetPen(none);
        canvas.SetBrush(TBrush{ColorToRGB(FPenProp->Color()), bsSolid, nullptr});
        r.Right = Clamp32(int64_t(r.Right) + 1);
        r.Bottom = Clamp32(int64_t(r.Bottom) + 1);
    } else if (FPenProp->GetActualWidth() == 0) {
        // Without an outline the platform leaves out the last column and row of the interior.
        r.Right = Clamp32(int64_t(r.Right) + 1);
        r.Bottom = Clamp32(int64_t(r.Bottom) + 1);
    }
    int32_t corner = MulDiv(std::max(Roundness(), 0), scale, 100000);
    if (Roundness() > 0)
        canvas.RoundRect(r, corner, corner);
    else
        canvas.Rectangle(r);
}

TRegion TVektBox::BoxRegion(const TRect& rect, bool forHitTest) {
    int32_t scale = Scale();
    TPenParams pen = FPenProp->GetPenParams(scale, TPenProp::StyledWidePens());
    int64_t w = pen.Width;
    bool rounded = Roundness() > 0;
    int64_t corner = rounded ? MulDiv(Roundness(), scale, 100000) : 0;
    int64_t c = std::min<int64_t>(w, 2);
    TRect r = rect;
    if (forHitTest) {
        bool thin = pen.Style == psClear || pen.Style == psInsideFrame || w < 2;
        r = Grown(r, thin ? c : c + w / 2);
    }
    // A wide pen's rounded outline lies inside the rectangle; a thin one covers the right and
    // bottom edges as well.
    auto roundArea = [w](const TRect& at, int64_t size) {
        TRect box = w > 1 ? TRect(Clamp32(int64_t(at.Left) + 1), Clamp32(int64_t(at.Top) + 1),
                                  at.Right, at.Bottom)
                          : TRect(at.Left, at.Top, Clamp32(int64_t(at.Right) + 1),
                                  Clamp32(int64_t(at.Bottom) + 1));
        int32_t s = Clamp32(size);
        return TRegion::RoundRect(box, s, s);
    };
    TRegion outer = rounded ? roundArea(r, corner) : TRegion(r);
    if (!forHitTest || FAlwaysHitAsFilled || (Panel() && Panel()->SelectAsFilled) ||
        !FBrushProp->IsClear())
        return outer;
    // Only the frame of an unfilled box is hit: cut out what lies further inside than the
    // tolerance band.
    int64_t wide = std::max<int64_t>(w, 3);
    TRect inside = Grown(r, -(c + wide));
    TRegion inner = rounded
                        ? roundArea(inside, corner - wide)
                        : TRegion(TRect(inside.Left, inside.Top, Clamp32(int64_t(inside.Right) - 1),
                                        Clamp32(int64_t(inside.Bottom) - 1)));
    return TRegion::Combine(outer, inner, roDiff);
}

// --- Geometry ---

TRect TVektBox::GetRefreshRect(int32_t refreshX, int32_t refreshY) {
    TRect r = TVektControl::GetRefreshRect(refreshX, refreshY);
    // Every paint asks every control this; most pens are thin, and those add nothing.
    const int32_t scale = Scale();
    if (FPenProp->Width() <= 0 || MulDiv(FPenProp->Width(), scale, 100000) < 2) return r;
    TPenParams pen = FPenProp->GetPenParams(scale, TPenProp::StyledWidePens());
    if (pen.Style == psClear || pen.Style == psInsideFrame || pen.Width < 2) return r;
    // Square caps of a geometric pen reach a whole width past the corner, centred lines half.
    int64_t width = std::max(FPenProp->Width(), 0);
    return Grown(r, pen.EndCap == pecSquare && pen.Geometric ? width : width / 2);
}

bool TVektBox::IsPointInside(int32_t x, int32_t y) {
    if (Roundness() > 0 || FBrushProp->IsClear())
        return BoxRegion(PaintRect(), true).Contains(x, y);
    TRect doc = DocRect();
    TRect refresh = GetRefreshRect(doc.Left, doc.Top);
    TRect client = Panel() ? Panel()->DocToClient(refresh)
                           : TRect(MulDiv(refresh.Left, 1, 1000), MulDiv(refresh.Top, 1, 1000),
                                   MulDiv(refresh.Right, 1, 1000), MulDiv(refresh.Bottom, 1, 1000));
    return client.Contains(x, y);
}

bool TVektBox::GetAnchorPoint(TPoint& point) {
    int32_t r = std::max(Roundness(), 0);
    point = ClientToOwner(TPoint(std::min(r, Width()) / 2, 0));
    return true;
}

int TVektBox::GetDefaultLinkPointCount() {
    return Roundness() > 0 ? 13 : 9;
}

bool TVektBox::GetDefaultLinkPoint(int index, TPoint& point) {
    const int32_t w = Width(), h = Height();
    if (Roundness() <= 0) {
        const TPoint square[9] = {{0, 0},     {w / 2, 0}, {w, 0},     {w, h / 2},    {w, h},
                                  {w / 2, h}, {0, h},     {0, h / 2}, {w / 2, h / 2}};
        if (index < 0 || index >= 9) return TVektControl::GetDefaultLinkPoint(index, point);
        point = square[index];
        return true;
    }
    if (index < 0 || index >= 13) return TVektControl::GetDefaultLinkPoint(index, point);
    const int32_t r = Roundness(), m = r / 2;
    // A corner wider than the side leaves no straight piece: its ends meet in the middle.
    const bool narrow = w < r, low = h < r;
    const TPoint top0 = narrow ? TPoint(w / 2, 0) : TPoint(m, 0);
    const TPoint top2 = narrow ? TPoint(w / 2, 0) : TPoint(w - m, 0);
    const TPoint right3 = low ? TPoint(w, h / 2) : TPoint(w, m);
    const TPoint right5 = low ? TPoint(w, h / 2) : TPoint(w, h - m);
    const TPoint bottom6 = narrow ? TPoint(w / 2, h) : TPoint(w - m, h);
    const TPoint bottom8 = narrow ? TPoint(w / 2, h) : TPoint(m, h);
    const TPoint left9 = low ? TPoint(0, h / 2) : TPoint(0, h - m);
    const TPoint left11 = low ? TPoint(0, h / 2) : TPoint(0, m);
    const TPoint rounded[13] = {top0,       {w / 2, 0}, top2,          right3,  {w, h / 2},
                                right5,     bottom6,    {w / 2, h},    bottom8, left9,
                                {0, h / 2}, left11,     {w / 2, h / 2}};
    point = rounded[index];
    return true;
}

TCurvePath TVektBox::ToCurvePath() {
    const int32_t w = Width(), h = Height();
    TCurvePath path;
    auto add = [&path](int32_t x, int32_t y, TPointType type) {
        path.Points.emplace_back(x, y);
        path.Types.push_back(type);
    };
    if (Roundness() <= 0) {
        add(0, 0, ptNode);
        add(w, 0, ptNode);
        add(w, h, ptNode);
        add(0, h, ptEndNodeClose);
        return path;
    }
    // Each axis takes at most its side as the corner's diameter, as the painted box does, so
    // that a corner larger than the box gives the same rounded outline and not a crossed one.
    const int32_t dx = std::min(Roundness(), w), dy = std::min(Roundness(), h);
    const int32_t ex = dx / 2, ey = dy / 2;
    const auto control = [](int32_t diameter) {
        return static_cast<int32_t>(std::nearbyint(diameter * kCornerControl / 2));
    };
    const int32_t kx = control(dx), ky = control(dy);
    add(ex, 0, ptNode);
    add(w - ex, 0, ptNode);
    add(w - kx, 0, ptControl);
    add(w, ky, ptControl);
    add(w, ey, ptNode);
    add(w, h - ey, ptNode);
    add(w, h - ky, ptControl);
    add(w - kx, h, ptControl);
    add(w - ex, h, ptNode);
    add(ex, h, ptNode);
    add(kx, h, ptControl);
    add(0, h - ky, ptControl);
    add(0, h - ey, ptNode);
    add(0, ey, ptEndNodeClose);
    add(0, ky, ptControl);
    add(kx, 0, ptControl);
    return path;
}

TVektControl* TVektBox::CreateCurveControl() {
    return NewCurveFrom(*this, ToCurvePath());
}
