/*
 * Stands in for an alarm server. An accept thread starts one TSimSession thread per connection,
 * numbered from 1. A session first takes a station identifier, then a user name, then commands. At
 * login it schedules the scenario events that have no trigger; a command whose name matches an
 * event's "On" schedules that event once. Due events move into a pending queue that is answered
 * one per Poll. State shared by sessions lives in TSimServer: the site, settings, drawing and
 * greeting are under FSiteLock, the objects are in TSimObjects, and received lines and the log
 * each have their own lock. Stop stops the pages server, wakes and joins the accept thread, and
 * aborts and joins every session.
 */
#include "tools/guardsim/SimServer.h"
#include "tools/guardsim/SimListen.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <deque>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include "platform/SysUtils.h"
#include "platform/TcpClient.h"

namespace {

// A server of the sites we stand in for speaks the single-byte code page both ways: our texts
// (UTF-8 in the site file) go out in it, and the client's lines are read in it.
constexpr TLineCodePage kSimCodePage = TLineCodePage::Windows1252;

// A steady clock, so due times do not move when the wall clock is changed.
uint64_t NowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Splits on LF and drops one trailing CR from each line. "a\r\nb\n" gives "a", "b" and a final
// empty line, and an empty text gives one empty line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (;;) {
        size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? end : end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos) return lines;
        start = end + 1;
    }
}

// The lines of a reply: every line but the last marks the continuation with "-".
std::vector<std::string> ReplyLines(int code, const std::vector<std::string>& texts) {
    // ReplyLines(200, {"a", "b"}) gives "200-a" and "200 b"; no texts give no lines.
    std::vector<std::string> lines;
    for (size_t i = 0; i < texts.size(); ++i)
        lines.push_back(std::to_string(code) + (i + 1 < texts.size() ? "-" : " ") + texts[i]);
    return lines;
}

} // namespace

// --- log ---

void TSimLog::SetOutput(FILE* out) {
    std::lock_guard<std::mutex> lock(FLock);
    FOut = out;
}

// The format is hh:mm:ss.mmm in local time, followed by the session number, the direction and the
// text. Nothing is written while the output is null, and each line is flushed at once.
void TSimLog::Write(int session, const char* direction, const std::string& text) {
    std::lock_guard<std::mutex> lock(FLock);
    if (!FOut) return;
    timeval now{};
    ::gettimeofday(&now, nullptr);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    std::fprintf(FOut, "%02d:%02d:%02d.%03d #%d %s %s\n", local.tm_hour, local.tm_min, local.tm_sec,
                 static_cast<int>(now.tv_usec / 1000), session, direction, text.c_str());
    std::fflush(FOut);
}

void TSimLog::Note(const std::string& text) {
    Write(0, "--", text);
}

// --- one conversation ---

class TSimSession {
public:
    TSimSession(TSimServer& server, int number, int socket)
        : FServer(server)
        , FNumber(number) {
        // The socket goes to the connection wrapper, and everything the session sends is converted
        // to the simulator's code page.
        FConnection.Attach(socket);
        FConnection.SendCodePage = kSimCodePage;
    }

    void Start() {
        FThread = std::thread([this] { Run(); });
    }
    bool Done() const { return FDone.load(); }
    void Join() {
        if (FThread.joinable()) FThread.join();
    }
    // Called by the server from another thread to end the conversation now.
    void Abort() {
        std::lock_guard<std::mutex> lock(FSocketLock);
        FAborted = true;
        if (FConnection.Connected()) ::shutdown(FConnection.Handle(), SHUT_RDWR);
        FConnection.Wake();
    }

private:
    // Remaining is how many more Polls answer with this event; it starts at the event's Repeat.
    struct TPending {
        const TSimEvent* Event;
        int Remaining;
    };
    struct TTimed {
        uint64_t Due;
        const TSimEvent* Event;
    };

