#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "app/Main.h"
#include "tests/app/TestElf.h"

namespace fs = std::filesystem;

namespace {

// What the updater did, in order: "sleep N", "replace", "dialog <instruction>", "start ...".
using TTimeline = std::vector<std::string>;

// Files in memory, with the ways replacing one can fail: a target that something holds (the
// copy fails until the file is moved aside), copies that fail a number of times, files that
// cannot be deleted.
class TUpdateShell : public IShell {
public:
    explicit TUpdateShell(TTimeline& timeline)
        : FTimeline(timeline) {}

    std::string Running = "/tmp/GuardConsoleUpdate";
    std::map<std::string, std::string> Files;
    std::map<std::string, uint32_t> Modes; // 0755 when not named
    std::set<std::string> Undeletable;
    std::set<std::string> Busy; // ReplaceFile fails on these while they exist
    int ReplaceFailures = 0;    // further ReplaceFile calls that fail; -1 every one
    int DeleteAttempts = 0;
    std::vector<std::string> Shortcuts;

    std::string ExecutablePath() const override { return Running; }
    std::string CommonDataFolder() const override { return "/var/lib"; }
    std::string TempFolder() const override { return "/tmp/"; }
    bool FileExists(const std::string& path) const override { return Files.contains(path); }
    bool DirectoryExists(const std::string&) const override { return true; }
    bool IsPrivateFile(const std::string& path) const override { return Files.contains(path); }
    bool CreateDirectory(const std::string&) override { return true; }
    bool CopyFile(const std::string&, const std::string&) override { return false; }
    bool RenameFile(const std::string& from, const std::string& to) override {
        auto it = Files.find(from);
        if (it == Files.end()) return false;
        Files[to] = it->second;
        Files.erase(from);
        FTimeline.push_back("rename " + from + " " + to);
        return true;
    }
    bool DeleteFile(const std::string& path) override {
        ++DeleteAttempts;
        return !Undeletable.contains(path) && Files.erase(path) > 0;
    }
    bool ReplaceFile(const std::string& source, const std::string& target) override {
        FTimeline.push_back("replace");
        if (ReplaceFailures != 0) {
            if (ReplaceFailures > 0) --ReplaceFailures;
            return false;
        }
        if (target.empty() || !Files.contains(source) ||
            (Busy.contains(target) && Files.contains(target)))
            return false;
        Files[target] = Files[source];
        return true;
    }
    TFileHead ReadFileHead(const std::string& path, size_t bytes) const override {
        TFileHead head;
        auto it = Files.find(path);
        if (it == Files.end()) return head;
        head.Exists = true;
        head.Size = static_cast<int64_t>(it->second.size());
        head.Mode = Modes.contains(path) ? Modes.at(path) : 0755;
        head.Bytes = it->second.substr(0, bytes);
        return head;
    }
    bool StartFile(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, std::string&) override {
        std::string line = "start " + path;
        for (const std::string& argument : arguments)
            line += " " + argument;
        FTimeline.push_back(line + " @" + workingFolder);
        return Files.contains(path);
    }
    std::string GrantUsersFullAccess(const std::string&) override { return {}; }
    void CreateStartMenuShortcut(const std::string& target, const std::string&,
                                 const std::string& name) override {
        Shortcuts.push_back(name + " -> " + target);
    }
    bool AutoStartExists(const std::string&) const override { return false; }
    bool SetAutoStart(const std::string&, const std::string&, bool) override { return true; }

private:
    TTimeline& FTimeline;
};

// The session's console holds its lock for a number of looks, or for good.
class TUpdateLocks : public IInstanceLocks {
public:
    std::string Held;
    int HeldLooks = 0; // -1: never let go
    TAcquire Acquire(const std::string&, std::string&) override { return TAcquire::Failed; }
    bool IsHeld(const std::string& name) override {
        if (name != Held || HeldLooks == 0) return false;
        if (HeldLooks > 0) --HeldLooks;
        return true;
    }
    void WaitReleased(const std::string&) override {}
};

class TUpdateDialogs : public IDialogs {
public:
    explicit TUpdateDialogs(TTimeline& timeline)
        : FTimeline(timeline) {}
    std::deque<int> Answers;
    std::vector<std::string> Shown;
    int ShowTaskDialog(const std::string& title, const std::string& instruction, int buttons,
                       int icon, const std::string& content) override {
        FTimeline.push_back("dialog " + instruction);
        Shown.push_back(title + " | " + instruction + " | " + content + " | " +
                        std::to_string(buttons) + " | " + std::to_string(icon));
        int answer = Answers.empty() ? trCancel : Answers.front();
        if (!Answers.empty()) Answers.pop_front();
        return answer;
    }
    void ShowInformationMessage(const std::string&) override {}
    void ExecuteSettings() override {}
    bool SettingsVisible() const override { return false; }
    void BringSettingsToFront() override {}
    void RefreshSettings() override {}
    void OpenBrowser(const std::string&, const std::string&) override {}
    void ShowOperatorMessage(const std::string&, const std::string&,
                             std::function<void()>) override {}

private:
    TTimeline& FTimeline;
};

const std::string kUpdater = "/tmp/GuardConsoleUpdate";
const std::string kTarget = "/opt/guard console/GuardConsole";
const std::string kInstances = "One or more instances of GuardConsole.exe has failed to terminate";
const std::string kReplace = "Attempt to replace GuardConsole.exe has failed";

std::string ReplaceDialog(const std::string& target) {
    return "Guard Console update | " + kReplace + " | Please make sure " + target +
           " is unlocked and press \"Retry\" to try again | " +
           std::to_string(tdbRetry | tdbCancel) + " | 98";
}

struct TUpdateRig {
    TTimeline Timeline;
    TUpdateShell Shell{Timeline};
    TUpdateLocks Locks;
    TUpdateDialogs Dialogs{Timeline};
    TOperatorLog Log;
    TUpdater Updater{Shell, Locks, Dialogs, Log};

