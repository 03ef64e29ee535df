#pragma once

// The zone on a plan: a small circle bound to one alarm-panel zone whose colour shows the
// zone's state, blinking while the zone is in alarm or tamper, with a hint that puts the state
// into words, and which brings the view to itself when it goes into alarm on plans made for
// that. User-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "platform/Canvas.h"
#include "vekt/VektBase.h"

class TParadoxZone;

// The display states, in the order of the zone's "State" names.
enum TZoneDisplayState : int {
    zdsUnknown = 0, // not connected, unbound, or the panel does not report zones
    zdsOpen = 1,
    zdsTamper = 2,
    zdsClosed = 3,
    zdsBypassed = 4,
    zdsAlarm = 5,
};

// The display state of a zone's ZoneState bits, for a zone whose panel is in contact.
TZoneDisplayState ZoneDisplayStateOf(uint16_t zoneState);
// The state text of the hint for a zone shown in a known state: the first bit that is set,
// in the order that says the most, or closed.
std::string ZoneStateText(uint16_t zoneState);
// The fill colour of a frame index (FrameIndex), alarmMemory meaning closed with an alarm in
// memory.
TColor ZoneFrameColor(int frameIndex, bool alarmMemory);

class TVektZone : public TVektControl, public IMonitorControl {
public:
    static constexpr const char* StaticClassName = "TVektZone";
    // The layer a zone made on a panel goes to.
    static constexpr const char* LayerName = "Zones";
    static constexpr uint32_t BlinkPeriod = 350;  // ms
    static constexpr int32_t DefaultSize = 16000; // document units

    const char* ClassName() const override { return StaticClassName; }

    void Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) override;
    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void PropChanged(TCustomProp& prop) override;
    void PropStored(TCustomProp& prop, std::string_view subPropName, bool& isStored) override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;

    // --- IMonitorControl ---
    void GetObjectList(std::vector<std::string>& lines) override;
    int GetObjectIndex() override;
    void UpdateFromObject() override;
    void EditModeChanged() override;
    TVektStateProp* GetStateProp() override { return FStateProp; }
    TVektLinkProp* GetLinkProp() override { return FLinkProp; }
    void SetMarked(bool marked) override { FMarked = marked; }
    TRegion CreateShapeRegion(const TRect& rect) override;

    int State() const { return FStateProp->EnumIndex(); }
    void SetState(int state) { FStateProp->SetEnumIndex(state); }
    // The colour index painted now: State, except while blinking.
    int FrameIndex() const { return FFrameIndexProp->GetValue(); }
    bool AlarmMemory() const { return FAlarmMemory; }
    bool Marked() const { return FMarked; }
    bool Blinking() const { return FBlinking; }
    // One blink step: between the alarm colour and the closed one.
    void ToggleFrame();

private:
    void StartBlinking();
    void StopBlinking();
    void SetHintText(const std::string& text);
    static void BlinkTick(void* context);

    TIntProp* FFrameIndexProp = nullptr;
    TVektLinkProp* FLinkProp = nullptr;
    TVektStateProp* FStateProp = nullptr;
    TStrListProp* FHintProp = nullptr;
    bool FAlarmMemory = false;
    bool FMarked = false;
    bool FBlinking = false;
};