    void Run();
    void Converse();
    void Handle(const std::string& line);
    void Schedule(const TSimEvent& event, uint64_t due);
    void PromoteDue();
    void Answer(const TSimEvent& event);
    bool PlaysHere(const TSimEvent& event) const {
        return event.Session == 0 || event.Session == FNumber;
    }
    void Send(const std::vector<std::string>& lines, bool isPollReply = false);
    void Reply(int code, const std::string& text) { Send(ReplyLines(code, SplitLines(text))); }
    void SendPayload(const std::string& payload);
    void FlushRepeats();
    void Close(const std::string& why);

    TSimServer& FServer;
    int FNumber;
    TTcpClient FConnection;
    std::mutex FSocketLock;
    bool FAborted = false;
    std::thread FThread;
    std::atomic<bool> FDone{false};

    int FPhase = 0; // 0 station identifier, 1 user name, 2 commands
    // Set after a plain "200 OK" to Poll, and cleared by any incoming line; while set, PromoteDue
    // pushes "200 Event pending" as soon as something is queued.
    bool FIdle = false;
    bool FEnded = false;
    // While set, a Poll with nothing queued repeats the alarm text, with 202 when silent and 201
    // otherwise.
    bool FAlarm = false;
    bool FAlarmSilent = false;
    std::string FAlarmText;
    std::vector<TTimed> FTimed;
    std::deque<TPending> FPending;
    // One flag per scenario event, so each "On" trigger fires at most once per conversation.
    std::vector<bool> FTriggered;
    // Identical Poll exchanges are logged once with a count, so a client that polls without a
    // pause during an alarm does not flood the log.
    std::vector<std::string> FLastPollReply;
    int FRepeats = 0;
    // Events the conversation made itself (a disarmed partition's status); a deque keeps their
    // addresses while FPending points at them.
    std::deque<TSimEvent> FOwnedEvents;
};

// Any exception ends the conversation. It is logged unless Close already ran, because after Close
// the end is expected.
void TSimSession::Run() {
    FServer.Log.Write(FNumber, "--", "client connected");
    try {
        Converse();
    } catch (const std::exception& e) {
        if (!FEnded)
            FServer.Log.Write(FNumber, "--", std::string("conversation ended: ") + e.what());
    }
    FlushRepeats();
    {
        std::lock_guard<std::mutex> lock(FSocketLock);
        FConnection.Disconnect();
    }
    // FDone is set last, so Reap joins a session only after its connection has been dropped.
    FDone.store(true);
}

void TSimSession::Close(const std::string& why) {
    FlushRepeats();
    FServer.Log.Write(FNumber, "--", why);
    FEnded = true;
}

void TSimSession::FlushRepeats() {
    if (FRepeats > 0)
        FServer.Log.Write(FNumber, "..",
                          "the last Poll exchange repeated " + std::to_string(FRepeats) +
                              " more times");
    FRepeats = 0;
}

// Only consecutive identical Poll replies count as repeats, and any other send resets the
// comparison. Three identical alarm replies log the first one, then "repeated 2 more times" when
// the run ends.
void TSimSession::Send(const std::vector<std::string>& lines, bool isPollReply) {
    bool repeated = isPollReply && lines == FLastPollReply;
    if (isPollReply)
        FLastPollReply = lines;
    else
        FLastPollReply.clear();
    if (repeated) {
        ++FRepeats;
    } else {
        FlushRepeats();
        if (isPollReply) FServer.Log.Write(FNumber, "<-", "Poll");
        for (const std::string& line : lines)
            FServer.Log.Write(FNumber, "->", FromProtocolLine(ToProtocolLine(line, kSimCodePage)));
    }
    // Lines are always written to the client; only their logging is suppressed for repeats.
    for (const std::string& line : lines)
        FConnection.WriteLn(line);
}

void TSimSession::SendPayload(const std::string& payload) {
    // While a repeat run is being counted, the payload that follows a repeated reply is not logged
    // either.
    if (FRepeats == 0)
        FServer.Log.Write(FNumber, "->",
                          "[payload of " + std::to_string(payload.size()) + " bytes]");
    FConnection.WritePayload(payload.data(), payload.size());
}