    TUpdateRig() {
        Log.SetConsoleLevel(TLogLevel::Error);
        Log.Console = [](const std::string&) {};
        Updater.Sleep = [this](uint32_t ms) { Timeline.push_back("sleep " + std::to_string(ms)); };
        Locks.Held = "VMGuardConsole5";
        Shell.Files[kUpdater] = "new";
        Shell.Files[kTarget] = "old";
    }
    int CountOf(const std::string& entry) const {
        return static_cast<int>(std::count(Timeline.begin(), Timeline.end(), entry));
    }
    // Replacement attempts (each starts after its own wait) before the first dialog.
    int ReplacesBeforeDialog() const {
        int attempts = 0;
        for (size_t i = 1; i < Timeline.size() && !Timeline[i].starts_with("dialog"); ++i)
            attempts += Timeline[i - 1] == "sleep 1600" && Timeline[i] == "replace";
        return attempts;
    }
};

} // namespace

TEST(UpdateArguments, QuotesAndBackslashesAsTheProgramsCommandLineMeantThem) {
    struct TCase {
        const char* Name;
        const char* Argument;
        const char* Expected;
    };
    const TCase cases[] = {
        {"quoted path with spaces arrives intact", R"("/opt/guard console/GuardConsole")",
         "/opt/guard console/GuardConsole"},
        {"unquoted path", "/opt/gc/GuardConsole", "/opt/gc/GuardConsole"},
        {"even run before the closing quote keeps half", R"("C:\dir\\")", R"(C:\dir\)"},
        {"odd run before a quote makes it literal", R"("a\"b")", R"(a"b)"},
        {"backslashes not before a quote stay", R"("a\\b\c")", R"(a\\b\c)"},
        {"quotes inside toggle and vanish", R"(a" "b)", "a b"},
        {"empty quotes", R"("")", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(UnquoteArgument(c.Argument), c.Expected);
    }
    // The running console quotes its own path; the updater must get back exactly that path,
    // whatever characters a folder name holds on this system.
    for (const char* path : {"/opt/gc/GuardConsole", "/opt/guard console/GuardConsole",
                             R"(/opt/a"b/GuardConsole)", R"(/opt/x\/GuardConsole)",
                             R"(/opt/x\"/GuardConsole)", R"(/opt/ends\)", R"(/opt/ends\\)"}) {
        SCOPED_TRACE(path);
        EXPECT_EQ(UnquoteArgument(QuoteArgument(path)), path) << QuoteArgument(path);
    }
    EXPECT_EQ(QuoteArgument("/opt/guard console/GuardConsole"),
              "\"/opt/guard console/GuardConsole\"");
}

