#include "app/ConnectThread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "Shared/Source/Utilities.h"
#include "platform/SysUtils.h"
#include "platform/Ticks.h"
#include "platform/UpdateScope.h"
#include "resources/ResourceStrings.h"

const char* const TerminatingReason = "Terminating";

namespace {

// The buffer the system's user-name call fills holds 255 characters.
constexpr size_t MaxUserNameLength = 255;

// Granularity of the codec a status record's state is copied into.
constexpr uint16_t StatusGranularity = 32;
constexpr size_t MaxStatusName = 255;

// The value of key in a "GetSettings" reply: the rest of the first line that begins with the
// key, after the key and its three-character separator; empty when no line has it.
bool FindSetting(const TTcpReply& reply, const std::string& key, std::string& value) {
    for (const std::string& line : reply.Text) {
        if (line.compare(0, key.size(), key) == 0) {
            value = line.size() > key.size() + 3 ? line.substr(key.size() + 3) : std::string();
            return true;
        }
    }
    value.clear();
    return false;
}

// The first count characters of UTF-8 text. The name's bound counts what the server sent, one
// byte a character, and a letter of the code page takes two or three bytes here.
std::string FirstCharacters(const std::string& text, size_t count) {
    size_t end = 0;
    for (size_t chars = 0; end < text.size(); ++end) {
        if ((static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) continue;
        if (chars == count) break;
        ++chars;
    }
    return text.substr(0, end);
}

std::string Setting(const TTcpReply& reply, const std::string& key) {
    std::string value;
    FindSetting(reply, key, value);
    return value;
}

// A downloaded updater on its way to its final name: a temporary file beside it, removed unless
// Commit renames it into place.
class TUpdaterFile : public TStream {
public:
    explicit TUpdaterFile(const std::string& path)
        : FPath(path)
        , FTemporary(path + ".XXXXXX") {
        FHandle = ::mkostemp(FTemporary.data(), O_CLOEXEC);
        if (FHandle < 0)
            throw EFCreateError("Cannot create file \"" + FTemporary + "\". " +
                                std::strerror(errno));
        // The updater is started as a program, so it is written executable.
        ::fchmod(FHandle, 0755);
    }
    ~TUpdaterFile() override {
        if (FHandle >= 0) ::close(FHandle);
        if (!FCommitted) ::unlink(FTemporary.c_str());
    }

    int64_t Read(void*, int64_t) override { return 0; }
    int64_t Write(const void* buffer, int64_t count) override {
        int64_t done = 0;
        while (done < count) {
            ssize_t n = ::write(FHandle, static_cast<const char*>(buffer) + done,
                                static_cast<size_t>(count - done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0)
                throw EWriteError("Cannot write \"" + FTemporary + "\". " + std::strerror(errno));
            done += n;
        }
        return done;
    }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        int whence = origin == TSeekOrigin::soBeginning ? SEEK_SET
                     : origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                        : SEEK_END;
        off_t result = ::lseek(FHandle, static_cast<off_t>(offset), whence);
        return result < 0 ? -1 : static_cast<int64_t>(result);
    }
    void SetSize(int64_t size) override {
        if (::ftruncate(FHandle, static_cast<off_t>(size)) != 0)
            throw EWriteError("Cannot write \"" + FTemporary + "\". " + std::strerror(errno));
    }

    void Commit() {
        int result = ::close(FHandle);
        FHandle = -1;
        if (result != 0 || ::rename(FTemporary.c_str(), FPath.c_str()) != 0)
            throw EWriteError("Cannot write \"" + FPath + "\". " + std::strerror(errno));
        FCommitted = true;
    }

private:
    std::string FPath;
    std::string FTemporary;
    int FHandle = -1;
    bool FCommitted = false;
};

} // namespace

TAlarmText SplitAlarmText(const std::string& text) {
    size_t equals = text.find('=');
    if (equals == std::string::npos) return {text, std::string()};
    return {text.substr(0, equals), text.substr(equals + 1)};
}

void SplitStatusText(const std::string& text, int32_t& objectId, std::string& name) {
    size_t equals = text.find('=');
    objectId = StrToInt(equals == std::string::npos ? std::string_view()
                                                    : std::string_view(text).substr(0, equals));
    name = equals == std::string::npos ? std::string()
                                       : FirstCharacters(text.substr(equals + 1), MaxStatusName);
}

// --- the line and its bracket ---

TLineBracket::TLineBracket(TServerLine& line)
    : FLine(line) {
    FLine.LineWanted.fetch_add(1);
    FLine.Connection.Wake();
    FLine.LineLock.lock();
}

TLineBracket::~TLineBracket() {
    FLine.LineWanted.fetch_sub(1);
    FLine.LineLock.unlock();
}

namespace {

// Runs one exchange of another thread in the bracket. A line that broke half-way through a
// reply or payload is closed: the bytes still due would otherwise be read as the replies of the
// connection thread's next exchanges. The thread then finds the line closed and reconnects.
template <class TExchange>
void BorrowLine(TServerLine& line, TExchange exchange) {
    TLineBracket bracket(line);
    try {
        exchange(line.Connection);
    } catch (const ESocketError&) {
        line.Connection.Disconnect(false);
        throw;
    }
}

} // namespace

std::unique_ptr<TUtilityStream> RequestClients(TServerLine& line) {
    auto stream = std::make_unique<TUtilityStream>();
    BorrowLine(line, [&](TTcpClient& connection) {
        connection.SendCmd("GetClients", rcOk);
        connection.ReadPayload(*stream);
    });
    stream->SetPosition(0);
    return stream;
}

void SendAlarm(TServerLine& line, const std::string& text) {
    BorrowLine(line, [&](TTcpClient& connection) { connection.SendCmd("Alarm " + text, rcOk); });
}

void SendDisarmPartition(TServerLine& line, int32_t partitionId) {
    BorrowLine(line, [&](TTcpClient& connection) {
        connection.SendCmd("DisarmPartition " + IntToStr(partitionId), rcOk);
    });
}

std::string LoginUserName() {
    std::string name = GetLoginUserName();
    if (name.empty() || name.size() > MaxUserNameLength) return "Unknown";
    return name;
}

// --- TConnectThread ---

TConnectThread::TConnectThread(IConnectThreadHost& owner, TServerLine& line)
    : FOwner(owner)
    , FLine(line)
    , Connection(line.Connection) {}

TConnectThread::~TConnectThread() {
    Terminate();
    WaitFor();
}

bool TConnectThread::IsNewerVersion(const std::string& line, uint16_t ownMajor, uint16_t ownMinor) {
    size_t space = line.find(' ');
    std::string version = space == std::string::npos ? line : line.substr(space + 1);
    size_t dot = version.find('.');
    std::string majorText = dot == std::string::npos ? std::string() : version.substr(0, dot);
    std::string minorText = version.substr(dot == std::string::npos ? 0 : dot + 1, 6);
    auto serverMajor = static_cast<uint16_t>(StrToInt(majorText));
    auto serverMinor = static_cast<uint16_t>(StrToInt(minorText));
    return int64_t(serverMajor) * 1000 + serverMinor > int64_t(ownMajor) * 1000 + ownMinor;
}

bool TConnectThread::IsNewerVersion(const std::string& line) const {
    uint16_t major, minor, release, build;
    GetOwnFileVersion(major, minor, release, build);
    return IsNewerVersion(line, major, minor);
}

void TConnectThread::SetBackgroundWanted(bool wanted) {
    FBackgroundWanted.store(wanted);
    if (wanted) Connection.Wake();
}

void TConnectThread::TerminateRequested() {
    // A read in progress may be a server dripping a payload: it must not hold up the owner, who
    // is waiting for the thread to end, beyond the grace that lets a prompt reply complete. Nor
    // may a full queue.
    Connection.Interrupt(Timings.TerminationGrace);
    FPostBudget.Cancel();
}

void TConnectThread::Post(TMessage message, size_t bytes) {
    message.Credit = FPostBudget.Take(bytes + PostOverhead);
    FOwner.PostMessage(std::move(message));
}

void TConnectThread::PostConnectionState(bool connected, const std::string& reason) {
    FConnected.store(connected);
    TMessage message;
    message.Msg = WM_CONNECTION_STATE;
    message.LParam = connected ? 1 : 0;
    if (!connected)
        message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{reason}));
    Post(std::move(message), reason.size());
}

