#include "app/Main.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "monitor/Blinker.h"
#include "monitor/PlanPages.h"
#include "platform/CodePage.h"
#include "platform/SysUtils.h"
#include "platform/Ticks.h"
#include "resources/ResourceStrings.h"

namespace {

// A legacy ini file holds two short values; anything this large is not one.
constexpr size_t kMaxIniBytes = 1024 * 1024;

bool IsValidUtf8(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80             ? 0
                       : (lead & 0xE0) == 0xC0 ? 1
                       : (lead & 0xF0) == 0xE0 ? 2
                       : (lead & 0xF8) == 0xF0 ? 3
                                               : 4;
        if (extra == 4 || text.size() - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The values of one section of an ini file, as the system's profile functions read them:
// section and value names without regard to case, blanks around names and values dropped, one
// pair of quotes around a value removed.
std::vector<std::pair<std::string, std::string>>
ReadIniSection(const std::string& text, std::string_view section, bool& found) {
    std::vector<std::pair<std::string, std::string>> values;
    found = false;
    bool inSection = false;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = Trim(std::string_view(text).substr(start, end - start));
        start = end + 1;
        if (line.empty() || line[0] == ';') continue;
        if (line[0] == '[') {
            size_t close = line.find(']');
            inSection =
                close != std::string::npos && SameText(Trim(line.substr(1, close - 1)), section);
            found = found || inSection;
            continue;
        }
        size_t equals = line.find('=');
        if (!inSection || equals == std::string::npos) continue;
        std::string value = Trim(line.substr(equals + 1));
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        values.emplace_back(Trim(line.substr(0, equals)), value);
    }
    return values;
}

} // namespace

std::string InstanceMutexName(const std::string& sessionId) {
    return std::string(kInstanceName) + sessionId;
}

// ---------------------------------------------------------------------------------------------
// Start-up

TStartup::TStartup(IShell& shell, IInstanceLocks& locks, IInstanceChannel& channel,
                   IDialogs& dialogs, TSettingsStore& store, TOperatorLog& log)
    : FShell(shell)
    , FLocks(locks)
    , FChannel(channel)
    , FDialogs(dialogs)
    , FStore(store)
    , FLog(log) {}

std::optional<int> TStartup::Run(const std::string& sessionId, bool install) {
    UpdaterPath = FShell.TempFolder() + std::string(kUpdaterName);
    // The updater waits for this session's console, so it needs the lock's name first.
    SessionId = sessionId;
    MutexName = InstanceMutexName(sessionId);
    if (RunAsUpdater()) return 0;
    FLog.Info("start", {{"path", FShell.ExecutablePath()},
                        {"session", SessionId},
                        {"pid", static_cast<int64_t>(::getpid())}});
    ExitCode = 0;
    if (install && InstallToCommonFolder()) return ExitCode;
    if (!AcquireInstanceMutex()) return ExitCode;
    return std::nullopt;
}

bool TStartup::RunAsUpdater() {
    TUpdater updater(FShell, FLocks, FDialogs, FLog);
    updater.Timings = UpdateTimings;
    return updater.RunAsUpdater(UpdaterPath, MutexName, Arguments);
}

std::string TStartup::InstallPath() const {
    std::string common = FShell.CommonDataFolder();
    if (common.empty()) return {};
    return common + "/" + std::string(kInstallFolderName) + "/" + std::string(kExecutableName);
}

bool TStartup::InstallToCommonFolder() {
    std::string running = FShell.ExecutablePath();
    std::string install = InstallPath();
    // Without a shared folder the path would name a folder at the root of the file system; run
    // from where we lie instead.
    if (install.empty() || running == install) return false;

    FLog.Info("install", {{"from", running}, {"to", install}});
    std::string ini = running + ".ini";
    if (FShell.FileExists(ini)) MigrateIniSettings(ini);

    auto grant = [&](const std::string& path) {
        std::string message = FShell.GrantUsersFullAccess(path);
        if (message.empty()) return;
        FLog.Event(TLogLevel::Warning, "dialog", {{"kind", "information"}, {"text", message}});
        FDialogs.ShowInformationMessage(message);
    };
    std::string folder = ExtractFileDir(install);
    if (!FShell.DirectoryExists(folder)) {
        FShell.CreateDirectory(folder);
        grant(folder);
    }

    std::string old = install + ".old";
    if (FLocks.IsHeld(MutexName)) {
        FLog.Info("instance", {{"message", "close"}, {"direction", "sent"}});
        FChannel.Broadcast(SessionId, TInstanceMessage::Close);
        FLocks.WaitReleased(MutexName);
        // The running file may still be mapped by a process that is ending: renaming it frees
        // the name even when deleting it fails.
        FShell.DeleteFile(old);
        FShell.RenameFile(install, old);
        FShell.DeleteFile(old);
    }
    FShell.RenameFile(install, old);
    FShell.DeleteFile(old);

    if (!FShell.FileExists(install)) {
        bool copied = FShell.CopyFile(running, install);
        FLog.Info("install-copy", {{"path", install}, {"copied", copied}});
        if (copied) grant(install);
    }
    FShell.CreateStartMenuShortcut(install, {}, LoadResString(rsShortcutName));

    std::string error;
    if (FShell.StartFile(install, {}, folder, error)) {
        FLog.Info("install-started", {{"path", install}});
        ExitCode = 0;
    } else {
        // Ending quietly would leave the operator with no console and no clue.
        FLog.Event(TLogLevel::Error, "error",
                   {{"text", "cannot start the installed console " + install + ": " + error}});
        ExitCode = 1;
    }
    return true;
}

bool TStartup::AcquireInstanceMutex() {
    std::string error;
    switch (FLocks.Acquire(MutexName, error)) {
    case IInstanceLocks::TAcquire::Acquired: return true;
    case IInstanceLocks::TAcquire::HeldElsewhere: ExitCode = 0; break;
    case IInstanceLocks::TAcquire::Failed:
        FLog.Event(TLogLevel::Error, "error", {{"text", error}});
        ExitCode = 1;
        break;
    }
    FLog.Info("instance", {{"message", "show"}, {"direction", "sent"}});
    FChannel.Broadcast(SessionId, TInstanceMessage::Show);
    return false;
}

void TStartup::MigrateIniSettings(const std::string& iniFile) {
    std::ifstream file(iniFile, std::ios::binary);
    if (!file) return;
    std::string text;
    text.resize(kMaxIniBytes + 1);
    file.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(file.gcount()));
    if (text.size() > kMaxIniBytes) return;
    // Older consoles wrote the file in the single-byte code page.
    if (!IsValidUtf8(text)) text = AnsiToUtf8(text);
    bool found = false;
    auto values = ReadIniSection(text, "Settings", found);
    if (!found) return;
    FStore.Load();
    bool changed = false;
    for (std::string_view name : {"erStationIdent", "erServerAddress"}) {
        for (const auto& [key, value] : values)
            if (SameText(key, name)) {
                FStore.WriteString(kSettingsKey, name, value);
                changed = true;
                break;
            }
    }
    if (!changed) FStore.CreateKey(kSettingsKey);
    try {
        FStore.Save();
        FLog.Info("ini-migrated", {{"path", iniFile}});
    } catch (const std::exception& e) {
        FLog.Event(TLogLevel::Warning, "error", {{"text", e.what()}});
    }
}