void TSimSession::Schedule(const TSimEvent& event, uint64_t due) {
    // A Version event that is already due changes the greeting immediately, because it sends
    // nothing to the client.
    if (event.Kind == TSimEvent::TKind::Version && due <= NowMs()) {
        FServer.SetVersion(event.Version);
        FServer.Log.Write(FNumber, "--", "the greeting now offers version " + event.Version);
        return;
    }
    FTimed.push_back({due, &event});
    // A stable sort keeps events with equal due times in scenario order.
    std::stable_sort(FTimed.begin(), FTimed.end(),
                     [](const TTimed& a, const TTimed& b) { return a.Due < b.Due; });
}

void TSimSession::PromoteDue() {
    uint64_t now = NowMs();
    size_t due = 0;
    // FTimed is sorted, so the due events form its front and are removed in one erase.
    while (due < FTimed.size() && FTimed[due].Due <= now) {
        const TSimEvent& event = *FTimed[due].Event;
        if (event.Kind == TSimEvent::TKind::Version) {
            FServer.SetVersion(event.Version);
            FServer.Log.Write(FNumber, "--", "the greeting now offers version " + event.Version);
        } else {
            // Version events are applied here because they have no reply; every other due event
            // waits for a Poll.
            FPending.push_back({&event, event.Repeat});
        }
        ++due;
    }
    FTimed.erase(FTimed.begin(), FTimed.begin() + static_cast<ptrdiff_t>(due));
    if (FIdle && !FPending.empty()) {
        // The client waits idle after a 200; a reply of our own wakes it to poll at once.
        FIdle = false;
        Send({"200 Event pending"});
    }
}

void TSimSession::Converse() {
    // Greeting reads the current greeting, so a Version change only affects conversations that
    // start afterwards.
    Send(ReplyLines(200, FServer.Greeting()));
    FTriggered.assign(FServer.Scenario().size(), false);
    while (!FEnded) {
        PromoteDue();
        {
            std::lock_guard<std::mutex> lock(FSocketLock);
            if (FAborted) return;
        }
        // The wait is at most one second and shorter when the next timed event is due sooner. An
        // event due in 250 ms gives a wait of 250 ms, and an overdue one gives 0.
        uint64_t wait = 1000;
        if (!FTimed.empty()) {
            uint64_t now = NowMs();
            wait =
                FTimed.front().Due > now ? std::min<uint64_t>(FTimed.front().Due - now, 1000) : 0;
        }
        // With no data the loop goes back to promote due events and to check for an abort.
        if (!FConnection.WaitForData(static_cast<uint32_t>(wait))) continue;
        std::string line = FConnection.ReadLn();
        FServer.NoteReceived(FNumber, line);
        Handle(line);
    }
}

void TSimSession::Answer(const TSimEvent& event) {
    using K = TSimEvent::TKind;
    switch (event.Kind) {
    case K::Alarm:
        FAlarm = true;
        FAlarmSilent = event.Silent;
        FAlarmText = FServer.WithPagesAddress(event.Text);
        // Passing true marks this as a Poll reply, so identical alarms sent one after another are
        // counted rather than logged.
        Send(ReplyLines(FAlarmSilent ? 202 : 201, SplitLines(FAlarmText)), true);
        break;
    case K::AlarmEnd:
        FAlarm = false;
        Send({"200 OK"}, true);
        FIdle = true;
        break;
    case K::Status: {
        std::string text, payload;
        // Status can raise ESiteError, which ends the conversation through Run's catch.
        FServer.Objects().Status(event, text, payload);
        Send({"207 " + text}, true);
        SendPayload(payload);
        break;
    }
    case K::Message:
        Send(ReplyLines(206, SplitLines(FServer.WithPagesAddress(event.Text))), true);
        break;
    case K::Settings:
        FServer.ChangeSettings(event.SettingsSet);
        Send({"203 Settings changed"}, true);
        break;
    case K::Drawing:
        // An event without a drawing payload keeps the current drawing but still sends the 204.
        if (!event.DrawingPayload.empty()) FServer.SetDrawing(event.DrawingPayload);
        Send({"204 Drawing changed"}, true);
        break;
    case K::Disconnect: Send({"205 Server closing the connection"}, true); break;
    case K::Version: break;
    case K::Raw:
        FlushRepeats();
        FLastPollReply.clear();
        FServer.Log.Write(FNumber, "->",
                          "[raw " + std::to_string(event.Bytes.size()) +
                              " bytes: " + BytesToHex(event.Bytes.substr(0, 64)) +
                              (event.Bytes.size() > 64 ? "...]" : "]"));
        // Raw bytes bypass Send, so they are sent as given without code page conversion and break
        // any repeat run.
        FConnection.WriteRaw(event.Bytes.data(), event.Bytes.size());
        // A scripted 200 leaves the client idle just like our own, so due events still wake it.
        FIdle = event.Bytes.rfind("200 ", 0) == 0;
        if (event.CloseAfter) Close("dropping the connection after the raw bytes (scenario)");
        break;
    case K::Close: Close("dropping the connection (scenario)"); break;
    }
}