TEST(UpdateCheck, RefusesAnythingThisMachineWouldNotRunAsTheProgram) {
    const TTestElf own(4096);
    const TFileHead running{true, 4096, 0755, own.Bytes};
    using TImage = std::function<void(TTestElf&)>;
    using THead = std::function<void(TFileHead&)>;
    const TImage same = [](TTestElf&) {};
    const THead whole = [](TFileHead&) {};
    struct TCase {
        const char* Name;
        TImage Image; // changes to the file's bytes
        THead Head;   // then to what was read of it
        const char* Fault;
    };
    const TCase cases[] = {
        {"a whole executable of this machine", same, whole, ""},
        {"missing", same, [](TFileHead& h) { h.Exists = false; }, "missing"},
        {"empty", same, [](TFileHead& h) { h.Size = 0, h.Bytes.clear(); }, "empty"},
        {"without the execute bit", same, [](TFileHead& h) { h.Mode = 0644; }, "not executable"},
        {"a script", same, [](TFileHead& h) { h.Bytes = "#!/bin/sh\nrm -rf ~\n"; },
         "not an executable"},
        {"an error page the server sent", same, [](TFileHead& h) { h.Bytes = "<html>"; },
         "not an executable"},
        {"cut inside the header", same, [](TFileHead& h) { h.Size = 40, h.Bytes.resize(40); },
         "truncated"},
        {"cut inside the loaded segment", same, [](TFileHead& h) { h.Size = 4000; }, "truncated"},
        {"section table past the end",
         [](TTestElf& e) {
             e.Put(e.SectionOffsetField(), e.AddressWidth(), 4000);
             e.Put(e.SectionEntryField(), 2, 64);
             e.Put(e.SectionCountField(), 2, 30);
         },
         whole, "truncated"},
        {"offsets that overflow when added",
         [](TTestElf& e) {
             e.Put(e.SectionOffsetField(), e.AddressWidth(), ~uint64_t(0) - 8);
             e.Put(e.SectionEntryField(), 2, 64);
             e.Put(e.SectionCountField(), 2, 2);
         },
         whole, "truncated"},
        {"program headers beyond what was read",
         [](TTestElf& e) { e.Put(e.ProgramOffsetField(), e.AddressWidth(), 3000); },
         [](TFileHead& h) { h.Bytes.resize(2000); },
         "its program headers lie too far into the file"},
        {"no program headers", [](TTestElf& e) { e.Put(e.ProgramCountField(), 2, 0); }, whole,
         "not an executable"},
        {"an object file", [](TTestElf& e) { e.Put(16, 2, 1); }, whole, "not an executable"},
        {"the other word size", [](TTestElf& e) { e.Bytes[4] ^= 3; }, whole,
         "an executable of another kind of machine"},
        {"the other byte order", [](TTestElf& e) { e.Bytes[5] ^= 3; }, whole,
         "an executable of another kind of machine"},
        {"another processor", [](TTestElf& e) { e.Bytes[18] ^= 0x40; }, whole,
         "an executable of another kind of machine"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTestElf elf(4096);
        c.Image(elf);
        TFileHead head{true, 4096, 0755, elf.Bytes};
        c.Head(head);
        EXPECT_EQ(UpdaterFault(head, running), c.Fault);
    }
}

// A normal start clears what an earlier update left; the updater waits for the console, puts
// itself in the target's place and starts it; the operator is asked after ten failures.
TEST(Updater, RunsTheUpdateOrClearsItsLeftovers) {
    struct TCase {
        const char* Name;
        std::string Running;
        std::vector<std::string> Arguments;
        int HeldLooks;       // looks at which the old console still holds the lock
        std::string Lock;    // the lock that is held
        int ReplaceFailures; // -1 always
        bool Busy;           // the target refuses copies until moved aside
        std::deque<int> Answers;
        bool Ends;
        std::vector<std::string> Dialogs; // instructions, in order
        std::string TargetContent;        // "" when no file is there
        bool Started;
        int ReplacesBeforeDialog; // -1: not checked
    };
    const std::string quoted = "\"" + kTarget + "\"";
    // clang-format off
    const TCase cases[] = {
        {"a normal start is no updater", "/opt/gc/GuardConsole", {},
         0, "VMGuardConsole5", 0, false, {}, false, {}, "old", false, -1},
        {"the updater replaces the quoted target and starts it", kUpdater, {quoted},
         0, "VMGuardConsole5", 0, false, {}, true, {}, "new", true, -1},
        {"waits while the closing console holds the lock", kUpdater, {quoted},
         4, "VMGuardConsole5", 0, false, {}, true, {}, "new", true, -1},
        {"a console of another session is not waited for", kUpdater, {quoted},
         -1, "VMGuardConsole6", 0, false, {}, true, {}, "new", true, -1},
        {"console does not end: Retry, then it does", kUpdater, {quoted},
         15, "VMGuardConsole5", 0, false, {trRetry}, true, {kInstances}, "new", true, -1},
        {"console does not end: Cancel replaces nothing", kUpdater, {quoted},
         -1, "VMGuardConsole5", 0, false, {trCancel}, true, {kInstances}, "old", false, -1},
        {"copy fails a few times, then works", kUpdater, {quoted},
         0, "VMGuardConsole5", 5, false, {}, true, {}, "new", true, -1},
        {"a held target is moved aside and replaced", kUpdater, {quoted},
         0, "VMGuardConsole5", 0, true, {}, true, {}, "new", true, -1},
        {"target keeps failing: Cancel after ten attempts keeps the old file", kUpdater, {quoted},
         0, "VMGuardConsole5", -1, false, {trCancel}, true, {kReplace}, "old", false, 10},
        {"target keeps failing: Retry tries again", kUpdater, {quoted},
         0, "VMGuardConsole5", 20, false, {trRetry}, true, {kReplace}, "new", true, 10},
        {"no argument: every copy fails and the operator is asked", kUpdater, {},
         0, "VMGuardConsole5", 0, false, {trCancel}, true, {kReplace}, "old", false, 10},
    };
    // clang-format on
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TUpdateRig rig;
        rig.Shell.Running = c.Running;
        rig.Shell.Files[c.Running] = "new";
        rig.Shell.Files["/tmp/GuardConsole.old"] = "older";
        rig.Shell.Files["/opt/gc/GuardConsole.old"] = "older";
        rig.Locks.Held = c.Lock;
        rig.Locks.HeldLooks = c.HeldLooks;
        rig.Shell.ReplaceFailures = c.ReplaceFailures;
        if (c.Busy) rig.Shell.Busy.insert(kTarget);
        rig.Dialogs.Answers = c.Answers;
        // A wait of its own, so that the timeline tells replacement attempts apart.
        rig.Updater.Timings.ReplaceWait = 1600;

        EXPECT_EQ(rig.Updater.RunAsUpdater(kUpdater, "VMGuardConsole5", c.Arguments), c.Ends);

        std::vector<std::string> dialogs;
        for (const std::string& e : rig.Timeline)
            if (e.starts_with("dialog ")) dialogs.push_back(e.substr(7));
        EXPECT_EQ(dialogs, c.Dialogs);
        auto target = rig.Shell.Files.find(kTarget);
        EXPECT_EQ(target == rig.Shell.Files.end() ? std::string() : target->second,
                  c.TargetContent);
        std::string start = "start " + kTarget + " @/opt/guard console";
        EXPECT_EQ(rig.CountOf(start), c.Started ? 1 : 0);
        EXPECT_EQ(rig.Shell.Shortcuts, c.Started
                                           ? std::vector<std::string>{"Vartiokonsoli -> " + kTarget}
                                           : std::vector<std::string>{});
        // The old-file name beside the running file is cleared at every start.
        std::string ownOld = ExtractFileDir(c.Running) + "/GuardConsole.old";
        EXPECT_NE(rig.Shell.Files[ownOld], "older");
        // A normal start deletes the updater; the updater does not delete itself.
        EXPECT_EQ(rig.Shell.Files.contains(kUpdater), c.Running == kUpdater);
        if (c.ReplacesBeforeDialog >= 0) {
            EXPECT_EQ(rig.ReplacesBeforeDialog(), c.ReplacesBeforeDialog);
        }
        if (c.Running == kUpdater) {
            // The first look comes after the start delay; every replacement attempt after its own.
            ASSERT_GE(rig.Timeline.size(), 2u);
            EXPECT_EQ(rig.Timeline[0], "sleep 500");
        }
    }
}

