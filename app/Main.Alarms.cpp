// What the operator notices of the connection and the alarms: the banner, the tray icon with
// its hint, animation and balloons, the sounds, the window's pop-up, the screen, the snooze,
// the connection-lost alarm, operator messages and the arming notices of partitions.
#include "app/Main.h"
#include "platform/Ticks.h"
#include "resources/ResourceStrings.h"

namespace {

// The stand-ins for views the program did not give: nothing to see, nothing that fires.
class TNoBanner : public IBannerView {
public:
    void SetBannerVisible(bool) override {}
    void RepaintBanner(const TBannerState&) override {}
    void SetBannerHandCursor(bool) override {}
};

class TNoScreenSaver : public IScreenSaver {
public:
    // Always fails with a reason, which TMain::WakeScreen writes to the log.
    bool WakeScreen(std::string& error) override {
        error = "no screen saver service";
        return false;
    }
};

class TNoTimer : public ITimerView {
public:
    // Start only marks the timer active and keeps no callback; Stop clears the mark.
    void Start(uint32_t, std::function<void()>) override { FActive = true; }
    void Stop() override { FActive = false; }
    bool Active() const override { return FActive; }

private:
    bool FActive = false;
};

// The monitoring panel with the drawing loaded into it.
class TPlanPanel : public IMonitoringPanel {
public:
    // Holds references, so the panel, drawing cache and log must outlive this object.
    TPlanPanel(TVelmarVektPanel& panel, TDrawingCache& drawing, TOperatorLog& log)
        : FPanel(panel)
        , FDrawing(drawing)
        , FLog(log) {}
    void GoHome() override {
        FLog.Info("plan", {{"action", "home"}, {"loaded", FDrawing.DrawingLoaded()}});
        FDrawing.GoHome();
    }
    // Looks the object up by its link id and, when found, makes the control's owning scheme active
    // and zooms to fit; the lookup is logged whether found or not.
    bool ShowObject(int32_t id) override {
        TVektControl* control = nullptr;
        bool found = FPanel.FindControlByLink(id, false, control);
        FLog.Info("plan", {{"action", "show"},
                           {"id", id},
                           {"loaded", FDrawing.DrawingLoaded()},
                           {"found", found}});
        if (!found) return false;
        FPanel.SetActiveScheme(control->OwnerScheme());
        FDrawing.ZoomToFit();
        return true;
    }

private:
    TVelmarVektPanel& FPanel;
    TDrawingCache& FDrawing;
    TOperatorLog& FLog;
};

// The icon's name as written to the operator log.
const char* BalloonIconName(TBalloonIcon icon) {
    switch (icon) {
    case TBalloonIcon::Info: return "info";
    case TBalloonIcon::Warning: return "warning";
    case TBalloonIcon::Error: return "error";
    default: return "none";
    }
}

// The search resumes after the inserted text, so a replacement that contains what is never scanned
// again. Example: "a\r\nb\r\nc" with "\r\n" replaced by " - " gives "a - b - c".
std::string ReplaceAll(std::string text, std::string_view what, std::string_view with) {
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
    return text;
}

// The alarm text's caption and link. Without "=" both are the whole text, so an alarm that is
// only an address still opens it.
TAlarmText CaptionAndLink(const std::string& text) {
    TAlarmText parts = SplitAlarmText(text);
    if (text.find('=') == std::string::npos) parts.Link = text;
    return parts;
}

bool IsAlarmLink(const std::string& link) {
    return link.rfind("http://", 0) == 0;
}

} // namespace

// Only the first "%s" is replaced; a text without one comes back unchanged.
std::string FillName(TResStringId id, const std::string& name) {
    std::string text = LoadResString(id);
    size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, name);
    return text;
}

