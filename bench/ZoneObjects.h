// What the zone benchmarks share: a panel window that collects what is invalidated, and one
// panel in contact with its zones, reachable through the monitor's lookup hooks, as the console
// has them once the registry is read.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

#include "Shared/Source/ParadoxCommon.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBase.h"

namespace BenchZones {

// The panel's window as the program's view is to it: it collects what is invalidated.
class TDirtyWindow : public IVektPanelWindow {
public:
    void InvalidateRect(const TClientRect& rect) override { Dirty.push_back(rect); }
    void InvalidateAll() override { All = true; }
    void UpdateNow() override {}
    void ScrollBarsChanged() override {}
    void SetCursor(int) override {}
    void ShowHint(const std::string&, const TClientPoint&) override {}

    std::vector<TRect> Dirty;
    bool All = false;
};

// Panel panelId with zones firstZoneId onwards, all in the given state; the hooks and the
// blinker's window are undone when it goes.
struct TZoneObjects {
    TSysObjectList Objects;

    TZoneObjects(int32_t panelId, int32_t firstZoneId, int zones, uint16_t state,
                 std::shared_ptr<IMessagePoster> blinkWindow) {
        InstallQtCanvasBackend();
        RegisterMonitorClasses();
        TBlinkerThread::SetBlinkerWindow(std::move(blinkWindow));
        SetMonitorObjectClass(mokZone, &typeid(TParadoxZone));
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            object = Objects.FindById(id);
            return object != nullptr;
        });
        SetClientConnectedHook([] { return true; });

        auto panelObject = TCustomSysObject::Create<TParadoxPanel>();
        panelObject->SetId(panelId);
        panelObject->SetConnection(PanelInContact, "");
        Objects.Add(std::move(panelObject));
        for (int i = 0; i < zones; ++i) {
            auto zone = TCustomSysObject::Create<TParadoxZone>();
            zone->SetId(firstZoneId + i);
            zone->SetPanelId(panelId);
            zone->SetZoneState(state);
            Objects.Add(std::move(zone));
        }
    }

    ~TZoneObjects() {
        TBlinkerThread::FreeBlinker();
        TBlinkerThread::SetBlinkerWindow(nullptr);
        SetClientConnectedHook(nullptr);
        SetFindObjectByIdHook(nullptr);
        SetMonitorObjectClass(mokZone, nullptr);
    }

    TZoneObjects(const TZoneObjects&) = delete;
    TZoneObjects& operator=(const TZoneObjects&) = delete;
};

} // namespace BenchZones
