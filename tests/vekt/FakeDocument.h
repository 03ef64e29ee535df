/*
 * Fakes of the property layer's control, panel and history interfaces, plus a helper that fills a
 * property list with one property of each value class. A TFakePanel owns its root TFakeControls
 * through unique_ptr, and each control owns its children the same way while keeping raw pointers
 * back to its parent and panel. Lookups by ID search the roots in order, each subtree depth-first.
 * Each control has a TPropList and a TNotifyLink built on itself. Renaming reports fnName through
 * the link, and a layer change is wrapped in the Layer property's before and after notifications.
 * TFakeHistory only collects "class:property" strings, which it can also copy into a shared event
 * log.
 */
#pragma once

// A minimal control tree standing in for the control model in property tests: controls with an
// ID, a name, a property list, a notify link, children and a layer, on a panel with layers and
// schemes.
#include <algorithm>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "vekt/VektProps.h"

class TFakePanel;

class TFakeControl : public IPropControl {
public:
    TFakeControl(TFakePanel* panel, uint32_t id, std::string name)
        : Panel(panel)
        , ID(id)
        , Name(std::move(name))
        , Props(this)
        , Link(this) {}
    // Notifies through the link first, while the children and properties still exist. The children
    // are destroyed next, each running this same destructor, and the property list is cleared
    // last.
    ~TFakeControl() override {
        Link.DestroyNotify();
        Children.clear();
        Props.Clear();
    }

    uint32_t GetID() override { return ID; }
    std::string GetName() override { return Name; }
    TPropList& GetProps() override { return Props; }
    TNotifyLink& GetNotifyLink() override { return Link; }
    IPropPanel* GetPropPanel() override;
    // Follows Parent pointers up the tree. A root returns itself.
    IPropControl* GetTopParent() override {
        TFakeControl* c = this;
        while (c->Parent)
            c = c->Parent;
        return c;
    }
    // Searches depth-first in preorder and returns the first match, so if two controls share an
    // ID, the one met first wins.
    IPropControl* FindInSubtree(uint32_t id) override {
        if (ID == id) return this;
        for (auto& child : Children)
            if (IPropControl* found = child->FindInSubtree(id)) return found;
        return nullptr;
    }
    IPropControl* GetLayerControl() override { return Layer; }
    // Does nothing when the layer is unchanged or the Layer property is read-only. A control
    // without a "Layer" property just takes the new value, with no notifications.
    void SetLayerControl(IPropControl* layer) override {
        TCustomProp* prop = Props.ByName("Layer");
        if (layer == Layer || (prop && prop->IsReadOnly())) return;
        if (prop) prop->DoBeforeChanged();
        Layer = layer;
        if (prop) prop->DoChanged();
    }

    // Returns the index of the appended pointer. The point itself is not copied, so the caller
    // keeps it alive. Duplicates are allowed, and IndexOfLinkPoint then finds the first one.
    int AddLinkPoint(TPoint* point) override {
        LinkPoints.push_back(point);
        return static_cast<int>(LinkPoints.size()) - 1;
    }
    int IndexOfLinkPoint(const TPoint* point) override {
        auto it = std::find(LinkPoints.begin(), LinkPoints.end(), point);
        return it == LinkPoints.end() ? -1 : static_cast<int>(it - LinkPoints.begin());
    }
    // The index must be in [0, size). Later points shift down by one, so indices taken before the
    // call go stale.
    void DeleteLinkPoint(int index) override { LinkPoints.erase(LinkPoints.begin() + index); }

    // The returned reference stays valid as Children grows, since the vector holds pointers rather
    // than the controls themselves. The child is attached to the same panel as this control.
    TFakeControl& AddChild(uint32_t id, std::string name) {
        Children.push_back(std::make_unique<TFakeControl>(Panel, id, std::move(name)));
        Children.back()->Parent = this;
        return *Children.back();
    }
    void Rename(std::string name) {
        Name = std::move(name);
        Link.ControlNotify(nullptr, fnName);
    }

    TFakePanel* Panel;
    uint32_t ID;
    std::string Name;
    TFakeControl* Parent = nullptr;
    IPropControl* Layer = nullptr;
    std::vector<std::unique_ptr<TFakeControl>> Children;
    std::vector<TPoint*> LinkPoints;
    TPropList Props;
    TNotifyLink Link;
};

