/*
 * Keeps Paradox panels, partitions, zones and devices linked to one another by id. Five
 * process-wide registries index each registered object by its id and, where the type has them, its
 * panel id and partition id, so an object can find its owner or members whichever arrives first. A
 * panel owns four member lists and deletes their members when it is destroyed. Zones and
 * partitions join a panel's list when their panel id is set, and a panel that later receives its
 * id collects the members already registered. Zones also link to their partition through a
 * slot-indexed vector kept on the partition.
 */
#include "Shared/Source/ParadoxCommon.h"

#include <algorithm>

#include "Shared/Source/Debug.h"
#include "platform/SysUtils.h"
#include "resources/ResourceStrings.h"

// The registries live until the process ends and are never destroyed, so an object freed late
// in shutdown still finds its registry.
TParadoxRegistry<TParadoxPanel>& PanelRegistry() {
    static auto* registry = new TParadoxRegistry<TParadoxPanel>;
    return *registry;
}

TParadoxRegistry<TParadoxPartition>& PartitionRegistry() {
    static auto* registry = new TParadoxRegistry<TParadoxPartition>;
    return *registry;
}

TParadoxRegistry<TParadoxZone>& ZoneRegistry() {
    static auto* registry = new TParadoxRegistry<TParadoxZone>;
    return *registry;
}

// PgmRegistry and DoorRegistry both hold TParadoxDevice; a device updates and removes itself in
// both.
TParadoxRegistry<TParadoxDevice>& PgmRegistry() {
    static auto* registry = new TParadoxRegistry<TParadoxDevice>;
    return *registry;
}

TParadoxRegistry<TParadoxDevice>& DoorRegistry() {
    static auto* registry = new TParadoxRegistry<TParadoxDevice>;
    return *registry;
}

// --- TParadoxRegistry ---

template <class T>
bool TParadoxRegistry<T>::HasKey(int key) {
    // Decided per type at compile time: the id key always applies, and the panel and partition
    // keys apply only when T has PanelId or PartitionId. Any other key number has none.
    switch (key) {
    case KeyId: return true;
    case KeyPanel: return requires(const T* object) { object->PanelId();
        };
    case KeyPartition: return requires(const T* object) { object->PartitionId();
        };
    default: return false;
    }
}

template <class T>
int32_t TParadoxRegistry<T>::KeyOf(const T* object, int key) {
    // Returns 0 for a key T lacks; Add, Remove and Update call it only for keys HasKey accepts, so
    // that 0 is never indexed.
    if (key == KeyId) return object->Id();
    if constexpr (requires { object->PanelId(); })
        if (key == KeyPanel) return object->PanelId();
    if constexpr (requires { object->PartitionId(); })
        if (key == KeyPartition) return object->PartitionId();
    return 0;
}

template <class T>
void TParadoxRegistry<T>::Add(T* object) {
    // try_emplace leaves an object that is already registered untouched, so a second Add neither
    // takes a new sequence number nor indexes the object twice. The sequence number fixes the
    // object's place in Items and is part of every index entry.
    auto [it, added] = FEntries.try_emplace(object, TEntry{FNextSeq, {}});
    if (!added) return;
    ++FNextSeq;
    TEntry& entry = it->second;
    // The key values are stored as indexed, so Remove and Update can erase the exact entries later
    // even after the object's own fields have changed.
    for (int key = 0; key < KeyCount; ++key)
        if (HasKey(key)) {
            entry.Keys[key] = KeyOf(object, key);
            FIndexes[key].Insert(entry.Keys[key], entry.Seq, object);
        }
}

template <class T>
void TParadoxRegistry<T>::Remove(T* object) {
    // An object that is not registered is ignored.
    auto it = FEntries.find(object);
    if (it == FEntries.end()) return;
    const TEntry& entry = it->second;
    for (int key = 0; key < KeyCount; ++key)
        if (HasKey(key)) FIndexes[key].Erase(entry.Keys[key], entry.Seq, object);
    FEntries.erase(it);
}

