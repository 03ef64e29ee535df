// The event journal: its file (kinds and fields, WAL and crash safety, retention, unusable
// files), the console's events reaching it, the outage summary and the CSV export.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "MainFakes.h"
#include "Shared/Source/ClientList.h"
#include "resources/ResourceStrings.h"
#include "tools/common/ObjectFields.h"

using json = nlohmann::ordered_json;

namespace {

// Milliseconds in a day; the retention and export cases subtract whole multiples of it from kNow.
constexpr int64_t kDay = 86400000;
// 2025-12-13 07:30:00 UTC.
constexpr int64_t kNow = 1765611000000;

// Reads the file as raw bytes, so the unusable-file cases can compare the file exactly before and
// after the journal touched it.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// One entry a line, its alarm named by the order alarms first appear in the dump ("@1"), so a
// dump does not depend on the clock.
std::string Dump(const std::vector<TJournalEntry>& entries) {
    // Maps each distinct alarm time to its order of first appearance. Because emplace keeps an
    // existing mapping, alarms at T1, T1 and T2 print as @1, @1 and @2.
    std::map<int64_t, int> alarms;
    std::string text;
    for (const TJournalEntry& e : entries) {
        // Fields are joined with "|" in a fixed order: kind, id, name, state, text, detail. An
        // absent ObjectId leaves its slot empty, so "alarm||||new|" is an alarm whose only text is
        // "new".
        text += std::string(JournalKindName(e.Kind)) + "|" +
                (e.ObjectId ? std::to_string(*e.ObjectId) : "") + "|" + e.ObjectName + "|" +
                e.State + "|" + e.Text + "|" + e.Detail;
        if (e.Alarm) {
            auto [at, added] = alarms.emplace(*e.Alarm, static_cast<int>(alarms.size()) + 1);
            text += "|@" + std::to_string(at->second);
        }
        // The trip number follows the alarm tag, giving lines such as "|@1|#2".
        if (e.Trip) text += "|#" + std::to_string(*e.Trip);
        text += "\n";
    }
    return text;
}

// Oldest first, so a dump reads in the order the test wrote its entries. The query sets no limit,
// and the cases below show that a Limit of 0 returns everything.
std::vector<TJournalEntry> ReadAll(const std::string& path) {
    TJournalQuery query;
    query.OldestFirst = true;
    return TJournal::Read(path, query);
}

// A statement's first column as text, through a connection of its own.
std::string QueryText(const std::string& path, const char* sql) {
    // SQLITE_OPEN_READWRITE without SQLITE_OPEN_CREATE does not create a missing file. A failed
    // open, prepare or step, or a NULL column, all give an empty string. Finalize and close both
    // accept the null handles left after a failure.
    sqlite3* db = nullptr;
    std::string result;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
            result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return result;
}

// A time of 0 leaves the stamp to the journal's clock, as the "stamped" entry in the first test
// shows.
TJournalEntry Entry(TJournalKind kind, std::string text, int64_t time = 0) {
    TJournalEntry entry;
    entry.Kind = kind;
    entry.Text = std::move(text);
    entry.TimeMs = time;
    return entry;
}

TJournal::TOptions Options(int retentionDays) {
    TJournal::TOptions options;
    options.RetentionDays = retentionDays;
    return options;
}

// A journal in a fresh folder with a clock the test sets, and its faults counted.
struct TJournalRig {
    // Members are destroyed in reverse order. Journal is declared last, so it goes before the
    // clock, the counters and the folder its callbacks and file depend on.
    TempFolder Dir;
    std::string Path = Dir.Path + "/journal/journal.db";
    // Atomic because the journal reads it through Clock while the test moves it, for example
    // during the background prune.
    std::atomic<int64_t> Now{kNow};
    std::atomic<int> Faults{0};
    std::string Fault; // written by the writer before Faults is counted
    std::unique_ptr<TJournal> Journal;

