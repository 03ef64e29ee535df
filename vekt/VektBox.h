#pragma once

// The rectangle with optionally rounded corners. It paints into its paint rectangle with the
// pixel rules of the platform's rectangle (right and bottom edges excluded, a wide solid pen kept
// inside the frame), answers hit tests over the same pixels, offers the link points connectors
// snap to, and describes its outline as a curve path.

#include <cstdint>

#include "platform/Region.h"
#include "vekt/VektBase.h"
#include "vekt/VektCurvePath.h"

class TVektBox : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektBox";
    // The curve's corner controls sit this far (times the corner radius) from the corner, which
    // makes each quarter as close to a circle as one cubic piece gets.
    static constexpr double kCornerControl = 0.44771525017;

    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    TVektControl* CreateCurveControl() override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    bool GetAnchorPoint(TPoint& point) override;
    int GetDefaultLinkPointCount() override;
    bool GetDefaultLinkPoint(int index, TPoint& point) override;
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    int CursorInCreate() override { return 8; }
    bool IsPointInside(int32_t x, int32_t y) override;

    // The outline as one closed figure (four nodes, or eight nodes joined by quarter curves when
    // the corners are rounded), relative to the box's top-left corner. A corner never reaches
    // past the middle of a side, as in the painted box.
    TCurvePath ToCurvePath();

    // The pixels of the box over rect (client pixels). For a hit test the area grows by the
    // pen and a tolerance band, and an unfilled box keeps only its frame band.
    TRegion BoxRegion(const TRect& rect, bool forHitTest);

    TBrushProp* Brush() const { return FBrushProp; }
    TPenProp* Pen() const { return FPenProp; }
    TIntProp* PropRoundness() const { return FRoundnessProp; }
    // The diameter of the corner ellipse, document units; 0 for square corners. A negative
    // value is taken as 0.
    int32_t Roundness() const { return FRoundnessProp->GetValue(); }
    void SetRoundness(int32_t value) { FRoundnessProp->SetValue(value); }

protected:
    // Text boxes are hit anywhere inside, whatever their brush.
    bool FAlwaysHitAsFilled = false;

private:
    int32_t Scale() const;
    TBrushProp* FBrushProp = nullptr;
    TPenProp* FPenProp = nullptr;
    TIntProp* FRoundnessProp = nullptr;
};