template <class T>
void TParadoxRegistry<T>::Update(T* object) {
    auto it = FEntries.find(object);
    if (it == FEntries.end()) return;
    TEntry& entry = it->second;
    for (int key = 0; key < KeyCount; ++key) {
        if (!HasKey(key)) continue;
        // Only keys whose value moved are re-indexed, and the sequence number stays, so the object
        // keeps its place in Items. Example: a zone's panel id going from 3 to 5 erases (3, seq)
        // and inserts (5, seq) in the panel index, leaving the id and partition indexes alone.
        int32_t now = KeyOf(object, key);
        if (now == entry.Keys[key]) continue;
        FIndexes[key].Erase(entry.Keys[key], entry.Seq, object);
        FIndexes[key].Insert(now, entry.Seq, object);
        entry.Keys[key] = now;
    }
}

template <class T>
std::vector<T*> TParadoxRegistry<T>::Items() const {
    // FEntries is keyed by pointer, so its order carries no meaning. Sorting the pairs by sequence
    // number returns the objects in registration order; sequence numbers are unique, so the
    // pointer never decides a tie.
    std::vector<std::pair<uint64_t, T*>> bySeq;
    bySeq.reserve(FEntries.size());
    for (const auto& [object, entry] : FEntries)
        bySeq.emplace_back(entry.Seq, const_cast<T*>(object));
    std::sort(bySeq.begin(), bySeq.end());
    std::vector<T*> items;
    items.reserve(bySeq.size());
    for (const auto& [seq, object] : bySeq)
        items.push_back(object);
    return items;
}

// Explicit instantiations: the template members defined in this file exist only for these four
// types.
template class TParadoxRegistry<TParadoxPanel>;
template class TParadoxRegistry<TParadoxPartition>;
template class TParadoxRegistry<TParadoxZone>;
template class TParadoxRegistry<TParadoxDevice>;

void ThrowMemberIndexError(int index) {
    // The index goes into the message, so index 7 reads "List index out of bounds (7)".
    throw EListError(Format("List index out of bounds (%d)", index));
}

namespace {

// Walks a member list from the end, under its lock, calling action on each member; action may
// remove that member or others, so the index is kept within the list as it shrinks.
template <class T, class F>
void WalkFromEnd(std::vector<T*>& items, F&& action) {
    for (int i = static_cast<int>(items.size()) - 1; i >= 0; --i) {
        // If the last action removed several members, i may point past the end. It is then set to
        // the new size so the loop's decrement lands on the last remaining member. Example: at i 4
        // in a list of five, removing three leaves two; the next pass sees i 3, sets it to 2, and
        // the decrement then visits index 1.
        if (i >= static_cast<int>(items.size())) {
            i = static_cast<int>(items.size());
            continue;
        }
        action(items[static_cast<size_t>(i)]);
    }
}

} // namespace

// --- TParadoxDevice ---

void TParadoxDevice::SetDevicePanelId(int32_t id) {
    // The panel id is a key in both device registries, so both are re-indexed; Update's lookup
    // skips a registry the device is not in.
    FPanelId = id;
    PgmRegistry().Update(this);
    DoorRegistry().Update(this);
}

void TParadoxDevice::IdChanged(int32_t) {
    PgmRegistry().Update(this);
    DoorRegistry().Update(this);
}

// std::erase does nothing where the device is absent, so the device is taken out of both the PGM
// list and the door list without knowing which one holds it.
TParadoxDevice::~TParadoxDevice() {
    PgmRegistry().Remove(this);
    DoorRegistry().Remove(this);
    if (TParadoxPanel* panel = FPanel) {
        panel->RemovePgm(this);
        panel->RemoveDoor(this);
    }
}

// --- TParadoxZone ---