// ---------------------------------------------------------------------------------------------
// The main window's logic

TMain::TMain(TMainViews views, TSettingsStore& store, TSettings::TResourceLookup resources,
             IShell& shell, IMessagePoster& poster, TOperatorLog& log)
    : FViews(views)
    , FShell(shell)
    , FPoster(poster)
    , FLog(log)
    , FSettings(store, *this, resources,
                [this](const std::string& warning) {
                    FLog.Event(TLogLevel::Warning, "settings-warning", {{"text", warning}});
                })
    , FExecutablePath(shell.ExecutablePath())
    , FUpdaterPath(shell.TempFolder() + std::string(kUpdaterName))
    , FDrawing(FPanel, FDrawingHost,
               DrawingCachePath(FExecutablePath,
                                [this](const std::string& line) { FDrawingHost.Log(line); }))
    , FPlugin([this] { return IsConnected(); }) {
    JournalClock = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    FResources = std::move(resources);
    InstallDefaultViews();
    RegisterMonitorClasses();
    SetUpPlanView(FPanel);
    FPanel.ShowHints = true;
    FPanel.SetDocWidth(320000);
    FPanel.SetDocHeight(240000);
    THighlightAnimation::Instance().OnTimerEnabled = [this](bool on) { OnHighlightTimer(on); };
    // The blinker's messages come back through the connection thread's queue: both are the
    // user-interface thread's.
    struct TForward : IMessagePoster {
        IMessagePoster& Target;
        explicit TForward(IMessagePoster& target)
            : Target(target) {}
        void Post(TMessage message) override { Target.Post(std::move(message)); }
    };
    TBlinkerThread::SetBlinkerWindow(std::make_shared<TForward>(FPoster));
    // As if the last connection-lost alarm lay five minutes back: the first loss alarms at once.
    FLastLostAlarmTick = GetTickCount() - LostAlarmSpacing;
    FBanner.Text = LoadResString(rsNoConnection);
    SetTrayIcon(0);
    SetTrayHint(LoadResString(rsNoConnection));
    SetTrayMenuItem(TTrayMenuItem::Snooze, false, false);
    SetTrayMenuItem(TTrayMenuItem::Settings, true, true);
    SetTrayMenuItem(TTrayMenuItem::Exit, true, true);
    FViews.Banner->SetBannerVisible(true);
    RepaintBanner();
    InstallHooks();
    InstallPanelHandlers();
}

