#pragma once

// The ellipse, and the elliptic arc or pie it becomes when its two angles differ. A full
// ellipse fills its rectangle. An arc's rectangle is shrunk to what the arc covers, and the full
// ellipse it belongs to is kept apart as the arc axes (relative to the control's top-left), so
// that the selection frame hugs the drawing. The computed "ArcAxes" text carries the axes and
// both angles in one value: one undo step and one stored line restore the whole arc.
//
// Angles are thousandths of a degree, counter-clockwise on screen from 3 o'clock.

#include <cstdint>
#include <string>

#include "vekt/VektBase.h"
#include "vekt/VektCurvePath.h"

class TArcAxesProp;

class TVektEllipse : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektEllipse";
    // How far a quarter's curve controls sit from its ends, as a fraction of the radius.
    static constexpr double kQuarterControl = 0.44771525017;

    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    void MirrorInResize(bool horizontal, bool vertical) override;
    TVektControl* CreateCurveControl() override;
    void DoNotify(TVektNotify notify) override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    void StartResizing(const TPoint& origin) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void PropHistoryAction(TCustomProp& prop, const THistoryActionClass*& actionClass) override;
    bool GetAnchorPoint(TPoint& point) override;
    int GetDefaultLinkPointCount() override { return 5; }
    bool GetDefaultLinkPoint(int index, TPoint& point) override;
    TPoint GetPoint(int index) override;
    void SetPoint(int index, const TPoint& point) override;
    int GetPointCount() override { return 2; }
    bool GetIsPointsClosed() override { return false; }
    const TPathInfo* GetPathInfo() override { return &FArcInfo; }
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    int CursorInCreate() override { return 9; }
    void BeginUpdate() override;
    bool EditPoints(TPathEditFunc func, const TSelectedArray& selected,
                    const TPathEditOffset* params) override;
    TPathEditFuncs EditPointsCaps(const TSelectedArray&) override { return 1 << pfOffset; }
    // x, y: client pixels.
    bool IsPointInside(int32_t x, int32_t y) override;

    virtual bool IsArcProp(TCustomProp& prop);
    // Shrinks the rectangle to the arc, keeping the axes where they are on the page.
    virtual void RecalcArcBounds();
    virtual void SetUseArcAxes(bool value);
    virtual std::string GetArcAxesText();
    virtual void SetArcAxesText(const std::string& text);

    // Angles to arc points (and the rectangle fitted to them), and back after a user moved a
    // point.
    void UpdateArcPoints();
    void UpdateArcAngles();
    bool IsPie() const;

    // The outline as a curve path relative to the control's top-left: four quarter curves for a
    // full ellipse, else the arc cut into pieces of at most a quarter, closed over the centre
    // for a pie.
    TCurvePath ToCurvePath() const;

    int32_t BeginAngle() const { return FBeginAngleProp->GetValue(); }
    void SetBeginAngle(int32_t value) { FBeginAngleProp->SetValue(value); }
    int32_t EndAngle() const { return FEndAngleProp->GetValue(); }
    void SetEndAngle(int32_t value) { FEndAngleProp->SetValue(value); }
    bool UseArcAxes() const { return FUseArcAxes; }
    bool AxesLocked() const { return FAxesLocked; }
    // The full ellipse relative to the control's top-left, document units; empty outside
    // arc-axes mode.
    TRect ArcAxesRect() const;
    TBrushProp* Brush() const { return FBrushProp; }
    TPenProp* Pen() const { return FPenProp; }
    TIntProp* PropBeginAngle() const { return FBeginAngleProp; }
    TIntProp* PropEndAngle() const { return FEndAngleProp; }
    TStrProp* PropArcAxes() const;

    // The point of the ellipse inscribed in rect at angle (thousandths of a degree).
    static TPoint EllipsePoint(int32_t angle, const TRect& rect);

private:
    struct TAxes {
        int32_t Left = 0, Top = 0, Width = 0, Height = 0;
        TRect Rect() const;
    };
    int32_t Scale() const;
    // The ellipse the arc belongs to, relative to the control.
    TRect EllipseRect() const;

    TBrushProp* FBrushProp = nullptr;
    TPenProp* FPenProp = nullptr;
    TIntProp* FBeginAngleProp = nullptr;
    TIntProp* FEndAngleProp = nullptr;
    TArcAxesProp* FArcAxesProp = nullptr;
    TPointArray FArcPoints{TPoint(), TPoint()};
    TPointTypeArray FArcTypes{ptNode, ptEndNode};
    TPathInfo FArcInfo;
    bool FUseArcAxes = false;
    TAxes FAxes;
    TAxes FSavedAxes;
    bool FUpdating = false;
    bool FCreating = false;
    bool FAxesLocked = false;
    bool FLoadedPending = false;
    bool FBoundsFrozen = false;
    bool FAxesRead = false; // the load under way gave the axes
    TRect FUpdateSnapshot;  // DocRect when the outermost update bracket opened
    TRect FRefRect;         // DocRect the axes were last fitted to
};

// The same shape under the name documents and creation tools give arcs.
class TVektArc : public TVektEllipse {
public:
    static constexpr const char* StaticClassName = "TVektArc";
    const char* ClassName() const override { return StaticClassName; }
};