TParadoxZone::TParadoxZone(const TSysObjectCreation& how)
    : TParadoxObject(how) {
    SetDefaultCategory(4);
    SetCaption(LoadResString(rsKindZone));
    // Clones stay out of the registry, so they never join a panel or partition through it.
    if (!IsClone()) ZoneRegistry().Add(this);
}

TParadoxZone::~TParadoxZone() {
    if (!IsClone()) ZoneRegistry().Remove(this);
    LinkPartition(nullptr);
    // While the panel is freeing its zones, this call shrinks the very list being walked, which is
    // why WalkFromEnd re-checks its index.
    if (FPanel) FPanel->RemoveZone(this);
}

void TParadoxZone::IdChanged(int32_t) {
    if (!IsClone()) ZoneRegistry().Update(this);
}

void TParadoxZone::LinkPartition(TParadoxPartition* partition) {
    // Linking to the current partition, including null to null, does nothing.
    if (FPartition == partition) return;
    if (FPartition) {
        // Removal takes constant time: the last zone moves into this zone's slot and takes its
        // index, then the tail is dropped. Example: in [A, B, C] with B in slot 1, B leaving puts
        // C in slot 1, giving [A, C]. When this zone is the last one, it is written onto itself
        // before the pop.
        std::vector<TParadoxZone*>& zones = FPartition->FLinkedZones;
        TParadoxZone* last = zones.back();
        zones[FPartitionSlot] = last;
        last->FPartitionSlot = FPartitionSlot;
        zones.pop_back();
    }
    FPartition = partition;
    if (partition) {
        // The slot is the zone's index in the new partition's vector, kept so that a later unlink
        // finds it without searching.
        FPartitionSlot = partition->FLinkedZones.size();
        partition->FLinkedZones.push_back(this);
    }
}

void TParadoxZone::SetPanelId(int32_t id) {
    if (FPanelId == id) return;
    BeginChange();
    FPanelId = id;
    // Indexed before anything that may fail, so the registry never lists it under an old id.
    if (!IsClone()) ZoneRegistry().Update(this);
    // Out of the old panel's list first: a panel lists only its own members.
    if (FPanel) FPanel->RemoveZone(this);
    // Only a registered panel with this id takes the zone. If there is none yet, the zone waits
    // until that panel's SetId collects it from the registry. AddZone throws when the panel
    // already holds its zone limit.
    if (!IsClone())
        if (TParadoxPanel* panel = PanelRegistry().FindById(id)) panel->AddZone(this);
    EndChange();
}

void TParadoxZone::SetPartitionId(int32_t id) {
    if (FPartitionId == id) return;
    BeginChange();
    FPartitionId = id;
    if (!IsClone()) ZoneRegistry().Update(this);
    // A clone is never linked. If no partition has the id yet, the zone stays unlinked until that
    // partition's SetId links it.
    LinkPartition(IsClone() ? nullptr : PartitionRegistry().FindById(id));
    EndChange();
}

void TParadoxZone::SetZoneNumber(int16_t number) {
    if (FZoneNumber == number) return;
    BeginChange();
    // Accepted numbers run from 1 to MaxPanelZones; anything else throws a display error and the
    // stored number is kept. An unchanged number returns before these checks.
    if (number > MaxPanelZones) throw EDisplayError(LoadResString(rsZoneNumberTooHigh));
    if (number < 1) throw EDisplayError(LoadResString(rsZoneNumberTooLow));
    FZoneNumber = number;
    EndChange();
}

void TParadoxZone::SetZoneValue(int32_t value) {
    SetConfigField(FZoneValue, value);
}
void TParadoxZone::SetZoneOption(bool value) {
    SetConfigField(FZoneOption, value);
}
void TParadoxZone::SetBypassUntil(const TVariant& value) {
    SetConfigField(FBypassUntil, value);
}
void TParadoxZone::SetBypassReason(const std::string& value) {
    SetConfigField(FBypassReason, value);
}
void TParadoxZone::SetZoneState(uint16_t value) {
    SetStateField(FZoneState, value);
}

