/*
 * Reads and writes the object list: each entry is an id, a type name and a length-prefixed record.
 * Readers turn known type names into objects through a factory and skip the other entries by their
 * length. Writers reserve the record length with a placeholder and patch it once the record is
 * written.
 */
#include "Shared/Source/ClientList.h"

#include "Shared/Source/MonCommon.h"
#include "Shared/Source/MonCommon2.h"
#include "Shared/Source/ParadoxCommon.h"
#include "platform/SysUtils.h"

std::unique_ptr<TCustomSysObject> CreateModelObject(const std::string& typeName) {
    using Obj = TCustomSysObject;
    if (typeName == TLightClient::ClassType) return Obj::CreateReceived<TLightClient>();
    if (typeName == TParadoxPanel::ClassType) return Obj::CreateReceived<TParadoxPanel>();
    if (typeName == TParadoxPartition::ClassType) return Obj::CreateReceived<TParadoxPartition>();
    if (typeName == TParadoxZone::ClassType) return Obj::CreateReceived<TParadoxZone>();
    if (typeName == TSysService::ClassType) return Obj::CreateReceived<TSysService>();
    return nullptr;
}

int32_t ReadClientList(TBufferProtocol& list, const TSysObjectFactory& factory,
                       const TSysObjectSink& sink) {
    int32_t homeObjectId = ReadClientListHeader(list);
    ReadClientListEntries(list, factory, sink);
    return homeObjectId;
}

int32_t ReadClientListHeader(TBufferProtocol& list) {
    return list.ReadInteger();
}

void ReadClientListEntries(TBufferProtocol& list, const TSysObjectFactory& factory,
                           const TSysObjectSink& sink) {
    // entry counts from 1 only for the error message. The loop ends when the cursor reaches the
    // end, so a list holding just the header yields no objects.
    for (int entry = 1; list.Position() < list.GetSize(); ++entry) {
        int32_t entryAt = list.Position();
        int32_t id = list.ReadInteger();
        std::string typeName = list.ReadString();
        int32_t length = list.ReadInteger();
        int32_t recordAt = list.Position();
        int32_t left = list.GetSize() - recordAt;
        // Example: with 20 bytes left, a record length of 24 throws, naming the entry, before any
        // object is created.
        if (length < 0 || length > left)
            throw Exception(Format("Object list entry %d at offset %d: record length %d does not "
                                   "fit the %d bytes left",
                                   entry, entryAt, length, left));
        // A null factory, or one that returns null for this type name, skips the record.
        if (std::unique_ptr<TCustomSysObject> object = factory ? factory(typeName) : nullptr) {
            // The record is copied into its own buffer, so the object's reads, section length
            // checks included, cannot go past its bytes.
            TBufferProtocol record(32);
            record.WriteBuf(length, list.Data() + recordAt);
            record.SetPosition(0);
            object->SetId(id);
            object->LoadFromProtocol(record);
            // The list cursor moves past the record only after a successful load. If the load
            // throws, the object is freed and the cursor stays at the record's start.
            list.SetPosition(recordAt + length);
            sink(std::move(object));
        } else {
            list.SetPosition(recordAt + length);
        }
    }
}

void WriteClientListHeader(TBufferProtocol& list, int32_t homeObjectId) {
    list.WriteInteger(homeObjectId);
}

void WriteClientListEntry(TBufferProtocol& list, TCustomSysObject& object) {
    list.WriteInteger(object.Id());
    list.WriteString(object.ClassTypeName());
    int32_t lengthAt = list.Position();
    list.WriteInteger(0);
    object.WriteToProtocol(list);
    // The length counts the bytes after the placeholder: a placeholder at 10 with the cursor at 44
    // gives 44 - 10 - 4 = 30.
    list.PatchInteger(list.Position() - lengthAt - 4, lengthAt);
}

void WriteClientListEntry(TBufferProtocol& list, int32_t id, const std::string& typeName,
                          const TBufferProtocol& record) {
    list.WriteInteger(id);
    list.WriteString(typeName);
    // The whole record goes out, from byte 0 to its size, whatever its cursor.
    list.WriteInteger(record.GetSize());
    list.WriteBuf(record.GetSize(), record.Data());
}