// Each view the program did not supply is filled with an object owned by TMain through its FOwn
// member, so afterwards the rest of this file calls the Banner, Sounds, ScreenSaver, LostTimer,
// Panel and HighlightTimer views without checking for null.
void TMain::InstallDefaultViews() {
    if (!FViews.Banner) FViews.Banner = (FOwnBanner = std::make_unique<TNoBanner>()).get();
    if (!FViews.Sounds) FViews.Sounds = (FOwnSounds = std::make_unique<TSilentSoundPlayer>()).get();
    if (!FViews.ScreenSaver)
        FViews.ScreenSaver = (FOwnScreenSaver = std::make_unique<TNoScreenSaver>()).get();
    if (!FViews.LostTimer) FViews.LostTimer = (FOwnTimer = std::make_unique<TNoTimer>()).get();
    if (!FViews.Panel)
        FViews.Panel = (FOwnPanel = std::make_unique<TPlanPanel>(FPanel, FDrawing, FLog)).get();
    if (!FViews.HighlightTimer)
        FViews.HighlightTimer = (FOwnHighlightTimer = std::make_unique<TNoTimer>()).get();
}

// ---------------------------------------------------------------------------------------------
// The states

void TMain::SetConnected(bool connected) {
    // A repeated report of the same state does nothing, so it never raises a second lost alarm.
    if (connected == FConnected) return;
    // Defers banner repaints until this function returns, so the colour, text and visibility
    // change in one paint.
    TBannerBatch batch(*this);
    FConnected = connected;
    JournalConnection(connected);
    SetTrayIcon(connected ? 1 : 0);
    // An alarm still on when the line returns keeps its maroon: the server repeats its text
    // unchanged, so SetAlarm would not paint it again.
    SetBannerColor(!connected ? kBannerYellow : FAlarmActive ? kBannerMaroon : kBannerGreen);
    // Never enabled over a snoozed alarm: the item would do nothing.
    UpdateSnoozeItem(connected, connected && FAlarmActive && !FSnoozed);
    if (connected) {
        SetTrayHint(LoadResString(rsConnected));
        HideBalloon();
        // Cancels a lost alarm that was waiting for its spacing.
        FViews.LostTimer->Stop();
        // The banner stays over an alarm that is still on: the server repeats the alarm's
        // text unchanged after a reconnection, which would not show it again.
        if (!FAlarmActive) SetBannerVisible(false);
        // After the balloon of the loss has gone, not before: it would take the summary along.
        SummariseOutage();
    } else {
        // Kept for RaiseLostAlarm, which may run later from the timer and must show the time and
        // status of the loss.
        FLostTime = Clock();
        FStatusTextAtLoss = ServerStatusText;
        SetTrayHint(LoadResString(rsNoConnection));
        // A loss soon after the last lost alarm waits on the timer until the spacing has passed,
        // and the callback raises the alarm only if still disconnected. A loss after a longer
        // pause alarms at once.
        if (GetTickCount() - FLastLostAlarmTick <= LostAlarmSpacing) {
            FLog.Info("lost-alarm-timer", {{"ms", LostAlarmSpacing}});
            FViews.LostTimer->Start(LostAlarmSpacing, [this] {
                FViews.LostTimer->Stop();
                FLog.Info("lost-alarm-timer-fired", {{"connected", FConnected}});
                if (!FConnected) RaiseLostAlarm();
            });
        } else {
            RaiseLostAlarm();
        }
        // While an alarm is on, its caption stays the banner text.
        if (!FAlarmActive) SetBannerText(LoadResString(rsNoConnection));
        SetBannerVisible(true);
    }
    // The plan redraws its objects with or without live states.
    for (TCustomSysObject* object : FObjects.Items())
        if (dynamic_cast<TClientPanel*>(object) || dynamic_cast<TClientLightClient*>(object) ||
            dynamic_cast<TClientPartition*>(object) || dynamic_cast<TClientZone*>(object))
            object->NotifyState(SysStateChanged);
}

void TMain::RaiseLostAlarm() {
    // Recorded for the spacing test in SetConnected.
    FLastLostAlarmTick = GetTickCount();
    FLog.Info("lost-alarm");
    // The balloon is shown only while the window is hidden; the sound plays once when one is set.
    if (!FViews.Window.Visible())
        ShowBalloon(std::string(kApplicationTitle),
                    TimeStamp(FLostTime) + "\r\n" + LoadResString(rsConnectionLost) + "\r\n" +
                        ReplaceAll(FStatusTextAtLoss, "\r\n", " - "),
                    TBalloonIcon::Warning);
    if (!FSettings.LostConnectSound().empty())
        PlaySound(FSettings.LostConnectSound(), TSoundRepeat::Once, "lost-connection");
}

