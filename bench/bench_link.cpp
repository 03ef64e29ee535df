// The server link under load: status records (207) per second from the simulator through the
// connection thread to the message queue, and the latency from a user-interface "Alarm" request
// to its first byte on the wire while the connection thread waits idle.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "app/ConnectThread.h"
#include "tools/guardsim/SimServer.h"

namespace {

using Clock = std::chrono::steady_clock;

// Measures the client's server link against two local servers. The first benchmark starts a
// simulator that emits status records. It runs a connection thread whose host forwards every
// posted message into a message pump, and times the span from the first to the last matching
// record taken from that pump. The second benchmark runs a hand-written stamping server on a
// loopback socket and lets the same kind of thread settle into its idle Poll cycle. It then times
// each Alarm request from the moment it is sent to the server's receive stamp. Both run one
// iteration with manual time and report through counters.
class TPumpHost : public IConnectThreadHost {
public:
    // Runs on the connection thread and only queues the message in Pump; the benchmark thread
    // drains Pump, so every record crosses the thread boundary being measured.
    void PostMessage(TMessage message) override { Pump.Post(std::move(message)); }
    std::string UpdaterPath() const override { return "/tmp/gc_bench_link_updater"; }
    TMessagePump Pump;
};

// The option values match the replies TStampingServer gives to GetSettings: six options at 0 and
// Drawing version at 1.
const char* const Settings = R"("settings": {"Auto start": "0", "Confirm new alarm": "0",
    "Stop screensaver": "0", "Popup alarms": "0", "Alarm sound": "0", "Prevent exit": "0",
    "Drawing version": "1"})";

void BM_StatusEventsThroughThreadToQueue(benchmark::State& state) {
    const int events = static_cast<int>(state.range(0));
    // A partition's state section: arm and ready bytes.
    TSimServer server(TSimSite::Parse(std::string("{") + Settings +
                                          R"(, "scenario": [{"kind": "status", "id": 11,
                                          "name": "Alue 1", "state": "0102", "repeat": )" +
                                          std::to_string(events) + "}]}",
                                      "."));
    // Port 0 lets the system pick a free port; the value Start returns is what the thread's Host
    // is built from.
    uint16_t port = server.Start("127.0.0.1", 0);
    double seconds = 0;
    // A fresh host, client, line and thread each iteration, declared so the thread is destroyed
    // before the line and client it was given.
    for (auto _ : state) {
        TPumpHost host;
        TTcpClient client;
        TServerLine line(client);
        TConnectThread thread(host, line);
        thread.Host = "127.0.0.1:" + std::to_string(port);
        thread.UserName = "bench";
        int received = 0;
        // first and last mark the arrival of the first and the latest matching record, so
        // connection setup before the first record is not timed.
        Clock::time_point first, last;
        thread.Start();
        while (received < events) {
            // Waits at most a second for a message, then drains whatever is queued; the loop ends
            // only once events records have been counted.
            host.Pump.WaitMessage(1000);
            host.Pump.ProcessMessages([&](TMessage& m) {
                // Counts only server events with code 207 whose parameter holds an
                // ObjStatusRecord; every other message is drained and dropped.
                if (m.Msg == WM_SERVER_EVENT && m.LParam == 207 &&
                    m.WParam.Get<ObjStatusRecord>()) {
                    // received++ == 0 holds only for the first match, which sets first; last moves
                    // on with every match.
                    if (received++ == 0) first = Clock::now();
                    last = Clock::now();
                }
            });
        }
        seconds = std::chrono::duration<double>(last - first).count();
        // With manual time the iteration lasts exactly the span between the first and the last
        // record.
        state.SetIterationTime(seconds);
        thread.Terminate();
        thread.WaitFor();
    }
    server.Stop();
    // 5000 records span 4999 gaps from first to last, hence events - 1; with one iteration,
    // seconds holds that iteration's span.
    state.counters["events_per_s"] = (events - 1) / seconds;
}
BENCHMARK(BM_StatusEventsThroughThreadToQueue)
    ->Arg(5000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A minimal server that answers every Poll with 200 (so the client waits idle) and notes when
// the first byte of each "Alarm" line arrives.
class TStampingServer {
public:
    // Binds to loopback port 0 so the kernel assigns a free port, which getsockname reads back
    // into Port before the serving thread starts.
    TStampingServer() {
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&local), sizeof local);
        ::listen(FListen, 1);
        socklen_t length = sizeof local;
        ::getsockname(FListen, reinterpret_cast<sockaddr*>(&local), &length);
        Port = ntohs(local.sin_port);
        FThread = std::thread([this] { Serve(); });
    }
    // Joins first: Serve returns only when recv reports end of stream or an error. In the
    // benchmark the connection objects are declared after the server, so they are destroyed before
    // it.
    ~TStampingServer() {
        FThread.join();
        ::close(FListen);
    }

    // Waits until the client has polled and been told 200 at least `polls` times.
    void WaitForPolls(int polls) {
        std::unique_lock<std::mutex> lock(FLock);
        // FEnded also releases the wait, so a closed connection does not leave the caller blocked.
        FChanged.wait(lock, [&] { return FPolls >= polls || FEnded; });
    }
    int Polls() {
        std::lock_guard<std::mutex> lock(FLock);
        return FPolls;
    }
    // Blocks until an Alarm arrives that no earlier call has returned, marks every counted Alarm
    // as taken and returns the latest stamp; if the connection ended first, it returns whatever
    // stamp is held.
    Clock::time_point LastAlarmArrival() {
        std::unique_lock<std::mutex> lock(FLock);
        FChanged.wait(lock, [&] { return FAlarms > FAlarmsTaken || FEnded; });
        FAlarmsTaken = FAlarms;
        return FAlarmArrival;
    }

    uint16_t Port = 0;

