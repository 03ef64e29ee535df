// guardlink: runs the console's connection thread against a server and prints every message it
// hands over, one JSON object a line. See --help.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "app/ConnectThread.h"
#include "platform/SysUtils.h"
#include "tools/guardlink/LinkMonitor.h"

namespace {

const char* const Usage = R"(Usage: guardlink [options]

Runs the console's connection thread against a monitoring server and prints every message the
thread hands over, one JSON object per line, on standard output. Stops on SIGINT or SIGTERM,
after --seconds, --messages or --until, and then says "Quit" to the server like the console does.

Options:
  --server ADDR[:PORT]  server address (default 127.0.0.1, port 4704)
  --station ID          station identifier sent at login (default empty)
  --user NAME           user name sent at login (default: the system's user name)
  --clients             fetch the object list ("GetClients") after each login, print its
                        objects and apply every status record to its object
  --save-clients FILE   keep the raw object list in FILE (implies --clients)
  --save-drawing FILE   ask for the drawing after every settings message and save the payload
  --save-updater FILE   where a downloaded updater is written
                        (default: update.bin in a new private folder
                        $TMPDIR/guardlink-XXXXXX, removed at exit when empty)
  --seconds N           stop after N seconds
  --messages N          stop after N messages
  --until LIST          stop once each of LIST (comma-separated) has been seen: an event
                        kind (200 to 207), "connected", "disconnected" (a connection lost
                        for a reason other than "Terminating") or "update-ready"
  --retry-ms N          spacing of connection attempts (default 30000)
  --help                show this text

Output: one object per line; every object has "t" (milliseconds since the start) and "msg".
  {"msg":"connection","connected":true}
  {"msg":"connection","connected":false,"reason":TEXT}
  {"msg":"event","kind":200}
  {"msg":"event","kind":201|202,"text":TEXT,"caption":TEXT,"link":TEXT}
  {"msg":"event","kind":203,"settings":{"StationID":TEXT,"AutoStart":BOOL,
      "ConfirmNewAlarm":BOOL,"StopScreensaver":BOOL,"PopupAlarms":BOOL,"AlarmSound":BOOL,
      "PreventExit":BOOL,"DrawingVersion":INT,"ClientsMode":BOOL}}
  {"msg":"event","kind":204,"size":BYTES[,"saved":FILE]}
  {"msg":"event","kind":206,"text":TEXT}
  {"msg":"event","kind":207,"id":INT,"name":TEXT,"size":BYTES,"state":HEX
      [,"object":{state fields}|,"object-error":TEXT]}
  {"msg":"update-ready","path":FILE,"size":BYTES}
  {"msg":"clients","home":INT,"size":BYTES,"objects":COUNT[,"saved":FILE]}
  {"msg":"object","type":TEXT,"id":INT,"name":TEXT,"fields":{data fields},
      "state":{state fields}}
  {"msg":"error","text":TEXT}      an exchange of guardlink's own failed
With --clients, the list is decoded with the console's object classes by type name; entries
of a type they do not know are skipped by their length. "object" of a 207 event holds the
object's state fields after the record was applied; a status record for an id the list does
not hold has no "object". An object list that fails to decode prints the objects read before
the fault, then an "error" line.
)";

// std::exit ends the process without unwinding the stack. In the code shown it is reached only
// during argument parsing and before the message loop starts, with exit code 2.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "guardlink: %s\n", message.c_str());
    std::exit(2);
}

// A folder of our own under TMPDIR for the updater, so no other user can plant a file or link
// at a name we are about to write; removed again at exit when nothing was downloaded into it.
std::string MakeUpdaterFolder() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. The slash is added only when missing, so
    // "/tmp/" also yields "/tmp/guardlink-XXXXXX".
    std::string folder = tmp && *tmp ? tmp : "/tmp";
    if (folder.back() != '/') folder += '/';
    std::string pattern = folder + "guardlink-XXXXXX";
    // mkdtemp replaces the X's in place inside the string's buffer and creates the folder with
    // mode 0700, so the returned pattern holds the real folder name.
    if (!::mkdtemp(pattern.data()))
        Fail("cannot create a folder for the updater in " + folder + ": " + std::strerror(errno));
    return pattern;
}

// The connection thread reaches the main loop through this host. PostMessage queues each message
// on the pump, and ProcessMessages hands it to the monitor on the main thread. Path must be set
// before the thread starts.
class THost : public IConnectThreadHost {
public:
    explicit THost(TMessagePump& pump)
        : FPump(pump) {}
    void PostMessage(TMessage message) override { FPump.Post(std::move(message)); }
    std::string UpdaterPath() const override { return Path; }
    std::string Path;

private:
    TMessagePump& FPump;
};

// Shared by the signal thread and the main thread: either side setting it ends the signal thread's
// loop.
std::atomic<bool> StopRequested{false};

} // namespace

