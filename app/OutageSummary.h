#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/Journal.h"

class TCustomSysObject;

// What the journal and the outage summary know of a zone's or partition's state: a stable key
// for the state the operator would name ("alarm", "open", "armed" ...) and the raw bits behind
// it, so a change the key does not show is still told apart.
struct TObjectState {
    TJournalKind Kind = TJournalKind::Zone; // Zone or Partition
    std::string Name;
    std::string State;
    std::string Bits;

    bool operator==(const TObjectState&) const = default;
};

// The state keys: zones alarm, tamper, bypassed, open, closed; partitions alarm, armed,
// armed-memory, exit-delay, entry-delay, ready, ready-memory, not-ready; alarms loud, silent;
// objects that came or went in an outage new, gone.
std::string ZoneStateKey(uint16_t zoneState);
std::string PartitionStateKey(uint8_t armStatus, uint8_t readyStatus);
// The operator's (Finnish) word for a key; the key itself for one it does not know.
std::string StateCaption(const std::string& key);

// The state of a registry zone or partition; nothing for any other object.
std::optional<TObjectState> ObjectStateOf(const TCustomSysObject& object);

// Registry states by object id.
using TRegistrySnapshot = std::map<int32_t, TObjectState>;

struct TOutageChange {
    int32_t Id = 0;
    TJournalKind Kind = TJournalKind::Zone;
    std::string Name;
    // Empty Before: the object is new after the rebuild; empty After: it is gone.
    std::optional<TObjectState> Before;
    std::optional<TObjectState> After;

    bool operator==(const TOutageChange&) const = default;
};

// What differs between the registry before the loss and after the rebuild, by id: changed
// states (key or bits), objects that appeared and objects that vanished. A renamed object with
// the same state is no change: the operator watches states.
std::vector<TOutageChange> CompareSnapshots(const TRegistrySnapshot& before,
                                            const TRegistrySnapshot& after);

// "Yhteyskatkon aikana muuttui 3 kohdetta" and its singular and nothing-changed forms.
std::string OutageSummaryText(size_t changes);
// One change as the operator reads it: "Ovi: kiinni → auki".
std::string OutageChangeText(const TOutageChange& change);
// The balloon: the summary, then a line a change up to maxLines, then how many more there are.
std::string OutageBalloonText(const std::vector<TOutageChange>& changes, size_t maxLines = 5);
