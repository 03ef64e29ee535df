// The main window's event journal: what the operator saw and did, queued to the journal's
// writer as it happens, and the summary of what changed while the connection was away.
#include <chrono>

#include "app/Main.h"
#include "resources/ResourceStrings.h"

namespace {

std::string OutageLength(int64_t ms) {
    int64_t seconds = ms / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string JoinNames(const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " → ") + name;
    return text;
}

} // namespace

std::function<void(const std::string&)> JournalFaultPoster(IMessagePoster& poster) {
    return [&poster](const std::string& error) {
        TMessage message;
        message.Msg = WM_JOURNAL_FAULT;
        message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{error}));
        poster.Post(std::move(message));
    };
}

void TMain::Journal(TJournalEntry entry) {
    if (!FJournal) return;
    entry.TimeMs = JournalClock();
    // A full or failed journal drops the entry; the writer records the gap or the fault.
    FJournal->Add(std::move(entry));
}

void TMain::JournalNote(TJournalKind kind, std::string text, std::string state,
                        std::string detail) {
    TJournalEntry entry;
    entry.Kind = kind;
    entry.Text = std::move(text);
    entry.State = std::move(state);
    entry.Detail = std::move(detail);
    if (kind == TJournalKind::AlarmSnoozed) entry.Alarm = FTripGroup;
    Journal(std::move(entry));
}

void TMain::JournalObject(TJournalKind kind, const TCustomSysObject& object) {
    TJournalEntry entry;
    entry.Kind = kind;
    entry.ObjectId = object.Id();
    entry.ObjectName = object.Name();
    Journal(std::move(entry));
}

void TMain::JournalCommand(const std::string& command, const std::string& text,
                           const std::string& answer, std::optional<int32_t> objectId) {
    TJournalEntry entry;
    entry.Kind = TJournalKind::Command;
    entry.State = command;
    entry.Text = text;
    entry.Detail = answer;
    entry.ObjectId = objectId;
    if (objectId) {
        if (TCustomSysObject* object = FObjects.FindById(*objectId))
            entry.ObjectName = object->Name();
    }
    Journal(std::move(entry));
}

void TMain::OnJournalFault(const std::string& error) {
    // Once: a journal that stopped does not come back by itself, and the operator watches
    // alarms, not the journal.
    if (FJournalFaultReported) return;
    FJournalFaultReported = true;
    FLog.Event(TLogLevel::Warning, "journal-fault", {{"text", error}});
    std::string line = LoadResString(rsJournalFault) + ShowableText(error);
    // Below an alarm's hint rather than over it.
    SetTrayHint(FAlarmActive ? FTrayHint + "\r\n" + line : line);
}

void TMain::JournalObjectState(TCustomSysObject& object, uint8_t) {
    std::optional<TObjectState> state = ObjectStateOf(object);
    if (!state) return;
    // Every redraw of the plan sends state notifications too; only a new state is an event.
    auto known = FJournalStates.find(object.Id());
    if (known != FJournalStates.end() && known->second == *state) return;
    bool tripped = state->Kind == TJournalKind::Zone && state->State == "alarm" &&
                   (known == FJournalStates.end() || known->second.State != "alarm");
    FJournalStates[object.Id()] = *state;

    TJournalEntry entry;
    entry.Kind = state->Kind;
    entry.ObjectId = object.Id();
    entry.ObjectName = state->Name;
    entry.State = state->State;
    entry.Detail = state->Bits;
    if (tripped) {
        int64_t now = JournalClock();
        bool joins = FTripGroup && (FAlarmActive || now - FTripGroupLastMs <= kTripGroupMs);
        if (!joins) {
            FTripGroup = now;
            FTripGroupHasAlarm = false;
            FTripNames.clear();
        }
        FTripGroupLastMs = now;
        FTripNames.push_back(state->Name);
        entry.Alarm = FTripGroup;
        entry.Trip = static_cast<int32_t>(FTripNames.size());
    }
    Journal(std::move(entry));
}

