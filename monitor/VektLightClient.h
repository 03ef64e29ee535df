#pragma once

// The light client on a plan: a small square bound to a light-client object, green when the
// client is connected, yellow when it is not, silver when it is not in use or nothing is known,
// with a red frame while it reports an alarm, blinking red while it is triggered, and a hint
// that says which. User-interface thread.

#include <cstdint>
#include <string>
#include <vector>

#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "platform/Canvas.h"
#include "vekt/VektBase.h"

// The state text of a light client's hint for its status flags (connected, alarm, triggered,
// not in use); flags 0 say only that the client is not connected.
std::string LightClientStatusText(uint8_t flags);

// The square and its looks, without a binding: what a light client shows for a set of flags.
class TCustomVektLightClient : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TCustomVektLightClient";
    // The layer a light client made on a panel goes to.
    static constexpr const char* LayerName = "Light-clients";
    static constexpr uint32_t BlinkPeriod = 350;  // ms
    static constexpr int32_t DefaultSize = 16000; // document units

    const char* ClassName() const override { return StaticClassName; }

    void Create(TVektPanel* panel, TVektLayer* layer, TVektControl* parent) override;
    void CreateProperties() override;
    void ControlCreate() override;
    void ControlDestroy() override;
    void PropChanged(TCustomProp& prop) override;
    void Paint(TCanvas& canvas, const TRect& paintRect) override;
    // Blinks while triggered (in run mode), else shows steadily.
    virtual void SetTriggered(bool triggered);

    // Stores the flags, blinks by the triggered bit and writes the hint; nothing when they are
    // the flags already shown.
    void SetStatusFlags(uint8_t flags);
    uint8_t StatusFlags() const { return FStatusFlags; }
    bool Triggered() const { return FTriggered; }
    // The blink phase: red while set.
    bool AlarmFrame() const { return FAlarmFrameProp->GetValue(); }
    bool Blinking() const { return FBlinking; }
    // One blink step.
    void ToggleFrame();
    // The colours painted now.
    TColor BrushColor() const;
    TColor PenColor() const;

protected:
    void SetHintText(const std::string& text);
    // The object id reported with the display state; none here.
    virtual int32_t ReportedId() const { return -1; }

private:
    static void BlinkTick(void* context);
    void StopBlinking();

    TBoolProp* FAlarmFrameProp = nullptr;
    TStrListProp* FHintProp = nullptr;
    uint8_t FStatusFlags = 0;
    bool FTriggered = false;
    bool FBlinking = false;
    std::string FStatusText; // as last reported
};

class TVektLightClient : public TCustomVektLightClient, public IMonitorControl {
public:
    static constexpr const char* StaticClassName = "TVektLightClient";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override;
    void ControlCreate() override;

    // --- IMonitorControl ---
    void GetObjectList(std::vector<std::string>& lines) override;
    int GetObjectIndex() override;
    void UpdateFromObject() override;
    void EditModeChanged() override;
    TVektStateProp* GetStateProp() override { return FStateProp; }
    TVektLinkProp* GetLinkProp() override { return FLinkProp; }
    void SetMarked(bool marked) override { FMarked = marked; }
    TRegion CreateShapeRegion(const TRect& rect) override;

    bool Marked() const { return FMarked; }

protected:
    int32_t ReportedId() const override { return FLinkProp->LinkId(); }

private:
    TVektLinkProp* FLinkProp = nullptr;
    TVektStateProp* FStateProp = nullptr;
    bool FMarked = false;
    bool FDetailShown = false; // the hint shows the object's detail text
};