void TMain::SetAlarm(bool active, const std::string& text, bool silent) {
    // A repeat of the same text and state changes nothing.
    if (text == FAlarmText && active == FAlarmActive) return;
    TBannerBatch batch(*this);
    // Called before the fields change, so it still sees the previous alarm state and text.
    JournalAlarm(active, text, silent);
    FAlarmSilent = silent;
    FAlarmActive = active;
    FAlarmText = text;
    FLog.Info("alarm", {{"active", active}, {"silent", silent}, {"text", ShowableText(text)}});
    SetBannerVisible(active);
    // The snooze item keeps its visibility and is enabled only for an active alarm not yet
    // snoozed.
    UpdateSnoozeItem(FSnoozeVisible, active && !FSnoozed);
    if (active) {
        TAlarmText parts = CaptionAndLink(text);
        std::string caption = ShowableText(parts.Caption);
        SetTrayHint(std::string(LoadResString(rsAlarmTitle)) + "\r\n" + caption);
        SetBannerText(caption);
        // While snoozed, the tray does not cycle and no sound, pop-up or link opening happens,
        // though the hint, banner and balloon still update.
        if (!FSnoozed) SetTrayCycling(true);
        // A silent alarm plays no sound, raises no window, shows no balloon and does not wake the
        // screen.
        if (!FAlarmSilent) {
            if (!FSnoozed && !FSettings.AlarmSound().empty())
                PlaySound(FSettings.AlarmSound(), TSoundRepeat::Loop, "alarm");
            if (!FSnoozed && FSettings.Values.PopupOnAlarm) PopupWindow();
            if (!FViews.Window.Visible())
                ShowBalloon(LoadResString(rsAlarmTitle), TimeStamp(Clock()) + "\r\n" + caption,
                            TBalloonIcon::Error);
            if (FSettings.Values.StopScreensaver) WakeScreen();
        }
        bool hasLink = IsAlarmLink(parts.Link);
        FViews.Banner->SetBannerHandCursor(hasLink);
        FLog.Info("banner-cursor", {{"hand", hasLink}});
        if (hasLink && !FSnoozed) OpenAlarmLink();
        SetBannerColor(kBannerMaroon);
    } else {
        // The window goes back to the tray only when the setting made the alarm raise it.
        if (FSettings.Values.PopupOnAlarm) {
            FViews.Window.HideToTray();
            FLog.Info("window", {{"visible", false}, {"state", "tray"}});
        }
        SetTrayCycling(false);
        SetTrayIcon(FConnected ? 1 : 0);
        SetTrayHint(LoadResString(rsConnected));
        SetBannerColor(FConnected ? kBannerGreen : kBannerYellow);
        SetBannerText(LoadResString(FConnected ? rsConnected : rsNoConnection));
        HideBalloon();
        StopSound();
        FAlarmSilent = false;
        FViews.Panel->GoHome();
        // Clears the snooze, which leaves the snooze item disabled because the alarm is now off.
        SetSnoozed(false);
    }
}

void TMain::SetSnoozed(bool snoozed) {
    if (snoozed == FSnoozed) return;
    FSnoozed = snoozed;
    FLog.Info("snooze", {{"snoozed", snoozed}});
    // The snooze is journaled with the alarm's caption.
    if (snoozed) JournalNote(TJournalKind::AlarmSnoozed, SplitAlarmText(FAlarmText).Caption);
    if (snoozed) {
        StopSound();
        SetTrayCycling(false);
        SetTrayIcon(2);
        UpdateSnoozeItem(FSnoozeVisible, false);
        RepaintBanner();
    } else {
        // Leaving the snooze re-enables the item only while an alarm is on and the line is up.
        UpdateSnoozeItem(FSnoozeVisible, FAlarmActive && FConnected);
    }
}

void TMain::OnTrayCycle() {
    if (!FAlarmActive) return;
    // Alternates icons 2 and 3; from any other icon it goes to 2.
    SetTrayIcon(FTrayIcon == 2 ? 3 : 2);
}