void TSimSession::Handle(const std::string& received) {
    std::string line = Trim(received);
    FIdle = false;
    if (FPhase == 0) {
        FServer.Log.Write(FNumber, "<-", line);
        const auto& stations = FServer.Stations();
        // An empty station list accepts any identifier. A rejected one leaves the phase at 0, so
        // the client may try again.
        if (!stations.empty() &&
            std::find(stations.begin(), stations.end(), line) == stations.end()) {
            Reply(401, "Employee number not valid!");
            return;
        }
        Reply(200, "Station " + line + " accepted");
        FPhase = 1;
        return;
    }
    if (FPhase == 1) {
        FServer.Log.Write(FNumber, "<-", line);
        Reply(200, "Welcome " + line);
        FPhase = 2;
        // Untriggered events are timed from login, not from connect; an event with At 5000 comes
        // due five seconds after the user name.
        uint64_t now = NowMs();
        for (const TSimEvent& event : FServer.Scenario())
            if (event.On.empty() && PlaysHere(event))
                Schedule(event, now + static_cast<uint64_t>(event.At));
        return;
    }

    size_t space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string argument = space == std::string::npos ? std::string() : line.substr(space + 1);
    // Poll is logged by Send, and only when its reply is not a repeat.
    if (command != "Poll") FServer.Log.Write(FNumber, "<-", line);

    if (command == "Poll") {
        if (!FPending.empty()) {
            TPending& next = FPending.front();
            const TSimEvent& event = *next.Event;
            // Remaining is decremented before the answer; with Repeat 3, three Polls in a row
            // answer the same event.
            if (--next.Remaining == 0) FPending.pop_front();
            Answer(event);
        } else if (FAlarm) {
            Send(ReplyLines(FAlarmSilent ? 202 : 201, SplitLines(FAlarmText)), true);
        } else {
            Send({"200 OK"}, true);
            FIdle = true;
        }
    } else if (command == "GetSettings") {
        std::vector<std::string> texts{"Settings follow"};
        for (const auto& [key, value] : FServer.Settings())
            texts.push_back(key + " = " + value);
        texts.push_back("End of settings");
        Send(ReplyLines(200, texts));
    } else if (command == "GetBackground") {
        std::string payload;
        if (FServer.Drawing(payload)) {
            Reply(200, "Drawing follows");
            SendPayload(payload);
        } else {
            Reply(404, "No drawing on this site");
        }
    } else if (command == "Upgrade") {
        std::string payload;
        if (FServer.Updater(payload)) {
            Reply(200, "Updater follows");
            SendPayload(payload);
        } else {
            Reply(404, "No updater on this site");
        }
    } else if (command == "GetClients") {
        std::string payload = FServer.Objects().ClientsPayload();
        Reply(200, "Clients follow");
        SendPayload(payload);
    } else if (command == "Alarm") {
        FServer.Log.Write(FNumber, "--", "alarm raised by the client: " + argument);
        FAlarm = true;
        FAlarmSilent = false;
        // A plan's alarm button may link to the site's pages, whose address only we know.
        FAlarmText = FServer.WithPagesAddress(argument);
        Reply(200, "Alarm raised");
    } else if (command == "DisarmPartition") {
        int32_t id = 0;
        std::string text, payload;
        // A non-numeric argument and an unknown partition both get the same 404.
        if (!TryStrToInt(argument, id) || !FServer.Objects().DisarmPartition(id, text, payload)) {
            Reply(404, "No partition " + argument);
        } else {
            FServer.Log.Write(FNumber, "--", "partition " + argument + " leaves its exit delay");
            Reply(200, "Partition disarmed");
            TSimEvent& status = FOwnedEvents.emplace_back();
            status.Kind = TSimEvent::TKind::Status;
            status.Id = id;
            // The name is taken from the "id=name" text after the first '='.
            status.Name = text.substr(text.find('=') + 1);
            status.HasState = true;
            status.State = payload;
            // The new status is queued for a single Poll, and PromoteDue at once sends "200 Event
            // pending" if the client was idle.
            FPending.push_back({&status, 1});
            PromoteDue();
        }
    } else if (command == "Quit") {
        Reply(200, "Bye");
        // Returning here means Quit never fires "On" triggers.
        Close("client quit");
        return;
    } else {
        Reply(500, "Unknown command");
    }

    // Triggers fire after the command's reply, and they match on the command name even when the
    // reply was 500. Each matching event is scheduled its Delay in milliseconds from now.
    const auto& scenario = FServer.Scenario();
    for (size_t i = 0; i < scenario.size(); ++i) {
        if (!FTriggered[i] && scenario[i].On == command && PlaysHere(scenario[i])) {
            FTriggered[i] = true;
            Schedule(scenario[i], NowMs() + static_cast<uint64_t>(scenario[i].Delay));
        }
    }
}