template <int32_t Kind>
void TConnectThread::PostEvent(std::unique_ptr<typename TServerEventRecord<Kind>::Type> record,
                               size_t bytes) {
    TMessage message;
    message.Msg = WM_SERVER_EVENT;
    message.WParam = TMessageParam(std::move(record));
    message.LParam = Kind;
    Post(std::move(message), bytes);
}

void TConnectThread::PostNothingNew() {
    TMessage message;
    message.Msg = WM_SERVER_EVENT;
    message.LParam = rcOk;
    Post(std::move(message), 0);
}

template <int32_t Kind>
void TConnectThread::PostText(const std::string& text) {
    PostEvent<Kind>(std::make_unique<TextParcel>(TextParcel{text}), text.size());
}

void TConnectThread::SleepLoop() {
    std::this_thread::sleep_for(std::chrono::milliseconds(Timings.LoopSleep));
}

void TConnectThread::Execute() {
    // The connection may have been interrupted when a previous thread was stopped.
    Connection.ClearInterrupt();
    Connection.ReadTimeout = Timings.ReadTimeout;
    // The first attempt is immediate.
    uint32_t lastAttempt = GetTickCount() - Timings.ReconnectSpacing - 1;
    while (!Terminated()) {
        SleepLoop();
        // Hold back while the owner has not caught up with what was posted. This is the one
        // place the thread waits for it: here it holds no lock that a handler may need.
        FPostBudget.WaitForRoom();
        if (Terminated()) break;
        try {
            if (TicksPassed(lastAttempt, Timings.ReconnectSpacing)) {
                std::lock_guard<std::recursive_mutex> lock(FLine.LineLock);
                lastAttempt = GetTickCount();
                if (!Connection.Connected()) Login();
            }
            if (Terminated()) break;
            if (Connected()) {
                if (BackgroundWanted()) FetchBackground();
                std::lock_guard<std::recursive_mutex> lock(FLine.LineLock);
                PollCycle();
            }
        } catch (const std::exception& e) {
            std::lock_guard<std::recursive_mutex> lock(FLine.LineLock);
            // An exchange cut short by the termination request is no connection failure: the
            // owner hears "Terminating" below.
            if (!Terminated()) PostConnectionState(false, e.what());
            Connection.Disconnect(false);
        }
    }

    try {
        std::lock_guard<std::recursive_mutex> lock(FLine.LineLock);
        // The line is in step here (an interrupted exchange has closed it), so the orderly
        // "Quit" may go out, bounded by its own short time-out.
        Connection.ClearInterrupt();
        if (Connection.Connected()) {
            Connection.ReadTimeout = std::min(Timings.ReadTimeout, Timings.QuitReplyTimeout);
            Connection.SendCmd("Quit", rcOk);
        }
        Connection.Disconnect();
    } catch (const std::exception&) {
        // The conversation ends either way; the owner only needs to hear that it did.
        Connection.Disconnect(false);
    }
    SetTerminated();
    PostConnectionState(false, TerminatingReason);
}