TEST(Updater, WaitsOnlyTheGivenTimesBetweenSteps) {
    TUpdateRig rig;
    rig.Locks.HeldLooks = 2;
    rig.Shell.ReplaceFailures = 2; // the first attempt, and again after moving the target aside
    EXPECT_TRUE(rig.Updater.RunAsUpdater(kUpdater, "VMGuardConsole5", {"\"" + kTarget + "\""}));
    const std::string aside = "/tmp/GuardConsole.old";
    EXPECT_EQ(rig.Timeline, (TTimeline{"sleep 500", "sleep 1500", "sleep 1500", "sleep 1500",
                                       "sleep 1500", "replace", "rename " + kTarget + " " + aside,
                                       "replace", "rename " + aside + " " + kTarget, "sleep 1500",
                                       "replace", "start " + kTarget + " @/opt/guard console"}));
}

TEST(Updater, AMovedAsideTargetComesBackWhenTheCopyStillFails) {
    // Renaming frees the name, but the copy fails again (a full disk): the installation path
    // must not be left empty.
    TUpdateRig rig;
    rig.Shell.ReplaceFailures = 2;
    EXPECT_FALSE(rig.Updater.ReplaceTarget(kTarget));
    EXPECT_EQ(rig.Shell.Files[kTarget], "old");
    EXPECT_FALSE(rig.Shell.Files.contains("/tmp/GuardConsole.old"));
    EXPECT_EQ(std::count_if(rig.Timeline.begin(), rig.Timeline.end(),
                            [](const std::string& e) { return e.starts_with("rename "); }),
              2);
}

