#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "Shared/Source/BaseProtocol.h"
#include "Shared/Source/UtilityStream.h"
#include "platform/Messages.h"
#include "platform/TcpClient.h"
#include "platform/Thread.h"

// The server link: the connection thread that owns the conversation with the monitoring server,
// the lock through which other threads borrow the line, and the records the thread hands to the
// user-interface thread. Nothing here needs a window or a toolkit.

constexpr uint16_t ServerPort = 4704;

// Messages the connection thread posts. WM_SERVER_EVENT carries the reply code (200 to 207) as
// its LParam.
constexpr uint32_t WM_CONNECTION_STATE = WM_USER + 1;
constexpr uint32_t WM_SERVER_EVENT = WM_USER + 2;
constexpr uint32_t WM_UPDATE_READY = WM_USER + 4;

// The reply codes of the line protocol. Every exchange but "GetSettings" and "Poll" requires
// rcOk; a Poll's code says what happened, and the same number is the kind of the server event
// the thread posts for it (rcServerEnds never is).
enum TReplyCode : int32_t {
    rcOk = 200,              // nothing new, no alarm
    rcAlarm = 201,           // an alarm is active: notify
    rcSilentAlarm = 202,     // an alarm is active: do not notify
    rcSettingsChanged = 203, // fetch the settings again
    rcDrawingChanged = 204,  // fetch the drawing again
    rcServerEnds = 205,      // the server ends the conversation
    rcOperatorMessage = 206, // a message for the operator
    rcObjectStatus = 207,    // the status of one object; a payload follows
};

// Intervals of the link. Each is a field of TConnectTimings with these values, so tests and
// tools can shorten them without waiting for real minutes.
constexpr uint32_t ReconnectSpacing = 30000; // between the starts of two connection attempts
// Longest idle wait after a 200 Poll reply. A quiet line still carries a Poll this often, so a
// server that stops answering (frozen, or a network that dropped the connection without a
// word) is noticed within IdleWaitBound + PollReplyTimeout of its last answer, well inside the
// 45 s a guard station may go without hearing that its line is down.
constexpr uint32_t IdleWaitBound = 20000;
// A live server answers a Poll at once (its slowest answers take milliseconds); one that has
// not answered in this long is not answering. Other exchanges (a drawing's download) keep the
// read time-out.
constexpr uint32_t PollReplyTimeout = 15000;
constexpr uint32_t IdleDataCheck = 150; // one data check of the idle wait
constexpr uint32_t LoopSleep = 1;       // the pause of every pass of the main loop
constexpr uint32_t ConnectTimeout = TTcpClient::DefaultConnectTimeout;
// The "Quit" of a closing thread waits no longer than this, so a silent server cannot hold up
// the window that is closing.
constexpr uint32_t QuitReplyTimeout = 5000;
// How long an exchange already on the wire may go on after termination is asked for: a prompt
// reply keeps the line in step, so the orderly "Quit" can still follow; a peer that drips its
// reply is cut off when this has passed.
constexpr uint32_t TerminationGrace = 500;
// Bytes of posted messages the user-interface thread may have waiting before the thread stops
// polling until it catches up: a server that floods status records or texts must not grow the
// queue without bound. Each message counts its record's bytes plus PostOverhead.
constexpr size_t MaxPostedBytes = 64 * 1024 * 1024;
constexpr size_t PostOverhead = 256;

struct TConnectTimings {
    uint32_t ReconnectSpacing = ::ReconnectSpacing;
    uint32_t IdleWaitBound = ::IdleWaitBound;
    uint32_t IdleDataCheck = ::IdleDataCheck;
    uint32_t LoopSleep = ::LoopSleep;
    uint32_t ConnectTimeout = ::ConnectTimeout;
    uint32_t ReadTimeout = TTcpClient::DefaultReadTimeout;
    uint32_t PollReplyTimeout = ::PollReplyTimeout;
    uint32_t QuitReplyTimeout = ::QuitReplyTimeout;
    uint32_t TerminationGrace = ::TerminationGrace;
};

// Reason texts the thread reports with WM_CONNECTION_STATE.
extern const char* const TerminatingReason; // "Terminating"

// A text of any length: the connection-state reason, an alarm text, an operator message.
struct TextParcel {
    std::string Text;
};

// The server-side settings of one "GetSettings" reply.
struct SettingsRecord {
    std::string StationID;
    bool AutoStart = false;
    bool ConfirmNewAlarm = false;
    bool StopScreensaver = false;
    bool PopupAlarms = false;
    bool AlarmSound = false;
    bool PreventExit = false;
    int32_t DrawingVersion = 0;
    bool ClientsMode = false; // true exactly when the server says "Dynamic"
};

// The status of one object from a 207 reply; State holds a copy of the payload at position 0.
struct ObjStatusRecord {
    int32_t ObjectId = 0;
    std::string Name;
    std::unique_ptr<TBufferProtocol> State;
};

// The record each server event kind carries, so the poster and every receiver name it once:
// `TakeServerEvent<rcAlarm>(message)` is the alarm's TextParcel.
template <int32_t Kind>
struct TServerEventRecord;
template <>
struct TServerEventRecord<rcAlarm> {
    using Type = TextParcel; // the whole reply text: caption, optionally "=" and a link
};
template <>
struct TServerEventRecord<rcSilentAlarm> {
    using Type = TextParcel;
};
template <>
struct TServerEventRecord<rcSettingsChanged> {
    using Type = SettingsRecord;
};
template <>
struct TServerEventRecord<rcDrawingChanged> {
    using Type = TVelmarMemoryStream; // the drawing payload, at position 0
};
template <>
struct TServerEventRecord<rcOperatorMessage> {
    using Type = TextParcel;
};
template <>
struct TServerEventRecord<rcObjectStatus> {
    using Type = ObjStatusRecord;
};

