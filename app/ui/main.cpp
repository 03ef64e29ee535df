// GuardConsole: the operator console of the monitoring service. See --help.
#include <QApplication>
#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Main.h"
#include "app/ui/Browser.h"
#include "app/ui/MainForm.h"
#include "app/ui/QtMainViews.h"
#include "app/ui/SettingsForm.h"
#include "platform/SysUtils.h"
#include "platform/qt/QtCanvas.h"
#include "platform/qt/QtInstanceChannel.h"
#include "platform/qt/QtMessageQueue.h"
#include "platform/qt/QtSessionMonitor.h"
#include "platform/qt/QtSoundPlayer.h"
#include "resources/ResourceSounds.h"

namespace {

// Written to standard output as it stands by --help, which returns 0 before the log, Qt or the
// settings are touched.
const char* const Usage = R"(Usage: GuardConsole [options] [TARGET]

The operator console of the alarm monitoring service. It lives in the notification area, keeps
one connection to the monitoring server and shows the plan window on demand. One console runs
per login session; starting it again shows the running one. A copy started from anywhere but
the shared program folder installs itself there, closes the running console and starts the
installed copy. Started as the updater downloaded from the server ("GuardConsoleUpdate" in the
temporary folder), it waits for the session's console to end, replaces the executable TARGET
with itself and starts it.

Options:
  --server ADDR        server address (host, or host:port; default port 4704), stored as if
                       the operator had entered it in the settings window
  --station ID         station identifier, stored likewise
  --no-install         run from where the file lies instead of installing
  --operator-log FILE  append the operator log to FILE (default: $GUARDCONSOLE_OPERATOR_LOG)
  --journal FILE       the event journal (default: $GUARDCONSOLE_JOURNAL, else
                       $XDG_DATA_HOME/GuardConsole/journal.db)
  --export-journal FILE.csv
                       write the journal's entries as CSV to FILE.csv and end, without
                       starting the console; with --since DATE only those at or after DATE
                       (YYYY-MM-DD, or YYYY-MM-DDTHH:MM[:SS], local time)
  --snapshot-dir DIR   write a PNG of the main window into DIR (0001.png, 0002.png ...) at
                       every change of what it shows, once the change has settled
  --log-level LEVEL    lines written to standard error: debug, info, warning (default) or error
  --verbose            the same as --log-level info
  --quiet              the same as --log-level error
  --help               show this text

Operator log: one JSON object a line, also on standard error from the chosen level on. Every
line has "time" (UTC, ISO 8601 with milliseconds) and "event", then the event's fields:
  start            path, session, pid         the program starts (session: logind's id, "3",
                                              "c2"; "0" when unknown)
  install          from, to                   installing into the shared folder
  install-copy     path, copied               the copy into the shared folder
  install-started  path                       the installed copy was started
  ini-migrated     path                       settings taken from a legacy ini file
  instance         message (show|close), direction (sent|received)
  window           visible, state (normal|minimised)
  close-box        enabled                    the window's close box
  tray             visible
  tray-icon        index                      0 disconnected, 1 connected, 2-3 alarm
  tray-hint        text
  tray-menu        item (snooze|settings|exit), visible, enabled
  dialog           kind (task|information|settings), and its texts: title, instruction,
                   content, buttons, icon, text, reason
  dialog-closed    kind, result
  connection-start server, station            the connection thread starts
  connection-stop                             the connection thread has ended
  connection       connected, reason          the connection thread's state
  session-monitor  session, watching, reason  whether session lock and unlock are followed
  session          code (7 lock, 8 unlock), session, own, repeat (the own session was
                   already in that state: a lock told both by signal and by LockedHint)
  settings         station, preventExit, autoStart   the server's settings applied
  autostart        registered, done
  close            forced, agreed             a close request and its answer
  close-refused                               exit is prevented
  closed                                      the window closed; the program ends
  signal                                      SIGTERM, SIGINT or SIGHUP arrived
  updater          path, started, error       the downloaded updater is started or refused
  update           step, target, pid, started, error, path      the updater's progress; step:
                   start, replaced, started, cancelled, delete (a leftover stays)
  server-event     kind                       (debug) a server event arrived
  settings-warning text
  error            text
  snapshots        dir, count                 the pictures --snapshot-dir wrote, at the end
  exit             code
  journal-fault    text                       the event journal stopped; monitoring goes on
  outage-summary   changes                    objects that changed while the connection was away
Alarms and notices:
  alarm            active, silent, text       the server's alarm state
  snooze           snoozed                    the operator snoozed (or an alarm ended it)
  banner           text, color, pattern, visible
  banner-visible   visible
  banner-cursor    hand                       a hand over a banner that opens a link
  balloon          title, text, icon, timeout
  balloon-hidden                              (debug)
  sound            name, loop, started, error
  sound-stopped
  tray-cycling     on                         the alarm animation of the tray icon
  window-front                                the window raised for an alarm
  screensaver      woken, error
  browser          url, caption               an alarm's link opened in the browser window
  arming           id, name                   a partition's arming notice
  arming-canceled  id, name
  lost-alarm                                  the alarm of a lost connection
  lost-alarm-timer ms                         the next lost-connection alarm is due in ms
  lost-alarm-timer-fired  connected
  service-offline  id                         the panels' service went offline
  settings-front                              the settings window raised instead of another
  settings-caption row, text
Objects and the plan:
  clients          home, objects, skipped, error   the object list loaded (or refused)
  clients-skipped  reason                     (debug) an entry of the list left out
  status-dropped   id                         (debug) a status for an object not in the list
  status-error     id, name, error            (warning) a status record that did not read
  drawing-request  thread                     the drawing asked of the server
  drawing-version  version, cached            (debug)
  drawing-received bytes                      (debug)
  drawing          loaded, source, schemes, version, error
  drawing-note     text                       (warning)
  plan             action (home|show|fit|pan|menu|zoom), id, loaded, found, scale
  plan-state       control, name, id, state   a control on the plan changed what it shows
  plan-click       control, name
  plan-hot         control, name              (debug) the control under the mouse
  cursor           code                       (debug) the plan's cursor
  alarm-button     name, connected, snooze    an alarm button on the plan pressed
  alarm-text-cut   bytes, sent                (warning) an alarm text cut to fit one line
  disarm-asked     id, name                   the operator asked to cancel an arming
  command          command, bytes             a command sent to the server
  command-reply    command, ok, code, error
  message          number                     (debug) a window message nobody handles
Fields may be added to events in later versions; none is renamed or removed.

Event journal: an SQLite file the console keeps beside the operator log, for the journal view
and supervisors' reports: alarms, zone and partition states, arming notices, operator
messages, connection losses and returns, drawing loads, the operator's commands and the
summary of each outage. Entries older than the setting JournalRetentionDays (default 90) are
pruned. A journal that cannot be written is reported once and the console goes on without it.

Environment: XDG_CONFIG_HOME (settings, autostart entry), XDG_DATA_HOME (menu shortcut),
XDG_RUNTIME_DIR (instance lock and socket), XDG_SESSION_ID (the session), TMPDIR (updater),
GUARDCONSOLE_COMMON_DIR (the shared program folder; default /var/lib when writable, else
XDG_DATA_HOME), DBUS_SYSTEM_BUS_ADDRESS (logind, for session lock and unlock).
SIGTERM, SIGINT and SIGHUP close the console as the end of the session does: without asking,
saying "Quit" to the server.
)";

