#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include <ctime>

#include "app/Banner.h"
#include "app/ConnectThread.h"
#include "app/Drawing.h"
#include "app/Journal.h"
#include "app/MainViews.h"
#include "app/OperatorLog.h"
#include "app/OutageSummary.h"
#include "app/Registry.h"
#include "app/Settings.h"
#include "app/Update.h"
#include "platform/InstanceLock.h"
#include "platform/Messages.h"
#include "platform/Shell.h"
#include "platform/SoundPlayer.h"
#include "platform/TcpClient.h"
#include "resources/ResourceStrings.h"

// The program's names on this system.
inline constexpr std::string_view kInstallFolderName = "GuardConsole";
inline constexpr std::string_view kExecutableName = "GuardConsole";
inline constexpr std::string_view kUpdaterName = "GuardConsoleUpdate";
inline constexpr std::string_view kInstanceName = "VMGuardConsole";
inline constexpr std::string_view kAutoStartName = "Guard console";
inline constexpr std::string_view kApplicationTitle = "Guard Console";
// Texts the connection thread may report that the main window reacts to.
inline constexpr std::string_view kEmployeeNumberNotValid = "Employee number not valid!";

// The instance lock of a session (logind's id: "3", "c2"): one client runs per session.
std::string InstanceMutexName(const std::string& sessionId);

// The start-up sequence up to the main window: chooses the program's role from where the
// running file lies, installs into the shared folder, and lets one instance run per session.
class TStartup {
public:
    TStartup(IShell& shell, IInstanceLocks& locks, IInstanceChannel& channel, IDialogs& dialogs,
             TSettingsStore& store, TOperatorLog& log);

    // Runs the roles in order. Returns the process's exit code when it must end here (it was
    // the updater, it installed and handed over, or another instance runs in the session), and
    // nothing when it goes on as the client, holding the session's instance lock.
    std::optional<int> Run(const std::string& sessionId, bool install = true);

    // Removes the leftovers of an earlier update; when the running file is the updater, performs
    // the update and returns true: the process ends.
    bool RunAsUpdater();
    // True when the process must end: it copied itself into the shared folder (or found the
    // copy there) and started it. ExitCode tells whether the start worked.
    bool InstallToCommonFolder();
    // True when this process is the session's one instance. Otherwise the running one is asked
    // to show itself.
    bool AcquireInstanceMutex();
    // Takes the server address and station identifier of a legacy ini file into the settings.
    void MigrateIniSettings(const std::string& iniFile);

    // The fixed installation path: the shared folder + "/GuardConsole/GuardConsole".
    std::string InstallPath() const;

    std::string UpdaterPath;
    std::string SessionId;
    std::string MutexName;
    int ExitCode = 0;
    // The command line's arguments after the program: the updater's target.
    std::vector<std::string> Arguments;
    TUpdateTimings UpdateTimings;

private:
    IShell& FShell;
    IInstanceLocks& FLocks;
    IInstanceChannel& FChannel;
    IDialogs& FDialogs;
    TSettingsStore& FStore;
    TOperatorLog& FLog;
};

// The event journal's fault, posted from its writer thread with the reason as a TextParcel.
constexpr uint32_t WM_JOURNAL_FAULT = WM_USER + 40;
// The fault handler of a journal (TJournal::TOptions::OnFault) whose faults TMain reports: it
// posts them to the user-interface thread. The poster must outlive the journal.
std::function<void(const std::string&)> JournalFaultPoster(IMessagePoster& poster);
// Zones that trip this close after each other, with no alarm raised yet, belong to one alarm.
constexpr int64_t kTripGroupMs = 60000;

// The connection-lost alarm is raised at most once in this many milliseconds.
constexpr uint32_t LostAlarmSpacing = 300000;
// How long the balloons of the notification stay.
constexpr int BalloonTimeoutMs = 60000;
// The wave resource of the arming notice.
inline constexpr std::string_view kDingSound = "DING";

