#include "app/Registry.h"

#include "monitor/VelmarVektPanel.h"

namespace {

bool InContactRange(int32_t state) {
    return state >= 0 && state <= 2;
}

TPlugin* GPlugin = nullptr;

template <class T>
void StateChangedAll(const TPanelMemberList<T>& list) {
    auto lock = list.Lock();
    // By index under the lock: a handler may not free members, but it may look at the list.
    for (int i = 0; i < list.Count(); ++i)
        list.Items(i)->StateChanged();
}

} // namespace

void TClientPanel::SetConnection(int32_t state, const std::string& text) {
    bool wasInRange = InContactRange(ConnectionState());
    TParadoxPanel::SetConnection(state, text);
    if (wasInRange == InContactRange(ConnectionState())) return;
    StateChangedAll(Partitions());
    StateChangedAll(Zones());
}

std::unique_ptr<TCustomSysObject> ClassByTypeName(const std::string& typeName) {
    using Obj = TCustomSysObject;
    if (typeName == TClientLightClient::ClassType) return Obj::CreateReadOnly<TClientLightClient>();
    if (typeName == TClientPanel::ClassType) return Obj::CreateReadOnly<TClientPanel>();
    if (typeName == TClientPartition::ClassType) return Obj::CreateReadOnly<TClientPartition>();
    if (typeName == TClientZone::ClassType) return Obj::CreateReadOnly<TClientZone>();
    if (typeName == TClientService::ClassType) return Obj::CreateReadOnly<TClientService>();
    return nullptr;
}

TObjectRegistry::~TObjectRegistry() {
    Clear();
}

TCustomSysObject* TObjectRegistry::Add(std::unique_ptr<TCustomSysObject> object) {
    if (!object) return nullptr;
    TCustomSysObject* raw = object.release();
    uint64_t seq = FNextSeq++;
    FItems.emplace(seq, raw);
    FEntries.emplace(raw, TEntry{seq, raw->Id()});
    FById.Insert(raw->Id(), seq, raw);
    return raw;
}

void TObjectRegistry::Forget(const TCustomSysObject* object) {
    auto it = FEntries.find(object);
    if (it == FEntries.end()) return;
    FById.Erase(it->second.Id, it->second.Seq, object);
    FItems.erase(it->second.Seq);
    FEntries.erase(it);
}

void TObjectRegistry::Clear() {
    while (!FItems.empty()) {
        TCustomSysObject* first = FItems.begin()->second;
        // Out of the registry before it goes, so the registry never lists a freed object even
        // when its owner does not hear of it.
        Forget(first);
        delete first;
    }
}

std::vector<TCustomSysObject*> TObjectRegistry::Items() const {
    std::vector<TCustomSysObject*> items;
    items.reserve(FItems.size());
    for (const auto& [seq, object] : FItems)
        items.push_back(object);
    return items;
}

void TVelClient::ShowOnPlan(TVektControl* control) {
    if (!control) return;
    auto* panel = dynamic_cast<TVelmarVektPanel*>(control->Panel());
    if (!panel) return;
    // A scheme has no scheme above it to zoom within: showing it is making it the one shown.
    if (auto* scheme = dynamic_cast<TVektCustomScheme*>(control)) {
        panel->SetActiveScheme(scheme);
        return;
    }
    panel->ShowControl(control, true);
}

void SetPlugin(TPlugin* plugin) {
    GPlugin = plugin;
}

TPlugin* Plugin() {
    return GPlugin;
}
