#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Shared/Source/CoreCommon.h"
#include "Shared/Source/MonCommon.h"
#include "Shared/Source/MonCommon2.h"
#include "Shared/Source/ParadoxCommon.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "vekt/VektBase.h"

// The console's monitored objects: the classes the registry makes for the server's type names,
// the registry that owns them, and the hooks through which the plan's display controls reach
// them. All of it lives on the user-interface thread.

// Each registry class is read-only (objects received from the server change only through record
// loads) and open for its first load.
class TClientLightClient : public TLightClient {
public:
    explicit TClientLightClient(const TSysObjectCreation& how)
        : TLightClient(how.WithReadOnly().WithLoading()) {}
};

class TClientPanel : public TParadoxPanel {
public:
    explicit TClientPanel(const TSysObjectCreation& how)
        : TParadoxPanel(how.WithReadOnly().WithLoading()) {}
    // When the state enters or leaves 0..2 (the server out of contact with the panel, a negative
    // state counting as outside), every partition and then every zone of the panel announces a
    // state change, so their controls redraw with or without live states.
    void SetConnection(int32_t state, const std::string& text) override;
};

class TClientPartition : public TParadoxPartition {
public:
    explicit TClientPartition(const TSysObjectCreation& how)
        : TParadoxPartition(how.WithReadOnly().WithLoading()) {}
    // The bits as the arming notices last saw them.
    uint8_t PrevArmStatus = 0;
    uint8_t PrevReadyStatus = 0;
};

class TClientZone : public TParadoxZone {
public:
    explicit TClientZone(const TSysObjectCreation& how)
        : TParadoxZone(how.WithReadOnly().WithLoading()) {}
};

class TClientService : public TSysService {
public:
    explicit TClientService(const TSysObjectCreation& how)
        : TSysService(how.WithReadOnly().WithLoading()) {}
};

// The registry class of a server type name, compared exactly; null for any other name
// ("Department" among them), whose entries the list reader skips.
std::unique_ptr<TCustomSysObject> ClassByTypeName(const std::string& typeName);

// The registry: owns its objects in the order they were added and finds them by id through an
// index. An object may also be freed by another (a panel frees its partitions and zones): the
// owner of the registry must then call Forget from the object's change handler, which is why
// Clear frees the first object and looks again rather than walking a copy.
class TObjectRegistry {
public:
    TObjectRegistry() = default;
    ~TObjectRegistry();
    TObjectRegistry(const TObjectRegistry&) = delete;
    TObjectRegistry& operator=(const TObjectRegistry&) = delete;

    TCustomSysObject* Add(std::unique_ptr<TCustomSysObject> object);
    // Lets go of an object that is being freed; nothing when it is not listed.
    void Forget(const TCustomSysObject* object);
    // Frees the first object until none is left.
    void Clear();

    // The first object added with the id, or null.
    TCustomSysObject* FindById(int32_t id) const { return FById.First(id); }
    int Count() const { return static_cast<int>(FItems.size()); }
    // The objects in order, as a copy: handlers called while walking may free some.
    std::vector<TCustomSysObject*> Items() const;

private:
    struct TEntry {
        uint64_t Seq;
        int32_t Id; // as indexed: the object may be half gone when it leaves
    };
    std::map<uint64_t, TCustomSysObject*> FItems;
    std::unordered_map<const TCustomSysObject*, TEntry> FEntries;
    TKeyIndex<TCustomSysObject> FById;
    uint64_t FNextSeq = 0;
};

// The hooks of the display controls.
class TVektControl;

// The object without data behind the controls' "show on plan"; the drawing gives it its work.
// What the plan's display controls ask of the main window.
class TVelClient {
public:
    // Lets the operator see the control: its scheme (the control itself when it is a scheme)
    // becomes the active scheme of its panel and, for a control on a scheme, the monitoring
    // panel zooms to it and flashes it. Nothing for a control off a monitoring panel.
    void ShowOnPlan(TVektControl* control);
};

// What the display controls ask of the console: whether it is in contact with the server.
class TPlugin {
public:
    explicit TPlugin(std::function<bool()> isConnected)
        : FIsConnected(std::move(isConnected)) {}
    bool IsConnected() const { return FIsConnected && FIsConnected(); }
    TVelClient& VelClient() { return FVelClient; }

private:
    std::function<bool()> FIsConnected;
    TVelClient FVelClient;
};

// The process-wide hooks, installed by the main window while it lives (null otherwise). The
// object lookup (SetFindObjectByIdHook, FindObjectById) is the monitoring panel's, which binds
// the plan's controls through it; the alarm buttons' hook (SetAlarmButtonHook, OnAlarmButton)
// is the display controls' own (monitor/MonitorControls.h).
void SetPlugin(TPlugin* plugin);
TPlugin* Plugin();
