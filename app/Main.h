#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "app/ConnectThread.h"
#include "app/MainViews.h"
#include "app/OperatorLog.h"
#include "app/Settings.h"
#include "app/Update.h"
#include "platform/InstanceLock.h"
#include "platform/Messages.h"
#include "platform/Shell.h"
#include "platform/TcpClient.h"

// The program's names on this system.
inline constexpr std::string_view kInstallFolderName = "GuardConsole";
inline constexpr std::string_view kExecutableName = "GuardConsole";
inline constexpr std::string_view kUpdaterName = "GuardConsoleUpdate";
inline constexpr std::string_view kInstanceName = "VMGuardConsole";
inline constexpr std::string_view kAutoStartName = "Guard console";
inline constexpr std::string_view kApplicationTitle = "Guard Console";
// Texts the connection thread may report that the main window reacts to.
inline constexpr std::string_view kEmployeeNumberNotValid = "Employee number not valid!";

// The instance lock of a session: one client runs per session.
std::string InstanceMutexName(uint32_t sessionId);

// The start-up sequence up to the main window: chooses the program's role from where the
// running file lies, installs into the shared folder, and lets one instance run per session.
class TStartup {
public:
    TStartup(IShell& shell, IInstanceLocks& locks, IInstanceChannel& channel, IDialogs& dialogs,
             TSettingsStore& store, TOperatorLog& log);

    // Runs the roles in order. Returns the process's exit code when it must end here (it was
    // the updater, it installed and handed over, or another instance runs in the session), and
    // nothing when it goes on as the client, holding the session's instance lock.
    std::optional<int> Run(uint32_t sessionId, bool install = true);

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
    uint32_t SessionId = 0;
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

// Where TMain shows things.
struct TMainViews {
    IMainWindowView& Window;
    ITrayView& Tray;
    IDialogs& Dialogs;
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

    // The last steps of the start-up: loads the settings, applies them, or on the first run
    // shows the settings window, then starts the connection.
    void Start();

    // The connection thread's messages.
    void HandleMessage(TMessage& message);

    // From other instances of the session.
    void OnInstanceMessage(TInstanceMessage message);
    // The session monitor: lock and unlock codes for a session.
    void OnSessionChange(int code, uint32_t sessionId);
    // The session ends (or the process is told to end): close without asking.
    void OnEndSession();
    // The update is downloaded: start the updater and close without asking.
    void OnUpdateReady();

    // The window was minimised by the operator.
    void OnMinimize();
    void OnTrayClick();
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

    // IConnectThreadHost
    void PostMessage(TMessage message) override;
    std::string UpdaterPath() const override { return FUpdaterPath; }

    bool ForceClose = false;
    // The reason of the last connection state; empty while connected.
    std::string ServerStatusText;
    uint32_t SessionId = 0;
    TConnectTimings Timings;

private:
    // ISettingsEffects
    bool AutoStartRegistered() const override;
    void SetAutoStartRegistered(bool registered) override;
    void SetCloseCommandEnabled(bool enabled) override;
    void ShowTrayIcon() override;

    void ConnectionState(bool connected, const std::string& reason);
    void DispatchServerEvent(TMessage& message);
    void ApplyServerSettings(const SettingsRecord& record);
    void DoClose();
    void ShowWindow();
    void SetTrayIcon(int index);
    void SetTrayHint(const std::string& hint);
    void SetTrayMenuItem(TTrayMenuItem item, bool visible, bool enabled);
    int TaskDialog(const std::string& title, const std::string& instruction, int buttons, int icon,
                   const std::string& content);

    TMainViews FViews;
    IShell& FShell;
    IMessagePoster& FPoster;
    TOperatorLog& FLog;
    TSettings FSettings;
    std::string FExecutablePath;
    std::string FUpdaterPath;
    TTcpClient FConnection;
    TServerLine FLine{FConnection};
    std::unique_ptr<TConnectThread> FThread;
    bool FClosed = false;
    bool FClosing = false;
};
