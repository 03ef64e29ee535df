/*
 * Keeps the console's event journal in an SQLite file. Any thread queues entries with Add under
 * FLock, and one writer thread, started by the constructor, takes the whole queue on each wake-up,
 * commits it in one transaction and deletes rows older than the retention when a prune is due or
 * asked for. Flush waits until FHandled catches up with FQueued, and the destructor stops the
 * writer after the queue drains. On any error the writer reports it once, closes the file, marks
 * the journal failed and drops what is queued. Read opens its own read-only connection, and the
 * date, time and CSV helpers build the export on top of it.
 */
#include "app/Journal.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

#include "platform/Shell.h"

namespace {

constexpr int kSchemaVersion = 1;

// One kind and the name stored for it in the kind column.
struct TKindName {
    TJournalKind Kind;
    std::string_view Name;
};

// Position i must hold the kind whose numeric value is i, because JournalKindName indexes this
// array by the enumeration value.
constexpr TKindName kKinds[] = {
    {TJournalKind::Alarm, "alarm"},
    {TJournalKind::AlarmSnoozed, "alarm-snoozed"},
    {TJournalKind::AlarmEnded, "alarm-ended"},
    {TJournalKind::Zone, "zone"},
    {TJournalKind::Partition, "partition"},
    {TJournalKind::Arming, "arming"},
    {TJournalKind::ArmingCanceled, "arming-canceled"},
    {TJournalKind::OperatorMessage, "operator-message"},
    {TJournalKind::ConnectionLost, "connection-lost"},
    {TJournalKind::ConnectionReturned, "connection-returned"},
    {TJournalKind::Drawing, "drawing"},
    {TJournalKind::Command, "command"},
    {TJournalKind::Outage, "outage"},
    {TJournalKind::OutageChange, "outage-change"},
    {TJournalKind::Gap, "gap"},
};

// Evaluated at compile time. If two kinds swapped places, element 0 would hold a value other than
// 0 and the build would stop at the static_assert.
constexpr bool KindsInOrder() {
    for (size_t i = 0; i < std::size(kKinds); ++i)
        if (static_cast<size_t>(kKinds[i].Kind) != i) return false;
    return true;
}
static_assert(KindsInOrder(), "the kind names must follow the enumeration");

// One connection, closed on every way out.
class TDatabase {
public:
    // Each connection here is used by one thread only (the writer's in Run, a local one in Read),
    // so the per-connection mutex is turned off with NOMUTEX.
    TDatabase(const std::string& path, int flags, int busyTimeoutMs)
        : FPath(path) {
        if (sqlite3_open_v2(path.c_str(), &FDb, flags | SQLITE_OPEN_NOMUTEX, nullptr) !=
            SQLITE_OK) {
            // sqlite3_open_v2 can leave a handle even when it fails, so its message is read before
            // the handle is closed; a null handle means SQLite could not allocate one.
            std::string reason = FDb ? sqlite3_errmsg(FDb) : "out of memory";
            sqlite3_close_v2(FDb);
            FDb = nullptr;
            throw EJournalError("journal " + path + ": " + reason);
        }
        sqlite3_extended_result_codes(FDb, 1);
        // A write waits up to busyTimeoutMs for another connection's lock, then returns
        // SQLITE_BUSY, which Fail turns into an EJournalError.
        sqlite3_busy_timeout(FDb, busyTimeoutMs);
    }
    // sqlite3_close_v2 on a null handle does nothing, so a failed open needs no special case here.
    ~TDatabase() { sqlite3_close_v2(FDb); }
    TDatabase(const TDatabase&) = delete;
    TDatabase& operator=(const TDatabase&) = delete;

