/*
 * Holds process-wide state shared by monitor display controls: four object lists and four classes
 * indexed by TMonitorObjectKind, and hooks the program installs, which the Report, Show,
 * alarm-button and connection functions forward to, doing nothing or returning false while a hook
 * is unset. The screen cursor value is cached, and its hook is called only when the value changes.
 */
#include "monitor/MonitorControls.h"

#include <array>
#include <string_view>

bool IsMonitorDisplay(TVektControl* control) {
    return QueryControl<IMonitorControl>(control) || QueryControl<IControlHover>(control) ||
           QueryControl<IControlClick>(control);
}

// kind must convert to 0 through 3; the array has one list per kind and the index is not checked.
std::vector<std::string>& MonitorObjectList(TMonitorObjectKind kind) {
    static std::array<std::vector<std::string>, 4> lists;
    return lists[static_cast<size_t>(kind)];
}

namespace {
std::array<const std::type_info*, 4>& ObjectClasses() {
    static std::array<const std::type_info*, 4> classes{};
    return classes;
}
} // namespace

void SetMonitorObjectClass(TMonitorObjectKind kind, const std::type_info* cls) {
    ObjectClasses()[static_cast<size_t>(kind)] = cls;
}

const std::type_info* MonitorObjectClass(TMonitorObjectKind kind) {
    return ObjectClasses()[static_cast<size_t>(kind)];
}

// Matches the text before the first '=' against the decimal id, so id 42 finds "42=Zone" but not
// "420=Zone"; a line without '=' is compared whole. Returns the first match, or -1.
int IndexOfObjectId(const std::vector<std::string>& lines, int32_t id) {
    const std::string key = std::to_string(id);
    for (size_t i = 0; i < lines.size(); ++i) {
        std::string_view line = lines[i];
        if (line.substr(0, line.find('=')) == key) return static_cast<int>(i);
    }
    return -1;
}

namespace {
TDisplayStateHook& DisplayStateHook() {
    static TDisplayStateHook hook;
    return hook;
}
} // namespace

void SetDisplayStateHook(TDisplayStateHook hook) {
    DisplayStateHook() = std::move(hook);
}

void ReportDisplayState(TVektControl& control, int32_t objectId, const std::string& state) {
    if (DisplayStateHook()) DisplayStateHook()(control, objectId, state);
}

namespace {
TClientConnectedHook& ClientConnectedHook() {
    static TClientConnectedHook hook;
    return hook;
}
TShowOnPlanHook& ShowOnPlanHook() {
    static TShowOnPlanHook hook;
    return hook;
}
} // namespace

void SetClientConnectedHook(TClientConnectedHook hook) {
    ClientConnectedHook() = std::move(hook);
}

bool IsClientConnected() {
    return ClientConnectedHook() && ClientConnectedHook()();
}

void SetShowOnPlanHook(TShowOnPlanHook hook) {
    ShowOnPlanHook() = std::move(hook);
}

void ShowOnPlan(TVektControl& control) {
    if (ShowOnPlanHook()) ShowOnPlanHook()(control);
}

// True only when the panel has schemes, their UserData property is a string list, and its
// ParadoxAFM value is exactly "Zone"; otherwise false.
bool PlansFollowZoneAlarms(TVektPanel* panel) {
    if (!panel || !panel->Schemes()) return false;
    auto* userData = dynamic_cast<TStrListProp*>(panel->Schemes()->Props().ByName("UserData"));
    return userData && userData->ValueByName("ParadoxAFM") == "Zone";
}

namespace {
TAlarmButtonHook& AlarmButtonHook() {
    static TAlarmButtonHook hook;
    return hook;
}

struct TScreenCursorState {
    int Cursor = 0;
    TScreenCursorHook Hook;
};
TScreenCursorState& ScreenCursorState() {
    static TScreenCursorState state;
    return state;
}
} // namespace

void SetAlarmButtonHook(TAlarmButtonHook hook) {
    AlarmButtonHook() = std::move(hook);
}

bool AlarmButtonHookAssigned() {
    return static_cast<bool>(AlarmButtonHook());
}

void OnAlarmButton(TVektControl& button) {
    // A copy: the hook may replace itself (the program closing from a dialog it shows).
    TAlarmButtonHook hook = AlarmButtonHook();
    if (hook) hook(button);
}

void SetScreenCursorHook(TScreenCursorHook hook) {
    ScreenCursorState().Hook = std::move(hook);
}

int ScreenCursor() {
    return ScreenCursorState().Cursor;
}

void SetScreenCursor(int cursor) {
    TScreenCursorState& state = ScreenCursorState();
    // Setting the current value again calls no hook; the cursor starts at 0.
    if (cursor == state.Cursor) return;
    state.Cursor = cursor;
    if (state.Hook) state.Hook(cursor);
}