TEST(Updater, DeletesALeftoverWithSixAttemptsHalfASecondApart) {
    struct TCase {
        const char* Name;
        bool Present;
        bool Undeletable;
        bool Result;
        int Attempts;
        int Sleeps;
    };
    const TCase cases[] = {
        {"nothing there", false, false, true, 0, 0},
        {"deleted at once", true, false, true, 1, 0},
        {"never deletable", true, true, false, 6, 5},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TUpdateRig rig;
        if (!c.Present) rig.Shell.Files.erase(kUpdater);
        if (c.Undeletable) rig.Shell.Undeletable.insert(kUpdater);
        EXPECT_EQ(rig.Updater.DeleteWithRetries(kUpdater), c.Result);
        EXPECT_EQ(rig.Shell.DeleteAttempts, c.Attempts);
        EXPECT_EQ(rig.CountOf("sleep 500"), c.Sleeps);
    }
}

// The downloaded file is checked before the console hands over to it: a broken one is deleted,
// the operator told, and the console keeps running.
TEST(UpdateDownload, RefusesABrokenUpdaterAndKeepsTheConsole) {
    const std::string whole = TTestElf(4096).Bytes;
    struct TCase {
        const char* Name;
        std::string Content;
        uint32_t Mode;
        int Answer;
        TDownloadVerdict Verdict;
    };
    const TCase cases[] = {
        {"whole executable", whole, 0755, trCancel, TDownloadVerdict::Accepted},
        {"cut short, operator retries", whole.substr(0, 3000), 0755, trRetry,
         TDownloadVerdict::Retry},
        {"empty, operator cancels", "", 0755, trCancel, TDownloadVerdict::Cancel},
        {"not executable", whole, 0600, trCancel, TDownloadVerdict::Cancel},
        {"a script", "#!/bin/sh\n", 0755, trCancel, TDownloadVerdict::Cancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TUpdateRig rig;
        rig.Shell.Running = "/opt/gc/GuardConsole";
        rig.Shell.Files[rig.Shell.Running] = whole;
        rig.Shell.Files[kUpdater] = c.Content;
        rig.Shell.Modes[kUpdater] = c.Mode;
        rig.Dialogs.Answers = {c.Answer};
        EXPECT_EQ(
            CheckDownloadedUpdater(rig.Shell, rig.Dialogs, rig.Log, kUpdater, rig.Shell.Running),
            c.Verdict);
        bool accepted = c.Verdict == TDownloadVerdict::Accepted;
        EXPECT_EQ(rig.Dialogs.Shown,
                  accepted ? std::vector<std::string>{}
                           : std::vector<std::string>{ReplaceDialog(rig.Shell.Running)});
        EXPECT_EQ(rig.Shell.Files.contains(kUpdater), accepted);
        EXPECT_EQ(rig.Shell.Files[rig.Shell.Running], whole);
    }
}