// This is the wire layout; ReadData reads these seven fields in this order.
void TParadoxZone::WriteData(TBufferProtocol& protocol) {
    protocol.WriteInteger(FPanelId);
    protocol.WriteInteger(FPartitionId);
    protocol.WriteSmallInt(FZoneNumber);
    protocol.WriteInteger(FZoneValue);
    protocol.WriteBoolean(FZoneOption);
    protocol.WriteVariant(FBypassUntil);
    protocol.WriteString(FBypassReason);
}

void TParadoxZone::ReadData(TBufferProtocol& protocol, int32_t) {
    // The panel id is applied before the partition id, so the zone is in its panel's list before
    // it links to a partition.
    SetPanelId(protocol.ReadInteger());
    SetPartitionId(protocol.ReadInteger());
    SetZoneNumber(protocol.ReadSmallInt());
    SetZoneValue(protocol.ReadInteger());
    SetZoneOption(protocol.ReadBoolean());
    SetBypassUntil(protocol.ReadVariant());
    SetBypassReason(protocol.ReadString());
}

void TParadoxZone::ResetState() {
    SetZoneState(0);
}

void TParadoxZone::WriteState(TBufferProtocol& protocol) {
    protocol.WriteWord(FZoneState);
}

void TParadoxZone::ReadState(TBufferProtocol& protocol, int32_t) {
    SetZoneState(protocol.ReadWord());
}

// --- TParadoxPartition ---

TParadoxPartition::TParadoxPartition(const TSysObjectCreation& how)
    : TParadoxObject(how) {
    SetDefaultCategory(4);
    SetCaption(LoadResString(rsKindPartition));
    if (!IsClone()) PartitionRegistry().Add(this);
}

TParadoxPartition::~TParadoxPartition() {
    if (!IsClone()) PartitionRegistry().Remove(this);
    // Zones of this partition on the same panel are deleted outright, and each zone's destructor
    // unlinks it from FLinkedZones through the slot swap.
    if (FPanel) FPanel->FreeZonesOfPartition(Id());
    // Zones of other panels (or of none) may name it too; they must not keep a freed pointer.
    for (TParadoxZone* zone : FLinkedZones)
        zone->FPartition = nullptr;
    FLinkedZones.clear();
    if (FPanel) FPanel->RemovePartition(this);
}

void TParadoxPartition::IdChanged(int32_t) {
    if (!IsClone()) PartitionRegistry().Update(this);
}

void TParadoxPartition::SetId(int32_t value) {
    TParadoxObject::SetId(value);
    if (IsClone()) return;
    // Walked from the end: letting a zone go moves the last one into its place.
    for (size_t i = FLinkedZones.size(); i-- > 0;) {
        TParadoxZone* zone = FLinkedZones[i];
        if (zone->FPartitionId != Id()) zone->LinkPartition(nullptr); // it named the old id
    }
    // Every zone naming the id takes this partition, even where another one has the id too.
    for (TParadoxZone* zone : ZoneRegistry().WithPartitionId(Id()))
        zone->LinkPartition(this);
}

void TParadoxPartition::SetPanelId(int32_t id) {
    if (FPanelId == id) return;
    BeginChange();
    FPanelId = id;
    if (!IsClone()) PartitionRegistry().Update(this);
    // Out of the old panel's list first: a panel lists only its own members.
    if (FPanel) FPanel->RemovePartition(this);
    // AddPartition throws at the panel's partition limit. If no panel has the id yet, the
    // partition waits for that panel's SetId.
    if (!IsClone())
        if (TParadoxPanel* panel = PanelRegistry().FindById(id)) panel->AddPartition(this);
    EndChange();
}