// --- server ---

TSimServer::TSimServer(TSimSite site)
    : FSite(std::move(site)) {
    // Every scenario event is validated here, so a bad site fails at construction, before anything
    // listens.
    FObjects = std::make_unique<TSimObjects>(FSite);
    for (const TSimEvent& event : FSite.Scenario)
        FObjects->Check(event);
}

TSimServer::~TSimServer() {
    Stop();
}

uint16_t TSimServer::Start(const std::string& address, uint16_t port, uint16_t pagesPort) {
    FListen = ListenTcp(address, port, "listen", FPort);
    FStopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    FStopping.store(false);
    FAcceptThread = std::thread([this] { AcceptLoop(); });
    Log.Note("listening on " + address + ":" + std::to_string(FPort));
    FAddress = address;
    // The pages server starts only when the site has pages and none is running yet.
    if (!FSite.Pages.empty() && !FPages) {
        std::map<std::string, TSimPages::TPage> pages;
        for (const auto& [path, page] : FSite.Pages)
            pages[path] = {page.first, page.second};
        FPages = std::make_unique<TSimPages>(std::move(pages), Log);
        try {
            FPages->Start(address, pagesPort);
        } catch (...) {
            // If the pages cannot start, the main listener is stopped as well, so Start either
            // fully succeeds or leaves nothing running.
            FPages.reset();
            Stop();
            throw;
        }
    }
    return FPort;
}

void TSimServer::Stop() {
    // Pages are stopped first, even when the main listener never started.
    if (FPages) FPages->Stop();
    if (FListen < 0) return;
    FStopping.store(true);
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = ::write(FStopFd, &one, sizeof one);
    if (FAcceptThread.joinable()) FAcceptThread.join();
    // Reap(true) aborts and joins every session, including those still talking.
    Reap(true);
    ::close(FListen);
    ::close(FStopFd);
    FListen = -1;
    FStopFd = -1;
}