    void Open(TJournal::TOptions options = {}) {
        // A path set by the caller wins; the unusable-file cases point the journal at files they
        // prepared.
        options.Path = options.Path.empty() ? Path : options.Path;
        // Both callbacks capture this, so the rig must outlive the journal, which the member order
        // above ensures.
        options.Clock = [this] { return Now.load(); };
        options.OnFault = [this](const std::string& error) {
            Fault = error;
            ++Faults;
        };
        Journal = std::make_unique<TJournal>(std::move(options));
    }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// The file

TEST(JournalFile, KeepsEveryKindWithItsFieldsInAVersionedWalFile) {
    // Each kind gets a later time than the one before, so newest-first and oldest-first orders are
    // well defined.
    TJournalRig rig;
    rig.Open();
    std::vector<TJournalEntry> written;
    int64_t time = kNow;
    for (TJournalKind kind : AllJournalKinds()) {
        TJournalEntry entry = Entry(kind, "text of " + std::string(JournalKindName(kind)), ++time);
        entry.State = "state";
        entry.Detail = "detail, \"quoted\"\r\nsecond line";
        // Optional fields both set and absent, and names outside ASCII.
        if (static_cast<int>(kind) % 2) {
            // Ids start below zero for the low kinds (kind 1 gives -6), so negative ids must
            // survive the round trip too.
            entry.ObjectId = -7 + static_cast<int>(kind);
            entry.ObjectName = "Ovi ÄÖ " + std::to_string(static_cast<int>(kind));
            entry.Alarm = kNow - 5;
            entry.Trip = static_cast<int>(kind);
        }
        written.push_back(entry);
        // Add reports whether the entry was accepted; here every one must be.
        ASSERT_TRUE(rig.Journal->Add(entry));
    }
    // Waits until the writer has committed, since ReadAll goes through the file and not the
    // journal's queue.
    rig.Journal->Flush();
    std::vector<TJournalEntry> read = ReadAll(rig.Path);
    ASSERT_EQ(read.size(), written.size());
    for (size_t i = 0; i < read.size(); ++i) {
        // Sequence numbers rise strictly, and the first one is above 0.
        EXPECT_GT(read[i].Seq, i ? read[i - 1].Seq : 0);
        // The read sequence number is copied over, so the comparison checks every other field.
        written[i].Seq = read[i].Seq;
        EXPECT_EQ(read[i], written[i]) << JournalKindName(written[i].Kind);
    }
    // An entry without a time gets the journal's clock.
    rig.Now = kNow + 42;
    rig.Journal->Add(Entry(TJournalKind::Gap, "stamped"));
    rig.Journal->Flush();
    // With the default newest-first order, a limit of 1 returns the entry just stamped.
    TJournalQuery newest;
    newest.Limit = 1;
    EXPECT_EQ(TJournal::Read(rig.Path, newest).at(0).TimeMs, kNow + 42);

    // Reads the settings the journal left in the file, through a separate connection.
    EXPECT_EQ(QueryText(rig.Path, "PRAGMA journal_mode"), "wal");
    EXPECT_EQ(QueryText(rig.Path, "PRAGMA user_version"), "1");
    EXPECT_EQ(rig.Faults.load(), 0);
    // Counts every committed entry: one per kind plus the "stamped" one.
    EXPECT_EQ(rig.Journal->Written(), static_cast<int64_t>(written.size()) + 1);
}

TEST(JournalFile, ReadsNewestFirstFilteredByKindTextAndTime) {
    TJournalRig rig;
    rig.Open();
    TJournalEntry zone = Entry(TJournalKind::Zone, "", kNow + 1);
    zone.ObjectId = 12;
    zone.ObjectName = "Pääovi";
    zone.State = "open";
    rig.Journal->Add(zone);                                                           // seq 1
    rig.Journal->Add(Entry(TJournalKind::Alarm, "Murto 50% alueella", kNow + 2));     // seq 2
    rig.Journal->Add(Entry(TJournalKind::Alarm, "Murto 5 alueella", kNow + 3));       // seq 3
    rig.Journal->Add(Entry(TJournalKind::OperatorMessage, "soita PÄÄOVI", kNow + 4)); // seq 4
    rig.Journal->Flush();
    struct TCase {
        const char* Name;
        std::vector<TJournalKind> Kinds;
        std::string Text;
        std::optional<int64_t> Since;
        int Limit;
        bool OldestFirst;
        std::vector<int64_t> Seqs;
    };
    using K = TJournalKind;
    // Sequence numbers follow the order of the Adds above. In the "since" case the entry stamped
    // exactly kNow + 3 is included. "Murto_5" finds nothing because the stored text has a space
    // there, and "50%" matches only entry 2.
    const TCase cases[] = {
        {"everything, newest first", {}, "", {}, 0, false, {4, 3, 2, 1}},
        {"oldest first", {}, "", {}, 0, true, {1, 2, 3, 4}},
        {"one kind", {K::Alarm}, "", {}, 0, false, {3, 2}},
        {"two kinds", {K::Zone, K::OperatorMessage}, "", {}, 0, false, {4, 1}},
        {"text in any field, ASCII case ignored", {}, "murto", {}, 0, false, {3, 2}},
        {"the object's name", {}, "Pääovi", {}, 0, false, {1}},
        {"the state", {}, "open", {}, 0, false, {1}},
        {"the object's id", {}, "12", {}, 0, false, {1}},
        {"a percent sign is no wildcard", {}, "50%", {}, 0, false, {2}},
        {"an underscore is no wildcard", {}, "Murto_5", {}, 0, false, {}},
        {"since a time", {}, "", kNow + 3, 0, false, {4, 3}},
        {"kind, text and limit together", {K::Alarm}, "Murto", {}, 1, false, {3}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalQuery query;
        query.Kinds = c.Kinds;
        query.Text = c.Text;
        query.SinceMs = c.Since;
        query.Limit = c.Limit;
        query.OldestFirst = c.OldestFirst;
        std::vector<int64_t> seqs;
        for (const TJournalEntry& entry : TJournal::Read(rig.Path, query))
            seqs.push_back(entry.Seq);
        EXPECT_EQ(seqs, c.Seqs);
    }
    // Reading never creates a file: a missing journal throws.
    EXPECT_THROW(TJournal::Read(rig.Dir.Path + "/none.db", {}), EJournalError);
}

TEST(JournalFile, PrunesOldEntriesByRetentionInTheWriter) {
    struct TCase {
        const char* Name;
        int RetentionDays;
        std::vector<std::string> Kept;
    };
    // The retention cases run against kNow. The default of 90 days drops the 91- and 100-day
    // entries, and 7 days keeps only today's.
    const TCase cases[] = {
        {"the default keeps 90 days", kDefaultJournalRetentionDays, {"89 days", "today"}},
        {"a week", 7, {"today"}},
        {"zero keeps everything", 0, {"100 days", "91 days", "89 days", "today"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalRig rig;
        // Opened with no retention, so all four entries land before the case's retention takes
        // effect in the writer.
        rig.Open(Options(0));
        rig.Journal->Add(Entry(TJournalKind::Alarm, "100 days", kNow - 100 * kDay));
        rig.Journal->Add(Entry(TJournalKind::Alarm, "91 days", kNow - 91 * kDay));
        rig.Journal->Add(Entry(TJournalKind::Alarm, "89 days", kNow - 89 * kDay));
        rig.Journal->Add(Entry(TJournalKind::Alarm, "today", kNow));
        rig.Journal->SetRetentionDays(c.RetentionDays);
        rig.Journal->Flush();
        std::vector<std::string> kept;
        for (const TJournalEntry& entry : ReadAll(rig.Path))
            kept.push_back(entry.Text);
        EXPECT_EQ(kept, c.Kept);
    }
}

// Retention is 2 days and the writer prunes every 20 ms on its own. Moving the clock 1.5 days
// ahead makes "old" 2.5 days old and "new" 1.5, so only "old" should go.
TEST(JournalFile, PrunesInTheBackgroundAsTimeGoesBy) {
    TJournalRig rig;
    TJournal::TOptions options = Options(2);
    options.PruneIntervalMs = 20;
    rig.Open(options);
    rig.Journal->Add(Entry(TJournalKind::Alarm, "old", kNow - kDay));
    rig.Journal->Add(Entry(TJournalKind::Alarm, "new", kNow));
    rig.Journal->Flush();
    ASSERT_EQ(ReadAll(rig.Path).size(), 2u);
    // Nothing more is written: only the writer's own clock of prunes can take "old" away.
    rig.Now = kNow + kDay + kDay / 2;
    // Polls for up to ten seconds, because the prune runs on the writer's schedule and not on a
    // call the test can wait for.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (ReadAll(rig.Path).size() != 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Dump(ReadAll(rig.Path)), "alarm||||new|\n");
}

// A journal that cannot be written steps aside: one report, every later entry refused at
// once, and whatever was in the file left as it was.
TEST(JournalFile, AnUnusableFileIsReportedOnceAndLeftAlone) {
    // Make prepares the folder and returns the journal's path. Release undoes whatever a case
    // still holds once the journal is gone.
    struct TCase {
        const char* Name;
        std::function<std::string(const std::string& dir)> Make; // returns the journal's path
        const char* Reason;
        std::function<void()> Release = [] {};
    };
    // Kept outside the table so that the locked case's two lambdas share one connection.
    sqlite3* holder = nullptr;
    const TCase cases[] = {
        {"not a database",
         [](const std::string& dir) {
             // 8192 bytes of text have no SQLite header, so opening the file fails with "file is
             // not a database".
             std::ofstream(dir + "/j.db") << std::string(8192, 'x');
             return dir + "/j.db";
         },
         "file is not a database"},
        {"a later schema",
         [](const std::string& dir) {
             std::string path = dir + "/j.db";
             sqlite3* db = nullptr;
             sqlite3_open(path.c_str(), &db);
             // A schema number above the 1 this journal writes, as checked in the first test.
             sqlite3_exec(db, "CREATE TABLE events(x); PRAGMA user_version=7", nullptr, nullptr,
                          nullptr);
             sqlite3_close(db);
             return path;
         },
         "written by a later version (schema 7)"},
        {"a folder that cannot be made",
         [](const std::string& dir) {
             // A plain file where the journal's folder would have to go, so the folder cannot be
             // made.
             std::ofstream(dir + "/plain") << "a file, not a folder";
             return dir + "/plain/journal.db";
         },
         "cannot create"},
        {"locked by another process",
         [&holder](const std::string& dir) {
             std::string path = dir + "/j.db";
             // Puts the file in WAL mode and holds an exclusive transaction open, so the journal's
             // connection finds it busy.
             sqlite3_open(path.c_str(), &holder);
             sqlite3_exec(holder, "PRAGMA journal_mode=WAL; CREATE TABLE t(x); BEGIN EXCLUSIVE",
                          nullptr, nullptr, nullptr);
             return path;
         },
         "database is locked",
         [&holder] {
             sqlite3_close(holder);
             holder = nullptr;
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TJournalRig rig;
        std::string path = c.Make(rig.Dir.Path);
        // The bytes before the journal opens the file, for the comparison below.
        std::string before = ReadText(path);
        TJournal::TOptions options;
        options.Path = path;
        // Kept short, so the locked case gives up and reports after 50 ms instead of waiting.
        options.BusyTimeoutMs = 50;
        rig.Open(options);
        rig.Journal->Add(Entry(TJournalKind::Alarm, "first"));
        rig.Journal->Flush();
        // The fault shows once the writer has tried the first entry.
        EXPECT_TRUE(rig.Journal->Failed());
        // After the fault, Add refuses at once and returns false.
        EXPECT_FALSE(rig.Journal->Add(Entry(TJournalKind::Alarm, "after the fault")));
        rig.Journal->Flush();
        // The journal goes first, so Fault, a plain string the writer sets, is read only after the
        // journal is gone.
        rig.Journal.reset();
        // There is one report for two entries and two flushes.
        EXPECT_EQ(rig.Faults.load(), 1);
        EXPECT_NE(rig.Fault.find(c.Reason), std::string::npos) << rig.Fault;
        // The report names the file, so an operator can find it.
        EXPECT_NE(rig.Fault.find(path), std::string::npos) << rig.Fault;
        // Ends the holder's transaction before the next case opens a rig.
        c.Release();
        // The holder's own table lives in this file, and closing it can change the bytes, so only
        // the other cases compare them.
        if (std::string(c.Name) != "locked by another process") {
            EXPECT_EQ(ReadText(path), before);
        }
    }
}

// The writer stalled on the disk: the queue stops at its bound and the journal says how many
// entries it lost, where it lost them.
TEST(JournalFile, AFullQueueDropsEntriesAndRecordsTheGap) {
    TJournalRig rig;
    TJournal::TOptions options;
    // Ten entries fit in the queue. The long busy timeout makes the writer wait on the lock
    // instead of failing, which is why no fault is expected below.
    options.QueueCapacity = 10;
    options.BusyTimeoutMs = 20000;
    rig.Open(options);
    // Commits one entry first, so the file and its table exist before the holder opens it.
    rig.Journal->Add(Entry(TJournalKind::Alarm, "before"));
    rig.Journal->Flush();
    sqlite3* holder = nullptr;
    sqlite3_open(rig.Path.c_str(), &holder);
    // BEGIN IMMEDIATE takes the write lock, so the writer stalls on its next commit.
    ASSERT_EQ(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    int refused = 0;
    for (int i = 0; i < 30; ++i)
        if (!rig.Journal->Add(Entry(TJournalKind::Zone, std::to_string(i)))) ++refused;
    // The stalled writer holds at most the one batch it took before it met the lock, and a
    // batch is at most a full queue; how much it took depends on when its thread woke.
    EXPECT_GE(refused, 30 - 2 * 10);
    // Releasing the lock lets the stalled batch, the queue and the gap entries through.
    sqlite3_exec(holder, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    rig.Journal->Flush();
    int zones = 0, lost = 0;
    for (const TJournalEntry& entry : ReadAll(rig.Path)) {
        if (entry.Kind == TJournalKind::Zone) ++zones;
        // A gap entry's text is the number of entries it stands for; the sum covers all gaps.
        if (entry.Kind == TJournalKind::Gap) lost += std::stoi(entry.Text);
    }
    // Every refusal is counted in some gap, and every accepted entry was written.
    EXPECT_EQ(lost, refused);
    EXPECT_EQ(zones + lost, 30);
    EXPECT_EQ(rig.Faults.load(), 0);
}

// A console killed at any moment leaves a whole file with every entry it had committed.
TEST(JournalFile, SurvivesAKillDuringABurst) {
    // The three rounds wait for 3, 7 and 11 commits, so the kill lands at different points in the
    // file's life.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TempFolder dir;
        std::string path = dir.Path + "/journal.db";
        int out[2];
        ASSERT_EQ(::pipe(out), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child's standard output becomes the pipe. If exec fails, the child exits with 127,
        // the pipe ends early, and the read assertion below fails.
        if (child == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::execl(GC_BINARY_DIR "/tests/app/journal_burst", "journal_burst", path.c_str(), "500",
                    nullptr);
            ::_exit(127);
        }
        ::close(out[1]);
        // Wait for a few commits, then kill it while it writes the next burst.
        std::string seen;
        int64_t committed = 0;
        char buffer[4096];
        // With bursts of 500 entries, 3 commits mean 1500 entries.
        const int wanted = 3 + round * 4;
        int commits = 0;
        while (commits < wanted) {
            ssize_t n = ::read(out[0], buffer, sizeof buffer);
            ASSERT_GT(n, 0) << "the writer ended early";
            seen.append(buffer, static_cast<size_t>(n));
            size_t line;
            while ((line = seen.find('\n')) != std::string::npos) {
                // "committed " is ten characters, so the number starts at offset 10.
                committed = std::stoll(seen.substr(10, line - 10));
                seen.erase(0, line + 1);
                ++commits;
            }
        }
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child must have died of the signal, not exited through OnFault or a failed write.
        ASSERT_TRUE(WIFSIGNALED(status));
        // Whatever it said after the last line read was committed too.
        ssize_t n;
        // Drains what the child wrote before it died. The writer closes its end after the fork, so
        // the read ends at end of file.
        while ((n = ::read(out[0], buffer, sizeof buffer)) > 0)
            seen.append(buffer, static_cast<size_t>(n));
        ::close(out[0]);
        // Only the last complete line matters; each later line reports more committed entries than
        // the one before.
        for (size_t line; (line = seen.find('\n')) != std::string::npos; seen.erase(0, line + 1))
            committed = std::stoll(seen.substr(10, line - 10));

        EXPECT_EQ(QueryText(path, "PRAGMA integrity_check"), "ok");
        std::vector<TJournalEntry> rows = ReadAll(path);
        // There may be more rows than reported: a commit can finish before its "committed" line is
        // written.
        ASSERT_GE(static_cast<int64_t>(rows.size()), committed);
        // Every entry in order, none missing in between: a transaction is there whole or not.
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(rows[i].Text, std::to_string(i + 1));
        // And the file takes new entries after the crash.
        TJournal::TOptions options;
        options.Path = path;
        // Opening the file again must recover whatever the killed process left in its WAL.
        TJournal reopened(options);
        reopened.Add(Entry(TJournalKind::Alarm, "after"));
        reopened.Flush();
        EXPECT_FALSE(reopened.Failed());
        EXPECT_EQ(ReadAll(path).back().Text, "after");
    }
}

// ---------------------------------------------------------------------------------------------
// The outage summary

TEST(OutageSummary, ComparesTheStatesBeforeTheLossWithTheRebuiltRegistry) {
    // The detail strings are built from the bits only so each side has one; the comparison works
    // from the keys.
    auto zone = [](const char* name, uint16_t bits) {
        return TObjectState{TJournalKind::Zone, name, ZoneStateKey(bits),
                            "0x" + std::to_string(bits)};
    };
    auto partition = [](const char* name, uint8_t arm, uint8_t ready) {
        return TObjectState{TJournalKind::Partition, name, PartitionStateKey(arm, ready),
                            std::to_string(arm) + " " + std::to_string(ready)};
    };
    struct TCase {
        const char* Name;
        TRegistrySnapshot Before;
        TRegistrySnapshot After;
        std::vector<std::string> Changes; // OutageChangeText of each
    };
    // The expected changes run in ascending id order, so partition 11 comes before zone 12.
    // Objects are matched by id, so a rename alone changes nothing, and objects that are gone or
    // new appear as "poistunut" or "uusi". A bit the state key does not name still produces an
    // entry, with equal texts on both sides.
    const TCase cases[] = {
        {"nothing changed",
         {{12, zone("Ovi", 0)}, {11, partition("Toimisto", 0, rdReady)}},
         {{12, zone("Ovi", 0)}, {11, partition("Toimisto", 0, rdReady)}},
         {}},
        {"a zone opened and a partition armed",
         {{12, zone("Ovi", 0)}, {11, partition("Toimisto", 0, rdReady)}},
         {{12, zone("Ovi", zsOpen)}, {11, partition("Toimisto", asArmed, rdReady)}},
         {"Toimisto: valmis → viritetty", "Ovi: kiinni → auki"}},
        {"an alarm came and went: the memory bit tells",
         {{11, partition("Toimisto", asArmed, 0)}},
         {{11, partition("Toimisto", asArmed | asAlarmInMemory, 0)}},
         {"Toimisto: viritetty → viritetty, hälytysmuisti"}},
        {"only bits the state does not name",
         {{12, zone("Ovi", zsOpen)}},
         {{12, zone("Ovi", zsOpen | zsSupervisionTrouble)}},
         {"Ovi: auki → auki"}},
        {"an object gone, one new",
         {{12, zone("Ovi", 0)}, {13, zone("Ikkuna", 0)}},
         {{13, zone("Ikkuna", 0)}, {14, zone("Halli", zsAlarm)}},
         {"Ovi: kiinni → poistunut", "Halli: uusi → hälytys"}},
        {"a rename alone is no change", {{12, zone("Ovi", 0)}}, {{12, zone("Etuovi", 0)}}, {}},
        {"everything new after an empty registry",
         {},
         {{12, zone("Ovi", zsTamper)}},
         {"Ovi: uusi → sabotaasi"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> texts;
        // Each change is turned into text, so the cases can be read as an operator would see them.
        for (const TOutageChange& change : CompareSnapshots(c.Before, c.After))
            texts.push_back(OutageChangeText(change));
        EXPECT_EQ(texts, c.Changes);
    }
}

TEST(OutageSummary, SaysHowManyChangedAndListsThemInTheBalloon) {
    std::vector<TOutageChange> changes;
    for (int i = 1; i <= 7; ++i)
        changes.push_back({i, TJournalKind::Zone, "Z" + std::to_string(i),
                           TObjectState{TJournalKind::Zone, "", "closed", ""},
                           TObjectState{TJournalKind::Zone, "", "open", ""}});
    // The count picks the wording: 0 has a sentence of its own, 1 is singular, and 3 is plural.
    EXPECT_EQ(OutageSummaryText(0), "Yhteyskatkon aikana ei muuttunut mitään");
    EXPECT_EQ(OutageSummaryText(1), "Yhteyskatkon aikana muuttui 1 kohde");
    EXPECT_EQ(OutageSummaryText(3), "Yhteyskatkon aikana muuttui 3 kohdetta");
    // The balloon is the summary line followed by one CRLF-separated line per change.
    EXPECT_EQ(OutageBalloonText({changes.begin(), changes.begin() + 2}),
              "Yhteyskatkon aikana muuttui 2 kohdetta\r\nZ1: kiinni → auki\r\nZ2: kiinni → auki");
    // With 7 changes and a limit of 5, Z1 to Z5 are listed and the rest are counted: 7 - 5 = 2.
    std::string balloon = OutageBalloonText(changes, 5);
    EXPECT_NE(balloon.find("Z5: kiinni → auki\r\n…ja 2 muuta"), std::string::npos) << balloon;
    EXPECT_EQ(balloon.find("Z6"), std::string::npos);
}

TEST(OutageSummary, StateKeysFollowTheOperatorsOrderOfImportance) {
    struct TZoneCase {
        uint16_t Bits;
        const char* Key;
    };
    // One key wins when several bits are set. Alarm beats tamper, tamper beats bypassed, and
    // bypassed beats open. The memory bit alone leaves a zone "closed".
    const TZoneCase zones[] = {
        {0, "closed"},
        {zsOpen, "open"},
        {zsOpen | zsBypassed, "bypassed"},
        {zsBypassed | zsTamper, "tamper"},
        {zsTamper | zsAlarm | zsOpen, "alarm"},
        {zsAlarmInMemory, "closed"},
    };
    for (const TZoneCase& c : zones)
        EXPECT_EQ(ZoneStateKey(c.Bits), c.Key) << c.Bits;
    struct TPartitionCase {
        uint8_t Arm, Ready;
        const char* Key;
    };
    // An armed partition in entry delay is "armed"; only an unarmed one shows "entry-delay". The
    // memory bit adds "-memory" to ready and armed.
    const TPartitionCase partitions[] = {
        {0, 0, "not-ready"},
        {0, rdReady, "ready"},
        {asAlarmInMemory, rdReady, "ready-memory"},
        {0, rdReady | rdExitDelay, "exit-delay"},
        {asArmed, rdEntryDelay, "armed"},
        {0, rdEntryDelay, "entry-delay"},
        {asArmed | asAlarmInMemory, 0, "armed-memory"},
        {asArmed | 0x40, rdReady, "alarm"},
    };
    for (const TPartitionCase& c : partitions)
        EXPECT_EQ(PartitionStateKey(c.Arm, c.Ready), c.Key) << int(c.Arm) << " " << int(c.Ready);
}

// ---------------------------------------------------------------------------------------------
// The console's events

namespace {

struct TSiteBuilder {
    TBufferProtocol List{64};
    // Every list starts with its header before any entries are added.
    TSiteBuilder() { WriteClientListHeader(List, 11); }
    // An object with no name is named after its type and id ("Zone 12"). Add returns the builder
    // so calls can be chained.
    TSiteBuilder& Add(const std::string& type, int32_t id, const json& fields = json::object(),
                      const std::string& name = {}) {
        std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
        object->SetId(id);
        object->SetName(name.empty() ? type + " " + std::to_string(id) : name);
        ApplyFields(*object, fields);
        WriteClientListEntry(List, *object);
        return *this;
    }
};

// Encodes one object's state section, as a status record carries it, and rewinds the buffer so the
// reader starts at its first byte.
std::unique_ptr<TBufferProtocol> StateOf(const std::string& type, const json& fields) {
    std::unique_ptr<TCustomSysObject> object = CreateSiteObject(type);
    ApplyFields(*object, fields);
    std::string bytes = StateSection(*object);
    auto state = std::make_unique<TBufferProtocol>(64);
    state->WriteBuf(static_cast<int32_t>(bytes.size()), bytes.data());
    state->SetPosition(0);
    return state;
}

// The console over fakes with a real journal in its folder; the test hands it the connection
// thread's messages.
struct TConsoleRig {
    TempFolder Dir;
    TFakeShell Shell;
    TFakeWindow Window;
    TFakeTray Tray;
    TFakeDialogs Dialogs;
    TMessagePump Pump;
    TLogCapture Log;
    TSettingsStore Store{Dir.Path + "/GuardConsole.conf"};
    std::string Path = Dir.Path + "/journal.db";
    // Main gets a raw pointer to the journal through AttachJournal, so the destructor resets Main
    // first and the journal second.
    std::unique_ptr<TJournal> Journal;
    std::unique_ptr<TMain> Main;
    // The console's and the journal's clock: the journal prunes by it.
    std::atomic<int64_t> Now{kNow};

    // Times in the dumps are formatted in UTC, so the expected text does not depend on the host's
    // zone.
    explicit TConsoleRig(std::string journalPath = {}) {
        ::setenv("TZ", "UTC", 1);
        ::tzset();
        Shell.Running = Dir.Path + "/GuardConsole";
        if (!journalPath.empty()) Path = journalPath;
        TJournal::TOptions options;
        options.Path = Path;
        // Faults reach the console as messages on Pump, which a test must process to see them, as
        // the fault test does.
        options.OnFault = JournalFaultPoster(Pump);
        options.BusyTimeoutMs = 50;
        options.Clock = [this] { return Now.load(); };
        Journal = std::make_unique<TJournal>(std::move(options));
        Main = std::make_unique<TMain>(TMainViews{Window, Tray, Dialogs}, Store, nullptr, Shell,
                                       Pump, Log.Log);
        Main->AttachJournal(Journal.get());
        // Each reading moves the shared clock on a second, so the durations in the expected text
        // come from counted readings and not wall time.
        Main->JournalClock = [this] { return Now += 1000; };
    }
    ~TConsoleRig() {
        Main.reset();
        Journal.reset();
    }

    // A loss carries its reason as a text parcel; a return carries nothing.
    void Connection(bool connected, const std::string& reason = {}) {
        TMessage message;
        message.Msg = WM_CONNECTION_STATE;
        message.LParam = connected ? 1 : 0;
        if (!connected)
            message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{reason}));
        Main->HandleMessage(message);
    }
    // rcOk carries no text; every other event kind has one.
    void Event(int kind, const std::string& text = {}) {
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = kind;
        if (kind != rcOk)
            message.WParam = TMessageParam(std::make_unique<TextParcel>(TextParcel{text}));
        Main->HandleMessage(message);
    }
    void Status(int32_t id, const std::string& type, const json& fields) {
        auto record = std::make_unique<ObjStatusRecord>();
        record->ObjectId = id;
        record->State = StateOf(type, fields);
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = rcObjectStatus;
        message.WParam = TMessageParam(std::move(record));
        Main->HandleMessage(message);
    }
    // Goes through the same message path as the server's settings; the drawing version decides
    // whether the background cache is used.
    void Settings(int32_t drawingVersion) {
        auto record = std::make_unique<SettingsRecord>();
        record->StationID = "4";
        record->DrawingVersion = drawingVersion;
        TMessage message;
        message.Msg = WM_SERVER_EVENT;
        message.LParam = rcSettingsChanged;
        message.WParam = TMessageParam(std::move(record));
        Main->HandleMessage(message);
    }
    // The standard site: panel 10 with partition 11 and zones 12 and 13.
    void LoadSite(uint16_t zone12 = 0, uint16_t zone13 = 0, uint8_t arm = 0,
                  uint8_t ready = rdReady) {
        // Zone 12 is "Ovi" and zone 13 is "Ikkuna", both in partition 11 "Toimisto". The arguments
        // give their starting states, so the outage cases can rebuild the same site in another
        // state.
        TSiteBuilder site;
        site.Add("Panel", 10, {{"ConnectionState", 4}})
            .Add("Partition", 11,
                 {{"PanelId", 10},
                  {"PartitionNumber", 1},
                  {"ArmStatus", arm},
                  {"ReadyStatus", ready}},
                 "Toimisto")
            .Add("Zone", 12,
                 {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 1}, {"ZoneState", zone12}},
                 "Ovi")
            .Add("Zone", 13,
                 {{"PanelId", 10}, {"PartitionId", 11}, {"ZoneNumber", 2}, {"ZoneState", zone13}},
                 "Ikkuna");
        Main->LoadClientList(site.List);
    }
    // Flushes first, because the dump reads the file and not the queue.
    std::string Written() {
        Journal->Flush();
        return Dump(ReadAll(Path));
    }
};

} // namespace

TEST(JournalConsole, EveryEventReachesTheJournalWithItsFields) {
    TConsoleRig rig;
    rig.LoadSite();
    rig.Connection(true);
    rig.Status(12, "Zone", {{"ZoneState", zsOpen}});
    rig.Status(12, "Zone", {{"ZoneState", zsOpen}}); // the same state again: no entry
    rig.Status(11, "Partition", {{"ArmStatus", 0}, {"ReadyStatus", rdReady | rdExitDelay}});
    rig.Status(11, "Partition", {{"ArmStatus", 0}, {"ReadyStatus", rdReady}});
    rig.Event(rcAlarm, "Murto toimistoon=http://vartio/1");
    rig.Main->OnSnooze();
    rig.Event(rcOk);
    rig.Event(rcSilentAlarm, "Hiljainen hälytys");
    rig.Event(rcOk);
    rig.Event(rcOperatorMessage, "Soita, valvomo");
    rig.Main->JournalCommand("disarm", "Toimisto", "yes", 11);
    rig.Main->JournalCommand("alarm-button", "Paniikkinappi", "");
    rig.Connection(false, "Palvelin ei vastaa");
    rig.Connection(false, "Palvelin ei vastaa vieläkään"); // no new loss
    rig.Connection(true);
    // A drawing version the cache claims but cannot show.
    std::ofstream(rig.Dir.Path + "/bg_cache") << "not zlib";
    rig.Main->Settings().LastDrawingVersion = 7;
    rig.Settings(7);
    std::string written = rig.Written();
    // The first return has no reason and no duration, since there was no loss before it. The same
    // zone state twice makes one entry. Exit delay and its end become arming entries alongside the
    // partition states. An alarm's text is split at "=" into text and detail. The second loss adds
    // nothing, and the return carries the first loss's reason.
    EXPECT_EQ(written, "connection-returned|||||\n"
                       "zone|12|Ovi|open||0x0100\n"
                       "partition|11|Toimisto|exit-delay||0x00 0x03\n"
                       "arming|11|Toimisto|||\n"
                       "partition|11|Toimisto|ready||0x00 0x01\n"
                       "arming-canceled|11|Toimisto|||\n"
                       "alarm|||loud|Murto toimistoon|http://vartio/1|@1\n"
                       "alarm-snoozed||||Murto toimistoon||@1\n"
                       "alarm-ended||||Murto toimistoon||@1\n"
                       "alarm|||silent|Hiljainen hälytys||@2\n"
                       "alarm-ended||||Hiljainen hälytys||@2\n"
                       "operator-message||||Soita, valvomo|\n"
                       "command|11|Toimisto|disarm|Toimisto|yes\n"
                       "command|||alarm-button|Paniikkinappi|\n"
                       "connection-lost||||Palvelin ei vastaa|\n"
                       "connection-returned||||Palvelin ei vastaa|0:00:02\n"
                       "drawing|||failed|cache|" +
                           ReadAll(rig.Path).back().Detail + "\n");
    // The drawing failure's detail comes from the cache reader, so its text is taken from the file
    // but must not be empty.
    EXPECT_FALSE(ReadAll(rig.Path).back().Detail.empty());
}

TEST(JournalConsole, TheZonesOfAnAlarmCarryTheOrderTheyTrippedIn) {
    TConsoleRig rig;
    rig.LoadSite();
    rig.Connection(true);
    // The panel's zones trip just before the server raises the alarm, and one more after.
    rig.Status(13, "Zone", {{"ZoneState", zsAlarm}});
    rig.Status(12, "Zone", {{"ZoneState", zsAlarm | zsOpen}});
    rig.Event(rcAlarm, "Murto");
    rig.Status(13, "Zone", {{"ZoneState", zsAlarm | zsOpen}}); // still in alarm: no new trip
    rig.Status(13, "Zone", {{"ZoneState", 0}});
    rig.Status(13, "Zone", {{"ZoneState", zsAlarm}});
    rig.Event(rcOk);
    // A trip long after the alarm ended starts an alarm of its own.
    rig.Now += kTripGroupMs * 2;
    rig.Status(12, "Zone", {{"ZoneState", 0}});
    rig.Status(12, "Zone", {{"ZoneState", zsAlarm}});
    // Zones that trip just before the alarm are numbered #1 and #2 under @1. A zone still in alarm
    // with more bits set makes no trip, but closing and tripping again gives #3. The alarm's end
    // lists the trips in order. After twice kTripGroupMs, the next trip starts @2 at #1.
    EXPECT_EQ(rig.Written(), "connection-returned|||||\n"
                             "zone|13|Ikkuna|alarm||0x0040|@1|#1\n"
                             "zone|12|Ovi|alarm||0x0140|@1|#2\n"
                             "alarm|||loud|Murto||@1\n"
                             "zone|13|Ikkuna|alarm||0x0140\n"
                             "zone|13|Ikkuna|closed||0x0000\n"
                             "zone|13|Ikkuna|alarm||0x0040|@1|#3\n"
                             "alarm-ended||||Murto|Ikkuna → Ovi → Ikkuna|@1\n"
                             "zone|12|Ovi|closed||0x0000\n"
                             "zone|12|Ovi|alarm||0x0040|@2|#1\n");
}

// When the connection returns, the rebuilt registry is compared with the states at the loss:
// one summary, each change in the journal, and a balloon when anything changed.
TEST(JournalConsole, SummarisesWhatChangedDuringAnOutage) {
    struct TState {
        uint16_t Zone12, Zone13;
        uint8_t Arm, Ready;
    };
    struct TCase {
        const char* Name;
        TState Before, After;
        std::string Entries; // what the return wrote after "connection-returned"
        const char* Balloon; // empty: none
    };
    // Unlike CompareSnapshots above, the console writes no change when only a bit outside the
    // state key moves. The last column of an outage-change entry is the state before the loss.
    const TCase cases[] = {
        {"nothing changed",
         {0, 0, 0, rdReady},
         {0, 0, 0, rdReady},
         "outage||||Yhteyskatkon aikana ei muuttunut mitään|0\n",
         ""},
        {"one zone opened",
         {0, 0, 0, rdReady},
         {zsOpen, 0, 0, rdReady},
         "outage-change|12|Ovi|open|Ovi: kiinni → auki|closed\n"
         "outage||||Yhteyskatkon aikana muuttui 1 kohde|1\n",
         "Yhteyskatkon aikana muuttui 1 kohde\r\nOvi: kiinni → auki"},
        {"armed, and an alarm came and went",
         {0, zsOpen, 0, rdReady},
         {0, zsAlarmInMemory, asArmed | asAlarmInMemory, 0},
         "outage-change|11|Toimisto|armed-memory|Toimisto: valmis → viritetty, "
         "hälytysmuisti|ready\n"
         "outage-change|13|Ikkuna|closed|Ikkuna: auki → kiinni|open\n"
         "outage||||Yhteyskatkon aikana muuttui 2 kohdetta|2\n",
         "Yhteyskatkon aikana muuttui 2 kohdetta\r\nToimisto: valmis → viritetty, "
         "hälytysmuisti\r\nIkkuna: auki → kiinni"},
        {"only a bit the plan does not show",
         {zsOpen, 0, 0, rdReady},
         {zsOpen | zsSupervisionTrouble, 0, 0, rdReady},
         "outage||||Yhteyskatkon aikana ei muuttunut mitään|0\n",
         ""},
    };
    // The server's settings, and with them the rebuild, usually come before the connection
    // says it is up; the summary must come out the same either way, and only once.
    for (bool rebuildFirst : {false, true})
        for (const TCase& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + (rebuildFirst ? ", rebuilt first" : ""));
            TConsoleRig rig;
            rig.LoadSite(c.Before.Zone12, c.Before.Zone13, c.Before.Arm, c.Before.Ready);
            rig.Connection(true);
            rig.Connection(false, "Yhteys katkesi");
            // Only balloons from the return are checked, not any raised while loading or losing.
            rig.Tray.Balloons.clear();
            if (rebuildFirst) {
                rig.LoadSite(c.After.Zone12, c.After.Zone13, c.After.Arm, c.After.Ready);
                rig.Connection(true);
            } else {
                rig.Connection(true);
                rig.LoadSite(c.After.Zone12, c.After.Zone13, c.After.Arm, c.After.Ready);
            }
            std::string written = rig.Written();
            // Both orders must give the same reason and the same two-second duration.
            std::string returned = "connection-returned||||Yhteys katkesi|0:00:02\n";
            size_t at = written.find(returned);
            ASSERT_NE(at, std::string::npos) << written;
            EXPECT_EQ(written.substr(at + returned.size()), c.Entries);
            std::vector<std::string> balloons;
            // The fake tray prefixes each balloon it records; an empty Balloon in a case means
            // none is expected.
            if (*c.Balloon) balloons.push_back(std::string("1 | Guard Console | ") + c.Balloon);
            EXPECT_EQ(rig.Tray.Balloons, balloons);
            // A later rebuild with the connection up is no outage (a new drawing, say).
            rig.LoadSite(c.After.Zone12, c.After.Zone13, c.After.Arm, c.After.Ready);
            // The dump must still end with the return and its entries, so the extra rebuild wrote
            // nothing more.
            EXPECT_EQ(rig.Written().find(returned) + returned.size() + c.Entries.size(),
                      rig.Written().size());
        }
}

// The summary's balloon never takes the place of an alarm's: with an alarm on, the journal has
// the summary and the tray keeps the alarm.
TEST(JournalConsole, AnOutageSummaryLeavesAnAlarmsBalloonAlone) {
    TConsoleRig rig;
    rig.LoadSite();
    rig.Connection(true);
    rig.Event(rcAlarm, "Murto");
    rig.Connection(false, "Yhteys katkesi");
    rig.Tray.Balloons.clear();
    // Zone 12 opens while the connection is down, so there is a change to summarise.
    rig.LoadSite(zsOpen);
    rig.Connection(true);
    EXPECT_NE(rig.Written().find("outage||||Yhteyskatkon aikana muuttui 1 kohde|1\n"),
              std::string::npos);
    // The alarm is still on, so the tray shows no summary balloon even though the journal has the
    // summary.
    EXPECT_EQ(rig.Tray.Balloons, std::vector<std::string>());
}

// A journal that cannot be written is said once, in the log and the tray's hint, and the
// console watches on as before.
TEST(JournalConsole, AFaultIsReportedOnceAndMonitoringGoesOn) {
    TempFolder dir;
    // 4096 bytes of text are not a database, so the journal fails on its first entry.
    std::ofstream(dir.Path + "/broken.db") << std::string(4096, 'x');
    TConsoleRig rig(dir.Path + "/broken.db");
    rig.LoadSite();
    rig.Connection(true);
    rig.Status(12, "Zone", {{"ZoneState", zsOpen}});
    // Makes the writer meet the broken file before the alarm arrives.
    rig.Journal->Flush();
    rig.Event(rcAlarm, "Murto");
    // The writer posted the fault to the pump; handling that message is what logs it and changes
    // the hint.
    EXPECT_GE(rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); }), 1);
    EXPECT_EQ(rig.Log.Count("\"event\":\"journal-fault\""), 1);
    // The fault is appended to the alarm's hint and does not replace it, and it names the
    // journal's path and SQLite's reason.
    EXPECT_EQ(rig.Tray.Hint, std::string("HÄLYTYS! HÄLYTYS! HÄLYTYS!\r\nMurto\r\n") +
                                 LoadResString(rsJournalFault) + "journal " + rig.Path +
                                 ": file is not a database")
        << rig.Tray.Hint;
    // A second report of the same fault says nothing more.
    JournalFaultPoster(rig.Pump)("again");
    rig.Pump.ProcessMessages([&](TMessage& m) { rig.Main->HandleMessage(m); });
    EXPECT_EQ(rig.Log.Count("\"event\":\"journal-fault\""), 1);
    rig.Event(rcOk);
    EXPECT_FALSE(rig.Main->AlarmActive());
    // Once the alarm ends, the hint is the connected text alone.
    EXPECT_EQ(rig.Tray.Hint, "Yhdistetty");
    // The broken file is never rewritten.
    EXPECT_EQ(ReadText(rig.Path), std::string(4096, 'x'));
}

// ---------------------------------------------------------------------------------------------
// The export

TEST(JournalExport, QuotesFieldsThatNeedIt) {
    struct TCase {
        const char* Text;
        const char* Field;
    };
    // Fields with a comma, a quote, LF or CR are quoted, and inner quotes are doubled. A semicolon
    // and non-ASCII letters are left as they are. A leading =, +, -, @ or tab gets an apostrophe
    // and quotes; the same characters later in the field do not.
    const TCase cases[] = {
        {"plain", "plain"},
        {"", ""},
        {"a, b", "\"a, b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\nlines", "\"two\nlines\""},
        {"cr\r", "\"cr\r\""},
        {"ä;ö", "ä;ö"},
        // A spreadsheet would run these as formulas.
        {"=HYPERLINK(\"x\")", "\"'=HYPERLINK(\"\"x\"\")\""},
        {"+358 40 1", "\"'+358 40 1\""},
        {"-1+1", "\"'-1+1\""},
        {"@SUM(A1)", "\"'@SUM(A1)\""},
        {"\tx", "\"'\tx\""},
        {"a=b-c", "a=b-c"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(CsvField(c.Text), c.Field) << c.Text;
}

TEST(JournalExport, ParsesLocalDatesAndRefusesOthers) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    struct TCase {
        const char* Text;
        std::optional<int64_t> Ms;
    };
    // In UTC, a date alone is midnight: kNow minus 7.5 hours is 1765584000000. 2024-02-29 exists
    // but 2025-02-29 does not, and hour 24, a missing minute, single-digit fields, trailing text
    // and the empty string are all refused.
    const TCase cases[] = {
        {"2025-12-13", 1765584000000},        {"2025-12-13T07:30", kNow},
        {"2025-12-13 07:30:05", kNow + 5000}, {"2024-02-29", 1709164800000},
        {"2025-02-29", std::nullopt},         {"2025-13-01", std::nullopt},
        {"2025-12-13T24:00", std::nullopt},   {"2025-12-13T07", std::nullopt},
        {"13.12.2025", std::nullopt},         {"2025-1-3", std::nullopt},
        {"2025-12-13x", std::nullopt},        {"", std::nullopt},
    };
    for (const TCase& c : cases) {
        // Starts at -1, so a parse that claims success without setting it would fail the
        // comparison.
        int64_t ms = -1;
        bool parsed = ParseLocalDate(c.Text, ms);
        EXPECT_EQ(parsed, c.Ms.has_value()) << c.Text;
        if (parsed && c.Ms) {
            EXPECT_EQ(ms, *c.Ms) << c.Text;
        }
    }
}

// The supervisors' report through the program itself: the entries since a date, oldest first,
// and one clear line for what cannot be done.
TEST(JournalExport, WritesTheEntriesSinceADateFromTheCommandLine) {
    TJournalRig rig;
    rig.Open();
    TJournalEntry zone = Entry(TJournalKind::Zone, "", kNow - kDay);
    zone.ObjectId = 12;
    zone.ObjectName = "Ovi, etu";
    zone.State = "open";
    zone.Alarm = kNow - kDay;
    zone.Trip = 1;
    // Three days old. This falls before the --since date below, which starts 2025-12-11 at
    // midnight, two days and 7.5 hours before kNow.
    rig.Journal->Add(Entry(TJournalKind::Alarm, "too old", kNow - 3 * kDay));
    rig.Journal->Add(zone);
    rig.Journal->Add(Entry(TJournalKind::OperatorMessage, "Sano \"hei\"\nja soita", kNow));
    rig.Journal->Flush();
    auto run = [&](const std::string& arguments, std::string& output) {
        // TZ=UTC makes the times print with +00:00. Standard error goes into the same pipe, so the
        // failure messages are compared with the output.
        std::string command = "TZ=UTC " GC_BINARY_DIR "/app/ui/GuardConsole --journal " + rig.Path +
                              " " + arguments + " 2>&1";
        FILE* pipe = ::popen(command.c_str(), "r");
        output.clear();
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            output.append(buffer, n);
        int status = ::pclose(pipe);
        // An exit code, or -1 when the program did not exit normally.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    std::string csv = rig.Dir.Path + "/report.csv";
    std::string output;
    ASSERT_EQ(run("--export-journal " + csv + " --since 2025-12-11", output), 0) << output;
    EXPECT_EQ(output, "2 entries written to " + csv + "\n");
    // The header names the columns and lines end in CRLF. Times are local ISO with an offset, and
    // the alarm column holds the alarm's time. A newline inside a quoted field is kept as it is.
    EXPECT_EQ(ReadText(csv),
              "time,kind,object_id,object_name,state,text,detail,alarm,trip\r\n"
              "2025-12-12T07:30:00+00:00,zone,12,\"Ovi, etu\",open,,,2025-12-12T07:30:00+00:00,"
              "1\r\n"
              "2025-12-13T07:30:00+00:00,operator-message,,,,\"Sano \"\"hei\"\"\nja soita\",,,"
              "\r\n");
    // Without --since, every entry is exported, including "too old".
    ASSERT_EQ(run("--export-journal " + csv, output), 0) << output;
    EXPECT_EQ(output, "3 entries written to " + csv + "\n");

    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Message;
    };
    // Each failure exits with 2 and one line starting "GuardConsole:", naming the argument or the
    // file and the system's reason.
    const TCase failures[] = {
        {"a bad date", "--export-journal " + csv + " --since 2025-02-30",
         "GuardConsole: --since: not a date (YYYY-MM-DD or YYYY-MM-DDTHH:MM[:SS]): 2025-02-30\n"},
        {"an unwritable file", "--export-journal " + rig.Dir.Path + "/none/report.csv",
         "GuardConsole: cannot write " + rig.Dir.Path +
             "/none/report.csv: No such file or directory\n"},
        {"no journal", "--journal " + rig.Dir.Path + "/none.db --export-journal " + csv,
         "GuardConsole: journal " + rig.Dir.Path + "/none.db: No such file or directory\n"},
        {"a date without an export", "--since 2025-12-01",
         "GuardConsole: --since needs --export-journal\n"},
        {"a folder in the way", "--export-journal " + rig.Dir.Path,
         "GuardConsole: cannot write " + rig.Dir.Path + ": Is a directory\n"},
    };
    for (const TCase& c : failures) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(run(c.Arguments, output), 2);
        EXPECT_EQ(output, c.Message);
    }
    // Neither the failures nor the exports leave a partial file behind, and the last good
    // export is still whole.
    for (const auto& entry : std::filesystem::directory_iterator(rig.Dir.Path))
        EXPECT_EQ(entry.path().string().find(".part"), std::string::npos) << entry.path();
    // The bad-date case aimed at this same file, and it still holds the last good export.
    EXPECT_EQ(ReadText(csv).substr(0, 9), "time,kind");
}