int main(int argc, char** argv) {
    TLinkOptions options;
    std::string server = "127.0.0.1", station, user = LoginUserName();
    std::string updaterPath;
    // A seconds value of 0 means no time limit.
    int32_t seconds = 0, retryMs = static_cast<int32_t>(ReconnectSpacing);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // The lambda consumes the next argument as the option's value and fails when the option is
        // the last argument.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        // Rejects text that TryStrToInt cannot read and any value below low, so every numeric
        // option here is at least 1.
        auto number = [&](int32_t low) {
            std::string text = value();
            int32_t n = 0;
            if (!TryStrToInt(text, n) || n < low)
                Fail(arg + ": not a number of at least " + std::to_string(low) + ": " + text);
            return n;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--server") {
            server = value();
        } else if (arg == "--station") {
            station = value();
        } else if (arg == "--user") {
            user = value();
        } else if (arg == "--clients") {
            options.Clients = true;
        } else if (arg == "--save-clients") {
            options.Clients = true;
            options.SaveClients = value();
        } else if (arg == "--save-drawing") {
            options.SaveDrawing = value();
        } else if (arg == "--save-updater") {
            updaterPath = value();
        } else if (arg == "--seconds") {
            seconds = number(1);
        } else if (arg == "--messages") {
            options.MaxMessages = number(1);
        } else if (arg == "--until") {
            std::string list = value();
            // Using <= lets an empty last item be checked, so "207," and an empty list fail. For
            // "connected,207", the comma at 9 gives "connected" and start 10; no comma is left, so
            // the end, 13, gives "207" and start 14 ends the loop.
            for (size_t start = 0; start <= list.size();) {
                size_t comma = std::min(list.find(',', start), list.size());
                std::string item = list.substr(start, comma - start);
                if (!TLinkMonitor::IsUntilItem(item))
                    Fail("--until: not an event kind or connection state: \"" + item + "\"");
                options.Until.push_back(item);
                start = comma + 1;
            }
        } else if (arg == "--retry-ms") {
            retryMs = number(1);
        } else {
            Fail("unknown argument " + arg + " (see --help)");
        }
    }

    // The private folder is made only for the default updater path; a path given with
    // --save-updater is used as it stands.
    std::string updaterFolder;
    if (updaterPath.empty()) {
        updaterFolder = MakeUpdaterFolder();
        updaterPath = updaterFolder + "/update.bin";
    }

    // Signals are taken on a thread of their own; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads started later inherit this mask, so SIGINT and SIGTERM stay pending for sigtimedwait
    // instead of ending the process.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    TMessagePump pump;
    THost host(pump);
    host.Path = updaterPath;
    TTcpClient connection;
    TServerLine line(connection);
    TConnectThread thread(host, line);
    thread.Host = server;
    thread.StationIdent = station;
    thread.UserName = user;
    thread.Timings.ReconnectSpacing = static_cast<uint32_t>(retryMs);

    TLinkMonitor monitor(options, line, thread, stdout);
    monitor.UpdaterPath = updaterPath;

    std::thread signalWaiter([&] {
        timespec tick{0, 100 * 1000 * 1000};
        // Waiting in timed ticks lets this thread see StopRequested set by the main thread at the
        // end. sigtimedwait returns the signal number on a signal and -1 on timeout.
        while (!StopRequested.load()) {
            if (sigtimedwait(&signals, nullptr, &tick) > 0) {
                StopRequested.store(true);
                // Quit makes the main loop's pump.Quitting() test true, so a signal stops the
                // loop.
                pump.Quit();
            }
        }
    });

    auto started = std::chrono::steady_clock::now();
    thread.Start();
    // The loop ends on a signal, when the monitor's conditions are met, or when the time limit
    // runs out. The bounded wait lets the time be checked even when no messages come.
    while (!pump.Quitting() && !monitor.Done()) {
        pump.WaitMessage(100);
        pump.ProcessMessages([&](TMessage& message) { monitor.Handle(message); });
        if (seconds > 0 &&
            std::chrono::steady_clock::now() - started >= std::chrono::seconds(seconds))
            break;
    }
    // The thread is ended and waited for first, so nothing more is posted while the queue is
    // drained below.
    thread.Terminate();
    thread.WaitFor();
    // What the thread posted while ending (its "Terminating" state) still goes out.
    monitor.Finishing = true;
    // Draining repeats until a pass handles no message. Finishing is set beforehand so these last
    // messages start no object-list fetch or drawing request.
    while (pump.ProcessMessages([&](TMessage& message) { monitor.Handle(message); }) > 0) {}

    // Stops the signal thread within a tick, so join() returns without a signal arriving.
    StopRequested.store(true);
    signalWaiter.join();
    if (!updaterFolder.empty()) ::rmdir(updaterFolder.c_str()); // kept when it holds a download
    return 0;
}
