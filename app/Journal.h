#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/Exception.h"

// The event journal: what happened at the console (alarms, object states, the connection, the
// operator's commands), kept for months in an SQLite file on the operator's machine beside the
// operator log, which stays the machine-readable trace of one run.
//
// File format (schema version 1, in PRAGMA user_version):
//   events(seq INTEGER PRIMARY KEY, time INTEGER ms since the epoch UTC, kind TEXT,
//          object_id INTEGER or NULL, object_name TEXT, state TEXT, text TEXT, detail TEXT,
//          alarm INTEGER or NULL: time of the first entry of the alarm the row belongs to,
//          trip INTEGER or NULL: the zone's place in the order the alarm's zones tripped)
// A file of a later version is left alone: the journal reports it and stays off.
//
// Writes go through one writer thread. The caller's thread only queues (Add never touches the
// disk), and each wake-up of the writer commits everything queued in one transaction, so a
// burst of thousands of status records costs one commit. The file is in WAL mode with
// synchronous=FULL: a committed transaction is on the disk before the next one starts, so a
// crash or a power loss at any moment loses nothing committed (NORMAL would survive a crash
// of the program but could lose the last commits on power loss) and never leaves a torn file.

enum class TJournalKind : uint8_t {
    Alarm,              // text caption, detail link, state "loud" or "silent"
    AlarmSnoozed,       // text caption
    AlarmEnded,         // text caption, detail the tripped zones in order
    Zone,               // object, state, detail the raw state bits
    Partition,          // object, state, detail the raw arm and ready bits
    Arming,             // object
    ArmingCanceled,     // object
    OperatorMessage,    // text
    ConnectionLost,     // text the reason
    ConnectionReturned, // text the reason of the loss, detail the outage's length
    Drawing,            // state "loaded" or "failed", text the source, detail version or error
    Command,            // state the command, text what it was about, detail the answer
    Outage,             // text the summary, detail the number of changes
    OutageChange,       // object, state after, detail state before
    Gap,                // text how many entries were dropped on an overfull queue
};

// The kind's stored name ("alarm", "zone" ...); the names are part of the file format.
std::string_view JournalKindName(TJournalKind kind);
// False for a name no kind has.
bool ParseJournalKind(std::string_view name, TJournalKind& kind);
// Every kind, in declaration order.
const std::vector<TJournalKind>& AllJournalKinds();

struct TJournalEntry {
    int64_t Seq = 0;    // assigned by the file; 0 before it is written
    int64_t TimeMs = 0; // 0: stamped with the journal's clock when queued
    TJournalKind Kind = TJournalKind::Alarm;
    std::optional<int32_t> ObjectId;
    std::string ObjectName;
    std::string State;
    std::string Text;
    std::string Detail;
    std::optional<int64_t> Alarm;
    std::optional<int32_t> Trip;

    bool operator==(const TJournalEntry&) const = default;
};

// What to read back. Rows come newest first unless OldestFirst.
struct TJournalQuery {
    std::vector<TJournalKind> Kinds; // empty: every kind
    std::string Text;                // case-insensitive part of the name, state, text or detail
    std::optional<int64_t> SinceMs;  // entries at or after this time
    int Limit = 0;                   // 0: all
    bool OldestFirst = false;
};

constexpr int kDefaultJournalRetentionDays = 90;

class TJournal {
public:
    struct TOptions {
        std::string Path;
        // Entries older than this are pruned by the writer; 0 or less keeps everything.
        int RetentionDays = kDefaultJournalRetentionDays;
        // Entries queued and not yet written beyond this are dropped (and the gap written as an
        // entry of its own), so a stalled disk cannot grow the console's memory without bound.
        size_t QueueCapacity = 100000;
        // How often the writer prunes while it runs (it also prunes once after opening).
        int64_t PruneIntervalMs = 3600000;
        // How long a write waits for another process's lock before the journal gives up.
        int BusyTimeoutMs = 2000;
        // Milliseconds since the epoch, UTC: time stamps and the retention's cut-off.
        std::function<int64_t()> Clock;
        // Called once, on the writer thread, when the journal stops working (the file cannot be
        // opened, is locked, read-only, full or not a journal). Entries are dropped from then on.
        std::function<void(const std::string& error)> OnFault;
    };

    explicit TJournal(TOptions options);
    // Writes what is queued, then stops the writer.
    ~TJournal();
    TJournal(const TJournal&) = delete;
    TJournal& operator=(const TJournal&) = delete;

    // Queues an entry; never waits for the disk. False when it was dropped (the journal failed,
    // or the queue is full). Any thread.
    bool Add(TJournalEntry entry);
    // Waits until everything queued before the call is committed (or dropped by a fault), and
    // a prune asked for is done.
    void Flush();
    // Takes effect at the writer's next prune, which it asks for now.
    void SetRetentionDays(int days);
    bool Failed() const { return FFailed.load(); }
    const std::string& Path() const { return FOptions.Path; }
    // Entries committed so far by this journal.
    int64_t Written() const { return FWritten.load(); }

    // Reads entries from a journal file without writing to it (any thread, any process, while
    // the writer runs). Raises EJournalError when the file cannot be read.
    static std::vector<TJournalEntry> Read(const std::string& path, const TJournalQuery& query);

    // The journal file of the operator: $XDG_DATA_HOME/GuardConsole/journal.db.
    static std::string DefaultPath();

private:
    void Run();
    int64_t Now() const;

    TOptions FOptions;
    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TJournalEntry> FQueue;
    uint64_t FQueued = 0;  // entries accepted so far
    uint64_t FHandled = 0; // of those, committed or dropped by a fault
    uint64_t FDropped = 0; // refused on a full queue, not yet written as a gap
    bool FStop = false;
    bool FPruneWanted = true;
    bool FBusy = false; // the writer is in a wake-up
    std::atomic<bool> FFailed{false};
    std::atomic<int64_t> FWritten{0};
    std::thread FWriter;
};

// The journal's error, with the file and SQLite's reason in the message.
GC_DECLARE_EXCEPTION(EJournalError, Exception);

// A time given on the command line: "YYYY-MM-DD" (local midnight) or "YYYY-MM-DDTHH:MM" or
// "YYYY-MM-DDTHH:MM:SS" (local time; a space may stand for the "T"). False for anything else,
// an impossible date among it.
bool ParseLocalDate(std::string_view text, int64_t& ms);
// Local time with its offset, "2026-12-13T08:59:01+02:00".
std::string FormatLocalTime(int64_t ms);

// One field of a CSV line, quoted when it holds a comma, a quote or a line break.
std::string CsvField(std::string_view text);
// Writes the entries at or after sinceMs, oldest first, as CSV with a header line. Raises
// EJournalError with the path and the reason when the journal cannot be read or the file
// written; a half-written file is removed.
int64_t ExportJournalCsv(const std::string& journalPath, const std::string& csvPath,
                         std::optional<int64_t> sinceMs);
