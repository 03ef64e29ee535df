#pragma once

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "Shared/Source/CoreCommon.h"

// JSON views of the monitored objects for the tools: the simulator's site files set fields by
// these names and guardlink prints them. Names are the fields' own ("Name", "Online",
// "ArmStatus" ...); data fields travel in an object's data section, state fields in its state
// section.

// A writable object of a server type name, or null when the model has no class for it. Unlike
// the console, the simulator keeps departments too.
std::unique_ptr<TCustomSysObject> CreateSiteObject(const std::string& typeName);

// Sets each named field through its setter. Raises Exception naming the field for an unknown
// name or a value of the wrong type or range.
void ApplyFields(TCustomSysObject& object, const nlohmann::ordered_json& fields);

// The fields of an object's data section (the common carried fields first) and of its state
// section.
nlohmann::ordered_json DataFields(const TCustomSysObject& object);
nlohmann::ordered_json StateFields(const TCustomSysObject& object);

// The object's state section as the server sends it after a 207.
std::string StateSection(TCustomSysObject& object);

// A "GetClients" list decoded into objects for a tool to show.
struct TClientsDecode {
    std::optional<int32_t> Home; // empty when the list is too short to hold one
    std::string Failure;         // the error that ended the reading; empty when read whole
};

// Empties objects, then decodes the list at the cursor into it with the console's model
// classes. An error ends the reading at its entry; the objects before it stay.
TClientsDecode DecodeClients(TBufferProtocol& list, TSysObjectList& objects);
