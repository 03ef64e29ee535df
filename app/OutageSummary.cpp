/*
 * Turns zone and partition state bits into state keys and captures each object's key and raw bits
 * as a TObjectState. It then merges two snapshots, which are ordered by id, into a list of
 * changes. Finally it renders those changes with resource strings as the captions, the summary and
 * the balloon text that the operator reads.
 */
#include "app/OutageSummary.h"

#include <cstdio>
#include <string_view>

#include "app/Registry.h"
#include "resources/ResourceStrings.h"

namespace {

struct TStateWord {
    std::string_view Key;
    TResStringId Caption;
};

// StateCaption searches this table from the start. A key missing from the table is shown as the
// key itself.
constexpr TStateWord kStateWords[] = {
    {"alarm", rsStateAlarm},
    {"tamper", rsStateTamper},
    {"bypassed", rsStateBypassed},
    {"open", rsStateOpen},
    {"closed", rsStateClosed},
    {"armed", rsStateArmed},
    {"armed-memory", rsStateArmedMemory},
    {"exit-delay", rsStateExitDelay},
    {"entry-delay", rsStateEntryDelay},
    {"ready", rsStateReady},
    {"ready-memory", rsStateReadyMemory},
    {"not-ready", rsStateNotReady},
    {"loud", rsStateLoud},
    {"silent", rsStateSilent},
    // What an outage's change says of an object that came or went.
    {"new", rsStateNew},
    {"gone", rsStateGone},
};

// The width comes from digits. For example, Hex(0x1A, 4) gives "0x001A", and the 16-byte buffer
// holds "0x", up to eight hex digits and the terminator.
std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// Only the first "%d" is replaced. A resource string without one is returned unchanged.
std::string FillCount(TResStringId id, size_t count) {
    std::string text = LoadResString(id);
    size_t at = text.find("%d");
    if (at != std::string::npos) text.replace(at, 2, std::to_string(count));
    return text;
}

} // namespace

// The first bit that matches wins. For example, zsTamper together with zsOpen gives "tamper".
std::string ZoneStateKey(uint16_t zoneState) {
    // The order is the operator's: an alarm outweighs a tamper, which outweighs a bypass.
    if (zoneState & zsAlarm) return "alarm";
    if (zoneState & zsTamper) return "tamper";
    if (zoneState & zsBypassed) return "bypassed";
    if (zoneState & zsOpen) return "open";
    return "closed";
}

// Alarm bits outrank arming, and the delays outrank ready. The memory flag changes only the armed
// and ready keys. For example, a partition that is not armed but has both exit delay and ready set
// gives "exit-delay".
std::string PartitionStateKey(uint8_t armStatus, uint8_t readyStatus) {
    bool memory = armStatus & asAlarmInMemory;
    if (armStatus & asAlarmMask) return "alarm";
    if (armStatus & asArmed) return memory ? "armed-memory" : "armed";
    if (readyStatus & rdExitDelay) return "exit-delay";
    if (readyStatus & rdEntryDelay) return "entry-delay";
    if (readyStatus & rdReady) return memory ? "ready-memory" : "ready";
    return "not-ready";
}

std::string StateCaption(const std::string& key) {
    for (const auto& word : kStateWords)
        if (word.Key == key) return LoadResString(word.Caption);
    return key;
}

std::optional<TObjectState> ObjectStateOf(const TCustomSysObject& object) {
    // Zones are tried first. A partition's Bits join its two bytes with a space, as in "0x03
    // 0x01".
    if (const auto* zone = dynamic_cast<const TClientZone*>(&object))
        return TObjectState{TJournalKind::Zone, zone->Name(), ZoneStateKey(zone->ZoneState()),
                            Hex(zone->ZoneState(), 4)};
    if (const auto* partition = dynamic_cast<const TClientPartition*>(&object))
        return TObjectState{TJournalKind::Partition, partition->Name(),
                            PartitionStateKey(partition->ArmStatus(), partition->ReadyStatus()),
                            Hex(partition->ArmStatus(), 2) + " " +
                                Hex(partition->ReadyStatus(), 2)};
    return std::nullopt;
}

std::vector<TOutageChange> CompareSnapshots(const TRegistrySnapshot& before,
                                            const TRegistrySnapshot& after) {
    std::vector<TOutageChange> changes;
    auto old = before.begin();
    auto now = after.begin();
    // Both are ordered by id: one merge walk finds changed, new and vanished objects.
    while (old != before.end() || now != after.end()) {
        // The old id is missing after the rebuild, so the object is gone: Before is set and After
        // is left empty. For example, before {1, 2} and after {2, 3} yield 1 gone, 2 compared and
        // 3 new.
        if (now == after.end() || (old != before.end() && old->first < now->first)) {
            changes.push_back({old->first, old->second.Kind, old->second.Name, old->second, {}});
            ++old;
        } else if (old == before.end() || now->first < old->first) {
            changes.push_back({now->first, now->second.Kind, now->second.Name, {}, now->second});
            ++now;
        } else {
            const TObjectState& was = old->second;
            const TObjectState& is = now->second;
            // Name is not compared, so a rename alone adds nothing. The recorded name is the one
            // from after the rebuild.
            if (was.Kind != is.Kind || was.State != is.State || was.Bits != is.Bits)
                changes.push_back({now->first, is.Kind, is.Name, was, is});
            ++old;
            ++now;
        }
    }
    return changes;
}

std::string OutageSummaryText(size_t changes) {
    // Zero and one have their own strings. Any larger count fills the plural string.
    if (changes == 0) return LoadResString(rsOutageNothingChanged);
    if (changes == 1) return LoadResString(rsOutageOneChanged);
    return FillCount(rsOutageManyChanged, changes);
}

std::string OutageChangeText(const TOutageChange& change) {
    // An empty Before shows the "new" caption, and an empty After shows the "gone" caption.
    std::string before =
        change.Before ? StateCaption(change.Before->State) : LoadResString(rsStateNew);
    std::string after =
        change.After ? StateCaption(change.After->State) : LoadResString(rsStateGone);
    return change.Name + ": " + before + " → " + after;
}

// Lines are joined with CRLF. For example, seven changes with maxLines 5 give the summary, five
// change lines and a "more" line counting 2. With maxLines 0, only the summary and the remainder
// line appear.
std::string OutageBalloonText(const std::vector<TOutageChange>& changes, size_t maxLines) {
    std::string text = OutageSummaryText(changes.size());
    size_t shown = 0;
    for (const TOutageChange& change : changes) {
        if (shown == maxLines) break;
        text += "\r\n" + OutageChangeText(change);
        ++shown;
    }
    if (changes.size() > shown)
        text += "\r\n" + FillCount(rsOutageMoreChanges, changes.size() - shown);
    return text;
}