private:
    // Accepts one connection, sends a two-line greeting (a 200- continuation, then a final 200
    // line), then splits incoming chunks on CRLF and answers each complete line; a trailing
    // partial line waits in pending.
    void Serve() {
        int fd = ::accept(FListen, nullptr, nullptr);
        TTcpClient peer;
        peer.Attach(fd);
        peer.WriteLn("200-bench");
        peer.WriteLn("200 bench 0.0");
        std::string pending;
        char chunk[4096];
        for (;;) {
            ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
            // Stamped right after recv returns and before any parsing.
            Clock::time_point arrival = Clock::now();
            if (n <= 0) {
                // EAGAIN or EINTR waits up to a second for input and retries; zero (peer closed)
                // or any other error ends the loop.
                if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
                    pollfd p{fd, POLLIN, 0};
                    ::poll(&p, 1, 1000);
                    continue;
                }
                break;
            }
            // The recv stamp goes to a line only if the line begins in this chunk. Example: chunk
            // one holds "Al" and chunk two "arm x\r\n"; that line began earlier, so it is stamped
            // when answered.
            bool lineStartsHere = pending.empty();
            pending.append(chunk, static_cast<size_t>(n));
            size_t end;
            while ((end = pending.find("\r\n")) != std::string::npos) {
                std::string line = pending.substr(0, end);
                pending.erase(0, end + 2);
                Answer(peer, line, lineStartsHere ? arrival : Clock::now());
                // If the loop goes on, pending is non-empty here, so any further line in the same
                // chunk is stamped when answered.
                lineStartsHere = pending.empty();
            }
        }
        // Setting FEnded under the lock and notifying wakes every waiter in WaitForPolls and
        // LastAlarmArrival.
        std::lock_guard<std::mutex> lock(FLock);
        FEnded = true;
        FChanged.notify_all();
    }

    void Answer(TTcpClient& peer, const std::string& line, Clock::time_point arrival) {
        // rfind at position 0 is a prefix test, so any line starting with Alarm counts; the stamp
        // and count are stored before the reply is written.
        if (line.rfind("Alarm", 0) == 0) {
            {
                std::lock_guard<std::mutex> lock(FLock);
                FAlarmArrival = arrival;
                ++FAlarms;
            }
            FChanged.notify_all();
            peer.WriteLn("200 Alarm raised");
        } else if (line == "GetSettings") {
            // Six continuation lines, then one final 200 line closes the multi-line reply.
            for (const char* key : {"Auto start", "Confirm new alarm", "Stop screensaver",
                                    "Popup alarms", "Alarm sound", "Prevent exit"})
                peer.WriteLn(std::string("200-") + key + " = 0");
            peer.WriteLn("200 Drawing version = 1");
        } else if (line == "Quit") {
            peer.WriteLn("200 Bye");
        } else {
            // Every other command, Poll included, gets 200 OK; a Poll is counted only after its
            // reply is written.
            peer.WriteLn("200 OK");
            if (line == "Poll") {
                std::lock_guard<std::mutex> lock(FLock);
                ++FPolls;
                FChanged.notify_all();
            }
        }
    }

    int FListen = -1;
    std::thread FThread;
    std::mutex FLock;
    std::condition_variable FChanged;
    int FPolls = 0;
    int FAlarms = 0;
    // FAlarms above FAlarmsTaken means an Alarm that LastAlarmArrival has not yet returned.
    int FAlarmsTaken = 0;
    bool FEnded = false;
    Clock::time_point FAlarmArrival;
};

void BM_AlarmRequestToWireDuringIdleWait(benchmark::State& state) {
    constexpr int Samples = 100;
    std::vector<double> micros;
    for (auto _ : state) {
        TStampingServer server;
        TPumpHost host;
        TTcpClient client;
        TServerLine line(client);
        TConnectThread thread(host, line);
        thread.Host = "127.0.0.1:" + std::to_string(server.Port);
        thread.UserName = "bench";
        thread.Start();
        // Samples start only once the thread has made its first Poll.
        server.WaitForPolls(1);
        for (int i = 0; i < Samples; ++i) {
            // Let the thread settle into its idle wait after the Poll it just made.
            int polls = server.Polls();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            // The span from here runs through the request's hand-off to the thread, the thread's
            // wake from its idle wait and the write, up to the server's recv stamp.
            Clock::time_point asked = Clock::now();
            SendAlarm(line, "Nappi");
            Clock::time_point arrived = server.LastAlarmArrival();
            micros.push_back(std::chrono::duration<double, std::micro>(arrived - asked).count());
            // Waiting for one more Poll puts the next sample after a full cycle; draining the pump
            // keeps posted messages from piling up over 100 samples.
            server.WaitForPolls(polls + 1);
            host.Pump.ProcessMessages([](TMessage&) {});
        }
        thread.Terminate();
        thread.WaitFor();
        // A fixed iteration time of 1; the results are the counters.
        state.SetIterationTime(1);
    }
    std::sort(micros.begin(), micros.end());
    // 100 sorted samples have no single middle, so the median is the mean of elements 49 and 50.
    state.counters["median_us"] = (micros[Samples / 2 - 1] + micros[Samples / 2]) / 2;
    state.counters["worst_us"] = micros.back();
}
BENCHMARK(BM_AlarmRequestToWireDuringIdleWait)->Iterations(1)->UseManualTime();

} // namespace

BENCHMARK_MAIN();