// Write end of the signal pipe. It holds -1 until main creates the pipe, and main sets it before
// installing the handler, so a delivered signal has a descriptor to write to.
int SignalWriteFd = -1;

// Does only async-signal-safe work: one write of the signal number as a byte, with errno saved and
// restored so the interrupted code does not see the write's errno. The write's result is
// discarded; the pipe is non-blocking, so a full pipe loses the byte instead of stalling the
// handler, and a byte already waiting is enough to wake the loop.
void OnSignal(int signal) {
    int saved = errno;
    // The reader drains the pipe without looking at the byte's value, so which of the signals
    // arrived is not told apart.
    char byte = static_cast<char>(signal);
    (void)!::write(SignalWriteFd, &byte, 1);
    errno = saved;
}

// Ends the program with code 2 after one line on standard error. std::exit runs no destructors of
// main's locals, so nothing is shut down in order. It is used for bad command lines and for setup
// failures before the event loop.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "GuardConsole: %s\n", message.c_str());
    std::exit(2);
}

// Set to main's log once that log exists, so exceptions reported before that moment are not
// recorded.
TOperatorLog* ProgramLog = nullptr;

// Given to SetApplicationExceptionHandler; it records the exception's text as an error event and
// does nothing while ProgramLog is still null.
void LogApplicationException(const std::exception& error) {
    if (ProgramLog) ProgramLog->Event(TLogLevel::Error, "error", {{"text", error.what()}});
}

