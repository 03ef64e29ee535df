// The operator's hands on the plan: focus, pan, zoom and fit with the mouse, the tray's menu on
// the plan, the clicks and hover of the display controls, and the two commands that reach the
// server from the plan: the alarm of an alarm button and the cancelled arming of a partition.
#include <cmath>
#include <cstdlib>

#include "app/Main.h"
#include "monitor/VektAlarmBtn.h"

namespace {

constexpr std::string_view kAlarmCommand = "Alarm ";
constexpr std::string_view kDisarmCommand = "DisarmPartition ";
// "Alarm " and its text go as one protocol line, which the peer refuses beyond its length.
constexpr size_t kMaxAlarmTextBytes = TTcpClient::MaxLineLength - kAlarmCommand.size();
// How much of a command's text the operator log keeps.
constexpr size_t kLoggedCommandChars = 512;

// The text cut to at most max bytes without splitting a character.
std::string CutUtf8(const std::string& text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
        --end;
    return text.substr(0, end);
}

} // namespace

int32_t WheelScale(int32_t scale, bool up) {
    // Rounded to the nearest, halves to even, then a step further so that small scales move.
    if (up)
        return static_cast<int32_t>(
            std::min<double>(MaxWheelScale, std::nearbyint(double(scale) * WheelZoomFactor) + 1));
    return static_cast<int32_t>(
        std::max<double>(MinWheelScale, std::nearbyint(double(scale) / WheelZoomFactor) - 1));
}

void TMain::InstallPanelHandlers() {
    FPanel.OnMouseDown = [this](TVektPanel&, TMouseButton button, TShiftState, int32_t x,
                                int32_t y) { PanelMouseDown(button, x, y); };
    FPanel.OnMouseMove = [this](TVektPanel&, TShiftState, int32_t x, int32_t y) {
        PanelMouseMove(x, y);
    };
    FPanel.OnMouseUp = [this](TVektPanel&, TMouseButton button, TShiftState, int32_t, int32_t) {
        PanelMouseUp(button);
    };
    FPanel.OnMouseWheel = [this](TVektPanel&, TShiftState, int delta, int32_t x, int32_t y) {
        return PanelWheel(delta, x, y);
    };
    FPanel.OnClick = [this](TVektPanel&) { AsMessageLoop([this] { PanelClick(); }); };
    FPanel.OnDblClick = [this](TVektPanel&) { AsMessageLoop([this] { PanelDblClick(); }); };
    FPanel.OnMouseControlChange = [this](TVektPanel&) { PanelMouseControlChange(); };
    FPanelListener.OnNotify = [this](TNotifyLink&, TNotifyLink&, const TNotifyInfo& info) {
        OnPanelControlNotify(info);
    };
    FPanel.NotifyLink().Subscribe(FPanelListener);
    FViews.Window.SetPanelResizeHandler([this] { OnPanelResize(); });
}

void TMain::RemovePanelHandlers() {
    // The window outlives us; the panel's own handlers go with it.
    FViews.Window.SetPanelResizeHandler(nullptr);
    FPanel.NotifyLink().Unsubscribe(FPanelListener);
    FPanelListener.OnNotify = nullptr;
    FHotControl = nullptr;
}