// Hands over the record of a WM_SERVER_EVENT of the given kind; nullptr when the message is of
// another kind or carries no such record.
template <int32_t Kind>
std::unique_ptr<typename TServerEventRecord<Kind>::Type> TakeServerEvent(TMessage& message) {
    if (message.Msg != WM_SERVER_EVENT || message.LParam != Kind) return nullptr;
    return message.WParam.Take<typename TServerEventRecord<Kind>::Type>();
}

// The two texts the server packs with "=": an alarm's caption and link (the link empty when
// there is none), and a status record's object id and name (the id 0 and the name empty when
// there is no "=", which the thread refuses before it gets here).
struct TAlarmText {
    std::string Caption;
    std::string Link;
};
TAlarmText SplitAlarmText(const std::string& text);
// Raises EConvertError when the text before the first "=" is not a decimal number. The name is
// cut at 255 characters (not bytes: the text is UTF-8).
void SplitStatusText(const std::string& text, int32_t& objectId, std::string& name);

// The one connection and what guards it. Every use of the connection holds LineLock from the
// first byte written to the last byte read; LineWanted counts the threads waiting for it, and
// the connection thread's idle wait gives the line up as soon as it is non-zero.
class TServerLine {
public:
    explicit TServerLine(TTcpClient& connection)
        : Connection(connection) {}

    TTcpClient& Connection;
    std::recursive_mutex LineLock;
    std::atomic<int> LineWanted{0};
};

// The bracket every exchange outside the Poll cycle runs in: count in LineWanted and wake the
// idle wait, take LineLock; on leaving, count out, then release the lock.
class TLineBracket {
public:
    explicit TLineBracket(TServerLine& line);
    ~TLineBracket();
    TLineBracket(const TLineBracket&) = delete;
    TLineBracket& operator=(const TLineBracket&) = delete;

private:
    TServerLine& FLine;
};

// Exchanges of the user-interface thread, each in its own bracket. They raise on a wrong reply
// code or a broken line, like every exchange; a broken line is closed as well.
std::unique_ptr<TUtilityStream> RequestClients(TServerLine& line); // "GetClients", payload
void SendAlarm(TServerLine& line, const std::string& text);        // "Alarm <text>"
void SendDisarmPartition(TServerLine& line, int32_t partitionId);  // "DisarmPartition <id>"

// What the connection thread needs from its owner.
class IConnectThreadHost {
public:
    virtual ~IConnectThreadHost() = default;
    // Called on the connection thread; the message and its record belong to the receiver from
    // here on.
    virtual void PostMessage(TMessage message) = 0;
    // Where a downloaded updater is written.
    virtual std::string UpdaterPath() const = 0;
};

// The user name sent at login: the system's, or "Unknown" when it cannot tell.
std::string LoginUserName();

class TConnectThread : public TThread {
public:
    // Created suspended; set the fields, then Start. The owner terminates, waits and frees it.
    TConnectThread(IConnectThreadHost& owner, TServerLine& line);
    ~TConnectThread() override;

    // True when an update is needed: the version in line (the greeting's second text line,
    // everything after its first space) is newer than own major.minor. Raises EConvertError when
    // the numbers do not parse.
    static bool IsNewerVersion(const std::string& line, uint16_t ownMajor, uint16_t ownMinor);
    bool IsNewerVersion(const std::string& line) const;

    bool Connected() const { return FConnected.load(); }
    // Written by the user-interface thread to ask for a drawing download; also ends an idle
    // wait at once.
    void SetBackgroundWanted(bool wanted);
    bool BackgroundWanted() const { return FBackgroundWanted.load(); }
    // Bytes of posted messages not yet handled by the owner. The thread waits for them to fall
    // below the limit before each pass of its loop, never while it holds the line.
    TPostBudget& PostBudget() { return FPostBudget; }

    // Set before Start.
    std::string Host = "127.0.0.1";
    std::string StationIdent;
    std::string UserName = LoginUserName();
    TConnectTimings Timings;

    // Of the previous Poll; kept across reconnections of this object. Read them only on the
    // connection thread or after it has ended.
    int32_t LastCode = 0;
    std::string LastText;

    // The steps of the conversation, run by Execute on the connection thread. They are public so
    // that a test harness can drive one conversation without the thread; every step raises on
    // failure and leaves the caller to drop the connection.
    // Connects, then runs LoginExchanges.
    void Login();
    // The login over a connection that is already open: greeting, identity, then the updater
    // or the settings.
    void LoginExchanges();
    void PollCycle();
    void FetchSettings();
    void FetchBackground();
    void DownloadUpgrade();
    void PostConnectionState(bool connected, const std::string& reason);

protected:
    void Execute() override;
    void TerminateRequested() override;

private:
    void Post(TMessage message, size_t bytes);
    template <int32_t Kind>
    void PostEvent(std::unique_ptr<typename TServerEventRecord<Kind>::Type> record, size_t bytes);
    void PostNothingNew();
    template <int32_t Kind>
    void PostText(const std::string& text);
    // Reads the payload of a 207 reply with the given whole text and posts its record.
    void PostStatus(const std::string& text);
    void IdleWait(uint32_t pollTick);
    void SleepLoop();

    IConnectThreadHost& FOwner;
    TServerLine& FLine;
    TTcpClient& Connection;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FBackgroundWanted{false};
    TPostBudget FPostBudget{MaxPostedBytes};
};
