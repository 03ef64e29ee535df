/*
 * Implements the model objects' change tracking, their record format and the list that owns them.
 * A configuration setter goes through BeginChange and EndChange. These notify the handlers and the
 * owning list at once, or, inside a BeginUpdate bracket, once when the outermost EndUpdate closes.
 * State fields follow a parallel bracket with its own counters. Loading replays a record through
 * the setters inside one update bracket and rolls back from a snapshot when it fails, while
 * TSysObjectList owns its objects, indexes them by id and routes their notifications to its events
 * and class handlers.
 */
#include "Shared/Source/CoreCommon.h"

#include <algorithm>
#include <bit>
#include <exception>

#include "Shared/Source/Debug.h"
#include "platform/SysUtils.h"
#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"

namespace {

const char* const ReadBeyondEnd = "Attempt to read beyond end of buffer!";

// Destruction must not throw, and one failing handler must not stop the object from leaving
// its owner: each step runs on its own.
template <class F>
void Quietly(F&& step) noexcept {
    // Any exception from the step is logged and dropped, so the next step still runs.
    try {
        step();
    } catch (const std::exception& e) {
        DebugLog(std::string("Handler failed during destruction: ") + e.what());
    } catch (...) {
        DebugLog("Handler failed during destruction");
    }
}

// A section length read from a record, checked against what is left before anything is read
// from the section, so a hostile length can neither move the cursor backwards nor past the end.
int32_t SectionEnd(const TBufferProtocol& protocol, int32_t length) {
    // The end is computed in 64 bits. Position 100, length 30 and size 120 give an end of 130,
    // which throws; a negative length throws as well.
    int64_t end = static_cast<int64_t>(protocol.Position()) + length;
    if (length < 0 || end > protocol.GetSize()) throw Exception(ReadBeyondEnd);
    return static_cast<int32_t>(end);
}

} // namespace