// The plan's mouse wheel zooms by this factor a notch (a notch is WheelNotch of the wheel's
// delta), within MinWheelScale to MaxWheelScale percent.
constexpr double WheelZoomFactor = 1.15;
constexpr int WheelNotch = 120;
constexpr int32_t MinWheelScale = 20;
constexpr int32_t MaxWheelScale = 2000;
// The scale one wheel notch up (or down) from scale, both in percent.
int32_t WheelScale(int32_t scale, bool up);
// The plan's background drawing lies on this layer; its controls never get the hover.
inline constexpr std::string_view kPlanLayerName = "Plan";
// Posted to the main window for the monitoring panel: a left button release (no position).
constexpr uint32_t WM_LBUTTONUP = 0x0202;

// A resource text with one "%s", filled in without printf: a name may hold "%".
std::string FillName(TResStringId id, const std::string& name);

// Where TMain shows things. The optional views default to ones that show nothing (a silent
// player, a banner nobody sees, a timer that never fires, no plan), each logging what it was
// asked.
struct TMainViews {
    IMainWindowView& Window;
    ITrayView& Tray;
    IDialogs& Dialogs;
    IBannerView* Banner = nullptr;
    TSoundPlayer* Sounds = nullptr;
    IScreenSaver* ScreenSaver = nullptr;
    ITimerView* LostTimer = nullptr;
    IMonitoringPanel* Panel = nullptr;
    // The highlight's animation timer (restarted after every tick while it runs).
    ITimerView* HighlightTimer = nullptr;
};

// The main window's logic: the program's life from the loaded settings to the close, the
// connection thread, the tray, and the messages other instances, the session and the connection
// thread send it. Lives on the user-interface thread; the view classes call its handlers.
class TMain : public IConnectThreadHost, private ISettingsEffects {
public:
    // poster delivers the connection thread's messages back to HandleMessage on this thread.
    TMain(TMainViews views, TSettingsStore& store, TSettings::TResourceLookup resources,
          IShell& shell, IMessagePoster& poster, TOperatorLog& log);
    ~TMain() override;
    TMain(const TMain&) = delete;
    TMain& operator=(const TMain&) = delete;

    TSettings& Settings() { return FSettings; }
    // The monitoring panel and the drawing shown in it.
    TVelmarVektPanel& Panel() { return FPanel; }
    TDrawingCache& Drawing() { return FDrawing; }

    // The last steps of the start-up: loads the settings, applies them, or on the first run
    // shows the settings window, then starts the connection unless the session is locked.
    void Start();

    // The connection thread's messages.
    void HandleMessage(TMessage& message);

    // From other instances of the session.
    void OnInstanceMessage(TInstanceMessage message);
    // The session monitor: lock and unlock codes for a session, from its signals and from its
    // LockedHint alike. The own session's lock hangs up; each of its unlocks connects when no
    // connection runs, so no mix of the two can leave the console offline in an open session.
    void OnSessionChange(int code, const std::string& sessionId);
    // The session ends (or the process is told to end): close without asking.
    void OnEndSession();
    // The update is downloaded: start the updater and close without asking.
    void OnUpdateReady();

    // The window was minimised by the operator.
    void OnMinimize();
    // The tray icon or one of its balloons was clicked.
    void OnTrayClick();
    // The tray's animation step while cycling.
    void OnTrayCycle();
    // The tray's "Hiljennä".
    void OnSnooze() { SetSnoozed(true); }
    // The banner was clicked: opens the alarm's link, when it has one.
    void OnBannerClick();
    void OnTraySettings();
    void OnTrayExit();

    // Closes the main window unless the close query refuses. True when it closed.
    bool RequestClose();
    // Whether the window may close now: always when ForceClose is set, after the operator's
    // Yes when exit is not prevented, never otherwise.
    bool CloseQuery();
    bool Closed() const { return FClosed; }

    // Without restart, only starts a thread when none runs.
    void StartConnection(bool restart);
    void StopConnection();
    bool ConnectionRunning() const { return FThread != nullptr; }
    bool IsConnected() const { return FThread && FThread->Connected(); }
    TServerLine& Line() { return FLine; }