void TParadoxPartition::SetPartitionNumber(int32_t number) {
    if (FPartitionNumber == number) return;
    BeginChange();
    // Accepted numbers run from 1 to MaxPanelPartitions.
    if (number > MaxPanelPartitions) throw EDisplayError(LoadResString(rsPartitionNumberTooHigh));
    if (number < 1) throw EDisplayError(LoadResString(rsPartitionNumberTooLow));
    FPartitionNumber = number;
    EndChange();
}

void TParadoxPartition::SetPartitionData(const TVariant& value) {
    SetConfigField(FPartitionData, value);
}
void TParadoxPartition::SetPartitionOption(bool value) {
    SetConfigField(FPartitionOption, value);
}
void TParadoxPartition::SetArmStatus(uint8_t value) {
    SetStateField(FArmStatus, value);
}
void TParadoxPartition::SetReadyStatus(uint8_t value) {
    SetStateField(FReadyStatus, value);
}

// Both bytes change inside one StateChanging/StateChanged pair. It notifies even when neither
// value differs.
void TParadoxPartition::StoreStatus(uint8_t arm, uint8_t ready) {
    StateChanging();
    FArmStatus = arm;
    FReadyStatus = ready;
    StateChanged();
}

void TParadoxPartition::WriteData(TBufferProtocol& protocol) {
    protocol.WriteInteger(FPanelId);
    protocol.WriteInteger(FPartitionNumber);
    protocol.WriteVariant(FPartitionData);
    protocol.WriteBoolean(FPartitionOption);
}

void TParadoxPartition::ReadData(TBufferProtocol& protocol, int32_t) {
    SetPanelId(protocol.ReadInteger());
    SetPartitionNumber(protocol.ReadInteger());
    SetPartitionData(protocol.ReadVariant());
    SetPartitionOption(protocol.ReadBoolean());
}

void TParadoxPartition::ResetState() {
    StoreStatus(0, 0);
}

void TParadoxPartition::WriteState(TBufferProtocol& protocol) {
    protocol.WriteByte(FArmStatus);
    protocol.WriteByte(FReadyStatus);
}

// Both bytes are read before storing, so the arm and ready values arrive in one notification.
void TParadoxPartition::ReadState(TBufferProtocol& protocol, int32_t) {
    uint8_t arm = protocol.ReadByte();
    uint8_t ready = protocol.ReadByte();
    StoreStatus(arm, ready);
}

// --- TParadoxPanel ---

TParadoxPanel::TParadoxPanel(const TSysObjectCreation& how)
    : TParadoxObject(how) {
    SetDefaultCategory(4);
    SetDefaultOptionA(false);
    SetCaption(LoadResString(rsKindPanel));
    if (!IsClone()) PanelRegistry().Add(this);
}

TParadoxPanel::~TParadoxPanel() {
    // Partitions go first: each partition's destructor deletes its panel's zones with that
    // partition id, leaving fewer zones for the zone pass. Every member's destructor also removes
    // it from this panel's list.
    FreeMembers(FPartitions);
    FreeMembers(FZones);
    FreeMembers(FPgms);
    FreeMembers(FDoors);
    if (!IsClone()) PanelRegistry().Remove(this);
}

template <class T>
void TParadoxPanel::FreeMembers(TPanelMemberList<T>& list) {
    // Each member's destructor takes it out of this list through its FPanel, which shrinks the
    // list during the walk; clear then empties any entries still left.
    auto lock = list.Lock();
    WalkFromEnd(list.FItems, [](T* member) { delete member; });
    list.FItems.clear();
}

void TParadoxPanel::FreeZonesOfPartition(int32_t partitionId) {
    // Deletes only this panel's zones with a matching partition id; each deletion erases the zone
    // from FZones through its destructor.
    auto lock = FZones.Lock();
    WalkFromEnd(FZones.FItems, [partitionId](TParadoxZone* zone) {
        if (zone->PartitionId() == partitionId) delete zone;
    });
}

