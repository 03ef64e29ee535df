#pragma once

// The regular polygon: Sides vertices on a circle turned by Angle, stretched to fill the
// control's rectangle (so it is regular only when the rectangle has the polygon's own aspect).
// It keeps the vertices of the unit polygon and its outline in document units, rebuilt whenever
// Sides, Angle, Width or Height change.

#include <cstdint>
#include <vector>

#include "vekt/VektBase.h"
#include "vekt/VektCurvePath.h"

class TVektRegularPolygon : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektRegularPolygon";
    // The fewest and the most corners a polygon takes; values outside are brought to the bound.
    // The upper bound keeps a hostile document from making the vertex arrays (and every paint
    // and hit test over them) arbitrarily large: far fewer corners already look round.
    static constexpr int32_t kMinSides = 3;
    static constexpr int32_t kMaxSides = 1000;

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
    bool IsPointInside(int32_t x, int32_t y) override;

    // The outline as one closed figure of straight sides, relative to the control's top-left.
    TCurvePath ToCurvePath() const { return {FPoints, FTypes}; }
    // The vertices stretched into rect (any units), each rounded to the nearest integer.
    std::vector<TPoint> StretchedVertices(const TRect& rect) const;

    TBrushProp* Brush() const { return FBrushProp; }
    TPenProp* Pen() const { return FPenProp; }
    TIntProp* PropAngle() const { return FAngleProp; }
    TIntProp* PropSides() const { return FSidesProp; }
    // Whole degrees, counter-clockwise; 0 puts the first vertex at the top.
    int32_t Angle() const { return FAngleProp->GetValue(); }
    void SetAngle(int32_t value) { FAngleProp->SetValue(value); }
    int32_t Sides() const { return FSidesProp->GetValue(); }
    void SetSides(int32_t value) { FSidesProp->SetValue(value); }

    // The unit polygon: vertices on the unit circle moved so that the smallest x and y are 0,
    // and its extent.
    const std::vector<TPointF>& UnitVertices() const { return FUnit; }
    double UnitWidth() const { return FUnitWidth; }
    double UnitHeight() const { return FUnitHeight; }

private:
    void BuildUnitVertices();
    void BuildPath();
    int32_t Scale() const;

    TBrushProp* FBrushProp = nullptr;
    TPenProp* FPenProp = nullptr;
    TIntProp* FAngleProp = nullptr;
    TIntProp* FSidesProp = nullptr;
    std::vector<TPointF> FUnit;
    double FUnitWidth = 0;
    double FUnitHeight = 0;
    TPointArray FPoints; // control-relative document units
    TPointTypeArray FTypes;
};