    // The registry: rebuilt from the server's "GetClients" list. Raises what the exchange or a
    // record raises; the objects read before a failing record stay.
    void LoadClients();
    // The registry from a list already received (the whole list, read from its start).
    void LoadClientList(TBufferProtocol& list);
    void ReadClientList(TBufferProtocol& list);
    void ClearObjects();
    const TObjectRegistry& Objects() const { return FObjects; }
    // The status record of one object; dropped when the registry has no such id.
    void ApplyObjectStatus(ObjStatusRecord& record);
    bool FindObjectById(int32_t id, TCustomSysObject*& object) const;
    // The registry's service with id 4, while there is one.
    TClientService* ServiceFour() const { return FServiceFour; }
    // First value of the last "GetClients" list; -1 before the first.
    int32_t HomeObjectId = -1;

    // The notification (the alarm, the connection, the operator's snooze).
    void SetConnected(bool connected);
    void SetAlarm(bool active, const std::string& text, bool silent);
    void SetSnoozed(bool snoozed);
    bool Connected() const { return FConnected; }
    bool AlarmActive() const { return FAlarmActive; }
    bool AlarmSilent() const { return FAlarmSilent; }
    const std::string& AlarmText() const { return FAlarmText; }
    bool Snoozed() const { return FSnoozed; }
    const TBannerState& Banner() const { return FBanner; }
    bool BannerVisible() const { return FBannerVisible; }
    int TrayIcon() const { return FTrayIcon; }
    bool TrayCycling() const { return FTrayCycling; }
    // The operator's commands on the plan. An alarm button pressed: snoozes the alarm, or sends
    // the alarm the button names; nothing while disconnected or for another control. Raises
    // what the exchange raises.
    void OnAlarmButton(TVektControl& button);
    // Sends "Alarm " and the text, after the operator's confirmation when the settings ask for
    // one. Raises when the line is down or the server answers other than 200.
    void SendAlarm(const std::string& text);
    // The monitoring panel's window has a new size: a plan fitted to the window is fitted
    // again, one that jumped to a control keeps it in the middle, and one the operator zoomed
    // or moved is centred.
    void OnPanelResize();
    // The display control that has the hover, or none.
    TVektControl* HotControl() const { return FHotControl; }

    // Reads the clock for the time stamps of balloons; tests fix it.
    std::function<std::time_t()> Clock = [] { return std::time(nullptr); };

    // The event journal (null: none is kept). It must stay until TMain goes or another is
    // attached; TMain only queues to it.
    void AttachJournal(TJournal* journal) { FJournal = journal; }
    // The operator's own commands on the plan, for the journal: command names what was done
    // ("alarm-button", "disarm"), text what it was about (the button's or partition's name),
    // answer the operator's reply to the confirmation ("yes", "no"; empty when none was asked).
    void JournalCommand(const std::string& command, const std::string& text,
                        const std::string& answer, std::optional<int32_t> objectId = {});
    // Shows the display control of the object on the plan, as the controls' own "show on
    // plan" does. False when no control shows it.
    bool ShowObjectOnPlan(int32_t objectId);
    // Milliseconds since the epoch for the journal's entries; tests fix it.
    std::function<int64_t()> JournalClock;

    // IConnectThreadHost
    void PostMessage(TMessage message) override;
    std::string UpdaterPath() const override { return FUpdaterPath; }

    bool ForceClose = false;
    // The reason of the last connection state; empty while connected.
    std::string ServerStatusText;
    // The own session's id, as the session monitor names sessions.
    std::string SessionId;
    TConnectTimings Timings;

private:
    // ISettingsEffects
    bool AutoStartRegistered() const override;
    void SetAutoStartRegistered(bool registered) override;
    void SetCloseCommandEnabled(bool enabled) override;
    void ShowTrayIcon() override;

    void ConnectionState(bool connected, const std::string& reason);
    void DispatchServerEvent(TMessage& message);
    void DispatchServerEventKind(int kind, TMessage& message);
    void ApplyServerSettings(const SettingsRecord& record);
    void CheckDrawingVersion(int32_t version);
    void LoadDrawing(std::unique_ptr<TVelmarMemoryStream> payload);
    void ShowError(const std::string& text);
    // Runs one step of the drawing cache and logs whether a load it began ended with a plan.
    template <class TStep>
    void RunDrawingStep(TStep step, const char* source);