void TMain::OnBannerClick() {
    if (!FAlarmActive) return;
    if (IsAlarmLink(CaptionAndLink(FAlarmText).Link)) OpenAlarmLink();
}

void TMain::OpenAlarmLink() {
    TAlarmText parts = CaptionAndLink(FAlarmText);
    std::string caption = ShowableText(parts.Caption);
    FLog.Info("browser", {{"url", parts.Link}, {"caption", caption}});
    FViews.Dialogs.OpenBrowser(parts.Link, caption);
}

// ---------------------------------------------------------------------------------------------
// Operator message and arming notices

void TMain::OperatorMessage(const std::string& text) {
    // The alarm sound plays once, unless the alarm-event sound setting is kNoSound or no alarm
    // sound is set.
    if (FSettings.Values.SoundAlarmEvent != kNoSound && !FSettings.AlarmSound().empty())
        PlaySound(FSettings.AlarmSound(), TSoundRepeat::Once, "alarm");
    JournalNote(TJournalKind::OperatorMessage, text);
    std::string message = std::string(LoadResString(rsOperatorMessage)) + "\r\n\r\n" + text;
    FLog.Info("dialog", {{"kind", "operator-message"},
                         {"title", kApplicationTitle},
                         {"text", ShowableText(text, 4096)}});
    // The message waits for the operator on its own: alarms, the tray and the snooze must go
    // on meanwhile. The log outlives the window, which may outlive this object.
    TOperatorLog& log = FLog;
    // Returns without waiting for the dialog; the close callback captures the log by reference,
    // not this.
    FViews.Dialogs.ShowOperatorMessage(std::string(kApplicationTitle), message, [&log] {
        log.Info("dialog-closed", {{"kind", "operator-message"}});
    });
}

void TMain::OnPartitionState(TCustomSysObject& object, uint8_t) {
    auto* partition = dynamic_cast<TClientPartition*>(&object);
    if (!partition) return;
    uint8_t arm = partition->ArmStatus();
    uint8_t ready = partition->ReadyStatus();
    // The exit-delay bit is compared with the value stored on the previous call.
    bool exitDelayBefore = partition->PrevReadyStatus & rdExitDelay;
    bool exitDelayNow = ready & rdExitDelay;
    bool armed = arm & asArmed;
    std::string name = ShowableText(partition->Name());
    // The exit delay starting on an unarmed partition is taken as arming: it is journaled, shown
    // on the plan, announced and dinged.
    if (!exitDelayBefore && exitDelayNow && !armed) {
        FLog.Info("arming", {{"id", partition->Id()}, {"name", name}});
        JournalObject(TJournalKind::Arming, *partition);
        FViews.Panel->ShowObject(partition->Id());
        if (!FViews.Window.Visible())
            ShowBalloon(std::string(kApplicationTitle),
                        TimeStamp(Clock()) + "\r\n" + FillName(rsPartitionArming, name),
                        TBalloonIcon::Warning);
        // With no resource loader the span is empty, and PlaySound returns without playing or
        // logging.
        PlaySound(FResources ? FResources(kDingSound) : std::span<const uint8_t>(),
                  TSoundRepeat::Once, "ding");
    } else if (exitDelayBefore && !exitDelayNow && !armed && !FViews.Window.Visible()) {
        FLog.Info("arming-canceled", {{"id", partition->Id()}, {"name", name}});
        JournalObject(TJournalKind::ArmingCanceled, *partition);
        ShowBalloon(std::string(kApplicationTitle),
                    TimeStamp(Clock()) + "\r\n" + FillName(rsPartitionArmCanceled, name),
                    TBalloonIcon::Info);
    }
    // Stored on every call, so the next call compares with these values.
    partition->PrevArmStatus = arm;
    partition->PrevReadyStatus = ready;
}

// ---------------------------------------------------------------------------------------------
// Shared steps

void TMain::ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon) {
    FViews.Tray.ShowBalloon(title, text, icon, BalloonTimeoutMs);
    FLog.Info("balloon", {{"title", title},
                          {"text", text},
                          {"icon", BalloonIconName(icon)},
                          {"timeout", BalloonTimeoutMs}});
}

void TMain::HideBalloon() {
    FViews.Tray.HideBalloon();
    FLog.Event(TLogLevel::Debug, "balloon-hidden");
}