class TFakePanel : public IPropPanel {
public:
    explicit TFakePanel(std::string name = "Panel1")
        : ComponentName(std::move(name)) {}

    // Tries the roots in insertion order, each subtree depth-first. A nested control is found as
    // well as a root.
    IPropControl* FindControlByID(uint32_t id) override {
        for (auto& c : Roots)
            if (IPropControl* found = c->FindInSubtree(id)) return found;
        return nullptr;
    }
    std::string GetComponentName() override { return ComponentName; }
    // Layers and Schemes are plain lists filled by the test, and they replace the caller's vector
    // contents whole.
    void GetLayerControls(std::vector<IPropControl*>& layers) override { layers = Layers; }
    void GetSchemeControls(std::vector<IPropControl*>& schemes) override { schemes = Schemes; }
    // Only remembers the target, so a test can check where a jump went.
    void JumpToScheme(IPropControl* scheme) override { Jumped = scheme; }

    TFakeControl& AddRoot(uint32_t id, std::string name) {
        Roots.push_back(std::make_unique<TFakeControl>(this, id, std::move(name)));
        return *Roots.back();
    }
    // Destroys the matching root together with its whole subtree. A control that is not a root
    // matches nothing and is left alone.
    void Remove(TFakeControl& control) {
        Roots.erase(std::remove_if(Roots.begin(), Roots.end(),
                                   [&](auto& c) { return c.get() == &control; }),
                    Roots.end());
    }

    std::string ComponentName;
    std::vector<std::unique_ptr<TFakeControl>> Roots;
    std::vector<IPropControl*> Layers, Schemes;
    IPropControl* Jumped = nullptr;
};

// Defined after TFakePanel because converting TFakePanel* to IPropPanel* needs the complete class.
inline IPropPanel* TFakeControl::GetPropPanel() {
    return Panel;
}

// Records what the history is asked to do.
class TFakeHistory : public IPropHistory {
public:
    // Every call returns the same PropAction, so entries recorded with it all carry its class
    // name.
    const THistoryActionClass* PropChangeActionClass() override { return &PropAction; }
    void RecordPropAction(const THistoryActionClass* actionClass, TCustomProp& prop) override {
        // The entry takes the form "TPropHistoryAction:Name" for the panel's own class. When
        // Events is set, the same entry goes there with a "history " prefix, so a test can read it
        // in order with other events.
        Recorded.push_back(std::string(actionClass->ClassName) + ":" + prop.Name());
        if (Events) Events->push_back("history " + Recorded.back());
    }
    bool IsRestoring() override { return Restoring; }

    THistoryActionClass PropAction{"TPropHistoryAction"};
    std::vector<std::string> Recorded;
    // Not owned: the pointed-to log must outlive every recording.
    std::vector<std::string>* Events = nullptr;
    bool Restoring = false;
};

// Gives list one property of every value class that needs no control of its own, the way a
// document control would hold them; the data property reads and writes data. Enum takes the
// given items.
inline void AddPropOfEveryClass(TPropList& l, std::vector<uint8_t>& data,
                                std::initializer_list<const char*> enumItems) {
    // The Enum property gets the given items in their given order.
    auto* e = new TEnumProp(&l, "Enum");
    for (const char* item : enumItems)
        e->AddItem(item);
    new TBoolProp(&l, "Bool");
    new TIntProp(&l, "Int", propDocUnits);
    new TLongWordProp(&l, "LongWord");
    new TStrProp(&l, "Str");
    new TStrListProp(&l, "StrList");
    new TUserDataProp(&l, "UserData");
    auto* d = new TDataProp(&l, "Data");
    // The lambda's return type is deduced as a vector, so each read returns a copy of the bytes.
    // Both handlers capture data by reference, so data must outlive any use of the Data property.
    d->OnGetData = [&data] { return data; };
    d->OnSetData = [&data](const std::vector<uint8_t>& bytes) { data = bytes; };
    new TBrushProp(&l, "Brush");
    new TLineCapProp(&l, "Cap");
    new TPenProp(&l, "Pen");
    new TFontProp(&l, "Font");
    new TBackgroundOptionsProp(&l, "Background");
    new TLayerProp(&l, "Layer", propDeferredLoad);
    new TSchemeRefProp(&l, "Reference", propDeferredLoad);
    new TLinkProp(&l, "Link", propDeferredLoad);
}