    // What the drawing cache asks of the main window.
    class TDrawingHost : public IDrawingHost {
    public:
        explicit TDrawingHost(TMain& main)
            : FMain(main) {}
        int32_t LastDrawingVersion() const override;
        void SaveDrawingVersion(int32_t version) override;
        void LoadClients() override;
        void RequestBackground() override;
        int32_t HomeObjectId() const override { return FMain.HomeObjectId; }
        void SetTrayHint(const std::string& hint) override { FMain.SetTrayHint(hint); }
        void SetPanelActive(bool active) override;
        void ResizeToScreen() override;
        void Log(const std::string& line) override;

    private:
        TMain& FMain;
    };
    void OnHighlightTimer(bool enabled);
    void HighlightTick();

    // Registry handlers.
    void OnObjectRemoved(TCustomSysObject& object, uint8_t code);
    void OnServiceState(TCustomSysObject& object, uint8_t code);
    void OnPartitionState(TCustomSysObject& object, uint8_t code);

    // The event journal.
    void Journal(TJournalEntry entry);
    // An entry with its text fields; an alarm's entries carry the alarm they belong to.
    void JournalNote(TJournalKind kind, std::string text, std::string state = {},
                     std::string detail = {});
    void JournalObject(TJournalKind kind, const TCustomSysObject& object);
    void JournalObjectState(TCustomSysObject& object, uint8_t code);
    void JournalAlarm(bool active, const std::string& text, bool silent);
    void JournalConnection(bool connected);
    // After every rebuild of the registry: the outage summary when one is due.
    void JournalRebuild();
    // The summary of an outage, once the connection is back and the registry rebuilt after
    // it, in whichever order the two came.
    void SummariseOutage();
    void OnJournalFault(const std::string& error);

