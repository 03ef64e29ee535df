#pragma once

// The monitoring panel: a document panel whose display controls are bound to system objects,
// with the area scheme, run-mode hit testing that sees only what means something to the
// operator, jumping to a control and the highlight that makes it flash. User-interface thread.

#include <cstdint>
#include <functional>
#include <vector>

#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "vekt/VektBase.h"

// A plan page: a scheme with the area settings of the site's plans. The program itself uses
// only DontActivate; the rest is carried in the document.
class TAreaScheme : public TVektScheme {
public:
    static constexpr const char* StaticClassName = "TAreaScheme";
    static constexpr int32_t DefaultGridSizeH = 10000;
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    // In run mode only controls that mean something to the operator are hit: ones with a
    // scheme reference or a display interface; decoration lets the search go on below it.
    TVektControl* FindControlAtPoint(int32_t x, int32_t y) override;

    int32_t Link() const { return FLinkProp->GetValue(); }
    bool DontActivate() const { return FDontActivateProp->GetValue(); }
    void SetDontActivate(bool value) { FDontActivateProp->SetValue(value); }
    bool Hidden() const { return FHiddenProp->GetValue(); }
    int32_t GridSizeH() const { return FGridSizeHProp->GetValue(); }

private:
    TIntProp* FLinkProp = nullptr;
    TBoolProp* FDontActivateProp = nullptr;
    TBoolProp* FHiddenProp = nullptr;
    TIntProp* FGridSizeHProp = nullptr;
    TIntProp* FGridOffsetHProp = nullptr;
    TIntProp* FGridOffsetVProp = nullptr;
};

// Registers the monitoring classes with the engine (once is enough; again does no harm).
void RegisterMonitorClasses();

class TVelmarVektPanel : public TVektPanel {
public:
    // Window messages of the panel.
    static constexpr uint32_t CM_WANTSPECIALKEY = 0xB01E;
    static constexpr uint32_t WM_GESTURE = 0x119;

    // Starts without schemes and layers: documents bring their own.
    TVelmarVektPanel();
    ~TVelmarVektPanel() override;

    // Every link property whose control lies on this panel, kept by the properties.
    const std::vector<TVektLinkProp*>& LinkProps() const { return FLinkProps; }
    void RegisterLink(TVektLinkProp* prop);
    void UnregisterLink(TVektLinkProp* prop);
    // Re-resolves every link through the registry (FindObjectById).
    void RebindLinks();
    // While the registry is rebuilt its objects die and come back. Between BeginRebind and the
    // matching EndRebind a link whose object dies lets it go without telling its control, so
    // the control goes on showing what it showed; EndRebind re-resolves every link, and a
    // control hears of it only when its object came back different or not at all. Without
    // the hold every control would flash unknown on a rebuild, and a zone in alarm would jump
    // to the plan again.
    void BeginRebind() { ++FRebindCount; }
    void EndRebind();
    bool Rebinding() const { return FRebindCount > 0; }

    // The first control (in LinkProps order) whose link is id; with skipDontActivate, controls
    // on an area scheme marked DontActivate are passed over. False at once for id -1.
    bool FindControlByLink(int32_t id, bool skipDontActivate, TVektControl*& control);
    // Makes the control's scheme active, zooms so that it spans a tenth of the view and centres
    // it; with highlight it also flashes. Nothing without a window.
    void ShowControl(TVektControl* control, bool highlight);

    // Tells every link its panel changed mode; the document does not count that as an edit.
    void SetEditMode(bool value) override;
    // When the outermost load ends, the document is normalised: empty and sizeless controls
    // go, every other control has an ID and can be selected.
    void EndLoading() override;
    void DoNotify(TVektControl* control, TVektNotify notify) override;

    // The window's special-key query (CM_WANTSPECIALKEY): the arrow keys belong to the panel,
    // so they move things on the plan instead of the focus.
    bool WantSpecialKey(uint16_t key) const;

    // How many controls the last normalisation removed (for the program's log).
    int LastNormalizeRemoved() const { return FLastRemoved; }

private:
    void NormalizeLoaded();
    void NormalizeChildren(TVektControl* parent);

    std::vector<TVektLinkProp*> FLinkProps;

    int FRebindCount = 0;
    int FLastRemoved = 0;
};

// The highlight: at most one control flashes at a time, for Duration ms, driven by one shared
// timer of TimerInterval ms that runs only meanwhile. The program connects the timer
// (OnTimerEnabled, and Step on every tick); tests call Step with their own clock.
class THighlightAnimation {
public:
    static constexpr uint32_t Duration = 2000;
    static constexpr uint32_t TimerInterval = 15;

    static THighlightAnimation& Instance();

    // Ends a running highlight first (restoring its control).
    void Start(TVektControl* control, TVelmarVektPanel* panel);
    // One tick: flashes the control, or ends the highlight once Duration has passed.
    void Step();
    // Ends the highlight now, restoring the control.
    void Stop();
    // The control (or its panel) is going away: forget it without touching it.
    void Forget(TVektControl* control);
    void ForgetPanel(TVelmarVektPanel* panel);
    bool Running() const { return FControl != nullptr; }
    TVektControl* Control() const { return FControl; }

    // Whether a control that flashes shows at t ms into the highlight.
    static bool VisibleAt(uint32_t t);

    std::function<uint32_t()> Clock;                  // none: the system tick
    std::function<void(bool enabled)> OnTimerEnabled; // the program's 15 ms timer

private:
    uint32_t Now() const;
    void SetTimer(bool enabled);

    TVektControl* FControl = nullptr;
    TVelmarVektPanel* FPanel = nullptr;
    uint32_t FStart = 0;
    int32_t FSavedTransparency = 0;
    bool FSavedVisible = true;
};