bool SameDouble(double a, double b) {
    // Compares bit patterns, so the same NaN counts as equal while 0.0 and -0.0 differ. Setting
    // -0.0 over 0.0 therefore counts as a change.
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

bool SameVariant(const TVariant& a, const TVariant& b) {
    // Different variant types are never the same, so an integer 1 replaced by a double 1.0 counts
    // as a change. Float-kind values compare bitwise, all others with operator==.
    if (a.VarType() != b.VarType()) return false;
    switch (a.VarType()) {
    case varSingle:
    case varDouble:
    case varDate: return SameDouble(a.AsDouble(), b.AsDouble());
    default: return a == b;
    }
}

// --- TSysHandlerList ---

void TSysHandlerList::Add(TSysObjectHandler callback, void* context) {
    FEntries.push_back({callback, context});
}

void TSysHandlerList::Remove(TSysObjectHandler callback, void* context) {
    // The search starts at the newest entry and removes only one match, so a pair added twice must
    // be removed twice.
    for (size_t i = FEntries.size(); i-- > 0;) {
        Entry& e = FEntries[i];
        if (e.Callback == callback && e.Context == context) {
            if (FCalling > 0) {
                // The call under way walks by index; leave a hole and close it afterwards.
                e.Callback = nullptr;
                FHasHoles = true;
            } else {
                FEntries.erase(FEntries.begin() + static_cast<std::ptrdiff_t>(i));
            }
            return;
        }
    }
}

void TSysHandlerList::Call(TCustomSysObject& sender, uint8_t code) {
    struct Depth {
        TSysHandlerList& List;
        explicit Depth(TSysHandlerList& list)
            : List(list) {
            ++List.FCalling;
        }
        ~Depth() {
            if (--List.FCalling == 0 && List.FHasHoles) {
                std::erase_if(List.FEntries, [](const Entry& e) { return !e.Callback; });
                List.FHasHoles = false;
            }
        }
    } depth(*this);
    // Handlers run newest first. Each entry is copied before its call and reached by index, so a
    // handler that removes itself or another only leaves a hole. Entries added during the call are
    // not reached by it. The Depth guard closes the holes when the outermost call ends, even if a
    // handler throws.
    for (size_t i = FEntries.size(); i-- > 0;) {
        Entry e = FEntries[i];
        if (e.Callback) e.Callback(e.Context, sender, code);
    }
}

int TSysHandlerList::Count() const {
    int count = 0;
    for (const Entry& e : FEntries)
        count += e.Callback != nullptr;
    return count;
}

// --- construction and destruction ---

TCustomSysObject::TCustomSysObject(const TSysObjectCreation& how)
    : FCaption(LoadResString(rsKindUnknown)) {
    FIsClone = how.Clone();
    FLocal = how.Local();
    // A read-only creation sets both FCreatedReadOnly and FReadOnly.
    if (how.ReadOnly()) {
        FCreatedReadOnly = true;
        FReadOnly = true;
    }
    FLoading = how.Loading();
}

void TCustomSysObject::AfterConstruction(TCustomSysObject* cloneSource) {
    FTypeName = ClassTypeName();
    ResetState();
    // A clone copies the source through its record and borrows the source's owner without being
    // listed. It can therefore look up the owner's class handler but never sits among the owner's
    // items.
    if (FIsClone && cloneSource) {
        Assign(*cloneSource);
        FOwner = cloneSource->FOwner;
        if (FOwner) FOwnerClassHandler = FOwner->ClassHandlerFor(*this);
    }
}

TCustomSysObject::~TCustomSysObject() {
    // Handlers and the owner hear SysLeavingOwner while the object is still listed. The object is
    // then detached and its owner pointer cleared, and they hear SysLeftOwner. The change handlers
    // hear SysDestroying last, also when there is no owner.
    if (TSysObjectList* owner = FOwner) {
        Quietly([&] { NotifyChange(SysLeavingOwner); });
        Quietly([&] { owner->ObjectNotify(*this, SysLeavingOwner); });
        // A clone only borrowed the pointer; the list holds it only if someone added it.
        owner->Detach(this);
        FOwner = nullptr;
        Quietly([&] { NotifyChange(SysLeftOwner); });
        Quietly([&] { owner->ObjectNotify(*this, SysLeftOwner); });
    }
    Quietly([&] { NotifyChange(SysDestroying); });
}

// --- setters ---

void TCustomSysObject::SetId(int32_t value) {
    if (FId == value) return;
    BeginChange();
    int32_t oldId = FId;
    FId = value;
    // The owner's id index is updated before IdChanged runs, so by then the list already finds the
    // object under its new id.
    if (FOwner) FOwner->ObjectIdChanged(*this, oldId);
    IdChanged(oldId);
    EndChange();
}

void TCustomSysObject::SetName(const std::string& value) {
    // Each setter returns before BeginChange when the value is unchanged, so an equal value sends
    // no notification and needs no write access.
    if (FName == value) return;
    BeginChange();
    FName = value;
    EndChange();
}

void TCustomSysObject::SetOptionA(bool value) {
    if (FOptionA == value) return;
    BeginChange();
    FOptionA = value;
    EndChange();
}

void TCustomSysObject::SetOptionB(bool value) {
    if (FOptionB == value) return;
    BeginChange();
    FOptionB = value;
    EndChange();
}

void TCustomSysObject::SetData(const TVariant& value) {
    if (SameVariant(FData, value)) return;
    BeginChange();
    FData = value;
    EndChange();
}

void TCustomSysObject::SetParamA(uint8_t value) {
    if (FParamA == value) return;
    BeginChange();
    FParamA = value;
    EndChange();
}

void TCustomSysObject::SetParamB(uint8_t value) {
    if (FParamB == value) return;
    BeginChange();
    FParamB = value;
    EndChange();
}

void TCustomSysObject::SetParamC(uint8_t value) {
    if (FParamC == value) return;
    BeginChange();
    FParamC = value;
    EndChange();
}

void TCustomSysObject::SetTypeName(const std::string& value) {
    if (FTypeName == value) return;
    BeginChange();
    FTypeName = value;
    EndChange();
}

// The base class keeps its own caption and ignores the one received in a record.
void TCustomSysObject::ReceiveCaption(const std::string&) {}

void TCustomSysObject::SetCategory(uint8_t value) {
    if (FCategory == value) return;
    BeginChange();
    FCategory = value;
    EndChange();
}

void TCustomSysObject::SetConfigField(double& field, const double& value) {
    if (SameDouble(field, value)) return;
    BeginChange();
    field = value;
    EndChange();
}

void TCustomSysObject::SetConfigField(TVariant& field, const TVariant& value) {
    if (SameVariant(field, value)) return;
    BeginChange();
    field = value;
    EndChange();
}

void TCustomSysObject::SetStateField(double& field, const double& value) {
    if (SameDouble(field, value)) return;
    // State fields take the state path, which never calls CheckWritable, so a read-only object may
    // still change its state.
    StateChanging();
    field = value;
    StateChanged();
}

// --- configuration changes ---

void TCustomSysObject::CheckWritable() {
    // A read-only object accepts changes only while loading or as a clone.
    if (FReadOnly && !FLoading && !FIsClone)
        throw EBugCheckError("Object is readonly! Use clone for update!");
}

void TCustomSysObject::BeginChange() {
    CheckWritable();
    // Outside an update bracket every change sends Changing. Inside one only the first change
    // does, because Changing then sets FChangePending.
    if (!(FUpdateCount > 0 && FChangePending)) Changing();
}

void TCustomSysObject::EndChange() {
    // Inside a bracket the change is only counted, and the outermost EndUpdate sends a single
    // Changed.
    if (FUpdateCount == 0)
        Changed();
    else
        ++FChangeCount;
}

void TCustomSysObject::Changing() {
    if (FUpdateCount > 0) FChangePending = true;
    NotifyChange(SysChanging);
    OwnerNotify(SysChanging);
}

void TCustomSysObject::Changed() {
    NotifyChange(SysChanged);
    OwnerNotify(SysChanged);
}

void TCustomSysObject::BeginUpdate() {
    // Only the outermost BeginUpdate resets the count, so nested brackets share it.
    if (FUpdateCount == 0) FChangeCount = 0;
    ++FUpdateCount;
}

int TCustomSysObject::EndUpdate() {
    if (FUpdateCount <= 0) throw EBugCheckError("EndUpdate without BeginUpdate!");
    --FUpdateCount;
    int changes = FChangeCount;
    // The outermost EndUpdate also ends loading. Example: BeginUpdate, SetName, SetOptionA,
    // EndUpdate sends one Changing and one Changed, and returns 2.
    if (FUpdateCount == 0) {
        FLoading = false;
        bool notify = FChangePending || FChangeCount > 0;
        FChangePending = false;
        if (notify) Changed();
    }
    return changes;
}

// --- state changes ---

void TCustomSysObject::StateChanging() {
    // Listeners of a configuration change in progress redraw everything anyway.
    if (FUpdateCount > 0 && FChangeCount > 0) return;
    // Within a state bracket only the first state change reports StateChanging.
    if (FStateUpdateCount > 0 && FStatePending) return;
    NotifyStateChanging();
}

void TCustomSysObject::StateChanged() {
    if (FStateUpdateCount == 0)
        NotifyStateChanged();
    else
        ++FStateChangeCount;
}

void TCustomSysObject::NotifyStateChanging() {
    // StateChanging goes only to the owner; the state handlers hear only the final change.
    if (FStateUpdateCount > 0) FStatePending = true;
    if (FOwner) FOwner->ObjectStateChanging(*this);
}

void TCustomSysObject::NotifyStateChanged() {
    // A clone never reports state changes to its handlers or its owner.
    if (FIsClone) return;
    NotifyState(SysStateChanged);
    if (FOwner) FOwner->ObjectStateChanged(*this);
}

void TCustomSysObject::BeginStateUpdate() {
    // Only the outermost BeginStateUpdate resets the count.
    if (FStateUpdateCount == 0) FStateChangeCount = 0;
    ++FStateUpdateCount;
}

int TCustomSysObject::EndStateUpdate() {
    if (FStateUpdateCount <= 0) throw EBugCheckError("EndStateUpdate without BeginStateUpdate!");
    --FStateUpdateCount;
    int changes = FStateChangeCount;
    if (FStateUpdateCount == 0) {
        // Counted state changes are dropped while configuration changes are counted in an open
        // update bracket. The exception is when StateChanging was already sent, which still gets
        // its matching StateChanged.
        bool configurationChanging = FUpdateCount > 0 && FChangeCount > 0;
        bool notify = FStatePending || (FStateChangeCount > 0 && !configurationChanging);
        FStatePending = false;
        if (notify) NotifyStateChanged();
    }
    return changes;
}

// --- handlers ---

void TCustomSysObject::NotifyChange(uint8_t code) {
    FChangeHandlers.Call(*this, code);
}

void TCustomSysObject::NotifyState(uint8_t code) {
    FStateHandlers.Call(*this, code);
}

void TCustomSysObject::AddChangeHandler(TSysObjectHandler callback, void* context) {
    FChangeHandlers.Add(callback, context);
}

void TCustomSysObject::RemoveChangeHandler(TSysObjectHandler callback, void* context) {
    FChangeHandlers.Remove(callback, context);
}

void TCustomSysObject::AddStateHandler(TSysObjectHandler callback, void* context) {
    FStateHandlers.Add(callback, context);
}

void TCustomSysObject::RemoveStateHandler(TSysObjectHandler callback, void* context) {
    FStateHandlers.Remove(callback, context);
}

void TCustomSysObject::OwnerNotify(uint8_t code) {
    if (FOwner) FOwner->ObjectNotify(*this, code);
}

// --- records ---

void TCustomSysObject::WriteToProtocol(TBufferProtocol& protocol) {
    protocol.WriteInteger(FId);
    // The record is the id, then a 4-byte length counting the bytes after it, then the fixed
    // fields and two sections, each behind its own 4-byte length.
    int32_t recordAt = protocol.Position();
    protocol.WriteInteger(0);
    protocol.WriteString(FName);
    protocol.WriteString(FTypeName);
    protocol.WriteByte(FCategory);
    protocol.WriteBoolean(FOptionA);
    protocol.WriteBoolean(FOptionB);
    protocol.WriteVariant(FData);
    protocol.WriteByte(FParamA);
    protocol.WriteByte(FParamB);
    protocol.WriteString(FCaption);

    // The data section is a placeholder at dataAt, then the class's WriteData, then the patched
    // length. For example, dataAt 50 with the cursor at 66 afterwards gives 12.
    int32_t dataAt = protocol.Position();
    protocol.WriteInteger(0);
    WriteData(protocol);
    protocol.PatchInteger(protocol.Position() - dataAt - 4, dataAt);

    int32_t stateAt = protocol.Position();
    protocol.WriteInteger(0);
    WriteState(protocol);
    protocol.PatchInteger(protocol.Position() - stateAt - 4, stateAt);

    // The record length is patched last, so it covers both sections.
    protocol.PatchInteger(protocol.Position() - recordAt - 4, recordAt);
}

void TCustomSysObject::ReadRecord(TBufferProtocol& protocol) {
    SetId(protocol.ReadInteger());
    // The record length is kept in FRecordSize and does not bound the reading.
    FRecordSize = protocol.ReadInteger();
    // Fields are applied through the setters, so each counts as a change in the caller's update
    // bracket. Each also needs write access, which loading gives.
    SetName(protocol.ReadString());
    SetTypeName(protocol.ReadString());
    SetCategory(protocol.ReadByte());
    SetOptionA(protocol.ReadBoolean());
    SetOptionB(protocol.ReadBoolean());
    SetData(protocol.ReadVariant());
    SetParamA(protocol.ReadByte());
    SetParamB(protocol.ReadByte());
    ReceiveCaption(protocol.ReadString());

    // Each section ends where its length says, whatever the class consumed, so a newer sender
    // may append fields to a section.
    int32_t dataLength = protocol.ReadInteger();
    int32_t dataEnd = SectionEnd(protocol, dataLength);
    // An empty data section leaves the class's data and FDataReceived as they were.
    if (dataLength > 0) {
        ReadData(protocol, dataLength);
        FDataReceived = true;
    }
    protocol.SetPosition(dataEnd);

    int32_t stateLength = protocol.ReadInteger();
    int32_t stateEnd = SectionEnd(protocol, stateLength);
    // A local object skips the received state. Otherwise the state is read inside a state bracket,
    // so it reports at most one change, and an empty section resets the state.
    if (!FLocal) {
        TUpdateScope state(*this, &TCustomSysObject::BeginStateUpdate,
                           &TCustomSysObject::EndStateUpdate);
        if (stateLength < 1)
            ResetState();
        else
            ReadState(protocol, stateLength);
    }
    protocol.SetPosition(stateEnd);
}

void TCustomSysObject::LoadFromProtocol(TBufferProtocol& protocol) {
    bool wasLoading = FLoading;
    FLoading = true;
    std::unique_ptr<TBufferProtocol> snapshot;
    // A snapshot of the current record is taken for a local or already loaded object, so a failed
    // load can put it back.
    if (FLocal || FLoaded) {
        try {
            snapshot = std::make_unique<TBufferProtocol>(64);
            WriteToProtocol(*snapshot);
        } catch (...) {
            // If the snapshot fails, loading returns to its previous value and the error passes on
            // before anything is read.
            FLoading = wasLoading;
            throw;
        }
    }
    // The update depth before the load tells the cleanup which brackets belong to this load.
    int updateCountBefore = FUpdateCount;
    BeginUpdate();
    try {
        ReadRecord(protocol);
        // FLoaded is set before EndUpdate, so a failure inside EndUpdate's notification still
        // leaves the object marked loaded.
        FLoaded = true;
        EndUpdate();
    } catch (...) {
        std::exception_ptr error = std::current_exception();
        if (snapshot) {
            try {
                Restore(*snapshot, updateCountBefore);
            } catch (...) {
                // The caller must see the load's own error, not the restore's.
            }
        }
        // Without a snapshot the object is half-read and the caller discards it; still close
        // the bracket, so it neither stays writable nor swallows later notifications.
        while (FUpdateCount > updateCountBefore) {
            // Every bracket above the starting depth is closed with its errors ignored. FRestoring
            // is then cleared so that routing resumes.
            try {
                EndUpdate();
            } catch (...) {}
        }
        FRestoring = false;
        std::rethrow_exception(error);
    }
}

void TCustomSysObject::Restore(TBufferProtocol& snapshot, int updateCountBefore) {
    if (FUpdateCount == updateCountBefore)
        BeginUpdate(); // the failure came from the closing EndUpdate
    // FRestoring stops the owner list from routing the rollback's notifications, and FLoading lets
    // a read-only object accept the old values.
    FRestoring = true;
    FLoading = true;
    snapshot.SetPosition(0);
    ReadRecord(snapshot);
    EndUpdate();
}

void TCustomSysObject::Assign(TCustomSysObject& source) {
    // The outer bracket merges the load's changes into one notification when Assign ends.
    TUpdateScope update(*this, &TCustomSysObject::BeginUpdate, &TCustomSysObject::EndUpdate);
    TBufferProtocol record(64);
    // The copy goes through a serialized record, so the source's data and state sections come
    // along; the state is skipped when this object is local.
    source.WriteToProtocol(record);
    record.SetPosition(0);
    LoadFromProtocol(record);
}

void TCustomSysObject::ApplyState(TBufferProtocol& protocol) {
    TUpdateScope state(*this, &TCustomSysObject::BeginStateUpdate,
                       &TCustomSysObject::EndStateUpdate);
    // The whole buffer, from byte 0, is read as one state section inside a state bracket.
    protocol.SetPosition(0);
    ReadState(protocol, protocol.GetSize());
}

// --- TSysObjectList ---

TSysObjectList::~TSysObjectList() {
    // Set first, so the objects deleted by Clear send nothing through the list's events.
    FDestroying = true;
    Clear();
}

TCustomSysObject* TSysObjectList::Add(std::unique_ptr<TCustomSysObject> object) {
    if (!object) return nullptr;
    // An object listed elsewhere leaves that list first, before this list's lock is taken.
    if (object->FOwner && object->FOwner != this) object->FOwner->Detach(object.get());
    std::lock_guard lock(FLock);
    TCustomSysObject* raw = object.get();
    // FOwnerSeq gives each listing a new number, which the id index stores alongside the id.
    if (raw->FOwner != this || Find(raw) == FItems.end()) {
        FItems.push_back(std::move(object));
        raw->FOwnerSeq = FNextSeq++;
        FById.Insert(raw->Id(), raw->FOwnerSeq, raw);
    } else {
        // When the object is already listed here, the incoming pointer is released so the list's
        // own pointer stays its only owner.
        object.release(); // listed already: the list's own pointer holds it
    }
    raw->FOwner = this;
    // The class handler index is looked up again for the new owner.
    raw->FOwnerClassHandler = ClassHandlerFor(*raw);
    return raw;
}

std::unique_ptr<TCustomSysObject> TSysObjectList::Remove(TCustomSysObject* object) {
    std::lock_guard lock(FLock);
    Trace("TSysObjectList.Remove");
    // By identity rather than by id: an object whose id changed while listed must still leave.
    auto it = Find(object);
    if (it == FItems.end()) {
        Trace("TSysObjectList.Remove/NotFound");
        return nullptr;
    }
    std::unique_ptr<TCustomSysObject> taken = std::move(*it);
    FItems.erase(it);
    // The index entry is erased under the current id, which ObjectIdChanged keeps in step.
    FById.Erase(object->Id(), object->FOwnerSeq, object);
    object->FOwner = nullptr;
    // -1 means no class handler.
    object->FOwnerClassHandler = -1;
    return taken;
}

void TSysObjectList::Detach(TCustomSysObject* object) {
    std::lock_guard lock(FLock);
    Trace("TSysObjectList.Remove");
    auto it = Find(object);
    if (it == FItems.end()) {
        Trace("TSysObjectList.Remove/NotFound");
        return;
    }
    // The object is on its way out (its destructor, or another list taking it): it owns itself
    // from here, and the entry goes without deleting it.
    it->release();
    FItems.erase(it);
    FById.Erase(object->Id(), object->FOwnerSeq, object);
}

std::vector<std::unique_ptr<TCustomSysObject>>::iterator
TSysObjectList::Find(const TCustomSysObject* object) {
    // From the end: the newest objects are the ones most often looked for.
    for (auto it = FItems.end(); it != FItems.begin();) {
        --it;
        if (it->get() == object) return it;
    }
    return FItems.end();
}

void TSysObjectList::ObjectIdChanged(TCustomSysObject& object, int32_t oldId) {
    std::lock_guard lock(FLock);
    // The object is re-inserted only if its old entry existed, so a clone that borrows this owner
    // and changes its id stays out of the index.
    if (FById.Erase(oldId, object.FOwnerSeq, &object))
        FById.Insert(object.Id(), object.FOwnerSeq, &object);
}

void TSysObjectList::Clear() {
    // Each object leaves the list from its own destructor (Detach), after its handlers have
    // heard it go, so it is deleted in place rather than taken out first.
    while (!FItems.empty())
        delete FItems.back().get();
}

TCustomSysObject* TSysObjectList::Items(int index) const {
    // Any index outside 0..Count()-1 throws EListError.
    if (index < 0 || index >= Count())
        throw EListError(Format("List index out of bounds (%d)", index));
    return FItems[static_cast<size_t>(index)].get();
}

TCustomSysObject* TSysObjectList::FindById(int32_t id) {
    std::lock_guard lock(FLock);
    Trace("TSysObjectList.FindById");
    // The lookup runs under the lock against FById, which holds each listed object under its
    // current id.
    return FById.First(id);
}

void TSysObjectList::EndUpdate() {
    // Extra EndUpdate calls stop at 0 instead of throwing.
    if (FUpdateCount > 0) --FUpdateCount;
}

bool TSysObjectList::Routes(const TCustomSysObject& object) const {
    // Nothing is routed while the list is in an update bracket or being destroyed, or while the
    // object restores a snapshot.
    return FUpdateCount == 0 && !FDestroying && !object.Restoring();
}

void TSysObjectList::ObjectNotify(TCustomSysObject& object, uint8_t code) {
    if (!Routes(object)) return;
    // Codes 0, 3 and 5 go to OnBeforeChange and all others to OnChange; the object's class handler
    // then receives every code.
    if (code == 0 || code == 3 || code == 5) {
        if (OnBeforeChange) OnBeforeChange(*this, object, code);
    } else if (OnChange) {
        OnChange(*this, object, code);
    }
    int handler = object.FOwnerClassHandler;
    // The stored index is range-checked against FClassHandlers before the call.
    if (handler >= 0 && handler < static_cast<int>(FClassHandlers.size()))
        FClassHandlers[static_cast<size_t>(handler)].Handler(*this, object, code);
}

void TSysObjectList::ObjectStateChanging(TCustomSysObject& object) {
    if (Routes(object) && OnStateChanging) OnStateChanging(*this, object);
}

void TSysObjectList::ObjectStateChanged(TCustomSysObject& object) {
    if (Routes(object) && OnStateChanged) OnStateChanged(*this, object);
}

int TSysObjectList::ClassHandlerFor(TCustomSysObject& object) const {
    // The first matching handler wins: through Matches when IncludeDescendants is set, otherwise
    // only on an exact dynamic type. The result is -1 when none matches.
    for (size_t i = 0; i < FClassHandlers.size(); ++i) {
        const TClassHandler& h = FClassHandlers[i];
        bool matches =
            h.IncludeDescendants ? h.Matches(object) : std::type_index(typeid(object)) == h.Type;
        if (matches) return static_cast<int>(i);
    }
    return -1;
}

void TSysObjectList::ResolveClassHandlers() {
    // Recomputes every listed object's handler index, which is needed after FClassHandlers
    // changes.
    for (const std::unique_ptr<TCustomSysObject>& object : FItems)
        object->FOwnerClassHandler = ClassHandlerFor(*object);
}

void TSysObjectList::Trace(const char* tag) const {
    // Trace tags reach OnLockTrace only when it is set.
    if (OnLockTrace) OnLockTrace(tag);
}