void TConnectThread::Login() {
    Connection.Connect(Host, ServerPort, Timings.ConnectTimeout);
    LoginExchanges();
}

void TConnectThread::LoginExchanges() {
    TTcpReply greeting = Connection.GetResponse(rcOk);
    if (greeting.Text.size() < 2) throw EListError("List index out of bounds (1)");
    bool update = IsNewerVersion(greeting.Text[1]);
    Connection.SendCmd(StationIdent, rcOk);
    Connection.SendCmd(UserName, rcOk);
    if (update) {
        DownloadUpgrade();
        Connection.SendCmd("Quit", rcOk);
        Connection.Disconnect();
        SetTerminated();
        return;
    }
    FetchSettings();
    PostConnectionState(true, std::string());
}

void TConnectThread::FetchSettings() {
    TLineBracket bracket(FLine);
    TTcpReply reply = Connection.SendCmd("GetSettings");
    std::string stationId;
    if (FindSetting(reply, "Station ID", stationId)) StationIdent = stationId;
    auto record = std::make_unique<SettingsRecord>();
    record->StationID = StationIdent;
    record->AutoStart = StrToBool(Setting(reply, "Auto start"));
    record->ConfirmNewAlarm = StrToBool(Setting(reply, "Confirm new alarm"));
    record->StopScreensaver = StrToBool(Setting(reply, "Stop screensaver"));
    record->PopupAlarms = StrToBool(Setting(reply, "Popup alarms"));
    record->AlarmSound = StrToBool(Setting(reply, "Alarm sound"));
    record->PreventExit = StrToBool(Setting(reply, "Prevent exit"));
    record->DrawingVersion = StrToInt(Setting(reply, "Drawing version"));
    record->ClientsMode = Setting(reply, "Clients mode") == "Dynamic";
    size_t bytes = sizeof(SettingsRecord) + record->StationID.size();
    PostEvent<rcSettingsChanged>(std::move(record), bytes);
}

