/*
 * Builds the site's model objects from its entries and serves them to every conversation under
 * FLock. An entry that carries a ready record gets no model object. It is kept in FRawEntries with
 * its position among the model objects, so ClientsPayload can place it back in site order. Status
 * replies either use a ready state or apply "set" fields to the shared object and return its state
 * section. Check performs the same field validation on a throwaway object, so a scenario can be
 * rejected before anything plays.
 */
#include "tools/guardsim/SimObjects.h"

#include "Shared/Source/ClientList.h"
#include "Shared/Source/ParadoxCommon.h"
#include "platform/UpdateScope.h"
#include "tools/common/ObjectFields.h"

TSimObjects::TSimObjects(const TSimSite& site)
    : FHomeObjectId(site.HomeObjectId)
    , FReadyList(site.ClientsPayload)
    , FHasReadyList(site.HasClientsPayload) {
    for (const TSimObjectEntry& entry : site.Objects) {
        std::string where = "object " + std::to_string(entry.Id) + " (" + entry.Type + ")";
        if (entry.HasRecord) {
            // Before is the count of model objects made so far. For site order A (model), R
            // (record), B (model), R gets Before 1 and is listed after A and before B.
            FRawEntries.push_back({static_cast<size_t>(FObjects.Count()), entry});
            continue;
        }
        std::unique_ptr<TCustomSysObject> object = CreateSiteObject(entry.Type);
        // Any failure here, in construction or in a field, raises ESiteError prefixed with the
        // object's id and type, so the site file's bad entry can be located.
        if (!object)
            throw ESiteError(where + ": no class for this type; give its \"record\" instead");
        try {
            object->SetId(entry.Id);
            object->SetName(entry.Name);
            ApplyFields(*object, entry.Fields);
        } catch (const std::exception& e) {
            throw ESiteError(where + ": " + e.what());
        }
        FObjects.Add(std::move(object));
    }
}

std::string TSimObjects::ClientsPayload() {
    std::lock_guard<std::mutex> lock(FLock);
    // A ready list from the site replaces the whole generated list; the objects and raw entries
    // are not consulted.
    if (FHasReadyList) return FReadyList;
    TBufferProtocol list(32);
    WriteClientListHeader(list, FHomeObjectId);
    size_t raw = 0;
    // The loop runs to Count inclusive so raw entries with Before equal to the object count are
    // still written. With one model object and a raw entry after it, i = 1 emits only the raw
    // entry.
    for (int i = 0; i <= FObjects.Count(); ++i) {
        for (; raw < FRawEntries.size() && FRawEntries[raw].Before == static_cast<size_t>(i);
             ++raw) {
            const TSimObjectEntry& entry = FRawEntries[raw].Object;
            TBufferProtocol record(32);
            record.WriteBuf(static_cast<int32_t>(entry.Record.size()), entry.Record.data());
            WriteClientListEntry(list, entry.Id, entry.Type, record);
        }
        if (i < FObjects.Count()) WriteClientListEntry(list, *FObjects.Items(i));
    }
    return std::string(reinterpret_cast<const char*>(list.Data()),
                       static_cast<size_t>(list.GetSize()));
}

void TSimObjects::Status(const TSimEvent& event, std::string& text, std::string& payload) {
    std::lock_guard<std::mutex> lock(FLock);
    TCustomSysObject* object = FObjects.FindById(event.Id);
    // The event's own name wins, then the site object's name, else the text is "id=" with an empty
    // name.
    std::string name = !event.Name.empty() ? event.Name : object ? object->Name() : std::string();
    text = std::to_string(event.Id) + "=" + name;
    // A ready state needs no site object, so status events may name ids the site does not have.
    if (event.HasState) {
        payload = event.State;
        return;
    }
    if (!object)
        throw ESiteError("status event for object " + std::to_string(event.Id) +
                         ": the site has no such object and the event no \"state\"");
    // The fields change the shared site object itself, so later status replies and the GetClients
    // list show the new values too.
    if (!event.Set.is_null()) {
        try {
            ApplyFields(*object, event.Set);
        } catch (const std::exception& e) {
            throw ESiteError("status event for object " + std::to_string(event.Id) + ": " +
                             e.what());
        }
    }
    payload = StateSection(*object);
}

void TSimObjects::Check(const TSimEvent& event) {
    std::lock_guard<std::mutex> lock(FLock);
    // Only status events without a ready state need an object or field validation; all other
    // events pass unchecked.
    if (event.Kind != TSimEvent::TKind::Status || event.HasState) return;
    std::string where = "status event for object " + std::to_string(event.Id);
    TCustomSysObject* object = FObjects.FindById(event.Id);
    if (!object)
        throw ESiteError(where + ": the site has no such object and the event no \"state\"");
    if (event.Set.is_null()) return;
    // Try the fields on a stand-in of the same class, so the site object stays as it is.
    std::unique_ptr<TCustomSysObject> trial = CreateSiteObject(object->ClassTypeName());
    try {
        ApplyFields(*trial, event.Set);
    } catch (const std::exception& e) {
        throw ESiteError(where + ": " + e.what());
    }
}

bool TSimObjects::DisarmPartition(int32_t partitionId, std::string& text, std::string& payload) {
    std::lock_guard<std::mutex> lock(FLock);
    auto* partition = dynamic_cast<TParadoxPartition*>(FObjects.FindById(partitionId));
    if (!partition) return false;
    // Cancelling the arming stops the exit delay and leaves the partition disarmed.
    {
        TUpdateScope state(*partition, &TParadoxPartition::BeginStateUpdate,
                           &TParadoxPartition::EndStateUpdate);
        partition->SetReadyStatus(static_cast<uint8_t>(partition->ReadyStatus() & ~0x02));
        partition->SetArmStatus(static_cast<uint8_t>(partition->ArmStatus() & ~0x01));
    }
    // The text uses the same "id=name" form as Status; Handle later takes the name from after the
    // '='.
    text = std::to_string(partitionId) + "=" + partition->Name();
    payload = StateSection(*partition);
    return true;
}