template <class TStep>
void TMain::AsMessageLoop(TStep step) {
    try {
        step();
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

template <class TExchange>
void TMain::RunCommand(const std::string& command, TExchange exchange) {
    const std::string logged = ShowableText(command, kLoggedCommandChars);
    FLog.Info("command", {{"command", logged}, {"bytes", static_cast<int64_t>(command.size())}});
    try {
        exchange();
    } catch (const std::exception& e) {
        FLog.Event(TLogLevel::Warning, "command-reply",
                   {{"command", logged}, {"ok", false}, {"error", e.what()}});
        throw;
    }
    FLog.Info("command-reply", {{"command", logged}, {"ok", true}, {"code", rcOk}});
}

// ---------------------------------------------------------------------------------------------
// The mouse on the plan

void TMain::PanelMouseDown(TMouseButton button, int32_t x, int32_t y) {
    if (!FViews.Window.Visible()) return;
    if (!FViews.Window.FocusPanel()) return;
    FPressPos = TClientPoint(x, y);
    FBothButtons = false;
    if (button == mbRight) FRightDown = true;
    if (button == mbLeft) FLeftDown = true;
    if (FLeftDown && FRightDown) {
        FLog.Info("plan", {{"action", "fit"}});
        FDrawing.ZoomToFit();
        FBothButtons = true;
    }
}

void TMain::PanelMouseMove(int32_t x, int32_t y) {
    if (!FLeftDown || FBothButtons || FPanel.ToolMode() == tlPanning ||
        TClientPoint(x, y) == FPressPos)
        return;
    FPanel.SetToolMode(tlPanning);
    FDrawing.LeaveFit();
    FJumpCentre.reset();
    FLog.Event(TLogLevel::Debug, "plan", {{"action", "pan"}});
}

void TMain::PanelMouseUp(TMouseButton button) {
    if (button == mbRight) FRightDown = false;
    if (button == mbLeft) FLeftDown = false;
    if (button == mbRight && !FBothButtons && FPanel.ToolMode() != tlPanning) {
        FLog.Info("plan", {{"action", "menu"}});
        FViews.Tray.PopupMenuAtCursor();
    }
    // The panel leaves panning into the armed pan tool by itself; the plan has no pan tool.
    if (FPanel.ToolMode() == tlPanArmed) FPanel.SetToolMode(tlIdle);
}

bool TMain::PanelWheel(int delta, int32_t x, int32_t y) {
    if (delta == 0) return false;
    // Fine-grained wheels send parts of a notch: they add up to one, and a turn the other way
    // starts afresh.
    if ((delta > 0) != (FWheelDelta > 0)) FWheelDelta = 0;
    FWheelDelta += delta;
    const int notches = FWheelDelta / WheelNotch;
    FWheelDelta %= WheelNotch;
    if (notches == 0) return true;
    const TDocPoint at = FPanel.ClientToDoc(TClientPoint(x, y));
    const TDocRect zoomRect(at.X, at.Y, at.X, at.Y);
    int32_t scale = FPanel.Scale();
    for (int i = 0; i < std::abs(notches); ++i)
        scale = WheelScale(scale, notches > 0);
    FPanel.ZoomTo(scale, &zoomRect);
    FDrawing.LeaveFit();
    FJumpCentre.reset();
    FLog.Info("plan", {{"action", "zoom"}, {"scale", FPanel.Scale()}});
    return true;
}

void TMain::ShowControlOnPlan(TVektControl& control) {
    FLog.Info("plan",
              {{"action", "jump"}, {"control", control.ClassName()}, {"name", control.Name()}});
    FDrawing.LeaveFit();
    FPlugin.VelClient().ShowOnPlan(&control);
    FJumpCentre =
        FPanel.ClientToDoc(TClientPoint(FPanel.ClientWidth() / 2, FPanel.ClientHeight() / 2));
}

void TMain::OnPanelResize() {
    // A plan nobody has moved keeps filling the window (maximised, it would stay the size it
    // was fitted at).
    if (FDrawing.Fitted()) {
        FDrawing.ZoomToFit();
        return;
    }
    // The banner comes with an alarm just after the jump to its zone and takes room from the
    // view: centring the page would lose the zone again.
    if (FJumpCentre) {
        const TClientPoint now = FPanel.DocToClient(*FJumpCentre);
        const TPoint origin = FPanel.Origin();
        FPanel.SetOrigin(TPoint(Clamp32(int64_t(origin.X) + now.X - FPanel.ClientWidth() / 2),
                                Clamp32(int64_t(origin.Y) + now.Y - FPanel.ClientHeight() / 2)));
        return;
    }
    FPanel.CenterDocument();
}

void TMain::PanelClick() {
    if (FPanel.ToolMode() != tlIdle) return;
    TVektControl* control = FPanel.MouseControl();
    auto* click = QueryControl<IControlClick>(control);
    if (!click) return;
    FLog.Info("plan-click", {{"control", control->ClassName()}, {"name", control->Name()}});
    // The click's own cursor comes back when it ends, but the hover may have moved on while a
    // dialog of it was open: the cursor then is the hot control's, as if the mouse had moved.
    struct TCursorOnExit {
        TMain& Main;
        ~TCursorOnExit() { Main.ShowHotCursor(); }
    } cursor{*this};
    click->Click();
}

void TMain::ShowHotCursor() {
    auto* hover = QueryControl<IControlHover>(FHotControl);
    SetScreenCursor(hover ? hover->GetCursor() : crDefault);
}

void TMain::PanelMouseControlChange() {
    TVektControl* control = FPanel.MouseControl();
    if (control == FHotControl) return;
    // The background drawing never takes the hover from the control that has it.
    if (control && control->Layer() && control->Layer()->Name() == kPlanLayerName) return;
    if (auto* old = QueryControl<IControlHover>(FHotControl)) old->SetHot(false);
    if (auto* hover = QueryControl<IControlHover>(control)) hover->SetHot(true);
    FHotControl = control;
    ShowHotCursor();
    FLog.Event(TLogLevel::Debug, "plan-hot",
               {{"control", control ? control->ClassName() : ""},
                {"name", control ? control->Name() : ""}});
}

void TMain::OnPanelControlNotify(const TNotifyInfo& info) {
    if (info.Kind != nkControlNotify || info.Notify != fnDestroyed || !info.Control ||
        info.Control != FHotControl)
        return;
    // Going with its drawing: nothing to tell it, but its cursor must not stay.
    FHotControl = nullptr;
    SetScreenCursor(crDefault);
}

void TMain::PostLeftButtonUp() {
    TMessage message;
    message.Msg = WM_LBUTTONUP;
    FPoster.Post(std::move(message));
}

// ---------------------------------------------------------------------------------------------
// Cancelling an arming

void TMain::PanelDblClick() {
    if (!FConnected || FPanel.ToolMode() != tlIdle) return;
    auto* display = QueryControl<IMonitorControl>(FPanel.MouseControl());
    TVektLinkProp* link = display ? display->GetLinkProp() : nullptr;
    auto* partition = link ? dynamic_cast<TClientPartition*>(link->LinkedObject()) : nullptr;
    if (!partition) return;
    // Only an arming under way can be cancelled: in its exit delay and not armed yet.
    if ((partition->ArmStatus() & asArmed) || !(partition->ReadyStatus() & rdExitDelay)) return;
    const int32_t id = partition->Id();
    const std::string name = ShowableText(partition->Name());
    FLog.Info("disarm-asked", {{"id", id}, {"name", name}});
    const bool yes =
        TaskDialog(LoadResString(rsConfirmTitle), FillName(rsDisarmInstruction, name),
                   tdbYes | tdbNo, tdiQuestion, LoadResString(rsConfirmCloseContent)) == trYes;
    // The dialog took the release of the press that opened it: the panel hears of one, also
    // when the command fails, or it would pan with the next move of a mouse nobody holds.
    struct TReleaseOnExit {
        TMain& Main;
        ~TReleaseOnExit() { Main.PostLeftButtonUp(); }
    } release{*this};
    JournalCommand("disarm", partition->Name(), yes ? "yes" : "no", id);
    if (!yes) return;
    RunCommand(std::string(kDisarmCommand) + std::to_string(id),
               [&] { ::SendDisarmPartition(FLine, id); });
    FViews.Window.HideToTray();
    FLog.Info("window", {{"visible", false}, {"state", "tray"}});
}

// ---------------------------------------------------------------------------------------------
// Alarm buttons

void TMain::OnAlarmButton(TVektControl& button) {
    auto* alarmButton = dynamic_cast<TVektAlarmBtn*>(&button);
    FLog.Info("alarm-button", {{"name", button.Name()},
                               {"connected", FConnected},
                               {"snooze", alarmButton && alarmButton->SnoozeButton()}});
    if (!FConnected || !alarmButton) return;
    if (alarmButton->SnoozeButton()) {
        SetSnoozed(true);
        return;
    }
    std::string text = alarmButton->AlarmText();
    if (!alarmButton->URL().empty()) text += "=" + alarmButton->URL();
    SendAlarm(text);
}

void TMain::SendAlarm(const std::string& text) {
    std::string answer;
    if (FSettings.Values.ConfirmAlarm) {
        const bool yes =
            TaskDialog(LoadResString(rsAlarmConfirmTitle), LoadResString(rsAlarmConfirmInstruction),
                       tdbYes | tdbNo, tdiAlarm, LoadResString(rsConfirmCloseContent)) == trYes;
        answer = yes ? "yes" : "no";
        if (!yes) {
            JournalCommand("alarm-button", text, answer);
            return;
        }
    }
    JournalCommand("alarm-button", text, answer);
    std::string sent = CutUtf8(text, kMaxAlarmTextBytes);
    if (sent.size() < text.size())
        FLog.Event(TLogLevel::Warning, "alarm-text-cut",
                   {{"bytes", static_cast<int64_t>(text.size())},
                    {"sent", static_cast<int64_t>(sent.size())}});
    RunCommand(std::string(kAlarmCommand) + sent, [&] { ::SendAlarm(FLine, sent); });
}
