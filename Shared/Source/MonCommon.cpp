/*
 * Implements two kinds of monitored object on top of TCustomSysObject. TSysService holds
 * configuration fields and a parameter block, plus state fields (online flag, status code, text
 * and detail, info, second time). Each setter compares before storing and wraps the store in the
 * configuration or state bracket, so handlers hear only real changes. Records are read back
 * through those same setters. TDepartment keeps a sorted list of member ids that refuses
 * duplicates. Reading its record reconciles that list in place, and every id added or removed is
 * reported to an optional member callback and kept in the added and removed lists for that record.
 */
#include "Shared/Source/MonCommon.h"

#include <vector>

#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"

// --- TSysService ---

TSysService::TSysService(const TSysObjectCreation& how)
    : TCustomSysObject(how)
    , FParams(std::make_unique<TBufferProtocol>(64)) {
    // The kind caption is a default, stored without notifying anyone.
    SetCaption(LoadResString(rsKindService));
}

void TSysService::WriteData(TBufferProtocol& protocol) {
    protocol.WriteWord(FValue1);
    protocol.WriteWord(FValue2);
    protocol.WriteDateTime(FTime1);
    protocol.WriteString(FInfo);
    protocol.WriteDateTime(FTime2);
    // The block is rebuilt for every record; with no builder it goes out empty.
    ClearParams();
    BuildParams();
    protocol.WriteBlock(*FParams->Buffer(), true);
}

void TSysService::ReadData(TBufferProtocol& protocol, int32_t length) {
    // Going through the setters means an unchanged value sends nothing, and a differing one sends
    // a configuration change.
    SetValue1(protocol.ReadWord());
    SetValue2(protocol.ReadWord());
    SetTime1(protocol.ReadDateTime());
    // Info and Time2 notify as state; bracketed like the state section, so that a record which
    // also changes configuration sends only the configuration notifications.
    {
        TUpdateScope state(*this, &TSysService::BeginStateUpdate, &TSysService::EndStateUpdate);
        SetInfo(protocol.ReadString());
        SetTime2(protocol.ReadDateTime());
    }
    // ParamsChanged runs only when the block differed and the new block is not empty.
    if (ReadParams(protocol, length)) ParamsChanged();
}

bool TSysService::ReadParams(TBufferProtocol& protocol, int32_t /*sectionLength*/) {
    ByteBlock block;
    protocol.ReadBlock(block);
    // The block is copied into a fresh buffer and rewound, so the comparison starts at its first
    // byte.
    auto fresh = std::make_unique<TBufferProtocol>(64);
    fresh->WriteBuf(block.Size, block.Data);
    fresh->SetPosition(0);
    // An identical block keeps the current buffer and sends no notification.
    if (!BuffersDiffer(*fresh, *FParams)) return false;
    BeginChange();
    FParams = std::move(fresh);
    EndChange();
    // A block that changed to empty has already notified a configuration change, but returns
    // false, so no ParamsChanged follows.
    return FParams->GetSize() > 0;
}

void TSysService::ClearParams() {
    FParams->SetSize(0);
}

bool TSysService::IsOnline() const {
    // An object with id 0 counts as online whatever FOnline holds.
    return Id() == 0 || FOnline;
}

void TSysService::ResetState() {
    // The bracket makes state handlers hear of the whole reset once.
    BeginStateUpdate();
    // Local objects do not read the state section, so they assume they are connected; all others
    // stay offline until a status record arrives.
    if (Local()) {
        SetOnline(true);
        SetStatusCode(2);
        SetStatusText(LoadResString(rsServiceConnected));
    } else {
        SetOnline(false);
        SetStatusCode(1);
        SetStatusText(LoadResString(rsServiceOffline));
    }
    SetStatusDetail("");
    EndStateUpdate();
}

void TSysService::WriteState(TBufferProtocol& protocol) {
    protocol.WriteBoolean(FOnline);
    protocol.WriteByte(FStatusCode);
    protocol.WriteString(FStatusText);
    protocol.WriteString(FStatusDetail);
}

void TSysService::ReadState(TBufferProtocol& protocol, int32_t) {
    // A Local object keeps the values that ResetState gave it.
    if (Local()) return;
    SetOnline(protocol.ReadBoolean());
    SetStatusCode(protocol.ReadByte());
    SetStatusText(protocol.ReadString());
    SetStatusDetail(protocol.ReadString());
}

void TSysService::SetOnline(bool value) {
    if (FOnline == value) return;
    StateChanging();
    FOnline = value;
    // Going offline also resets the status fields directly, inside the same bracket. For example,
    // SetOnline(false) leaves status code 1, the offline text and an empty detail, with one
    // StateChanged for all of it.
    if (!value) {
        FStatusCode = 1;
        FStatusText = LoadResString(rsServiceOffline);
        FStatusDetail.clear();
    }
    StateChanged();
}

