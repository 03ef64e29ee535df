#pragma once

// What the monitoring panel and the main window ask of a display control on a plan. A control
// answers an interface by deriving from it; QueryControl is the engine's interface query. The
// identifiers are the fixed ones the plans and the program agree on; nothing is reference
// counted, the control owns itself as every control does.

#include <functional>
#include <string>
#include <typeinfo>
#include <vector>

#include "platform/Region.h"
#include "platform/Types.h"
#include "vekt/VektBase.h"

class TVektControl;
class TVektLinkProp;
class TVektStateProp;

class IMonitorControl {
public:
    static constexpr const char* IID = "{CE920A30-6C9B-45E7-B573-6931A0CD51D0}";
    virtual ~IMonitorControl() = default;
    // Replaces lines with the candidates of the control's kind ("id=name" lines).
    virtual void GetObjectList(std::vector<std::string>& lines) = 0;
    // The index of the control's LinkId (as decimal text) among the candidates' ids, or -1.
    virtual int GetObjectIndex() = 0;
    virtual void UpdateFromObject() = 0;
    virtual void EditModeChanged() = 0;
    virtual TVektStateProp* GetStateProp() = 0;
    virtual TVektLinkProp* GetLinkProp() = 0;
    virtual void SetMarked(bool marked) = 0;
    // The control's outline as a window region for rect (client pixels).
    virtual TRegion CreateShapeRegion(const TRect& rect) = 0;
};

class IControlHover {
public:
    static constexpr const char* IID = "{471952C3-36DC-4001-AD31-085A729E739E}";
    virtual ~IControlHover() = default;
    // A cursor code of the panel's cursor set.
    virtual int GetCursor() = 0;
    virtual void SetHot(bool hot) = 0;
};

class IControlClick {
public:
    static constexpr const char* IID = "{2613FE70-6783-4A7B-A6BA-E120501D4D1A}";
    virtual ~IControlClick() = default;
    virtual void Click() = 0;
};

// The control as interface I, or none when it does not answer it.
template <class I>
I* QueryControl(TVektControl* control) {
    return dynamic_cast<I*>(control);
}
// The control answers one of the three interfaces: it means something to the operator.
bool IsMonitorDisplay(TVektControl* control);

// Candidate lists of the four control kinds, one line "id=name" each. They start empty and
// the program may fill them; GetObjectList copies from here.
enum TMonitorObjectKind { mokZone, mokPartition, mokCommonPartition, mokLightClient };
std::vector<std::string>& MonitorObjectList(TMonitorObjectKind kind);
// The exact class of system object the links of each kind accept. The classes belong to the
// program (its registry makes them), so it names them at start; a kind never named accepts no
// object and its controls stay unbound.
void SetMonitorObjectClass(TMonitorObjectKind kind, const std::type_info* cls);
const std::type_info* MonitorObjectClass(TMonitorObjectKind kind);
// The index of the line whose name part (before "=") equals id in decimal, or -1.
int IndexOfObjectId(const std::vector<std::string>& lines, int32_t id);

// Where display controls report every change of their display state (the control, the id of
// its linked object or -1, the state's name), so the program can log what the plan shows
// without looking at pixels. The program installs it while it lives; none drops the reports.
using TDisplayStateHook =
    std::function<void(TVektControl& control, int32_t objectId, const std::string& state)>;
void SetDisplayStateHook(TDisplayStateHook hook);
void ReportDisplayState(TVektControl& control, int32_t objectId, const std::string& state);

// Whether the program is in contact with the monitoring server: without it a display control
// cannot trust its object's state and shows it as unknown. The program installs it while it
// lives; without a hook the answer is no.
using TClientConnectedHook = std::function<bool()>;
void SetClientConnectedHook(TClientConnectedHook hook);
bool IsClientConnected();

// Asks the console to bring a control into view and make it flash (its scheme to the front, the
// view zoomed to it), as a control does when it goes into alarm. Without a hook nothing happens.
using TShowOnPlanHook = std::function<void(TVektControl& control)>;
void SetShowOnPlanHook(TShowOnPlanHook hook);
void ShowOnPlan(TVektControl& control);

// Whether the plans say alarms are to be followed zone by zone: the schemes root's user data
// carries "ParadoxAFM=Zone". Partitions then leave bringing the view to an alarm to the zones.
bool PlansFollowZoneAlarms(TVektPanel* panel);

// What a pressed alarm button does (Click of TVektAlarmBtn): the program installs it while it
// lives and decides there (raise the button's alarm, snooze the one sounding); without one a
// button does nothing. User-interface thread.
using TAlarmButtonHook = std::function<void(TVektControl& button)>;
void SetAlarmButtonHook(TAlarmButtonHook hook);
bool AlarmButtonHookAssigned();
// Calls the hook when one is installed; what the hook raises passes on.
void OnAlarmButton(TVektControl& button);

// The hourglass among the cursor codes of the panel's cursor set.
inline constexpr int crHourGlass = -11;

// The screen cursor: one cursor code for the whole program, shown over every window while it
// is not the default one (the hourglass while a command runs, the hand over a control the
// operator can press). The program installs how it is shown; without that the code is only
// remembered. User-interface thread.
using TScreenCursorHook = std::function<void(int cursor)>;
void SetScreenCursorHook(TScreenCursorHook hook);
int ScreenCursor();
void SetScreenCursor(int cursor);

// Shows a screen cursor for a scope and puts the one before back when the scope ends, however
// it ends: a command that fails must not leave the operator with an hourglass.
class TScreenCursorScope {
public:
    explicit TScreenCursorScope(int cursor)
        : FSaved(ScreenCursor()) {
        SetScreenCursor(cursor);
    }
    ~TScreenCursorScope() { SetScreenCursor(FSaved); }
    TScreenCursorScope(const TScreenCursorScope&) = delete;
    TScreenCursorScope& operator=(const TScreenCursorScope&) = delete;

private:
    int FSaved;
};
