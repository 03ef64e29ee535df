// guardsim: a monitoring-server simulator for tests, demos and anyone building drawings or
// servers. See --help.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/SysUtils.h"
#include "tools/guardsim/SimServer.h"

namespace {

// The text --help prints to standard output before exiting with status 0.
const char* const Usage = R"(Usage: guardsim [options] SITE.json

A monitoring-server simulator speaking the console's line protocol. It serves the site file's
greeting, settings, drawing, updater and objects to every client that connects (each its own
conversation) and plays the scenario to each client from its login on. Its texts (UTF-8 in
the files) go on the line in Windows-1252, a character the code page lacks as "?", and the
client's lines are read in Windows-1252 too.

Options:
  --address ADDR    local IPv4 address to listen on (default 127.0.0.1)
  --port N          port to listen on (default 4704; 0 picks a free port)
  --scenario FILE   play the events of FILE instead of the site's own scenario
  --log FILE        write the conversation log to FILE (default: standard error)
  --quiet           write no conversation log
  --port-file FILE  write the port number to FILE once listening
  --pages-port N    port of the site's pages (default 0: a free one)
  --seconds N       stop after N seconds (default: run until interrupted)
  --help            show this text

Site file (JSON object; file names are relative to the site file):
  "version": "1.0"            the greeting's second line becomes "GuardSim 1.0"
  "greeting": [lines]         or the whole greeting, line by line
  "settings": {key: value}    the "GetSettings" lines "key = value", in this order
  "stations": [ids]           accepted station identifiers (others get
                              "401 Employee number not valid!"); absent: all accepted
  "drawing": FILE             a document, packed into the drawing payload; or
             {"document": FILE} / {"payload": FILE} for a ready payload
  "updater": FILE             the "Upgrade" payload, served byte for byte (a console build
                              with a higher version, say); a scenario event
                              {"kind": "version", "on": "Upgrade", "version": V} then offers
                              V to the clients that come after the download
  "home": ID                  first value of the "GetClients" list
  "objects": [{"type": T, "id": N, "name": S, "fields": {field: value}}]
                              made with the console's object classes; "fields" names their
                              fields ("Online", "Info", "Members" ...). A type without a class
                              needs "record" (hex of a ready record) and is sent as it is
  "clients_payload": FILE     a ready "GetClients" list instead of "objects"
  "pages": {"/path": FILE}    web pages served over HTTP on the same address (an alarm's
                              instructions, say); "{pages}" in an alarm or message text
                              becomes their address, "http://127.0.0.1:PORT"
  "scenario": [events] or FILE
A FILE may also be given inline as {"text": "..."} or {"hex": "..."}.

Scenario events (JSON objects):
  "kind"    alarm | alarm-end | status | message | settings | drawing | disconnect |
            version | raw | close
  "at"      milliseconds after the client's login; or
  "on"      a command ("Alarm", "DisarmPartition", "GetClients", ...) whose first arrival
            schedules the event, "delay" milliseconds later
  "repeat"  send the event this many times (default 1)
  "session" play it only in the N-th conversation (from 1), so a scenario can go on after
            the client lost its connection and came back; absent: in every conversation
  alarm: "text" (caption, optionally "=link"), "silent" (202 instead of 201); the alarm is
         answered to every Poll until an alarm-end
  status: "id", "name", "set" {field: value} changes the site object, whose state section
          is sent; or "state" (hex of a ready state section) for any id
  message: "text"      settings: "set" {key: value}     drawing: "document" / "payload"
  version: "version" (offered in the greeting from the next connection on)
  raw: "text" or "hex" sent instead of a reply; "close": true drops the connection after it
  close: drop the connection instead of answering the Poll
Due events wait for the client's next Poll; an idle client is woken with "200 Event pending".
"Alarm <text>" from a client starts an alarm with that text; "DisarmPartition <id>" takes the
partition out of its exit delay and sends its new status.
)";

// Every usage or startup error ends here: one line on standard error prefixed "guardsim:" and exit
// status 2, apart from the 0 of --help or a normal stop.
[[noreturn]] void Fail(const std::string& message) {
    std::fprintf(stderr, "guardsim: %s\n", message.c_str());
    std::exit(2);
}

} // namespace