void TSimServer::AcceptLoop() {
    while (!FStopping.load()) {
        pollfd p[2] = {{FListen, POLLIN, 0}, {FStopFd, POLLIN, 0}};
        int ready = ::poll(p, 2, 1000);
        // Finished sessions are collected on every pass, which happens at least once a second.
        Reap(false);
        if (ready <= 0 || !(p[0].revents & POLLIN)) continue;
        int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        std::lock_guard<std::mutex> lock(FSessionsLock);
        // Numbers start at 1; session 0 marks log lines not tied to a conversation, and an event
        // with Session 0 plays in every one.
        int number = FSessionCount.fetch_add(1) + 1;
        FSessions.push_back(std::make_unique<TSimSession>(*this, number, client));
        FSessions.back()->Start();
    }
}

void TSimServer::Reap(bool all) {
    std::lock_guard<std::mutex> lock(FSessionsLock);
    for (auto it = FSessions.begin(); it != FSessions.end();) {
        if (all) (*it)->Abort();
        if (all || (*it)->Done()) {
            (*it)->Join();
            it = FSessions.erase(it);
        } else {
            ++it;
        }
    }
}

std::vector<std::string> TSimServer::PageRequests() const {
    return FPages ? FPages->Requests() : std::vector<std::string>();
}

std::string TSimServer::WithPagesAddress(const std::string& text) const {
    static const std::string kMarker = "{pages}";
    size_t at = text.find(kMarker);
    if (at == std::string::npos || !FPages) return text;
    std::string address = "http://" + FAddress + ":" + std::to_string(FPages->Port());
    std::string result = text;
    // The search resumes after the inserted address, so text inside the replacement is never
    // scanned again.
    for (; at != std::string::npos; at = result.find(kMarker, at + address.size()))
        result.replace(at, kMarker.size(), address);
    return result;
}

std::vector<std::string> TSimServer::ReceivedLines() const {
    std::lock_guard<std::mutex> lock(FReceivedLock);
    return FReceived;
}

void TSimServer::NoteReceived(int session, const std::string& line) {
    std::lock_guard<std::mutex> lock(FReceivedLock);
    (void)session;
    FReceived.push_back(line);
}

std::vector<std::string> TSimServer::Greeting() const {
    std::lock_guard<std::mutex> lock(FSiteLock);
    return FSite.Greeting;
}

void TSimServer::SetVersion(const std::string& version) {
    std::lock_guard<std::mutex> lock(FSiteLock);
    // The version goes into the second greeting line, and a shorter greeting is padded with an
    // empty line to hold it.
    if (FSite.Greeting.size() < 2) FSite.Greeting.resize(2);
    FSite.Greeting[1] = TSimSite::VersionLine(version);
}

std::vector<std::pair<std::string, std::string>> TSimServer::Settings() const {
    std::lock_guard<std::mutex> lock(FSiteLock);
    return FSite.Settings;
}

void TSimServer::ChangeSettings(const std::vector<std::pair<std::string, std::string>>& changes) {
    std::lock_guard<std::mutex> lock(FSiteLock);
    // An existing key is changed in place and a new one is appended, so the order GetSettings
    // reports stays stable.
    for (const auto& change : changes) {
        auto it = std::find_if(FSite.Settings.begin(), FSite.Settings.end(),
                               [&](const auto& entry) { return entry.first == change.first; });
        if (it != FSite.Settings.end())
            it->second = change.second;
        else
            FSite.Settings.push_back(change);
    }
}

bool TSimServer::Drawing(std::string& payload) const {
    std::lock_guard<std::mutex> lock(FSiteLock);
    // The payload is copied even when the site has no drawing; only the return value tells whether
    // it is valid.
    payload = FSite.DrawingPayload;
    return FSite.HasDrawing;
}

void TSimServer::SetDrawing(const std::string& payload) {
    std::lock_guard<std::mutex> lock(FSiteLock);
    FSite.DrawingPayload = payload;
    FSite.HasDrawing = true;
}

bool TSimServer::Updater(std::string& payload) const {
    std::lock_guard<std::mutex> lock(FSiteLock);
    payload = FSite.UpdaterPayload;
    return FSite.HasUpdater;
}