TMain::~TMain() {
    RemovePanelHandlers();
    StopConnection();
    FViews.LostTimer->Stop();
    // The blink window is our poster, which may go with us.
    TBlinkerThread::FreeBlinker();
    TBlinkerThread::SetBlinkerWindow(nullptr);
    THighlightAnimation::Instance().Stop();
    THighlightAnimation::Instance().OnTimerEnabled = nullptr;
    FViews.HighlightTimer->Stop();
    FPanel.OnNotify = nullptr;
    // The plan's controls go before the objects they show and the hooks they find them by.
    FPanel.EmptyDocument();
    RemoveHooks();
    ClearObjects();
}

void TMain::Start() {
    bool existed = FSettings.LoadSettings();
    if (FJournal) FJournal->SetRetentionDays(FSettings.JournalRetentionDays);
    FConnection.SendCodePage = FSettings.LineCodePage;
    try {
        if (existed) {
            FSettings.ApplySettings();
        } else {
            FLog.Info("dialog", {{"kind", "settings"}, {"reason", "first run"}});
            FViews.Dialogs.ExecuteSettings();
            FLog.Info("dialog-closed", {{"kind", "settings"}});
        }
    } catch (const std::exception& e) {
        // As the message loop would: show it and carry on with what was applied.
        FLog.Event(TLogLevel::Error, "error", {{"text", e.what()}});
    }
    FStarted = true;
    if (FClosed || FSessionLocked) return;
    StartConnection(false);
}

// ---------------------------------------------------------------------------------------------
// Connection

void TMain::PostMessage(TMessage message) {
    FPoster.Post(std::move(message));
}

void TMain::StartConnection(bool restart) {
    if (FClosed) return;
    if (restart && FThread) StopConnection();
    if (FThread) return;
    auto thread = std::make_unique<TConnectThread>(*this, FLine);
    thread->Host = FSettings.Values.ServerAddress;
    thread->StationIdent = FSettings.Values.StationIdent;
    thread->Timings = Timings;
    thread->Start();
    FThread = std::move(thread);
    FLog.Info("connection-start", {{"server", FSettings.Values.ServerAddress},
                                   {"station", FSettings.Values.StationIdent}});
}

void TMain::OnHighlightTimer(bool enabled) {
    FHighlightTimerOn = enabled;
    if (!enabled)
        FViews.HighlightTimer->Stop();
    else if (!FViews.HighlightTimer->Active())
        FViews.HighlightTimer->Start(THighlightAnimation::TimerInterval,
                                     [this] { HighlightTick(); });
}

void TMain::HighlightTick() {
    THighlightAnimation::Instance().Step();
    // The last step may have ended the highlight, and the timer with it.
    if (FHighlightTimerOn && !FViews.HighlightTimer->Active())
        FViews.HighlightTimer->Start(THighlightAnimation::TimerInterval,
                                     [this] { HighlightTick(); });
}

void TMain::StopConnection() {
    if (!FThread) return;
    FThread->Terminate();
    FThread->WaitFor();
    FThread.reset();
    FLog.Info("connection-stop");
}