void TConnectThread::FetchBackground() {
    auto stream = std::make_unique<TVelmarMemoryStream>();
    {
        TLineBracket bracket(FLine);
        Connection.SendCmd("GetBackground", rcOk);
        Connection.ReadPayload(*stream);
    }
    stream->SetPosition(0);
    FBackgroundWanted.store(false);
    auto bytes = static_cast<size_t>(stream->GetSize());
    PostEvent<rcDrawingChanged>(std::move(stream), bytes);
}

void TConnectThread::DownloadUpgrade() {
    std::string path = FOwner.UpdaterPath();
    std::remove(path.c_str());
    {
        TLineBracket bracket(FLine);
        // Written under a fresh name beside the final one and renamed when whole, so a download
        // cut short, even by a kill, never leaves an updater that looks complete; the fresh name
        // is created exclusively, so nothing planted at it is followed or overwritten.
        TUpdaterFile file(path);
        Connection.SendCmd("Upgrade", rcOk);
        Connection.ReadPayload(file);
        file.Commit();
    }
    TMessage message;
    message.Msg = WM_UPDATE_READY;
    Post(std::move(message), 0);
}

void TConnectThread::PollCycle() {
    TTcpReply reply;
    {
        TValueScope<uint32_t> deadline(Connection.ReadTimeout,
                                       std::min(Timings.ReadTimeout, Timings.PollReplyTimeout));
        reply = Connection.SendCmd("Poll");
    }
    int32_t code = reply.Code;
    std::string text = reply.WholeText();
    uint32_t pollTick = GetTickCount();

    switch (code) {
    case rcSettingsChanged: FetchSettings(); break;
    case rcDrawingChanged: FetchBackground(); break;
    case rcServerEnds:
        Connection.SendCmd("Quit", rcOk);
        Connection.Disconnect();
        PostConnectionState(false, LoadResString(rsServerDisconnected));
        break;
    case rcOperatorMessage: PostText<rcOperatorMessage>(text); break;
    case rcObjectStatus: PostStatus(text); break;
    default: break;
    }

    if (code != LastCode || text != LastText) {
        if (code == rcOk)
            PostNothingNew();
        else if (code == rcAlarm)
            PostText<rcAlarm>(text);
        else if (code == rcSilentAlarm)
            PostText<rcSilentAlarm>(text);
    }
    LastCode = code;
    LastText = text;

    if (code == rcOk) IdleWait(pollTick);
}

void TConnectThread::PostStatus(const std::string& text) {
    TVelmarMemoryStream payload;
    Connection.ReadPayload(payload);
    auto record = std::make_unique<ObjStatusRecord>();
    SplitStatusText(text, record->ObjectId, record->Name);
    record->State = std::make_unique<TBufferProtocol>(&payload, StatusGranularity);
    size_t bytes = static_cast<size_t>(payload.GetSize()) + record->Name.size();
    PostEvent<rcObjectStatus>(std::move(record), bytes);
}

void TConnectThread::IdleWait(uint32_t pollTick) {
    // The conditions are checked before each data check as well as after it, so a requester
    // that is already waiting gets the line without a first check's delay.
    while (!Terminated() && FLine.LineWanted.load() == 0 && !BackgroundWanted()) {
        if (!Connection.Connected()) throw ESocketError("Not connected");
        if (Connection.WaitForData(Timings.IdleDataCheck)) {
            // The reply is only a wake-up and is dropped, except that a status record's payload
            // must be read, or it would be taken for the next reply and every later exchange
            // would get the reply of the one before. The record itself is news: it goes on.
            TTcpReply reply = Connection.GetResponse();
            if (reply.Code == rcObjectStatus) PostStatus(reply.WholeText());
            return;
        }
        if (TicksPassed(pollTick, Timings.IdleWaitBound)) return;
    }
}
