/*
 * Tests how TStartup chooses its role, installs into the shared folder, migrates a legacy settings
 * file and holds one instance lock per session, then how TMain behaves with the desktop faked.
 * Startup tests build a TStartupRig whose running file already has content, call Run with a
 * session id and compare the recorded starts, broadcasts, grants and lock ownership. Main tests
 * build a TMainRig that seeds a settings file, starts the main logic and drains its message pump
 * until a log fragment appears; most point at an address that refuses connections, a few at a
 * TSimServer on a port the system picks. Results are read from the logged JSON fragments, the
 * tray's hint and icon, and the lines the fake dialogs recorded.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "MainFakes.h"
#include "app/Main.h"
#include "platform/Messages.h"
#include "tests/app/TestElf.h"
#include "tools/guardsim/SimServer.h"

namespace fs = std::filesystem;

namespace {

// The fake shell's common folder /var/lib plus the program's folder and file name.
const std::string kInstalled = "/var/lib/GuardConsole/GuardConsole";

// A simulated server's settings that a console logs in with.
const char* const kSiteSettings = R"({"settings": {"Station ID": "4", "Auto start": "0",
    "Confirm new alarm": "0", "Stop screensaver": "0", "Popup alarms": "0", "Alarm sound": "0",
    "Prevent exit": "0", "Drawing version": "1", "Clients mode": "Static"},
    "drawing": {"payload": {"hex": ""}}})";

// Members are built in declaration order, so the store's path can use Dir and TStartup receives
// fakes that already exist.
struct TStartupRig {
    TFakeShell Shell;
    TFakeLocks Locks;
    TFakeChannel Channel;
    TFakeDialogs Dialogs;
    TempFolder Dir;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    TLogCapture Log;
    TStartup Startup{Shell, Locks, Channel, Dialogs, Store, Log.Log};

    // The running file needs content: installing copies it, and the fake StartFile fails for a
    // path missing from Files.
    TStartupRig() { Shell.Files[Shell.Running] = "new build"; }
};

} // namespace

// The role comes from where the running file lies and whether the session already has an
// instance; sessions do not see each other's instances.
TEST(Startup, ChoosesTheRoleFromThePathAndTheSessionsInstance) {
    struct TCase {
        const char* Name;
        bool RunningInstalled;
        // Install false stands for the --no-install option.
        bool Install; // false: --no-install
        const char* OtherInstanceLock;
        std::optional<int> Exit;
        std::vector<std::string> Sent;
    };
    // Exit empty means Run returns so this process carries on as the session's instance; 0 means
    // it ends after handing over or installing; Sent lists the broadcasts expected.
    const TCase cases[] = {
        {"installed copy, first in session", true, true, nullptr, std::nullopt, {}},
        {"installed copy, second in session", true, true, "VMGuardConsole5", 0, {"show 5"}},
        {"installed copy, instance in another session",
         true,
         true,
         "VMGuardConsole6",
         std::nullopt,
         {}},
        {"other copy installs", false, true, nullptr, 0, {}},
        {"other copy told not to install", false, false, nullptr, std::nullopt, {}},
        {"other copy told not to install, second in session",
         false,
         false,
         "VMGuardConsole5",
         0,
         {"show 5"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStartupRig rig;
        if (c.RunningInstalled) {
            rig.Shell.Running = kInstalled;
            rig.Shell.Files[kInstalled] = "installed build";
        }
        // A lock of another session, such as "VMGuardConsole6" while Run gets session 5, does not
        // make this one a second instance.
        if (c.OtherInstanceLock) rig.Locks.Others.insert(c.OtherInstanceLock);
        EXPECT_EQ(rig.Startup.Run("5", c.Install), c.Exit);
        EXPECT_EQ(rig.Channel.Sent, c.Sent);
        // Both names follow from the session id alone in every case: session "5" gives
        // "VMGuardConsole5", and the updater lies in the shell's temporary folder.
        EXPECT_EQ(rig.Startup.MutexName, "VMGuardConsole5");
        EXPECT_EQ(rig.Startup.UpdaterPath, "/tmp/GuardConsoleUpdate");
        // Only a process that stays owns the lock, and only a copy that is not the installed one
        // and may install starts another program.
        bool client = !c.Exit.has_value();
        EXPECT_EQ(rig.Locks.Own.contains("VMGuardConsole5"), client);
        bool installs = !c.RunningInstalled && c.Install;
        EXPECT_EQ(rig.Shell.Started.size(), installs ? 1u : 0u);
    }
}

TEST(Startup, InstallsIntoTheSharedFolderAndHandsOver) {
    struct TCase {
        const char* Name;
        bool FolderExists;
        bool InstalledExists;
        bool InstanceRunning;
        bool ShortcutExists;
    };
    const TCase cases[] = {
        {"first installation", false, false, false, false},
        {"folder left by an uninstall", true, false, false, false},
        {"replaces an installed copy that is not running", true, true, false, true},
        {"replaces the running instance, which closes unasked", true, true, true, true},
        {"running instance, shortcut deleted by the user", true, true, true, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStartupRig rig;
        if (c.FolderExists) rig.Shell.Folders.insert("/var/lib/GuardConsole");
        if (c.InstalledExists) rig.Shell.Files[kInstalled] = "old build";
        if (c.InstanceRunning) rig.Locks.Others.insert("VMGuardConsole3");
        if (c.ShortcutExists) rig.Shell.Shortcuts.insert("Vartiokonsoli");

        // Run gets only the session id, so installing is allowed, as with Install true above.
        EXPECT_EQ(rig.Startup.Run("3"), 0);

        // The running instance is told to close (it does not ask), and the copy waits for it.
        EXPECT_EQ(rig.Channel.Sent, c.InstanceRunning ? std::vector<std::string>{"close 3"}
                                                      : std::vector<std::string>{});
        // With an instance running, the installer waits once for that session's lock before
        // replacing the file.
        EXPECT_EQ(rig.Locks.Waited.size(), c.InstanceRunning ? 1u : 0u);
        EXPECT_EQ(rig.Shell.Files[kInstalled], "new build");
        // Nothing is left under the installed name with ".old" appended.
        EXPECT_FALSE(rig.Shell.Files.contains(kInstalled + ".old"));
        // An existing folder keeps its access list; the new file always gets one.
        std::vector<std::string> granted;
        if (!c.FolderExists) granted.push_back("/var/lib/GuardConsole");
        granted.push_back(kInstalled);
        EXPECT_EQ(rig.Shell.Granted, granted);
        // The shell's shortcut creation leaves an existing one alone; it is asked every time.
        EXPECT_EQ(rig.Shell.Shortcutted,
                  std::vector<std::string>{"Vartiokonsoli -> " + kInstalled});
        // The installed copy is started with no arguments and its own folder as working folder.
        EXPECT_EQ(rig.Shell.Started,
                  std::vector<std::string>{kInstalled + " @/var/lib/GuardConsole"});
        // The installer never becomes an instance itself.
        EXPECT_TRUE(rig.Locks.Own.empty());
    }
}

TEST(Startup, ReportsWhatFailsWhileInstalling) {
    {
        SCOPED_TRACE("the installed copy cannot be started: the installer says so and fails");
        TStartupRig rig;
        rig.Shell.StartFails = true;
        // Exit code 1 and exactly one error line in the log.
        EXPECT_EQ(rig.Startup.Run("1"), 1);
        EXPECT_EQ(rig.Log.Count("\"event\":\"error\""), 1);
    }
    {
        SCOPED_TRACE("access lists that cannot be set are shown, and installing goes on");
        TStartupRig rig;
        rig.Shell.GrantMessage = "SetNamedSecurityInfo failed: Operation not supported";
        EXPECT_EQ(rig.Startup.Run("1"), 0);
        // The message shows twice, once per grant of a first installation: the new folder and the
        // file; the start still happens.
        EXPECT_EQ(rig.Dialogs.Shown,
                  (std::vector<std::string>(
                      2, "information SetNamedSecurityInfo failed: Operation not supported")));
        EXPECT_EQ(rig.Shell.Started.size(), 1u);
    }
    {
        SCOPED_TRACE("no shared folder: run where the file lies instead of installing at /");
        TStartupRig rig;
        rig.Shell.Common.clear();
        // An empty common folder makes Run go on as an instance from where the file lies, and no
        // "/GuardConsole" folder is created.
        EXPECT_EQ(rig.Startup.Run("1"), std::nullopt);
        EXPECT_TRUE(rig.Shell.Folders.count("/GuardConsole") == 0);
    }
    {
        SCOPED_TRACE("the instance lock cannot be created: the program ends with an error");
        TStartupRig rig;
        rig.Shell.Running = kInstalled;
        rig.Locks.CreateFails = true;
        EXPECT_EQ(rig.Startup.Run("1"), 1);
        EXPECT_EQ(rig.Log.Count("cannot create the instance lock"), 1);
    }
}

TEST(Startup, MigratesTheConnectionValuesOfALegacyIniFile) {
    struct TCase {
        const char* Name;
        std::string Ini;
        std::optional<std::string> Station, Server;
    };
    // Cases show the expected reading: section and key names match without regard to case, spaces
    // around key and value and surrounding quotes are dropped, and a value outside the Settings
    // section is not taken.
    const TCase cases[] = {
        {"both values", "[Settings]\r\nerStationIdent=12\r\nerServerAddress = 10.0.0.5 \r\n", "12",
         "10.0.0.5"},
        {"names without regard to case, only what is present", "[settings]\nERSTATIONIDENT=\"7\"\n",
         "7", std::nullopt},
        {"other sections and values are not taken",
         "[Other]\nerStationIdent=1\n[Settings]\nerAutoStart=1\n", std::nullopt, std::nullopt},
        {"a file in the single-byte code page", "[Settings]\nerStationIdent=P\xe4\xe4\n",
         "P\xc3\xa4\xc3\xa4", std::nullopt},
        {"no section", "erStationIdent=5\n", std::nullopt, std::nullopt},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TStartupRig rig;
        std::string ini = rig.Dir.Path + "/GuardConsole.ini";
        // Binary mode writes the carriage returns and the non-UTF-8 bytes exactly as given.
        std::ofstream(ini, std::ios::binary) << c.Ini;
        rig.Startup.MigrateIniSettings(ini);
        // A fresh store loaded from the same path, so the check sees what was saved to disk rather
        // than the rig's copy in memory.
        TSettingsStore stored(rig.Store.Path());
        stored.Load();
        EXPECT_EQ(stored.ReadString(kSettingsKey, "erStationIdent"), c.Station);
        EXPECT_EQ(stored.ReadString(kSettingsKey, "erServerAddress"), c.Server);
    }
}

// The real lock: one holder per session name, released when the holder goes.
TEST(Startup, OneInstancePerSessionWithTheFileLocks) {
    TempFolder dir;
    TFakeShell shell;
    shell.Running = kInstalled;
    TFakeChannel channel;
    TFakeDialogs dialogs;
    TSettingsStore store(dir.Path + "/s.conf");
    TLogCapture log;
    // logind's ids are words ("c1" is a greeter's or a remote session): each its own lock.
    auto first = std::make_unique<TFileInstanceLocks>(dir.Path);
    // Held through a pointer so a thread can destroy it later, releasing the lock while the main
    // thread waits on it.
    TStartup firstStart(shell, *first, channel, dialogs, store, log.Log);
    ASSERT_EQ(firstStart.Run("c1"), std::nullopt);

    TFileInstanceLocks second(dir.Path);
    TStartup sameSession(shell, second, channel, dialogs, store, log.Log);
    // A second lock object over the same folder finds c1 held, so this start hands over with "show
    // c1" and ends.
    EXPECT_EQ(sameSession.Run("c1"), 0);
    EXPECT_EQ(channel.Sent, std::vector<std::string>{"show c1"});
    // IsHeld reports a name held by the first object even on an object that never acquired it.
    EXPECT_TRUE(second.IsHeld("VMGuardConsolec1"));

    TFileInstanceLocks third(dir.Path);
    TStartup otherSession(shell, third, channel, dialogs, store, log.Log);
    // Session c2 has a lock of its own, so this start stays as an instance.
    EXPECT_EQ(otherSession.Run("c2"), std::nullopt);

    // The thread destroys the first holder after 50 ms while WaitReleased blocks the main thread;
    // join comes before the final check so both are done with the lock.
    std::thread ender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        first.reset();
    });
    second.WaitReleased("VMGuardConsolec1");
    ender.join();
    EXPECT_FALSE(second.IsHeld("VMGuardConsolec1"));
}

namespace {

// A main window over fakes, its settings in a temporary store, its connection thread posting
// into a plain pump that the test drains.
struct TMainRig {
    TempFolder Dir;
    TFakeShell Shell;
    TFakeWindow Window;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TMessagePump Pump;
    TLogCapture Log;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    std::unique_ptr<TMain> Main;

    // The default address, port 1 on loopback, is expected to refuse connections.
    explicit TMainRig(std::string server = "127.0.0.1:1", bool preventExit = false) {
        // The fake executable's folder does not exist: the drawing cache falls back to the
        // user's cache folder, which is the test's own.
        ::setenv("XDG_CACHE_HOME", Dir.Path.c_str(), 1);
        // XDG_CACHE_HOME is set process-wide with overwrite, so every rig points the drawing cache
        // at its own folder.
        TSettingsStore seed(Store.Path());
        seed.WriteString(kSettingsKey, "erServerAddress", server);
        seed.WriteString(kSettingsKey, "erStationIdent", "4");
        seed.Save();
        // Reloaded after seeding so the main logic starts from the seeded address and station.
        Store.Load();
        Main = std::make_unique<TMain>(
            TMainViews{Window, Tray, Dialogs}, Store,
            [](std::string_view) { return std::span<const uint8_t>(); }, Shell, Pump, Log.Log);
        // The session id is set before Start so session changes compare against "3"; the 50 ms
        // spacing makes reconnection attempts follow quickly.
        Main->SessionId = "3";
        Main->Timings.ReconnectSpacing = 50;
        Main->Start();
        // Prevent exit is applied after Start through the settings object; ApplySettings pushes it
        // to the window and the tray.
        if (preventExit) {
            Main->Settings().Values.PreventExit = true;
            Main->Settings().ApplySettings();
        }
    }

    void Drain() {
        Pump.ProcessMessages([&](TMessage& message) { Main->HandleMessage(message); });
    }
    // Delivers messages until the log shows the fragment or a few seconds passed.
    bool WaitForLog(const std::string& fragment, int count = 1) {
        // Up to 500 rounds of a 10 ms wait and a drain, about five seconds, until count lines hold
        // the fragment.
        for (int i = 0; i < 500 && Log.Count(fragment) < count; ++i) {
            Pump.WaitMessage(10);
            Drain();
        }
        return Log.Count(fragment) >= count;
    }
};

} // namespace

TEST(Main, StartsInTheTrayAndConnects) {
    TMainRig rig;
    EXPECT_FALSE(rig.Window.Visible());
    EXPECT_TRUE(rig.Tray.Shown);
    EXPECT_EQ(rig.Tray.Hint, "Ei yhteyttä");
    EXPECT_EQ(rig.Tray.Icon, 0);
    EXPECT_TRUE(rig.Main->ConnectionRunning());
    EXPECT_TRUE(rig.Dialogs.Shown.empty());
    // A refused connection shows its reason as the tray hint.
    ASSERT_TRUE(rig.WaitForLog("\"event\":\"connection\",\"connected\":false"));
    // After the refusal the hint changes from the initial text to the server status text.
    EXPECT_NE(rig.Tray.Hint, "Ei yhteyttä");
    EXPECT_EQ(rig.Tray.Hint, rig.Main->ServerStatusText);
}

TEST(Main, FirstRunShowsTheSettingsBeforeConnecting) {
    TempFolder dir;
    TFakeShell shell;
    TFakeWindow window;
    TFakeTray tray;
    TFakeDialogs dialogs;
    TMessagePump pump;
    TLogCapture log;
    TSettingsStore store(dir.Path + "/GuardConsole.conf");
    TMain main(
        TMainViews{window, tray, dialogs}, store,
        [](std::string_view) { return std::span<const uint8_t>(); }, shell, pump, log.Log);
    // Starts true so the check also fails if the settings hook never runs.
    bool connectedBeforeSettingsClosed = true;
    // With no server address stored, Start opens the settings first; the hook records that no
    // connection runs yet, then enters an address and ends editing, which saves it.
    dialogs.OnSettings = [&] {
        connectedBeforeSettingsClosed = main.ConnectionRunning();
        main.Settings().Values.ServerAddress = "127.0.0.1:1";
        main.Settings().EndEdit();
    };
    main.Start();
    EXPECT_EQ(dialogs.Shown, std::vector<std::string>{"settings"});
    EXPECT_FALSE(connectedBeforeSettingsClosed);
    EXPECT_TRUE(main.ConnectionRunning());
    EXPECT_TRUE(tray.Shown);
    TSettingsStore saved(store.Path());
    saved.Load();
    EXPECT_EQ(saved.ReadString(kSettingsKey, "erServerAddress"), "127.0.0.1:1");
}

TEST(Main, CloseQueryAsksOnlyWhenExitIsAllowedAndNotForced) {
    // The line TFakeDialogs records: title, instruction, content, the buttons' value and the
    // icon's value.
    const std::string question =
        "task Vahvista | Olet sulkemassa vartiokonsolia | Oletko varma? | " +
        std::to_string(tdbYes | tdbNo) + " | " + std::to_string(tdiQuestion);
    struct TCase {
        const char* Name;
        bool PreventExit;
        bool Force; // an end of session
        int Answer;
        bool Asked;
        bool Closes;
    };
    const TCase cases[] = {
        {"operator says yes", false, false, trYes, true, true},
        {"operator says no", false, false, trNo, true, false},
        {"dialog closed without an answer", false, false, trCancel, true, false},
        {"exit prevented: refused without a dialog", true, false, trYes, false, false},
        {"end of session", false, true, trNo, false, true},
        {"end of session while exit is prevented", true, true, trNo, false, true},
        {"end of session while the operator is being asked", false, false, -1, true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainRig rig("127.0.0.1:1", c.PreventExit);
        EXPECT_EQ(rig.Window.CloseEnabled, !c.PreventExit);
        EXPECT_EQ(rig.Tray.Items[TTrayMenuItem::Exit], std::make_pair(true, !c.PreventExit));
        // -1 marks the case where the end of session arrives while the dialog is open; the fake
        // still answers No, and the window closes all the same.
        rig.Dialogs.Answers = {c.Answer == -1 ? trNo : c.Answer};
        // The signal arrives while the dialog is open; the operator's later No changes nothing.
        if (c.Answer == -1) rig.Dialogs.DuringTask = [&] { rig.Main->OnEndSession(); };
        // A forced close comes from the end of the session; the others ask through the tray's
        // exit.
        if (c.Force)
            rig.Main->OnEndSession();
        else
            rig.Main->OnTrayExit();
        EXPECT_EQ(rig.Dialogs.Shown,
                  c.Asked ? std::vector<std::string>{question} : std::vector<std::string>{});
        EXPECT_EQ(rig.Main->Closed(), c.Closes);
        EXPECT_EQ(rig.Window.WasClosed, c.Closes);
        // Closing stops the connection thread; a refused close leaves it running.
        EXPECT_EQ(rig.Main->ConnectionRunning(), !c.Closes);
    }
}

TEST(Main, InstanceMessagesShowTheWindowOrCloseItUnasked) {
    {
        SCOPED_TRACE("show");
        TMainRig rig;
        rig.Main->OnInstanceMessage(TInstanceMessage::Show);
        EXPECT_TRUE(rig.Window.Visible());
        EXPECT_FALSE(rig.Main->Closed());
        rig.Main->OnMinimize();
        EXPECT_FALSE(rig.Window.Visible());
    }
    struct TCase {
        const char* Name;
        bool UpdaterPresent;
        bool UpdaterPrivate;
        bool StartsUpdater;
    };
    const TCase cases[] = {
        {"no updater file", false, false, false},
        {"updater of this user", true, true, true},
        {"a file someone else left in the temporary folder is not run", true, false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainRig rig("127.0.0.1:1", true);
        // The running file gets the test ELF's bytes as content.
        rig.Shell.Files[rig.Shell.Running] = TTestElf().Bytes;
        if (c.UpdaterPresent) rig.Shell.Files["/tmp/GuardConsoleUpdate"] = TTestElf().Bytes;
        if (c.UpdaterPrivate) rig.Shell.Private.insert("/tmp/GuardConsoleUpdate");
        // A close message closes without a dialog; only an updater recorded as private is started,
        // with the running path in quotes and the running file's folder as working folder.
        rig.Main->OnInstanceMessage(TInstanceMessage::Close);
        EXPECT_TRUE(rig.Main->Closed());
        EXPECT_TRUE(rig.Dialogs.Shown.empty());
        // The updater gets the path quoted, so that it arrives whole whatever it holds.
        EXPECT_EQ(rig.Shell.Started,
                  c.StartsUpdater
                      ? std::vector<std::string>{"/tmp/GuardConsoleUpdate \"" + rig.Shell.Running +
                                                 "\" @/home/op/Downloads"}
                      : std::vector<std::string>{});
    }
}

// Locking the own session hangs up ("Quit", then "Terminating" as the reason); unlocking
// connects again. Other sessions' locks change nothing.
TEST(Main, SessionLockStopsAndUnlockRestartsOnlyForTheOwnSession) {
    // Port 0 lets the system choose; Start returns the port actually bound.
    TSimServer server(TSimSite::Parse(kSiteSettings, "."));
    uint16_t port = server.Start("127.0.0.1", 0);
    TMainRig rig("127.0.0.1:" + std::to_string(port));
    ASSERT_TRUE(rig.WaitForLog("\"connected\":true")) << ::testing::PrintToString(rig.Log.Lines);

    struct TStep {
        const char* Name;
        int Code;
        const char* Session;
        bool Running;
    };
    // "33" begins like "3" yet counts as another session, so ids are compared whole; a second lock
    // or unlock of the own session keeps the state it had.
    const TStep steps[] = {
        {"another session locks", SessionLockCode, "4", true},
        {"a session whose id begins the same locks", SessionLockCode, "33", true},
        {"own session: other code", 5, "3", true},
        {"own session locks", SessionLockCode, "3", false},
        {"the same lock told again (LockedHint after the signal)", SessionLockCode, "3", false},
        {"another session unlocks", SessionUnlockCode, "4", false},
        {"own session unlocks", SessionUnlockCode, "3", true},
        {"own session unlocks again: still one thread", SessionUnlockCode, "3", true},
    };
    for (const TStep& step : steps) {
        SCOPED_TRACE(step.Name);
        rig.Main->OnSessionChange(step.Code, step.Session);
        EXPECT_EQ(rig.Main->ConnectionRunning(), step.Running);
    }
    // One repeat line for the second lock and one for the second unlock.
    EXPECT_EQ(rig.Log.Count("\"session\":\"3\",\"own\":true,\"repeat\":true"), 2);
    EXPECT_TRUE(rig.WaitForLog("\"reason\":\"Terminating\""));
    EXPECT_EQ(rig.Tray.Hint, "Terminating");
    EXPECT_TRUE(rig.WaitForLog("\"connected\":true", 2));
    EXPECT_EQ(rig.Tray.Icon, 1);
    EXPECT_EQ(rig.Tray.Hint, "Yhdistetty");
    // Quit is sent once despite two locks, and the server sees two sessions: before the lock and
    // after the unlock.
    auto lines = server.ReceivedLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Quit"), 1);
    EXPECT_EQ(server.SessionCount(), 2);
    // Ends the console before stopping the server, so its connection thread finishes first.
    rig.Main->OnEndSession();
    server.Stop();
}

// The session was locked when the console started (the session monitor tells so before Start):
// the console comes up in the tray but stays off the line until its own session is unlocked.
TEST(Main, ASessionLockedAtTheStartConnectsOnlyOnceUnlocked) {
    TempFolder dir;
    TFakeShell shell;
    TFakeWindow window;
    TFakeTray tray;
    TFakeDialogs dialogs;
    TMessagePump pump;
    TLogCapture log;
    TSettingsStore store(dir.Path + "/GuardConsole.conf");
    store.WriteString(kSettingsKey, "erServerAddress", "127.0.0.1:1");
    store.Save();
    TMain main(
        TMainViews{window, tray, dialogs}, store,
        [](std::string_view) { return std::span<const uint8_t>(); }, shell, pump, log.Log);
    main.SessionId = "c1";
    // The lock arrives before Start, so Start brings up the tray without connecting.
    main.OnSessionChange(SessionLockCode, "c1");
    main.Start();
    EXPECT_TRUE(tray.Shown);
    EXPECT_FALSE(main.ConnectionRunning());
    // An unlock of another session does not start the connection.
    main.OnSessionChange(SessionUnlockCode, "c2");
    EXPECT_FALSE(main.ConnectionRunning());
    main.OnSessionChange(SessionUnlockCode, "c1");
    EXPECT_TRUE(main.ConnectionRunning());
    main.OnEndSession();
}

// The first run's settings window may stay open while the screen locks and unlocks: the
// connection still waits for the address the operator enters there.
TEST(Main, AnUnlockWhileTheFirstRunSettingsAreOpenWaitsForThem) {
    TempFolder dir;
    TFakeShell shell;
    TFakeWindow window;
    TFakeTray tray;
    TFakeDialogs dialogs;
    TMessagePump pump;
    TLogCapture log;
    TSettingsStore store(dir.Path + "/GuardConsole.conf");
    TMain main(
        TMainViews{window, tray, dialogs}, store,
        [](std::string_view) { return std::span<const uint8_t>(); }, shell, pump, log.Log);
    main.SessionId = "c1";
    bool connectedBeforeSettingsClosed = true;
    dialogs.OnSettings = [&] {
        main.OnSessionChange(SessionLockCode, "c1");
        main.OnSessionChange(SessionUnlockCode, "c1");
        connectedBeforeSettingsClosed = main.ConnectionRunning();
        main.Settings().Values.ServerAddress = "127.0.0.1:1";
        main.Settings().EndEdit();
    };
    main.Start();
    EXPECT_FALSE(connectedBeforeSettingsClosed);
    EXPECT_TRUE(main.ConnectionRunning());
    // Exactly one start, with the address entered in the settings, so the unlock inside the
    // settings did not start a connection without an address.
    EXPECT_EQ(log.Count("\"event\":\"connection-start\""), 1);
    EXPECT_EQ(log.Count("\"event\":\"connection-start\",\"server\":\"127.0.0.1:1\""), 1);
    main.OnEndSession();
}

TEST(Main, ServerSettingsCanPreventExit) {
    TMainRig rig;
    // Delivered as the connection thread would: WM_SERVER_EVENT with rcSettingsChanged in LParam
    // and the record owned by WParam.
    auto record = std::make_unique<SettingsRecord>();
    record->StationID = "9";
    record->PreventExit = true;
    TMessage message;
    message.Msg = WM_SERVER_EVENT;
    message.LParam = rcSettingsChanged;
    message.WParam = TMessageParam(std::move(record));
    rig.Main->HandleMessage(message);
    EXPECT_FALSE(rig.Window.CloseEnabled);
    EXPECT_EQ(rig.Tray.Items[TTrayMenuItem::Exit], std::make_pair(true, false));
    EXPECT_EQ(rig.Main->Settings().Values.StationIdent, "9");
    rig.Main->OnTrayExit();
    EXPECT_FALSE(rig.Main->Closed());
    EXPECT_TRUE(rig.Dialogs.Shown.empty());
}

TEST(Main, SettingsFromTheTrayRestartTheConnectionOnlyWhenItsValuesChanged) {
    struct TCase {
        const char* Name;
        std::function<void(TSettingsValues&)> Edit;
        int Starts;
    };
    // Starts include the one from the rig's own Start, so 1 means the settings did not restart the
    // connection.
    const TCase cases[] = {
        {"closed without changes", [](TSettingsValues&) {}, 1},
        {"station changed", [](TSettingsValues& v) { v.StationIdent = "5"; }, 2},
        {"server changed", [](TSettingsValues& v) { v.ServerAddress = "127.0.0.1:2"; }, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainRig rig;
        rig.Dialogs.OnSettings = [&] {
            c.Edit(rig.Main->Settings().Values);
            rig.Main->Settings().EndEdit();
        };
        rig.Main->OnTraySettings();
        EXPECT_EQ(rig.Log.Count("\"event\":\"connection-start\""), c.Starts);
        EXPECT_TRUE(rig.Main->ConnectionRunning());
    }
    // With the settings already open, the tray's settings item and a tray click each bring that
    // window forward, and the main window stays hidden.
    TMainRig rig;
    rig.Dialogs.SettingsOpen = true;
    rig.Main->OnTraySettings();
    rig.Main->OnTrayClick();
    EXPECT_EQ(rig.Dialogs.SettingsFronted, 2);
    EXPECT_FALSE(rig.Window.Visible());
}

TEST(OperatorLog, WritesOneJsonObjectALine) {
    // Time and event come first, then the fields in the order given; quotes, backslashes, newlines
    // and control characters are escaped, and the line ends with a newline.
    EXPECT_EQ(TOperatorLog::FormatLine("2026-12-13T06:59:01.123Z", "dialog",
                                       {{"title", "Vahvista"},
                                        {"text", "a \"quoted\"\\ line\nnext\x01"},
                                        {"result", 6},
                                        {"visible", false}}),
              "{\"time\":\"2026-12-13T06:59:01.123Z\",\"event\":\"dialog\",\"title\":\"Vahvista\","
              "\"text\":\"a \\\"quoted\\\"\\\\ line\\nnext\\u0001\",\"result\":6,\"visible\":false}"
              "\n");
    TLogCapture capture;
    // At Warning the Info event is dropped and the Error event passes.
    capture.Log.SetConsoleLevel(TLogLevel::Warning);
    capture.Log.Info("window", {{"visible", true}});
    capture.Log.Event(TLogLevel::Error, "error", {{"text", "x"}});
    EXPECT_EQ(capture.Lines,
              std::vector<std::string>{"{\"time\":\"T\",\"event\":\"error\",\"text\":\"x\"}\n"});
}

// The connection thread has downloaded the updater: a whole one takes over, the console closing
// unasked even when exit is prevented; a broken one is refused and the console stays.
TEST(Main, UpdateReadyHandsOverOnlyToAnUpdaterThatRuns) {
    const std::string updater = "/tmp/GuardConsoleUpdate";
    struct TCase {
        const char* Name;
        std::string Content;
        int Answer;
        bool Closes;
        bool Reconnects;
    };
    // 2048 bytes as the whole updater; the broken ones are its first 1000 bytes.
    const std::string whole = TTestElf(2048).Bytes;
    const TCase cases[] = {
        {"whole updater", whole, trCancel, true, false},
        {"cut short: the operator cancels", whole.substr(0, 1000), trCancel, false, false},
        {"cut short: the operator retries the download", whole.substr(0, 1000), trRetry, false,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TMainRig rig("127.0.0.1:1", true);
        rig.Shell.Files[rig.Shell.Running] = whole;
        rig.Shell.Files[updater] = c.Content;
        rig.Shell.Private.insert(updater);
        rig.Dialogs.Answers = {c.Answer};
        int starts = rig.Log.Count("\"event\":\"connection-start\"");
        TMessage message;
        message.Msg = WM_UPDATE_READY;
        rig.Main->HandleMessage(message);
        EXPECT_EQ(rig.Main->Closed(), c.Closes);
        EXPECT_EQ(rig.Shell.Started.size(), c.Closes ? 1u : 0u);
        EXPECT_EQ(rig.Shell.Files.contains(updater), c.Closes);
        EXPECT_EQ(rig.Dialogs.Shown.size(), c.Closes ? 0u : 1u);
        // Only the retry answer starts the connection once more.
        EXPECT_EQ(rig.Log.Count("\"event\":\"connection-start\""), starts + (c.Reconnects ? 1 : 0));
    }
}
