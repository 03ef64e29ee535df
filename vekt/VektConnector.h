#pragma once

// The connector: a curve whose ends are bound to link points of other controls (LinkA at the
// first point, LinkB at the last) and follow them. When a linked control moves, the connector
// routes itself again: a straight line, or an orthogonal polyline that keeps a gap around both
// controls. The gap is the connector's MinimalGap, or the document's ConnectorsMinGap.
//
// A link is only a pointer the link property drops when its target goes away; every reroute
// looks the targets up again and leaves the connector alone when one is missing or lies on
// another scheme.

#include <cstdint>

#include "vekt/VektCurve.h"

class TLinkPointProp;

enum TRerouteMode : uint8_t { rmAlways = 0, rmAsNeeded = 1, rmNever = 2 };

// What RouteConnector needs, in document units relative to the connector.
struct TRouteInfo {
    TRect RA; // the control at A, or the empty rectangle at A
    TRect RB;
    TRerouteMode Mode = rmAlways;
    bool Ortogonal = true;
    int32_t Gap = 0;
    bool Same = false; // both ends on one control
    TPoint A;
    TPoint B;
};

// Routes the polyline (points, types) from A to B around RA and RB. False, changing nothing,
// for a path that is not one simple open polyline. The search tries a fixed number of shapes,
// so it always ends; a result always has arrays of equal length ending in one ptEndNode.
bool RouteConnector(TPointArray& points, TPointTypeArray& types, const TRouteInfo& info);

class TVektConnector : public TVektCurve {
public:
    static constexpr const char* StaticClassName = "TVektConnector";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void ControlTranslate(const TTranslateInfo& info) override;
    void StartSelectionMove() override;
    void FinishSelectionMove() override;
    void MirrorInResize(bool horizontal, bool vertical) override;
    void Reroute() override;
    bool MoveEditPoint(int index, TPoint& delta, bool smooth, bool symmetric,
                       const TSelectedArray* selected) override;
    bool MoveCurveSegment(int index, int nextIndex, double t, TPoint& delta) override;
    void DoNotify(TVektNotify notify) override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void PropReadOnly(TCustomProp& prop, bool& isReadOnly) override;
    void GetLinkProps(TLinkProp*& linkA, TLinkProp*& linkB) override;
    void SetDocRect(const TDocRect& rect) override;
    bool IsConnector() override { return true; }
    void BeginPointsEdit() override;
    void EndPointsEdit() override;
    int InsertPoint(int index, const TPoint& point) override;
    bool DeletePoint(int index) override;
    int InsertNearestPoint(const TPoint& point) override;
    void PointsChanged() override;

    // Routes the connector between its link points now.
    void DoReroute();

    TLinkPointProp* LinkA() const { return FLinkAProp; }
    TLinkPointProp* LinkB() const { return FLinkBProp; }
    TRerouteMode RerouteMode() const;
    void SetRerouteMode(TRerouteMode mode);
    bool Ortogonal() const { return FOrtogonalProp->GetValue(); }
    void SetOrtogonal(bool value) { FOrtogonalProp->SetValue(value); }
    int32_t MinimalGap() const { return FMinimalGapProp->GetValue(); }
    void SetMinimalGap(int32_t value) { FMinimalGapProp->SetValue(value); }
    // The gap in use: MinimalGap, or the panel's ConnectorsMinGap for 0.
    int32_t Gap() const;
    // Left, Top, Width and Height follow the links only.
    bool Locked() const;

private:
    TVektControl* LinkedControl(const TLinkPointProp* link) const;
    void LinkNotify(const TNotifyInfo& info);
    // Gives the points the route of info (linked: at least one end is linked), recorded.
    void Route(const TRouteInfo& info, bool linked);
    void DropToNever();

    TEnumProp* FRerouteModeProp = nullptr;
    TBoolProp* FOrtogonalProp = nullptr;
    TLinkPointProp* FLinkAProp = nullptr;
    TLinkPointProp* FLinkBProp = nullptr;
    TIntProp* FMinimalGapProp = nullptr;
    int FUnlockCount = 0;
    bool FMovingWithLinks = false;
    bool FRerouting = false; // our own link-point updates come back as notifications
    int FEditDepth = 0;
    int FEditFirst = -1; // the points edited inside the point-editing bracket
    int FEditLast = -1;
};