void TMain::HandleMessage(TMessage& message) {
    switch (message.Msg) {
    case WM_CONNECTION_STATE: {
        auto parcel = message.WParam.Take<TextParcel>();
        ConnectionState(message.LParam == 1, parcel ? parcel->Text : std::string());
        break;
    }
    case WM_SERVER_EVENT: DispatchServerEvent(message); break;
    case WM_JOURNAL_FAULT:
        if (auto parcel = message.WParam.Take<TextParcel>()) OnJournalFault(parcel->Text);
        break;
    case TBlinkerThread::WM_BLINK:
        if (TBlinkerThread::HasBlinker()) TBlinkerThread::Blinker().HandleMessage(message);
        break;
    case WM_LBUTTONUP: FPanel.MouseUp(mbLeft, 0, 0, 0); break;
    case WM_UPDATE_READY:
        switch (
            CheckDownloadedUpdater(FShell, FViews.Dialogs, FLog, FUpdaterPath, FExecutablePath)) {
        case TDownloadVerdict::Accepted: OnUpdateReady(); break;
        case TDownloadVerdict::Retry: StartConnection(true); break;
        case TDownloadVerdict::Cancel: break;
        }
        break;
    default: FLog.Event(TLogLevel::Debug, "message", {{"number", message.Msg}}); break;
    }
}

// ---------------------------------------------------------------------------------------------
// Instances, session, shell

void TMain::OnInstanceMessage(TInstanceMessage message) {
    bool show = message == TInstanceMessage::Show;
    FLog.Info("instance", {{"message", show ? "show" : "close"}, {"direction", "received"}});
    if (show)
        ShowWindow();
    else
        OnUpdateReady();
}

void TMain::OnUpdateReady() {
    // Only an updater of this user that this machine can run is started: a leftover in a
    // temporary folder others can write to is not ours, and a damaged one would not start.
    std::string fault = CheckUpdater(FShell, FUpdaterPath);
    if (fault.empty()) {
        std::string error;
        bool started = FShell.StartFile(FUpdaterPath, {QuoteArgument(FExecutablePath)},
                                        ExtractFileDir(FExecutablePath), error);
        FLog.Info("updater", {{"path", FUpdaterPath}, {"started", started}, {"error", error}});
    } else if (fault != "missing") {
        FLog.Info("updater", {{"path", FUpdaterPath}, {"started", false}, {"error", fault}});
    }
    ForceClose = true;
    RequestClose();
}

void TMain::OnSessionChange(int code, const std::string& sessionId) {
    bool own = sessionId == SessionId;
    bool lock = code == SessionLockCode, unlock = code == SessionUnlockCode;
    // A locker that follows logind's Lock signal with LockedHint tells of one lock twice.
    bool repeat = own && ((lock && FSessionLocked) || (unlock && !FSessionLocked));
    FLog.Event(own && !repeat ? TLogLevel::Info : TLogLevel::Debug, "session",
               {{"code", code}, {"session", sessionId}, {"own", own}, {"repeat", repeat}});
    if (!own) return;
    if (lock) {
        FSessionLocked = true;
        StopConnection();
    } else if (unlock) {
        // Also when already unlocked: whichever way the unlock is told, it must leave the
        // console connecting. Before Start, the connection waits for it (and for the settings
        // the first run's window is still asking for).
        FSessionLocked = false;
        if (FStarted) StartConnection(false);
    }
}

void TMain::OnEndSession() {
    ForceClose = true;
    RequestClose();
}

void TMain::OnMinimize() {
    FViews.Window.HideToTray();
    FLog.Info("window", {{"visible", false}, {"state", "minimised"}});
}

void TMain::OnTrayClick() {
    if (FViews.Dialogs.SettingsVisible()) {
        FViews.Dialogs.BringSettingsToFront();
        FLog.Info("settings-front");
    } else {
        ShowWindow();
    }
}

void TMain::OnTraySettings() {
    if (FViews.Dialogs.SettingsVisible()) {
        FViews.Dialogs.BringSettingsToFront();
        FLog.Info("settings-front");
        return;
    }
    std::string server = FSettings.Values.ServerAddress;
    std::string station = FSettings.Values.StationIdent;
    FLog.Info("dialog", {{"kind", "settings"}, {"reason", "tray"}});
    FViews.Dialogs.ExecuteSettings();
    FLog.Info("dialog-closed", {{"kind", "settings"}});
    if (server != FSettings.Values.ServerAddress || station != FSettings.Values.StationIdent)
        StartConnection(true);
}