int main(int argc, char** argv) {
    std::string siteFile, address = "127.0.0.1", scenarioFile, logFile, portFile;
    // seconds 0 means no time limit: the process then runs until SIGINT or SIGTERM.
    int32_t port = 4704, pagesPort = 0, seconds = 0;
    bool quiet = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Consumes the next argument and advances i, so the loop skips it; an option at the end
        // with no value fails.
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) Fail(arg + " needs a value");
            return argv[++i];
        };
        // The range is inclusive: "--port 70000" fails with "--port: not a number from 0 to 65535:
        // 70000".
        auto number = [&](int32_t low, int32_t high) {
            std::string text = value();
            int32_t n = 0;
            if (!TryStrToInt(text, n) || n < low || n > high)
                Fail(arg + ": not a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ": " + text);
            return n;
        };
        if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (arg == "--address") {
            address = value();
        } else if (arg == "--port") {
            port = number(0, 65535);
        } else if (arg == "--pages-port") {
            pagesPort = number(0, 65535);
        } else if (arg == "--scenario") {
            scenarioFile = value();
        } else if (arg == "--log") {
            logFile = value();
        } else if (arg == "--quiet") {
            quiet = true;
        } else if (arg == "--port-file") {
            portFile = value();
        } else if (arg == "--seconds") {
            // A limit starts at 1, so the no-limit 0 can only come from leaving --seconds out.
            seconds = number(1, 1000000);
        } else if (!arg.empty() && arg[0] == '-') {
            Fail("unknown option " + arg + " (see --help)");
        } else if (siteFile.empty()) {
            siteFile = arg;
        } else {
            Fail("only one site file, please (see --help)");
        }
    }
    if (siteFile.empty()) Fail("no site file given (see --help)");

    // Signals are taken synchronously below; block them before any thread starts.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Threads created later inherit this mask, so the two signals stay pending for the wait below
    // instead of ending the process or landing on a server thread.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    try {
        TSimSite site = TSimSite::Load(siteFile);
        // --scenario replaces the site's own scenario after the site has loaded.
        if (!scenarioFile.empty()) site.LoadScenario(scenarioFile);
        // The log goes to standard error by default, nowhere with --quiet, or to a file opened for
        // appending, so runs add to it.
        FILE* log = stderr;
        if (quiet) {
            log = nullptr;
        } else if (!logFile.empty()) {
            log = std::fopen(logFile.c_str(), "a");
            if (!log) Fail("cannot open " + logFile + ": " + std::strerror(errno));
        }
        TSimServer server(std::move(site));
        server.Log.SetOutput(log);
        uint16_t bound =
            server.Start(address, static_cast<uint16_t>(port), static_cast<uint16_t>(pagesPort));
        std::printf("guardsim: listening on %s:%u\n", address.c_str(), bound);
        if (server.PagesPort() != 0)
            std::printf("guardsim: pages on http://%s:%u\n", address.c_str(), server.PagesPort());
        // Standard output is usually fully buffered when it is a pipe; flushing lets a parent
        // process see the listening line at once.
        std::fflush(stdout);
        // The file is written only after Start returned, so its presence means the port is open;
        // it holds the bound port, which matters with --port 0.
        if (!portFile.empty()) {
            FILE* out = std::fopen(portFile.c_str(), "w");
            if (!out) Fail("cannot write " + portFile + ": " + std::strerror(errno));
            std::fprintf(out, "%u\n", bound);
            std::fclose(out);
        }
        // With a limit, sigtimedwait returns on a signal or after the seconds, whichever comes
        // first; both end the run the same way, so the result is not needed.
        timespec limit{seconds, 0};
        int caught =
            seconds > 0 ? sigtimedwait(&signals, nullptr, &limit) : sigwaitinfo(&signals, nullptr);
        (void)caught;
        // Stop waits for the server's threads before the log file is closed, so no thread writes
        // to a closed file.
        server.Stop();
        server.Log.Note("stopped");
        if (log && log != stderr) std::fclose(log);
    } catch (const std::exception& e) {
        // Loading and startup errors deriving from std::exception end through Fail with status 2.
        Fail(e.what());
    }
    return 0;
}