void TMain::JournalAlarm(bool active, const std::string& text, bool silent) {
    // Called before the alarm's fields change: they still hold the alarm before this one.
    bool wasActive = FAlarmActive;
    int64_t now = JournalClock();
    TJournalEntry entry;
    if (active) {
        // The zones that tripped just before the server raised the alarm are part of it.
        bool adopt = FTripGroup &&
                     (wasActive || (!FTripGroupHasAlarm && now - FTripGroupLastMs <= kTripGroupMs));
        if (!adopt) {
            FTripGroup = now;
            FTripNames.clear();
        }
        FTripGroupHasAlarm = true;
        FTripGroupLastMs = now;
        TAlarmText parts = SplitAlarmText(text);
        entry.Kind = TJournalKind::Alarm;
        entry.Text = parts.Caption;
        if (text.find('=') != std::string::npos) entry.Detail = parts.Link;
        entry.State = silent ? "silent" : "loud";
        entry.Alarm = FTripGroup;
    } else {
        entry.Kind = TJournalKind::AlarmEnded;
        entry.Text = SplitAlarmText(FAlarmText).Caption;
        entry.Detail = JoinNames(FTripNames);
        entry.Alarm = FTripGroup;
        FTripGroup.reset();
        FTripGroupHasAlarm = false;
        FTripNames.clear();
    }
    Journal(std::move(entry));
}

void TMain::JournalConnection(bool connected) {
    int64_t now = JournalClock();
    TJournalEntry entry;
    if (connected) {
        entry.Kind = TJournalKind::ConnectionReturned;
        entry.Text = FStatusTextAtLoss;
        if (FLostTimeMs) entry.Detail = OutageLength(now - FLostTimeMs);
    } else {
        FLostTimeMs = now;
        entry.Kind = TJournalKind::ConnectionLost;
        entry.Text = ServerStatusText;
        // The first loss of an outage keeps its states: a second loss before the rebuild is the
        // same outage to the operator.
        if (!FStatesAtLoss) FStatesAtLoss = FJournalStates;
    }
    Journal(std::move(entry));
}

void TMain::JournalRebuild() {
    TRegistrySnapshot now;
    for (TCustomSysObject* object : FObjects.Items())
        if (std::optional<TObjectState> state = ObjectStateOf(*object))
            now.emplace(object->Id(), std::move(*state));
    if (FStatesAtLoss) {
        // The rebuild after a loss is the outage's other end. The server's settings, and so
        // the rebuild, usually arrive before the connection says it is up: the summary then
        // waits for it, or a later rebuild would find the states of a long-gone outage.
        FJournalStates = std::move(now);
        FRebuiltSinceLoss = true;
        if (FConnected) SummariseOutage();
        return;
    }
    if (!FJournalStates.empty()) {
        // A rebuild while connected (a new drawing) may bring states no status record told.
        for (const TOutageChange& change : CompareSnapshots(FJournalStates, now)) {
            if (!change.Before || !change.After) continue;
            TJournalEntry entry;
            entry.Kind = change.After->Kind;
            entry.ObjectId = change.Id;
            entry.ObjectName = change.Name;
            entry.State = change.After->State;
            entry.Detail = change.After->Bits;
            Journal(std::move(entry));
        }
    }
    FJournalStates = std::move(now);
}

void TMain::SummariseOutage() {
    if (!FStatesAtLoss || !FRebuiltSinceLoss || !FConnected) return;
    std::vector<TOutageChange> changes = CompareSnapshots(*FStatesAtLoss, FJournalStates);
    FStatesAtLoss.reset();
    FRebuiltSinceLoss = false;
    // Bits the plan does not show (a memory flag, a supervision bit) are no news to the
    // operator: "kiinni → kiinni" only hides what did change.
    std::erase_if(changes, [](const TOutageChange& change) {
        return change.Before && change.After && change.Before->State == change.After->State;
    });
    for (const TOutageChange& change : changes) {
        TJournalEntry entry;
        entry.Kind = TJournalKind::OutageChange;
        entry.ObjectId = change.Id;
        entry.ObjectName = change.Name;
        entry.State = change.After ? change.After->State : "gone";
        entry.Detail = change.Before ? change.Before->State : "new";
        entry.Text = OutageChangeText(change);
        Journal(std::move(entry));
    }
    // Last, so the view, newest first, shows the summary above its changes.
    TJournalEntry summary;
    summary.Kind = TJournalKind::Outage;
    summary.Text = OutageSummaryText(changes.size());
    summary.Detail = std::to_string(changes.size());
    Journal(std::move(summary));
    FLog.Info("outage-summary", {{"changes", static_cast<int64_t>(changes.size())}});
    // An alarm's balloon says more than any summary; the journal still has it.
    if (!changes.empty() && !FAlarmActive)
        ShowBalloon(std::string(kApplicationTitle), OutageBalloonText(changes), TBalloonIcon::Info);
}

bool TMain::ShowObjectOnPlan(int32_t objectId) {
    TVektControl* control = nullptr;
    if (!FPanel.FindControlByLink(objectId, false, control) || !control) return false;
    ShowControlOnPlan(*control);
    return true;
}