    // Notification steps.
    void RaiseLostAlarm();
    void OperatorMessage(const std::string& text);
    void OpenAlarmLink();
    void ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon);
    void HideBalloon();
    void PlaySound(std::span<const uint8_t> sound, TSoundRepeat repeat, std::string_view name);
    void StopSound();
    void SetBannerColor(TColor color);
    void SetBannerText(const std::string& text);
    void SetBannerVisible(bool visible);
    void RepaintBanner();
    // Holds the banner's repaints back until the outermost batch ends.
    class TBannerBatch {
    public:
        explicit TBannerBatch(TMain& main);
        ~TBannerBatch();
        TBannerBatch(const TBannerBatch&) = delete;
        TBannerBatch& operator=(const TBannerBatch&) = delete;

    private:
        TMain& FMain;
    };
    int FBannerBatch = 0;
    void SetTrayCycling(bool cycling);
    void UpdateSnoozeItem(bool visible, bool enabled);
    void PopupWindow();
    void WakeScreen();
    std::string TimeStamp(std::time_t time) const;
    void DoClose();
    void InstallDefaultViews();
    void InstallHooks();
    void RemoveHooks();
    void ShowWindow();
    void SetTrayIcon(int index);
    void SetTrayHint(const std::string& hint);
    void SetTrayMenuItem(TTrayMenuItem item, bool visible, bool enabled);
    int TaskDialog(const std::string& title, const std::string& instruction, int buttons, int icon,
                   const std::string& content);

    // The monitoring panel's mouse (Main.Plan.cpp).
    void InstallPanelHandlers();
    void RemovePanelHandlers();
    void PanelMouseDown(TMouseButton button, int32_t x, int32_t y);
    void PanelMouseMove(int32_t x, int32_t y);
    void PanelMouseUp(TMouseButton button);
    bool PanelWheel(int delta, int32_t x, int32_t y);
    void PanelClick();
    void PanelDblClick();
    void PanelMouseControlChange();
    // The jump to a control on the plan: the view is no longer the fitted one.
    void ShowControlOnPlan(TVektControl& control);
    void OnPanelControlNotify(const TNotifyInfo& info);
    void PostLeftButtonUp();
    // The screen cursor of the hot control, or the default one without.
    void ShowHotCursor();
    // Runs a step of a panel handler as the message loop would: an error is shown to the
    // operator and the console carries on.
    template <class TStep>
    void AsMessageLoop(TStep step);
    // One exchange of an operator command, logged with its answer.
    template <class TExchange>
    void RunCommand(const std::string& command, TExchange exchange);

    TMainViews FViews;
    // Stand-ins for the optional views the program did not give.
    std::unique_ptr<IBannerView> FOwnBanner;
    std::unique_ptr<TSoundPlayer> FOwnSounds;
    std::unique_ptr<IScreenSaver> FOwnScreenSaver;
    std::unique_ptr<ITimerView> FOwnTimer;
    std::unique_ptr<IMonitoringPanel> FOwnPanel;
    std::unique_ptr<ITimerView> FOwnHighlightTimer;
    IShell& FShell;
    TSettings::TResourceLookup FResources;
    IMessagePoster& FPoster;
    TOperatorLog& FLog;
    TSettings FSettings;
    std::string FExecutablePath;
    std::string FUpdaterPath;
    // A load of the drawing began (the panel was emptied for it) and has not been logged yet;
    // the drawing's last complaint. Before the cache, which may complain while it is made.
    bool FDrawingLoadBegun = false;
    std::string FDrawingError;
    TDrawingHost FDrawingHost{*this};
    TVelmarVektPanel FPanel;
    // Hears of the panel's controls going, so the hot control is never one that has gone.
    TNotifyLink FPanelListener{this};
    // The panel's mouse: buttons held, where the last press was, both buttons pressed together
    // (no pan, no menu until the next press), the wheel's delta short of a notch.
    bool FLeftDown = false;
    bool FRightDown = false;
    bool FBothButtons = false;
    TClientPoint FPressPos;
    int FWheelDelta = 0;
    TVektControl* FHotControl = nullptr;
    // After the panel: it takes its handler off the panel when it goes.
    TDrawingCache FDrawing;
    // The middle of the view after the last jump to a control, until the operator zooms or
    // moves the view.
    std::optional<TDocPoint> FJumpCentre;
    bool FHighlightTimerOn = false;
    TTcpClient FConnection;
    TServerLine FLine{FConnection};
    std::unique_ptr<TConnectThread> FThread;
    bool FClosed = false;
    bool FClosing = false;
    // The own session was last told locked: Start does not connect then.
    bool FSessionLocked = false;
    // Start has applied the settings; only from then on may an unlock connect.
    bool FStarted = false;

    TObjectRegistry FObjects;
    TClientService* FServiceFour = nullptr;
    TPlugin FPlugin;

    bool FConnected = false;
    bool FAlarmActive = false;
    bool FAlarmSilent = false;
    std::string FAlarmText;
    bool FSnoozed = false;
    TBannerState FBanner;
    TBannerState FPaintedBanner{false, false, clNone, {}}; // none painted yet
    bool FBannerVisible = true;
    int FTrayIcon = 0;
    bool FTrayCycling = false;
    bool FSnoozeVisible = false;
    bool FSnoozeEnabled = false;
    uint32_t FLastLostAlarmTick = 0;
    std::time_t FLostTime = 0;
    std::string FStatusTextAtLoss;
    std::string FTrayHint;

    // The event journal: the states last written, the states at the loss while an outage's
    // summary is due, and the alarm whose zones' tripping order is being counted.
    TJournal* FJournal = nullptr;
    bool FJournalFaultReported = false;
    TRegistrySnapshot FJournalStates;
    std::optional<TRegistrySnapshot> FStatesAtLoss;
    bool FRebuiltSinceLoss = false;
    int64_t FLostTimeMs = 0;
    std::optional<int64_t> FTripGroup;
    int64_t FTripGroupLastMs = 0;
    bool FTripGroupHasAlarm = false;
    std::vector<std::string> FTripNames;
};