template <class T>
void TParadoxPanel::AddMember(TPanelMemberList<T> TParadoxPanel::*which, T* member, int limit,
                              const char* otherPanel, const char* tooMany) {
    // The member pointer selects one of the four lists, so one body serves zones, partitions, PGMs
    // and doors.
    TPanelMemberList<T>& list = this->*which;
    auto lock = list.Lock();
    // A member must already carry this panel's id; otherwise the otherPanel bug-check text is
    // thrown.
    if (member->PanelId() != Id()) throw EBugCheckError(otherPanel);
    // A member already listed here returns quietly, so duplicates never enter the list.
    if (member->FPanel == this && list.Contains(member)) return;
    // The limit is checked before the member leaves its old panel, so a refused add leaves the
    // member where it was.
    if (list.Count() >= limit) throw EBugCheckError(tooMany);
    // A member listed by another panel is taken out of that list first, so it appears in only one
    // panel.
    if (member->FPanel && member->FPanel != this) member->FPanel->RemoveMember(which, member);
    list.FItems.push_back(member);
    member->FPanel = this;
}

template <class T>
void TParadoxPanel::RemoveMember(TPanelMemberList<T> TParadoxPanel::*which, T* member) {
    // FPanel is cleared only when it points here, so removing a member that has already moved on
    // does not detach it from its new panel.
    TPanelMemberList<T>& list = this->*which;
    auto lock = list.Lock();
    std::erase(list.FItems, member);
    if (member->FPanel == this) member->FPanel = nullptr;
}

template <class T>
void TParadoxPanel::Refill(TPanelMemberList<T> TParadoxPanel::*which,
                           const TParadoxRegistry<T>& registry) {
    // Rebuilds the list after the panel's id changed: old members lose their back-pointer, then
    // every registered object with the new panel id is moved in, taken from any other panel's
    // list.
    TPanelMemberList<T>& list = this->*which;
    auto lock = list.Lock();
    for (T* member : list.FItems)
        if (member->FPanel == this) member->FPanel = nullptr;
    list.FItems.clear();
    for (T* member : registry.WithPanelId(Id())) {
        if (member->FPanel && member->FPanel != this) member->FPanel->RemoveMember(which, member);
        list.FItems.push_back(member);
        member->FPanel = this;
    }
}

void TParadoxPanel::IdChanged(int32_t) {
    if (!IsClone()) PanelRegistry().Update(this);
}

void TParadoxPanel::SetId(int32_t value) {
    TParadoxObject::SetId(value);
    if (IsClone()) return;
    // Members that arrived before the panel are collected here; the limits are not applied.
    Refill(&TParadoxPanel::FPartitions, PartitionRegistry());
    Refill(&TParadoxPanel::FZones, ZoneRegistry());
    Refill(&TParadoxPanel::FDoors, DoorRegistry());
    Refill(&TParadoxPanel::FPgms, PgmRegistry());
}

void TParadoxPanel::AddZone(TParadoxZone* zone) {
    AddMember(&TParadoxPanel::FZones, zone, MaxPanelZones, "Attempt to add other panel zone!",
              "Attempt to add > 192 zones to a panel!");
}

void TParadoxPanel::RemoveZone(TParadoxZone* zone) {
    RemoveMember(&TParadoxPanel::FZones, zone);
}

void TParadoxPanel::AddPartition(TParadoxPartition* partition) {
    AddMember(&TParadoxPanel::FPartitions, partition, MaxPanelPartitions,
              "Attempt to add other panel partition!", "Attempt to add > 8 partitions to a panel!");
}

void TParadoxPanel::RemovePartition(TParadoxPartition* partition) {
    RemoveMember(&TParadoxPanel::FPartitions, partition);
}

void TParadoxPanel::AddPgm(TParadoxDevice* pgm) {
    AddMember(&TParadoxPanel::FPgms, pgm, MaxPanelPgms, "Attempt to add other panel PGM!",
              "Attempt to add > 32 PGM-s to a panel!");
}

void TParadoxPanel::RemovePgm(TParadoxDevice* pgm) {
    RemoveMember(&TParadoxPanel::FPgms, pgm);
}