void TMain::OnTrayExit() {
    // The item is disabled while exit is prevented; the close query refuses then anyway.
    RequestClose();
}

// ---------------------------------------------------------------------------------------------
// Closing

bool TMain::CloseQuery() {
    if (ForceClose) return true;
    if (FSettings.Values.PreventExit) {
        FLog.Info("close-refused");
        return false;
    }
    return TaskDialog(LoadResString(rsConfirmTitle), LoadResString(rsConfirmCloseInstruction),
                      tdbYes | tdbNo, tdiQuestion, LoadResString(rsConfirmCloseContent)) == trYes;
}

bool TMain::RequestClose() {
    if (FClosed) return true;
    if (FClosing) {
        // A request while the query's dialog is open: the end of the session does not wait for
        // the operator's answer (closing ends the dialog's loop too); anything else is the same
        // close as the one already asking.
        if (!ForceClose) return false;
        FLog.Info("close", {{"forced", true}, {"agreed", true}});
        DoClose();
        return true;
    }
    FClosing = true;
    bool agreed = CloseQuery();
    FClosing = false;
    if (FClosed) return true;
    FLog.Info("close", {{"forced", ForceClose}, {"agreed", agreed}});
    if (!agreed) return false;
    DoClose();
    return true;
}

void TMain::DoClose() {
    FClosed = true;
    StopConnection();
    FViews.Sounds->Stop();
    FViews.LostTimer->Stop();
    FSettings.FreeSounds();
    FDrawing.UnloadDrawing();
    ClearObjects();
    FViews.Tray.SetVisible(false);
    FViews.Window.Closed();
    FLog.Info("closed");
}

// ---------------------------------------------------------------------------------------------
// Views

bool TMain::AutoStartRegistered() const {
    return FShell.AutoStartExists(std::string(kAutoStartName));
}

void TMain::SetAutoStartRegistered(bool registered) {
    bool done = FShell.SetAutoStart(std::string(kAutoStartName), FExecutablePath, registered);
    FLog.Info("autostart", {{"registered", registered}, {"done", done}});
}

void TMain::SetCloseCommandEnabled(bool enabled) {
    FViews.Window.SetCloseEnabled(enabled);
    FLog.Info("close-box", {{"enabled", enabled}});
    SetTrayMenuItem(TTrayMenuItem::Exit, true, enabled);
}

void TMain::ShowTrayIcon() {
    FViews.Tray.SetVisible(true);
    FLog.Info("tray", {{"visible", true}});
}

void TMain::ShowWindow() {
    FViews.Window.ShowFromTray();
    FLog.Info("window", {{"visible", true}, {"state", "normal"}});
}

void TMain::SetTrayIcon(int index) {
    FTrayIcon = index;
    FViews.Tray.SetIconIndex(index);
    FLog.Info("tray-icon", {{"index", index}});
}

void TMain::SetTrayHint(const std::string& hint) {
    FTrayHint = hint;
    FViews.Tray.SetHint(hint);
    FLog.Info("tray-hint", {{"text", hint}});
}

void TMain::SetTrayMenuItem(TTrayMenuItem item, bool visible, bool enabled) {
    static const char* const names[] = {"snooze", "settings", "exit"};
    FViews.Tray.SetMenuItem(item, visible, enabled);
    FLog.Info(
        "tray-menu",
        {{"item", names[static_cast<int>(item)]}, {"visible", visible}, {"enabled", enabled}});
}

int TMain::TaskDialog(const std::string& title, const std::string& instruction, int buttons,
                      int icon, const std::string& content) {
    // Logged when it appears: the operator sees it before answering, and it may stay a while.
    FLog.Info("dialog", {{"kind", "task"},
                         {"title", title},
                         {"instruction", instruction},
                         {"content", content},
                         {"buttons", buttons},
                         {"icon", icon}});
    // The question is answered with the ordinary cursor, whatever the command asking shows.
    TScreenCursorScope arrow(crDefault);
    int result = FViews.Dialogs.ShowTaskDialog(title, instruction, buttons, icon, content);
    FLog.Info("dialog-closed", {{"kind", "task"}, {"result", result}});
    return result;
}