// Settings stored from the command line need no window to apply them to.
class TNoEffects : public ISettingsEffects {
public:
    // Autostart reads as not registered and each setter here does nothing, so storing --server or
    // --station changes no autostart entry, close box or tray icon through this object.
    bool AutoStartRegistered() const override { return false; }
    void SetAutoStartRegistered(bool) override {}
    void SetCloseCommandEnabled(bool) override {}
    void ShowTrayIcon() override {}
};

} // namespace

// Runs in one of three ways. --help prints and ends. --export-journal writes the CSV and ends
// without Qt. Otherwise it sets up the log, Qt and the settings, and lets TStartup end early with
// a code. If TStartup does not end it, it builds the window, tray, queue and TMain, wires their
// callbacks, the instance channel, the session monitor and the signal pipe, runs the Qt loop, and
// tears down in a fixed order.
int main(int argc, char** argv) {
    std::string operatorLog, server, station, journalPath, exportPath, since, snapshotDir;
    std::vector<std::string> arguments;
    bool install = true, haveServer = false, haveStation = false;
    TLogLevel level = TLogLevel::Warning;
    // Environment values are read before the options, so --operator-log and --journal given on the
    // command line replace them.
    if (const char* fromEnv = std::getenv("GUARDCONSOLE_OPERATOR_LOG")) operatorLog = fromEnv;
    if (const char* fromEnv = std::getenv("GUARDCONSOLE_JOURNAL")) journalPath = fromEnv;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Takes the option's value from the next argument and advances i so the loop does not read
        // it as an option again; e.g. "--server" as the last argument ends with "--server needs a
        // value".
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        // Options act in order, so --help only helps if no earlier argument failed: "--bogus
        // --help" stops at --bogus with code 2.
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--server") {
            server = value();
            // A separate flag, so an empty --server value is still stored over the saved address.
            haveServer = true;
        } else if (arg == "--station") {
            station = value();
            haveStation = true;
        } else if (arg == "--no-install") {
            install = false;
        } else if (arg == "--snapshot-dir") {
            snapshotDir = value();
        } else if (arg == "--operator-log") {
            operatorLog = value();
        } else if (arg == "--journal") {
            journalPath = value();
        } else if (arg == "--export-journal") {
            exportPath = value();
        } else if (arg == "--since") {
            since = value();
        } else if (arg == "--log-level") {
            std::string text = value();
            // Level options overwrite one another, so the last of --log-level, --verbose and
            // --quiet wins; e.g. "--quiet --verbose" gives Info.
            if (!ParseLogLevel(text, level)) Fail("--log-level: not a level: " + text);
        } else if (arg == "--verbose") {
            level = TLogLevel::Info;
        } else if (arg == "--quiet") {
            level = TLogLevel::Error;
        } else if (!arg.empty() && arg[0] != '-') {
            // The updater's target: the executable it replaces.
            arguments.push_back(arg);
        } else {
            // Anything else beginning with '-', a lone "-" and an empty argument all land here.
            Fail("unknown argument " + arg + " (see --help)");
        }
    }

    // Filled in only after the whole command line, so --journal or GUARDCONSOLE_JOURNAL takes
    // precedence over the default.
    if (journalPath.empty()) journalPath = TJournal::DefaultPath();
    // --since alone would have no effect, so it is refused.
    if (!since.empty() && exportPath.empty()) Fail("--since needs --export-journal");
    // Export mode returns here, before the operator log, QApplication, the settings or the
    // instance handling exist. It prints the entry count and ends with 0, or ends with 2 on any
    // failure.
    if (!exportPath.empty()) {
        // Left empty, every entry is exported.
        std::optional<int64_t> sinceMs;
        if (!since.empty()) {
            int64_t ms = 0;
            // ParseLocalDate turns the date into milliseconds; a date that does not parse ends the
            // program before the journal is opened.
            if (!ParseLocalDate(since, ms))
                Fail("--since: not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]): " + since);
            sinceMs = ms;
        }
        try {
            int64_t rows = ExportJournalCsv(journalPath, exportPath, sinceMs);
            // int64_t is cast to long long so it matches %lld whatever type int64_t is.
            std::printf("%lld entries written to %s\n", static_cast<long long>(rows),
                        exportPath.c_str());
        } catch (const std::exception& e) {
            // Export errors end with code 2 and the exception's text, like command-line errors.
            Fail(e.what());
        }
        return 0;
    }

    TOperatorLog log;
    log.SetConsoleLevel(level);
    // From here on LogApplicationException writes into this log, which lives in main's frame until
    // return.
    ProgramLog = &log;
    SetApplicationExceptionHandler(LogApplicationException);
    if (!operatorLog.empty()) {
        std::string error;
        // A log file that cannot be opened ends the program before any window exists.
        if (!log.OpenFile(operatorLog, error)) Fail(error);
    }

    PrepareBrowserEnvironment();
    // Constructed after main's own option loop, which already rejects any argument starting with
    // '-' that it does not know, so Qt's own options such as -platform never reach Qt.
    QApplication app(argc, argv);
    app.setApplicationName(QString::fromUtf8(std::string(kApplicationTitle).c_str()));
    // Closing or hiding windows does not end the loop; form.OnClosed calling app.quit is what ends
    // it.
    app.setQuitOnLastWindowClosed(false);
    // Without it the plan's bitmaps are painted by nobody: the window would stay blank.
    InstallQtCanvasBackend();

    TSettingsStore store(TSettingsStore::DefaultPath());
    // The given fields are written into the stored settings before TStartup receives the store.
    // Other settings keep their loaded values, and warnings met while loading go to the operator
    // log.
    if (haveServer || haveStation) {
        TNoEffects none;
        TSettings settings(store, none, FindWaveResource, [&](const std::string& warning) {
            log.Event(TLogLevel::Warning, "settings-warning", {{"text", warning}});
        });
        settings.LoadSettings();
        if (haveServer) settings.Values.ServerAddress = server;
        if (haveStation) settings.Values.StationIdent = station;
        settings.SaveSettings();
    }

    TLinuxShell shell;
    TFileInstanceLocks locks;
    TQtInstanceChannelView channelView;
    TQtDialogs dialogs;
    // Read once and handed to TStartup, TMain, the instance channel and the session monitor, so
    // all of them work on the same session.
    std::string sessionId = TQtSessionMonitor::CurrentSessionId();
    TStartup startup(shell, locks, channelView, dialogs, store, log);
    startup.Arguments = arguments;
    // A value means this process ends here with that code, before any main window exists; nullopt
    // goes on to start the console.
    if (std::optional<int> code = startup.Run(sessionId, install)) {
        log.Info("exit", {{"code", *code}});
        return *code;
    }

    TMainForm form;
    form.UseModernFonts();
    if (!snapshotDir.empty()) form.RecordSnapshots(QString::fromStdString(snapshotDir));
    TQtTrayView tray;
    std::unique_ptr<TMain> main;
    // The queue is created before TMain, so its callback checks main: a message delivered while
    // main is null, or after main.reset below, is dropped.
    TQtMessageQueue queue([&](TMessage& message) {
        if (main) main->HandleMessage(message);
    });
    std::unique_ptr<TSoundPlayer> sounds = CreateSoundPlayer();
    TQtScreenSaverView screenSaver;
    TQtTimerView lostTimer;
    TQtTimerView highlightTimer;
    // The monitoring panel is TMain's; the window shows it once TMain exists.
    TMainViews views{form, tray, dialogs};
    views.Banner = &form.Banner();
    views.Sounds = sounds.get();
    views.ScreenSaver = &screenSaver;
    views.LostTimer = &lostTimer;
    views.HighlightTimer = &highlightTimer;
    // TMain is built only after every view pointer is set.
    main = std::make_unique<TMain>(views, store, FindWaveResource, shell, queue, log);
    // The journal writes on its own thread; its faults come back through the queue.
    TJournal::TOptions journalOptions;
    journalOptions.Path = journalPath;
    journalOptions.OnFault = JournalFaultPoster(queue);
    // Declared after main, so at return it would be destroyed first. The explicit main.reset below
    // ends TMain while the journal still exists.
    auto journal = std::make_unique<TJournal>(std::move(journalOptions));
    main->AttachJournal(journal.get());
    // The journal view's callback shows an object on TMain's plan by its id.
    form.AttachJournal(journalPath, [&](int32_t id) { main->ShowObjectOnPlan(id); });
    form.AttachPanel(main->Panel());
    main->SessionId = sessionId;
    // Needs main's settings, so it comes after TMain.
    dialogs.CreateSettingsForm(main->Settings());
    dialogs.SettingsForm()->UseModernFonts();

    // Each of these lambdas captures the main unique_ptr by reference and dereferences it without
    // a check when it runs.
    form.OnCloseRequest = [&] { return main->RequestClose(); };
    form.OnMinimized = [&] { main->OnMinimize(); };
    // With quit-on-last-window-closed off, this is what ends app.exec once the window has closed.
    form.OnClosed = [&] { app.quit(); };
    tray.Icon().OnClick = [&] { main->OnTrayClick(); };
    // A click on a balloon does the same as a click on the icon.
    tray.Icon().OnBalloonClick = [&] { main->OnTrayClick(); };
    tray.Icon().OnCycle = [&] { main->OnTrayCycle(); };
    tray.OnSnooze = [&] { main->OnSnooze(); };
    form.Banner().OnClick = [&] { main->OnBannerClick(); };
    tray.OnSettings = [&] { main->OnTraySettings(); };
    tray.OnExit = [&] { main->OnTrayExit(); };

    TQtInstanceChannel channel;
    channel.OnMessage = [&](const std::string& name) {
        TInstanceMessage message;
        // Names that FromName does not recognise are ignored.
        if (TQtInstanceChannelView::FromName(name, message)) main->OnInstanceMessage(message);
    };
    std::string error;
    // Failing to listen is only logged as a warning; the console still starts.
    if (!channel.Listen(sessionId, error))
        log.Event(TLogLevel::Warning, "error", {{"text", error}});

    TQtSessionMonitor sessions;
    sessions.OnSessionChange = [&](int code, const std::string& id) {
        main->OnSessionChange(code, id);
    };
    // Before Start: a session locked already must not be connected first.
    error.clear();
    // error was cleared first, so the logged reason is Start's own and not the channel's earlier
    // message.
    bool watching = sessions.Start(sessionId, error);
    log.Info("session-monitor",
             {{"session", sessionId}, {"watching", watching}, {"reason", error}});

    // The end of the session reaches us as a signal: the handler only writes its number to a
    // pipe, and the loop closes the window like the desktop's end of session would.
    int signalPipe[2];
    // O_CLOEXEC keeps the descriptors out of programs this process starts. O_NONBLOCK lets the
    // handler's write and the drain loop return at once instead of blocking.
    if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) Fail("cannot create a pipe");
    // Set before any handler is installed.
    SignalWriteFd = signalPipe[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by these signals resume rather than fail with
    // EINTR.
    action.sa_flags = SA_RESTART;
    for (int signal : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(signal, &action, nullptr);
    // The read end wakes the Qt loop, so OnEndSession runs on the loop's thread and not inside the
    // signal handler.
    QSocketNotifier signalNotifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &signalNotifier, [&] {
        char bytes[16];
        // Reads until the non-blocking pipe is empty, so several signals queued together give one
        // OnEndSession call.
        while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {}
        log.Info("signal");
        main->OnEndSession();
    });

    main->Start();
    // Start can already close the console; then the loop is skipped and the exit code is 0.
    // Otherwise the code is whatever ends app.exec.
    int code = main->Closed() ? 0 : app.exec();
    // The view goes before the panel it shows.
    form.DetachPanel();
    form.DetachJournal();
    // Destroyed explicitly while the queue, sounds, timers and journal declared after it still
    // exist. At return those would be destroyed before TMain, which was given references to them.
    main.reset();
    // Logged only with --snapshot-dir; the count is taken after TMain is gone.
    if (!snapshotDir.empty())
        log.Info("snapshots", {{"dir", snapshotDir}, {"count", form.SnapshotCount()}});
    log.Info("exit", {{"code", code}});
    return code;
}
