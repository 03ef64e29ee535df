#pragma once

// The free-form shape: any number of open or closed figures of lines and cubic curves, kept as
// a path (VektPath.h) in document units relative to the control's top-left corner. The control's
// rectangle always equals the bounds of its path: every change of the points ends in
// PointsChanged, which moves the points back to (0, 0) and the rectangle to where they were.
// Open ends carry the line caps (VektCaps.h).

#include <cstdint>

#include "vekt/VektBase.h"
#include "vekt/VektCurvePath.h"

class TLineCapProp;

class TVektCurve : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TVektCurve";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    void MirrorInResize(bool horizontal, bool vertical) override;
    bool MoveEditPoint(int index, TPoint& delta, bool smooth, bool symmetric,
                       const TSelectedArray* selected) override;
    // Moves a line segment's two nodes, or a curve segment's two controls, by delta.
    bool MoveCurveSegment(int index, int nextIndex, double t, TPoint& delta) override;
    void DoNotify(TVektNotify notify) override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    void StartResizing(const TPoint& origin) override;
    void FinishResizing() override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    bool GetAnchorPoint(TPoint& point) override;
    TPoint GetPoint(int index) override;
    void SetPoint(int index, const TPoint& point) override;
    TPointType GetPointType(int index) override;
    void SetPointType(int index, TPointType type) override;
    int GetPointCount() override { return static_cast<int>(FPoints.size()); }
    bool GetIsPointsClosed() override;
    void SetIsPointsClosed(bool value) override;
    const TPathInfo* GetPathInfo() override;
    TRect GetRefreshRect(int32_t refreshX, int32_t refreshY) override;
    int CursorInCreate() override { return 12; }
    bool EndUpdate() override;
    int InsertPoint(int index, const TPoint& point) override;
    int InsertCurvePoints(int index, const TPoint& point, const TPoint& ctrlPointA,
                          const TPoint& ctrlPointB) override;
    bool DeletePoint(int index) override;
    int InsertNearestPoint(const TPoint& point) override;
    bool SetPointsEx(const TPointArray& points, const TPointTypeArray& types) override;
    bool GetPointsEx(TPointArray& points, TPointTypeArray& types) override;
    bool EditPoints(TPathEditFunc func, const TSelectedArray& selected,
                    const TPathEditOffset* params) override;
    TPathEditFuncs EditPointsCaps(const TSelectedArray& selected) override;
    bool FlattenPoints(int curvature) override;
    bool FindNearestPoint(const TPoint& point, TNearestPoint& info) override;
    bool FindNearestPathSegment(const TPoint& point, TNearestPoint* nearest, bool forInsert,
                                bool forSelect, const TSelectedArray* selected, int& pointIndex,
                                int& nextIndex) override;
    // x, y: client pixels.
    bool IsPointInside(int32_t x, int32_t y) override;

    // Records the points for undo before they change.
    virtual void BeginPointsChange();
    // Fits the rectangle to the points (see the top of this file). Waits while an update
    // bracket is open, while it runs already and while the panel loads.
    virtual void PointsChanged();

    // Control-relative document units.
    const TPointArray& Points() const { return FPoints; }
    const TPointTypeArray& Types() const { return FTypes; }
    // Replaces the points as they are; for shapes that hand over their outline.
    void SetCurvePath(const TCurvePath& path) { SetPointsEx(path.Points, path.Types); }

    TBrushProp* Brush() const { return FBrushProp; }
    TPenProp* Pen() const { return FPenProp; }
    TLineCapProp* BeginCap() const { return FBeginCapProp; }
    TLineCapProp* EndCap() const { return FEndCapProp; }
    TBoolProp* PropIsSolid() const { return FIsSolidProp; }
    TDataProp* PropPathPoints() const { return FPathPointsProp; }
    TDataProp* PropPoints() const { return FPointsProp; }
    bool IsSolid() const { return FIsSolidProp->GetValue(); }
    void SetIsSolid(bool value) { FIsSolidProp->SetValue(value); }
    // True from creation until the curve has been given a shape of its own.
    bool CreatingMode() const { return FCreatingMode; }

protected:
    // Whether the point operations may change anything (the layer allows it).
    bool CanChangePoints();
    bool IsRestoredByHistory();
    bool IsPanelLoading() const;
    // Two pixels of the view, or four, in document units at the current scale.
    int32_t PixelsToDoc(int32_t pixels) const;
    int32_t Scale() const;
    // The fit itself; loading may be ignored by the caller that knows the load is over.
    void RecalcBounds();

    TPointArray FPoints;
    TPointTypeArray FTypes;
    bool FInRecalc = false;

private:
    void LoadPathPoints(const std::vector<uint8_t>& bytes, bool oldForm);
    // The points in pixels relative to the paint rectangle, saturated to 32 bits.
    TPointArray PixelPoints(const TRect& paintRect) const;

    TBrushProp* FBrushProp = nullptr;
    TPenProp* FPenProp = nullptr;
    TLineCapProp* FBeginCapProp = nullptr;
    TLineCapProp* FEndCapProp = nullptr;
    TBoolProp* FIsSolidProp = nullptr;
    TDataProp* FPointsProp = nullptr;
    TDataProp* FPathPointsProp = nullptr;
    TPathInfo FInfo;
    bool FInfoDirty = true;
    TPointArray FSavedPoints; // the points when an interactive resize started
    bool FCreatingMode = false;
    // The size the points were fitted to: a rectangle of another size scales them.
    int32_t FFitWidth = 0;
    int32_t FFitHeight = 0;
};

// A new curve beside source (same panel, parent and layer) with source's properties where the
// curve has them (not its ID or name) and path as its points, in document units relative to
// source's top-left corner. The curve is placed where source is; on an exception it is freed.
TVektCurve* NewCurveFrom(TVektControl& source, const TCurvePath& path);
