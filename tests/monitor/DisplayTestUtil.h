#pragma once

// What the display-control suites share: the site's objects (owned the way the program owns
// them: a panel frees its zones), the program's hooks as the tests set them, a blink window
// that keeps what the blinker posts, and a monitoring panel with a plan loaded into it.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "MonitorTestUtil.h"
#include "Shared/Source/MonCommon2.h"
#include "Shared/Source/ParadoxCommon.h"
#include "monitor/Blinker.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLightClient.h"
#include "monitor/VektZone.h"

// Keeps what the blinker thread posts until the test delivers it.
class TKeptMessages : public IMessagePoster {
public:
    void Post(TMessage message) override {
        std::lock_guard<std::mutex> guard(FLock);
        FQueue.push_back(std::move(message));
    }
    std::vector<TMessage> Take() {
        std::lock_guard<std::mutex> guard(FLock);
        return std::move(FQueue);
    }

private:
    std::mutex FLock;
    std::vector<TMessage> FQueue;
};

struct TStateReport {
    std::string Control;
    int32_t Id;
    std::string State;
    bool operator==(const TStateReport&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const TStateReport& r) {
    return os << "{" << r.Control << ", " << r.Id << ", " << r.State << "}";
}

class DisplayControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterMonitorClasses();
        SetMonitorObjectClass(mokZone, &typeid(TParadoxZone));
        SetMonitorObjectClass(mokLightClient, &typeid(TLightClient));
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            object = Objects.FindById(id);
            return object != nullptr;
        });
        SetClientConnectedHook([this] { return Connected; });
        SetShowOnPlanHook([this](TVektControl& control) { Shown.push_back(&control); });
        SetDisplayStateHook([this](TVektControl& control, int32_t id, const std::string& state) {
            Reports.push_back({control.Name(), id, state});
        });
        Window = std::make_shared<TKeptMessages>();
        TBlinkerThread::SetBlinkerWindow(Window);
    }

    void TearDown() override {
        Panel.reset();
        Objects.Clear();
        TBlinkerThread::FreeBlinker();
        TBlinkerThread::SetBlinkerWindow(nullptr);
        SetDisplayStateHook(nullptr);
        SetShowOnPlanHook(nullptr);
        SetClientConnectedHook(nullptr);
        SetFindObjectByIdHook(nullptr);
        SetMonitorObjectClass(mokZone, nullptr);
        SetMonitorObjectClass(mokLightClient, nullptr);
    }

    template <class T>
    T* Add(int32_t id, const std::string& name) {
        auto object = TCustomSysObject::Create<T>();
        object->SetId(id);
        object->SetName(name);
        return static_cast<T*>(Objects.Add(std::move(object)));
    }
    // A panel in contact with the server, reporting its zones.
    TParadoxPanel* AddPanel(int32_t id, int32_t connectionState = PanelInContact) {
        TParadoxPanel* panel = Add<TParadoxPanel>(id, "Keskus");
        panel->SetConnection(connectionState, "");
        return panel;
    }
    TParadoxZone* AddZone(int32_t id, const std::string& name, int32_t panelId,
                          uint16_t state = 0) {
        TParadoxZone* zone = Add<TParadoxZone>(id, name);
        zone->SetPanelId(panelId);
        zone->SetZoneState(state);
        return zone;
    }
    TLightClient* AddLightClient(int32_t id, const std::string& name, uint8_t flags) {
        TLightClient* client = Add<TLightClient>(id, name);
        client->SetStatusFlags(flags);
        return client;
    }

    void Load(const std::string& text) {
        Panel = std::make_unique<TVelmarVektPanel>();
        LoadDocument(*Panel, text);
    }
    template <class T>
    T* Control(const std::string& name) {
        for (TVektControl* c : DocumentControls(*Panel))
            if (c->Name() == name) return dynamic_cast<T*>(c);
        return nullptr;
    }
    // How many controls blink now.
    static int Blinking() {
        return TBlinkerThread::HasBlinker() ? TBlinkerThread::Blinker().Count() : 0;
    }
    // Waits (at most a second) for the blinker's next message and delivers it as the blink
    // window would; false when none came.
    bool DeliverNextBlink() {
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (std::chrono::steady_clock::now() < end) {
            std::vector<TMessage> messages = Window->Take();
            for (TMessage& m : messages)
                TBlinkerThread::Blinker().HandleMessage(m);
            if (!messages.empty()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    TSysObjectList Objects;
    bool Connected = true;
    std::vector<TVektControl*> Shown;
    std::vector<TStateReport> Reports;
    std::shared_ptr<TKeptMessages> Window;
    std::unique_ptr<TVelmarVektPanel> Panel;
};
