#pragma once

// A display control for the monitoring tests (a zone-like control bound to TParadoxZone) and a
// registry of system objects standing in for the main window's.

#include <memory>
#include <string>
#include <vector>

#include "Shared/Source/CoreCommon.h"
#include "Shared/Source/ParadoxCommon.h"
#include "monitor/MonitorControls.h"
#include "monitor/VektLinkProp.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Classes.h"
#include "vekt/VektBase.h"

class TTestZone : public TVektControl, public IMonitorControl {
public:
    static constexpr const char* StaticClassName = "TTestZone";
    const char* ClassName() const override { return StaticClassName; }

    void CreateProperties() override {
        TVektControl::CreateProperties();
        FLink = Props().Make<TVektLinkProp>("Link");
        FLink->SetObjectClass<TParadoxZone>();
        FLink->ObjectChangedContext = this;
        FLink->OnObjectChanged = [](void* context, int) {
            ++static_cast<TTestZone*>(context)->Refreshes;
        };
        FLink->EditModeChangedContext = this;
        FLink->OnEditModeChanged = [](void* context, int) {
            auto* self = static_cast<TTestZone*>(context);
            ++self->EditModeCalls;
            // A state change as real controls make it: it must not count as an edit.
            self->FState->SetEnumIndex(self->FState->EnumIndex() == 0 ? 1 : 0);
        };
        FState = Props().Make<TVektStateProp>("State");
        FState->AddItem("Unknown");
        FState->AddItem("Closed");
    }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        FLink->SetControl(this);
        SetVisible(true);
    }

    void GetObjectList(std::vector<std::string>& lines) override {
        lines = MonitorObjectList(mokZone);
    }
    int GetObjectIndex() override {
        return IndexOfObjectId(MonitorObjectList(mokZone), FLink->LinkId());
    }
    void UpdateFromObject() override {}
    void EditModeChanged() override {}
    TVektStateProp* GetStateProp() override { return FState; }
    TVektLinkProp* GetLinkProp() override { return FLink; }
    void SetMarked(bool) override {}
    TRegion CreateShapeRegion(const TRect&) override { return TRegion(); }

    TVektLinkProp* Link() const { return FLink; }
    int Refreshes = 0;
    int EditModeCalls = 0;

private:
    TVektLinkProp* FLink = nullptr;
    TVektStateProp* FState = nullptr;
};

// A plain rectangle that is hit wherever it lies: decoration on a plan.
class TTestShade : public TVektControl {
public:
    static constexpr const char* StaticClassName = "TTestShade";
    const char* ClassName() const override { return StaticClassName; }
    void ControlCreate() override {
        TVektControl::ControlCreate();
        SetVisible(true);
    }
};

inline void RegisterTestClasses() {
    RegisterMonitorClasses();
    RegisterControlClass(ControlClassOf<TTestZone>());
    RegisterControlClass(ControlClassOf<TTestShade>());
}

// The objects the links resolve to, installed as the FindObjectById hook while it lives.
struct TTestRegistry {
    std::vector<std::unique_ptr<TCustomSysObject>> Objects;

    TTestRegistry() {
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            for (auto& o : Objects)
                if (o->Id() == id) {
                    object = o.get();
                    return true;
                }
            return false;
        });
    }
    ~TTestRegistry() { SetFindObjectByIdHook(nullptr); }
    TTestRegistry(const TTestRegistry&) = delete;
    TTestRegistry& operator=(const TTestRegistry&) = delete;

    template <class T>
    T* Add(int32_t id, const std::string& name) {
        auto object = TCustomSysObject::Create<T>();
        object->SetId(id);
        object->SetName(name);
        T* raw = object.get();
        Objects.push_back(std::move(object));
        return raw;
    }
};

// Loads a document given in the text form into the panel (replacing its document).
inline void LoadDocument(TVektPanel& panel, const std::string& text) {
    TMemoryStream stream;
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    panel.LoadFromStream(stream, TVektPanel::lmReplace);
}

// Every control below the schemes, pre-order.
inline std::vector<TVektControl*> DocumentControls(TVektPanel& panel) {
    std::vector<TVektControl*> all;
    for (int s = 0; s < panel.Schemes()->Count(); ++s) {
        TPassControlRec pass;
        pass.Start(panel.Schemes()->Controls(s));
        while (pass.Next())
            all.push_back(pass.Control);
    }
    return all;
}