    sqlite3* Handle() const { return FDb; }
    // Uses the connection's latest error message; being noreturn lets Step end without a return
    // after it.
    [[noreturn]] void Fail() const {
        throw EJournalError("journal " + FPath + ": " + sqlite3_errmsg(FDb));
    }
    void Exec(const char* sql) const {
        if (sqlite3_exec(FDb, sql, nullptr, nullptr, nullptr) != SQLITE_OK) Fail();
    }

private:
    std::string FPath;
    sqlite3* FDb = nullptr;
};

// Holds a reference to its TDatabase, so it must be destroyed first; Run's fail lambda resets the
// statement before the database for this reason.
class TStatement {
public:
    TStatement(const TDatabase& db, const std::string& sql)
        : FDb(db) {
        if (sqlite3_prepare_v2(db.Handle(), sql.c_str(), -1, &FStmt, nullptr) != SQLITE_OK)
            db.Fail();
    }
    ~TStatement() { sqlite3_finalize(FStmt); }
    TStatement(const TStatement&) = delete;
    TStatement& operator=(const TStatement&) = delete;

    // True while rows come; false when done.
    bool Step() {
        // Every result other than a row or done throws through Fail, so callers never handle an
        // error code.
        int rc = sqlite3_step(FStmt);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        FDb.Fail();
    }
    // Makes the prepared statement reusable for the next row; Insert calls it before binding each
    // entry.
    void Reset() {
        sqlite3_reset(FStmt);
        sqlite3_clear_bindings(FStmt);
    }
    void Bind(int at, int64_t value) { sqlite3_bind_int64(FStmt, at, value); }
    void Bind(int at, std::string_view text) {
        // SQLITE_TRANSIENT makes SQLite copy the bytes at once, so the view may point into a
        // string that dies after the call.
        sqlite3_bind_text(FStmt, at, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    // Binds an empty optional as SQL NULL and a present one as a 64-bit integer; used for
    // ObjectId, Alarm, Trip and SinceMs.
    template <class T>
    void Bind(int at, const std::optional<T>& value) {
        if (value)
            Bind(at, static_cast<int64_t>(*value));
        else
            sqlite3_bind_null(FStmt, at);
    }
    int64_t Int(int column) const { return sqlite3_column_int64(FStmt, column); }
    bool Null(int column) const { return sqlite3_column_type(FStmt, column) == SQLITE_NULL; }
    // A NULL column gives a null pointer and comes back as an empty string; the byte count keeps
    // any embedded NUL characters.
    std::string Text(int column) const {
        const auto* text = sqlite3_column_text(FStmt, column);
        return text ? std::string(reinterpret_cast<const char*>(text),
                                  static_cast<size_t>(sqlite3_column_bytes(FStmt, column)))
                    : std::string();
    }

private:
    const TDatabase& FDb;
    sqlite3_stmt* FStmt = nullptr;
};

// Creates the missing folders from the outermost inward, each parent taken with ExtractFileDir,
// with mode 0700. An existing path that is not a directory fails, and EEXIST is accepted because
// another process may create the folder in between.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return true;
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!MakeFolders(ExtractFileDir(folder))) return false;
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

// Opens the file for the writer: creates it with its schema, or checks the version of one that
// exists. WAL is asked for and checked: a file that cannot switch (read-only, on a file system
// without shared memory) would silently lose the crash safety the journal promises.
std::unique_ptr<TDatabase> OpenForWriting(const TJournal::TOptions& options) {
    std::string folder = ExtractFileDir(options.Path);
    if (!MakeFolders(folder))
        throw EJournalError("journal " + options.Path + ": cannot create " + folder + ": " +
                            std::strerror(errno));
    auto db = std::make_unique<TDatabase>(options.Path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                          options.BusyTimeoutMs);
    // A freshly created file reports 0 here, the same as a file that never got the schema.
    int version = 0;
    {
        TStatement read(*db, "PRAGMA user_version");
        if (read.Step()) version = static_cast<int>(read.Int(0));
    }
    if (version > kSchemaVersion)
        throw EJournalError("journal " + options.Path + ": written by a later version (schema " +
                            std::to_string(version) + ")");
    // Deleted pages go back to the file system after a prune only when this is set before the
    // first table.
    if (version == 0) db->Exec("PRAGMA auto_vacuum=INCREMENTAL");
    {
        TStatement mode(*db, "PRAGMA journal_mode=WAL");
        if (!mode.Step() || mode.Text(0) != "wal")
            throw EJournalError("journal " + options.Path + ": cannot switch to WAL mode");
    }
    // synchronous is not stored in the file, so it is set on every open.
    db->Exec("PRAGMA synchronous=FULL");
    // The table, the index and the version are written in one transaction, so a crash leaves
    // either none of them or all of them; IF NOT EXISTS lets a version-0 file that already has the
    // table pass.
    if (version == 0) {
        db->Exec("BEGIN IMMEDIATE");
        db->Exec("CREATE TABLE IF NOT EXISTS events("
                 "seq INTEGER PRIMARY KEY, time INTEGER NOT NULL, kind TEXT NOT NULL, "
                 "object_id INTEGER, object_name TEXT NOT NULL DEFAULT '', "
                 "state TEXT NOT NULL DEFAULT '', text TEXT NOT NULL DEFAULT '', "
                 "detail TEXT NOT NULL DEFAULT '', alarm INTEGER, trip INTEGER)");
        db->Exec("CREATE INDEX IF NOT EXISTS events_time ON events(time)");
        db->Exec("PRAGMA user_version=1");
        db->Exec("COMMIT");
    }
    return db;
}

// seq is left out, so SQLite assigns the next rowid to the INTEGER PRIMARY KEY; the nine
// placeholders match Insert's positions 1 to 9.
constexpr const char* kInsertSql =
    "INSERT INTO events(time, kind, object_id, object_name, state, text, detail, alarm, trip) "
    "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)";

// Runs inside the caller's transaction; a failing step throws, and the caller rolls back the whole
// batch.
void Insert(TStatement& insert, const TJournalEntry& entry) {
    insert.Reset();
    insert.Bind(1, entry.TimeMs);
    insert.Bind(2, JournalKindName(entry.Kind));
    insert.Bind(3, entry.ObjectId);
    insert.Bind(4, entry.ObjectName);
    insert.Bind(5, entry.State);
    insert.Bind(6, entry.Text);
    insert.Bind(7, entry.Detail);
    insert.Bind(8, entry.Alarm);
    insert.Bind(9, entry.Trip);
    insert.Step();
}

// A LIKE pattern that matches the text anywhere, its own "%" and "_" taken literally.
std::string ContainsPattern(std::string_view text) {
    std::string pattern = "%";
    for (char c : text) {
        if (c == '%' || c == '_' || c == '\\') pattern += '\\';
        pattern += c;
    }
    return pattern + "%";
}

// The journal's clock when TOptions.Clock is empty.
int64_t SystemMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

} // namespace

// A value outside the table comes back as "unknown", which ParseJournalKind does not accept, so
// Read shows such a row as a gap.
std::string_view JournalKindName(TJournalKind kind) {
    auto at = static_cast<size_t>(kind);
    return at < std::size(kKinds) ? kKinds[at].Name : std::string_view("unknown");
}

// Linear search over the names; on false the kind is left untouched.
bool ParseJournalKind(std::string_view name, TJournalKind& kind) {
    for (const auto& entry : kKinds)
        if (entry.Name == name) {
            kind = entry.Kind;
            return true;
        }
    return false;
}

// Built once on the first call; C++ makes the initialisation of a function-local static
// thread-safe.
const std::vector<TJournalKind>& AllJournalKinds() {
    static const std::vector<TJournalKind> kinds = [] {
        std::vector<TJournalKind> all;
        for (const auto& entry : kKinds)
            all.push_back(entry.Kind);
        return all;
    }();
    return kinds;
}

// ---------------------------------------------------------------------------------------------
// The writer

TJournal::TJournal(TOptions options)
    : FOptions(std::move(options)) {
    // Set before the thread starts because the writer calls Now.
    if (!FOptions.Clock) FOptions.Clock = SystemMs;
    // Started in the body, after every member is initialised, because Run uses them at once.
    FWriter = std::thread([this] { Run(); });
}

// Sets FStop under the lock so the writer's wait cannot miss it; the writer commits what is still
// queued before leaving, and join waits for that last commit.
TJournal::~TJournal() {
    {
        std::lock_guard lock(FLock);
        FStop = true;
    }
    FWake.notify_all();
    FWriter.join();
}

int64_t TJournal::Now() const {
    return FOptions.Clock();
}

bool TJournal::Add(TJournalEntry entry) {
    // Stamped when queued, not when written, so a slow disk does not shift the times.
    if (entry.TimeMs == 0) entry.TimeMs = Now();
    {
        std::lock_guard lock(FLock);
        // After a failure or a stop the entry is refused without counting toward a gap.
        if (FFailed.load() || FStop) return false;
        // A refused entry only bumps FDropped; the writer later writes one Gap entry holding the
        // count, e.g. five refusals give the text "5".
        if (FQueue.size() >= FOptions.QueueCapacity) {
            ++FDropped;
            return false;
        }
        FQueue.push_back(std::move(entry));
        // Flush compares this count with FHandled, which the writer raises per committed or
        // dropped entry.
        ++FQueued;
    }
    FWake.notify_one();
    return true;
}

void TJournal::Flush() {
    std::unique_lock lock(FLock);
    // Only entries accepted before this point are waited for; later ones may still be queued when
    // Flush returns.
    uint64_t target = FQueued;
    FWake.notify_one();
    // A prune asked for counts as queued: after SetRetentionDays, Flush sees it done.
    FIdle.wait(lock,
               [&] { return FFailed.load() || (FHandled >= target && !FPruneWanted && !FBusy); });
}

void TJournal::SetRetentionDays(int days) {
    {
        std::lock_guard lock(FLock);
        // The writer copies the value into its own variable at its next wake-up, under the same
        // lock.
        FOptions.RetentionDays = days;
        FPruneWanted = true;
    }
    FWake.notify_one();
}

// Runs on the writer thread until the destructor's stop has drained the queue or a fault ends it.
// The file is opened here, not in the constructor, so an open error goes to OnFault like any later
// one.
void TJournal::Run() {
    std::unique_ptr<TDatabase> db;
    std::unique_ptr<TStatement> insert;
    // Closes the statement before the database, then counts what is queued as handled so FHandled
    // reaches FQueued and a waiting Flush returns.
    auto fail = [&](const std::string& error) {
        insert.reset();
        db.reset();
        // Reported before anyone waiting in Flush is let go: after Flush, a fault is known.
        if (FOptions.OnFault) FOptions.OnFault(error);
        {
            std::lock_guard lock(FLock);
            FFailed = true;
            FHandled += FQueue.size();
            FQueue.clear();
        }
        FIdle.notify_all();
    };
    try {
        // When the open fails, FFailed is set and every later Add returns false.
        db = OpenForWriting(FOptions);
        insert = std::make_unique<TStatement>(*db, kInsertSql);
    } catch (const std::exception& e) {
        fail(e.what());
        return;
    }

    using TSteady = std::chrono::steady_clock;
    // Due at once, so the first wake-up prunes; FPruneWanted also starts true.
    auto nextPrune = TSteady::now();
    std::deque<TJournalEntry> batch;
    for (;;) {
        uint64_t dropped = 0;
        bool prune = false, stop = false;
        int retentionDays = 0;
        {
            std::unique_lock lock(FLock);
            // The timeout at nextPrune makes a due prune run even with nothing queued; after a
            // timeout the prune test below sees the deadline passed.
            FWake.wait_until(lock, nextPrune, [&] {
                return FStop || !FQueue.empty() || FDropped > 0 || FPruneWanted;
            });
            // A swap, not a copy: the callers' Add never waits for a batch to be moved.
            batch.swap(FQueue);
            dropped = std::exchange(FDropped, 0);
            // A prune runs when SetRetentionDays asked for one or the interval has passed.
            prune = std::exchange(FPruneWanted, false) || TSteady::now() >= nextPrune;
            retentionDays = FOptions.RetentionDays;
            stop = FStop;
            // FBusy keeps Flush waiting while this wake-up writes or prunes, after the queue
            // already looks empty.
            FBusy = true;
        }
        try {
            // Drops alone still start a transaction, so the gap is recorded even with no entries.
            if (!batch.empty() || dropped > 0) {
                // One transaction for the whole wake-up: a burst is one commit, one sync.
                db->Exec("BEGIN IMMEDIATE");
                try {
                    if (dropped > 0) {
                        TJournalEntry gap;
                        // The gap gets the time of the first entry written after it, or the
                        // current time when none is.
                        gap.TimeMs = batch.empty() ? Now() : batch.front().TimeMs;
                        gap.Kind = TJournalKind::Gap;
                        gap.Text = std::to_string(dropped);
                        Insert(*insert, gap);
                    }
                    for (const TJournalEntry& entry : batch)
                        Insert(*insert, entry);
                    db->Exec("COMMIT");
                } catch (...) {
                    // The rollback's own result is ignored so the write's error is the one
                    // reported.
                    sqlite3_exec(db->Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
                    throw;
                }
                // Counts the batch only; the Gap row is not included.
                FWritten += static_cast<int64_t>(batch.size());
            }
            if (prune) {
                // Measured on the steady clock from this prune, so a change of the wall clock does
                // not move the next one.
                nextPrune = TSteady::now() + std::chrono::milliseconds(FOptions.PruneIntervalMs);
                if (retentionDays > 0) {
                    TStatement remove(*db, "DELETE FROM events WHERE time < ?");
                    // Cut-off in milliseconds: 90 days is 90 × 86400000 = 7776000000 ms before
                    // now.
                    remove.Bind(1, Now() - int64_t(retentionDays) * 86400000);
                    remove.Step();
                    // The vacuum and the TRUNCATE checkpoint run only when rows were deleted;
                    // TRUNCATE leaves the WAL file empty.
                    if (sqlite3_changes(db->Handle()) > 0) {
                        db->Exec("PRAGMA incremental_vacuum");
                        db->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
                    }
                }
            }
        } catch (const std::exception& e) {
            {
                std::lock_guard lock(FLock);
                // The batch taken out is counted here; fail then counts whatever was queued
                // meanwhile.
                FHandled += batch.size();
            }
            fail(e.what());
            return;
        }
        {
            std::lock_guard lock(FLock);
            FHandled += batch.size();
            // Cleared in the same lock as FHandled, so Flush sees both changes together.
            FBusy = false;
        }
        FIdle.notify_all();
        batch.clear();
        // Add refuses entries once FStop is set, but some may have been queued between the swap
        // and the stop; the loop runs again until they and any drops are written.
        if (stop) {
            std::lock_guard lock(FLock);
            if (FQueue.empty() && FDropped == 0) break;
        }
    }
}

std::string TJournal::DefaultPath() {
    return UserDataFolder() + "/GuardConsole/journal.db";
}

// ---------------------------------------------------------------------------------------------
// Reading

std::vector<TJournalEntry> TJournal::Read(const std::string& path, const TJournalQuery& query) {
    // Checked first so a missing file is reported with the system's reason.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        throw EJournalError("journal " + path + ": " + std::strerror(errno));
    // Read-only, so reading never creates the file or takes the write lock; waits up to 2000 ms
    // for a lock.
    TDatabase db(path, SQLITE_OPEN_READONLY, 2000);
    // WHERE 1 lets every filter below be appended as " AND ...".
    std::string sql = "SELECT seq, time, kind, object_id, object_name, state, text, detail, "
                      "alarm, trip FROM events WHERE 1";
    if (!query.Kinds.empty()) {
        sql += " AND kind IN (";
        // One placeholder per kind, numbered 1 to n in order, which the binding loop below
        // follows.
        for (size_t i = 0; i < query.Kinds.size(); ++i)
            sql += i ? ", ?" : "?";
        sql += ")";
    }
    // The fixed numbers 1000 to 1002 stay clear of the kinds' 1 to n, and the four LIKEs share one
    // bound pattern. The object id must equal the text exactly, so "12" matches object 12 or any
    // text containing "12".
    if (!query.Text.empty())
        sql += " AND (object_name LIKE ?1000 ESCAPE '\\' OR state LIKE ?1000 ESCAPE '\\' OR "
               "text LIKE ?1000 ESCAPE '\\' OR detail LIKE ?1000 ESCAPE '\\' OR "
               "CAST(object_id AS TEXT) = ?1001)";
    if (query.SinceMs) sql += " AND time >= ?1002";
    sql += query.OldestFirst ? " ORDER BY seq ASC" : " ORDER BY seq DESC";
    // Limit is an int and is written into the SQL as a number, not bound.
    if (query.Limit > 0) sql += " LIMIT " + std::to_string(query.Limit);
    TStatement select(db, sql);
    int at = 1;
    for (TJournalKind kind : query.Kinds)
        select.Bind(at++, JournalKindName(kind));
    if (!query.Text.empty()) {
        select.Bind(1000, ContainsPattern(query.Text));
        select.Bind(1001, query.Text);
    }
    if (query.SinceMs) select.Bind(1002, *query.SinceMs);
    std::vector<TJournalEntry> rows;
    while (select.Step()) {
        TJournalEntry entry;
        entry.Seq = select.Int(0);
        entry.TimeMs = select.Int(1);
        // A kind a later version added reads as a gap rather than failing the whole view.
        if (!ParseJournalKind(select.Text(2), entry.Kind)) entry.Kind = TJournalKind::Gap;
        // A NULL id or alarm or trip is left as an empty optional.
        if (!select.Null(3)) entry.ObjectId = static_cast<int32_t>(select.Int(3));
        entry.ObjectName = select.Text(4);
        entry.State = select.Text(5);
        entry.Text = select.Text(6);
        entry.Detail = select.Text(7);
        if (!select.Null(8)) entry.Alarm = select.Int(8);
        if (!select.Null(9)) entry.Trip = static_cast<int32_t>(select.Int(9));
        rows.push_back(std::move(entry));
    }
    return rows;
}

// ---------------------------------------------------------------------------------------------
// Dates and export

bool ParseLocalDate(std::string_view text, int64_t& ms) {
    // Reads up to six fixed-width numeric fields; parsing stops at the end of the text, and count
    // tells how many were read.
    int fields[6] = {0, 0, 0, 0, 0, 0};
    // Digits expected per field, and the separator before it.
    static constexpr int kDigits[6] = {4, 2, 2, 2, 2, 2};
    static constexpr char kSeparators[6] = {0, '-', '-', 'T', ':', ':'};
    size_t at = 0;
    int count = 0;
    for (; count < 6 && at < text.size(); ++count) {
        if (count > 0) {
            char separator = text[at];
            // A space is accepted only before the hour, in place of the "T".
            bool ok = separator == kSeparators[count] || (count == 3 && separator == ' ');
            if (!ok) return false;
            ++at;
        }
        // Each field needs exactly its digit count, so a one-digit month fails.
        for (int d = 0; d < kDigits[count]; ++d, ++at) {
            if (at >= text.size() || text[at] < '0' || text[at] > '9') return false;
            fields[count] = fields[count] * 10 + (text[at] - '0');
        }
    }
    // Trailing text fails, and so do cut-off forms: four fields (the date and an hour without
    // minutes) give count 4 and are refused.
    if (at != text.size() || (count != 3 && count != 5 && count != 6)) return false;
    std::tm local{};
    local.tm_year = fields[0] - 1900;
    local.tm_mon = fields[1] - 1;
    local.tm_mday = fields[2];
    local.tm_hour = fields[3];
    local.tm_min = fields[4];
    local.tm_sec = fields[5];
    // -1 lets mktime decide whether daylight saving time applies at that local time.
    local.tm_isdst = -1;
    // Kept because mktime normalises the struct it is given.
    std::tm asked = local;
    std::time_t seconds = std::mktime(&local);
    // mktime carries 2026-02-30 over into March: only a date that comes back as asked is one.
    if (seconds == static_cast<std::time_t>(-1) || local.tm_year != asked.tm_year ||
        local.tm_mon != asked.tm_mon || local.tm_mday != asked.tm_mday || asked.tm_hour > 23 ||
        asked.tm_min > 59 || asked.tm_sec > 59)
        return false;
    ms = static_cast<int64_t>(seconds) * 1000;
    return true;
}

std::string FormatLocalTime(int64_t ms) {
    // The milliseconds are cut to whole seconds.
    std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // tm_gmtoff is seconds east of UTC; 7200 gives 120 minutes, printed as "+02:00".
    long offset = local.tm_gmtoff / 60;
    char sign = offset < 0 ? '-' : '+';
    offset = offset < 0 ? -offset : offset;
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld",
                  local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec, sign, offset / 60, offset % 60);
    return text;
}

std::string CsvField(std::string_view text) {
    // Names and texts come from the server, and a supervisor opens the export in a spreadsheet:
    // a field that a spreadsheet would take for a formula is led by an apostrophe, which the
    // spreadsheet shows as text.
    bool formula =
        !text.empty() && std::string_view("=+-@\t\r").find(text[0]) != std::string_view::npos;
    // A field with no special first character and no comma, quote or line break is written as it
    // is.
    if (!formula && text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = formula ? "\"'" : "\"";
    for (char c : text) {
        // A quote is doubled inside the quoted field: a"b becomes "a""b".
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

int64_t ExportJournalCsv(const std::string& journalPath, const std::string& csvPath,
                         std::optional<int64_t> sinceMs) {
    TJournalQuery query;
    query.SinceMs = sinceMs;
    query.OldestFirst = true;
    // All matching rows are read into memory and the whole CSV is built as one string before
    // anything is written.
    std::vector<TJournalEntry> rows = TJournal::Read(journalPath, query);
    // Written beside the target and renamed over it, so a failed export never leaves a cut
    // file nor destroys the previous one.
    std::string temp = csvPath + ".part" + std::to_string(::getpid());
    // "x" fails when the temporary name already exists instead of overwriting it, and "e" (a glibc
    // extension) sets close-on-exec.
    FILE* file = std::fopen(temp.c_str(), "wxe");
    if (!file) throw EJournalError("cannot write " + csvPath + ": " + std::strerror(errno));
    std::string out = "time,kind,object_id,object_name,state,text,detail,alarm,trip\r\n";
    for (const TJournalEntry& row : rows) {
        out += FormatLocalTime(row.TimeMs);
        out += ',';
        out += JournalKindName(row.Kind);
        out += ',';
        if (row.ObjectId) out += std::to_string(*row.ObjectId);
        out += ',' + CsvField(row.ObjectName) + ',' + CsvField(row.State) + ',' +
               CsvField(row.Text) + ',' + CsvField(row.Detail) + ',';
        if (row.Alarm) out += FormatLocalTime(*row.Alarm);
        out += ',';
        if (row.Trip) out += std::to_string(*row.Trip);
        out += "\r\n";
    }
    bool written = std::fwrite(out.data(), 1, out.size(), file) == out.size();
    // errno is taken at once, before fclose can change it.
    int error = written ? 0 : errno;
    // A close error counts only when the write succeeded, so the first error is the one reported.
    if (std::fclose(file) != 0 && written) {
        written = false;
        error = errno;
    }
    // The temporary file sits in the target's folder, so rename replaces the target in one step on
    // the same file system.
    if (written && std::rename(temp.c_str(), csvPath.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        std::remove(temp.c_str());
        throw EJournalError("cannot write " + csvPath + ": " + std::strerror(error));
    }
    // The number of data rows written, not counting the header line.
    return static_cast<int64_t>(rows.size());
}