void TMain::PlaySound(std::span<const uint8_t> sound, TSoundRepeat repeat, std::string_view name) {
    // An empty sound is skipped before the player is touched, and nothing is logged.
    if (sound.empty()) return;
    bool started = FViews.Sounds->Play(sound, repeat);
    FLog.Info("sound", {{"name", name},
                        {"loop", repeat == TSoundRepeat::Loop},
                        {"started", started},
                        {"error", FViews.Sounds->LastError()}});
}

void TMain::StopSound() {
    FViews.Sounds->Stop();
    FLog.Info("sound-stopped");
}

void TMain::SetBannerColor(TColor color) {
    // An unchanged colour causes no repaint; the text and visibility setters below skip unchanged
    // values the same way.
    if (color == FBanner.Color) return;
    FBanner.Color = color;
    RepaintBanner();
}

void TMain::SetBannerText(const std::string& text) {
    if (text == FBanner.Text) return;
    FBanner.Text = text;
    RepaintBanner();
}

void TMain::SetBannerVisible(bool visible) {
    if (visible == FBannerVisible) return;
    FBannerVisible = visible;
    FViews.Banner->SetBannerVisible(visible);
    FLog.Info("banner-visible", {{"visible", visible}});
}

TMain::TBannerBatch::TBannerBatch(TMain& main)
    : FMain(main) {
    // Batches nest: only the outermost one's destructor repaints.
    ++FMain.FBannerBatch;
}

TMain::TBannerBatch::~TBannerBatch() {
    // The pattern follows the connection and the alarm even when colour and text stay.
    if (--FMain.FBannerBatch == 0) FMain.RepaintBanner();
}

void TMain::RepaintBanner() {
    // One repaint for a whole change of state: the operator never sees its half-way steps.
    if (FBannerBatch > 0) return;
    TBannerState state = FBanner;
    state.Connected = FConnected;
    state.AlarmActive = FAlarmActive;
    // The same state as the last paint is not painted or logged again.
    if (state == FPaintedBanner) return;
    FPaintedBanner = state;
    FViews.Banner->RepaintBanner(state);
    // "#RRGGBB" is seven characters plus the terminating NUL.
    char color[8];
    std::snprintf(color, sizeof color, "#%02X%02X%02X", GetRValue(state.Color),
                  GetGValue(state.Color), GetBValue(state.Color));
    FLog.Info("banner", {{"text", state.Text},
                         {"color", color},
                         {"pattern", BannerPatternText(state)},
                         {"visible", FBannerVisible}});
}

void TMain::SetTrayCycling(bool cycling) {
    if (cycling == FTrayCycling) return;
    FTrayCycling = cycling;
    FViews.Tray.SetCycling(cycling);
    FLog.Info("tray-cycling", {{"on", cycling}});
}

void TMain::UpdateSnoozeItem(bool visible, bool enabled) {
    // The tray menu is touched only when visibility or enabled state changes.
    if (visible == FSnoozeVisible && enabled == FSnoozeEnabled) return;
    FSnoozeVisible = visible;
    FSnoozeEnabled = enabled;
    SetTrayMenuItem(TTrayMenuItem::Snooze, visible, enabled);
}

void TMain::PopupWindow() {
    ShowWindow();
    FViews.Window.BringToFront();
    FLog.Info("window-front");
}

void TMain::WakeScreen() {
    // For an operator the point of the setting is that an alarm is seen: the screen saver and a
    // blanked screen end, rather than the saver being switched on over the plan.
    std::string error;
    bool done = FViews.ScreenSaver->WakeScreen(error);
    FLog.Info("screensaver", {{"woken", done}, {"error", error}});
}

std::string TMain::TimeStamp(std::time_t time) const {
    std::tm local{};
    ::localtime_r(&time, &local);
    // The station's short date and long time: day.month.year hours.minutes.seconds.
    char text[64];
    // Day, month, year and hour have no leading zeros; minutes and seconds always have two digits.
    std::snprintf(text, sizeof text, "%d.%d.%d %d.%02d.%02d", local.tm_mday, local.tm_mon + 1,
                  local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec);
    return text;
}