void TSysService::SetValue1(uint16_t value) {
    if (FValue1 == value) return;
    BeginChange();
    FValue1 = value;
    EndChange();
}

void TSysService::SetValue2(uint16_t value) {
    if (FValue2 == value) return;
    BeginChange();
    FValue2 = value;
    EndChange();
}

void TSysService::SetTime1(double value) {
    // SameDouble makes a repeated NaN count as unchanged, so it sends no notification.
    if (SameDouble(FTime1, value)) return;
    BeginChange();
    FTime1 = value;
    EndChange();
}

void TSysService::SetTime2(double value) {
    if (SameDouble(FTime2, value)) return;
    StateChanging();
    FTime2 = value;
    StateChanged();
}

void TSysService::SetInfo(const std::string& value) {
    if (FInfo == value) return;
    StateChanging();
    FInfo = value;
    StateChanged();
}

void TSysService::SetStatusCode(uint8_t value) {
    if (FStatusCode == value) return;
    StateChanging();
    FStatusCode = value;
    StateChanged();
}

void TSysService::SetStatusText(const std::string& value) {
    if (FStatusText == value) return;
    StateChanging();
    FStatusText = value;
    StateChanged();
}

void TSysService::SetStatusDetail(const std::string& value) {
    if (FStatusDetail == value) return;
    StateChanging();
    FStatusDetail = value;
    StateChanged();
}

// --- TDepartment ---

TDepartment::TDepartment(const TSysObjectCreation& how)
    : TCustomSysObject(how) {
    SetCaption(LoadResString(rsKindDepartment));
    // Sorting lets Find return a member's index by search, and dupError makes adding an id that is
    // already present raise an error.
    FMembers.SetSorted(true);
    FMembers.SetDuplicates(dupError);
}

void TDepartment::WriteData(TBufferProtocol& protocol) {
    protocol.WriteInteger(FMembers.Count());
    for (int32_t id : FMembers.Values())
        protocol.WriteInteger(id);
}

void TDepartment::ReadData(TBufferProtocol& protocol, int32_t) {
    // The added and removed lists describe only the most recent record.
    FAddedIds.Clear();
    FRemovedIds.Clear();
    // FReading is reset on both the normal path and the failure path.
    FReading = true;
    try {
        int32_t count = protocol.ReadInteger();
        // The count is checked against the bytes left before anything is allocated for it.
        if (count < 0 || count > (protocol.GetSize() - protocol.Position()) / 4)
            throw Exception("Attempt to read beyond end of buffer!");
        std::vector<int32_t> listed(static_cast<size_t>(count));
        for (int32_t& id : listed)
            id = protocol.ReadInteger();

        // Marked by flag rather than by a marker value, so that no id is mistaken for one.
        std::vector<bool> kept(static_cast<size_t>(FMembers.Count()), false);
        std::vector<bool> present(listed.size(), false);
        // Marks members that stay and listed ids that are already members. For example, with
        // members {3,5,9} and listed [5,7], kept=[F,T,F] and present=[T,F].
        for (size_t i = listed.size(); i-- > 0;) {
            int index;
            if (FMembers.Find(listed[i], index)) {
                kept[static_cast<size_t>(index)] = true;
                present[i] = true;
            }
        }
        // Removing from the highest index down keeps the lower indexes valid; in the example, 9
        // then 3 go, and 7 is added below.
        for (int i = FMembers.Count() - 1; i >= 0; --i)
            if (!kept[static_cast<size_t>(i)]) RemoveMemberAt(i);
        for (size_t i = 0; i < listed.size(); ++i)
            if (!present[i]) AddMember(listed[i], false);
    } catch (...) {
        FReading = false;
        throw;
    }
    FReading = false;
}

void TDepartment::AddMember(int32_t id, bool skipIfPresent) {
    if (skipIfPresent && Contains(id)) return;
    BeginChange();
    // The callback runs before the list changes, so it still sees the old membership, and it runs
    // inside the change bracket.
    MemberChange(id, DeptMemberAdded);
    FMembers.Add(id);
    FAddedIds.Add(id);
    EndChange();
}

void TDepartment::RemoveMemberAt(int index) {
    int32_t id = FMembers.Items(index);
    BeginChange();
    // The id is taken before Delete, while the index is still valid.
    MemberChange(id, DeptMemberRemoved);
    FRemovedIds.Add(id);
    FMembers.Delete(index);
    EndChange();
}

bool TDepartment::Contains(int32_t id) const {
    return FMembers.IndexOf(id) >= 0;
}

void TDepartment::SetOnMemberChange(TMemberChange callback, void* context) {
    // Only one callback is held; a new one replaces the old, and a null callback silences
    // notifications.
    FOnMemberChange = callback;
    FMemberChangeContext = context;
}

void TDepartment::MemberChange(int32_t id, uint8_t code) {
    if (FMemberNotifications && FOnMemberChange)
        FOnMemberChange(FMemberChangeContext, *this, id, code);
}