void TParadoxPanel::AddDoor(TParadoxDevice* door) {
    AddMember(&TParadoxPanel::FDoors, door, MaxPanelDoors, "Attempt to add other panel door!",
              "Attempt to add > 32 doors to a panel!");
}

void TParadoxPanel::RemoveDoor(TParadoxDevice* door) {
    RemoveMember(&TParadoxPanel::FDoors, door);
}

void TParadoxPanel::SetPanelValue(int32_t value) {
    SetConfigField(FPanelValue, value);
}
void TParadoxPanel::SetPanelText1(const std::string& value) {
    SetConfigField(FPanelText1, value);
}

void TParadoxPanel::SetPanelByte(uint8_t value) {
    // 0 becomes 3 and values above 10 become 10: 0 is stored as 3, 7 as 7, and 200 as 10.
    uint8_t stored = value == 0 ? 3 : value > 10 ? 10 : value;
    SetConfigField(FPanelByte, stored);
}

void TParadoxPanel::SetPanelText2(const std::string& value) {
    SetConfigField(FPanelText2, value);
}
void TParadoxPanel::SetPanelText3(const std::string& value) {
    SetConfigField(FPanelText3, value);
}
void TParadoxPanel::SetPanelFlag1(bool value) {
    SetConfigField(FPanelFlag1, value);
}
void TParadoxPanel::SetZoneStatusEnabled(bool value) {
    SetConfigField(FZoneStatusEnabled, value);
}
void TParadoxPanel::SetPanelFlag2(bool value) {
    SetConfigField(FPanelFlag2, value);
}
void TParadoxPanel::SetPanelText4(const std::string& value) {
    SetConfigField(FPanelText4, value);
}

void TParadoxPanel::SetPanelWord1(uint16_t value) {
    // Values above 1000 are divided by 1000 with truncation: 2500 becomes 2, 1000 stays 1000, and
    // 65535 becomes 65.
    uint16_t stored = value > 1000 ? static_cast<uint16_t>(value / 1000) : value;
    SetConfigField(FPanelWord1, stored);
}

void TParadoxPanel::SetPanelFlag3(bool value) {
    SetConfigField(FPanelFlag3, value);
}

void TParadoxPanel::SetPanelWord2(uint16_t value) {
    // Capped at 3600, so 5000 is stored as 3600.
    uint16_t stored = value > 3600 ? uint16_t(3600) : value;
    SetConfigField(FPanelWord2, stored);
}

void TParadoxPanel::SetPanelText5(const std::string& value) {
    SetConfigField(FPanelText5, value);
}
void TParadoxPanel::SetPanelFlag4(bool value) {
    SetConfigField(FPanelFlag4, value);
}
void TParadoxPanel::SetPanelText6(const std::string& value) {
    SetConfigField(FPanelText6, value);
}
void TParadoxPanel::SetPanelFlag5(bool value) {
    SetConfigField(FPanelFlag5, value);
}
void TParadoxPanel::SetPanelText7(const std::string& value) {
    SetConfigField(FPanelText7, value);
}

void TParadoxPanel::SetConnection(int32_t state, const std::string& text) {
    // Notifies only when the state or the text differs, and both change under one notification.
    if (FConnectionState == state && FConnectionText == text) return;
    StateChanging();
    FConnectionState = state;
    FConnectionText = text;
    StateChanged();
}

void TParadoxPanel::SetStateValues(int32_t value2, int32_t value1) {
    // The parameters are value2 then value1, the reverse of the wire order; ReadState reads value1
    // first and passes the two swapped.
    if (FStateValue2 == value2 && FStateValue1 == value1) return;
    StateChanging();
    FStateValue2 = value2;
    FStateValue1 = value1;
    StateChanged();
}

void TParadoxPanel::SetStateValue3(int32_t value) {
    SetStateField(FStateValue3, value);
}
void TParadoxPanel::SetStateByte1(uint8_t value) {
    SetStateField(FStateByte1, value);
}
void TParadoxPanel::SetStateLong(uint32_t value) {
    SetStateField(FStateLong, value);
}
void TParadoxPanel::SetStateByte2(uint8_t value) {
    SetStateField(FStateByte2, value);
}
void TParadoxPanel::SetStateByte3(uint8_t value) {
    SetStateField(FStateByte3, value);
}

// The wire order differs from the setter order (Text3 before Text2, Flag1 near the end); ReadData
// mirrors it field for field.
void TParadoxPanel::WriteData(TBufferProtocol& protocol) {
    protocol.WriteInteger(FPanelValue);
    protocol.WriteString(FPanelText1);
    protocol.WriteString(FPanelText3);
    protocol.WriteBoolean(FZoneStatusEnabled);
    protocol.WriteBoolean(FPanelFlag2);
    protocol.WriteString(FPanelText4);
    protocol.WriteWord(FPanelWord1);
    protocol.WriteBoolean(FPanelFlag3);
    protocol.WriteWord(FPanelWord2);
    protocol.WriteString(FPanelText2);
    protocol.WriteString(FPanelText5);
    protocol.WriteByte(FPanelByte);
    protocol.WriteBoolean(FPanelFlag4);
    protocol.WriteString(FPanelText6);
    protocol.WriteBoolean(FPanelFlag5);
    protocol.WriteBoolean(FPanelFlag1);
    protocol.WriteString(FPanelText7);
}

void TParadoxPanel::ReadData(TBufferProtocol& protocol, int32_t) {
    SetPanelValue(protocol.ReadInteger());
    SetPanelText1(protocol.ReadString());
    SetPanelText3(protocol.ReadString());
    SetZoneStatusEnabled(protocol.ReadBoolean());
    SetPanelFlag2(protocol.ReadBoolean());
    SetPanelText4(protocol.ReadString());
    SetPanelWord1(protocol.ReadWord());
    SetPanelFlag3(protocol.ReadBoolean());
    SetPanelWord2(protocol.ReadWord());
    SetPanelText2(protocol.ReadString());
    SetPanelText5(protocol.ReadString());
    SetPanelByte(protocol.ReadByte());
    SetPanelFlag4(protocol.ReadBoolean());
    SetPanelText6(protocol.ReadString());
    SetPanelFlag5(protocol.ReadBoolean());
    SetPanelFlag1(protocol.ReadBoolean());
    SetPanelText7(protocol.ReadString());
}

void TParadoxPanel::ResetState() {
    SetConnection(0, "");
    // Sets StateValue2 to 0 and StateValue1 to 100, since SetStateValues takes value2 first.
    SetStateValues(0, 100);
}

void TParadoxPanel::WriteState(TBufferProtocol& protocol) {
    // ReadState reads these nine fields in this order.
    protocol.WriteInteger(FConnectionState);
    protocol.WriteString(FConnectionText);
    protocol.WriteInteger(FStateValue1);
    protocol.WriteInteger(FStateValue2);
    protocol.WriteInteger(FStateValue3);
    protocol.WriteByte(FStateByte1);
    protocol.WriteLongWord(FStateLong);
    protocol.WriteByte(FStateByte2);
    protocol.WriteByte(FStateByte3);
}

void TParadoxPanel::ReadState(TBufferProtocol& protocol, int32_t) {
    int32_t state = protocol.ReadInteger();
    std::string text = protocol.ReadString();
    SetConnection(state, text);
    int32_t value1 = protocol.ReadInteger();
    int32_t value2 = protocol.ReadInteger();
    SetStateValues(value2, value1);
    SetStateValue3(protocol.ReadInteger());
    SetStateByte1(protocol.ReadByte());
    SetStateLong(protocol.ReadLongWord());
    SetStateByte2(protocol.ReadByte());
    SetStateByte3(protocol.ReadByte());
}
