// The console as a program: real processes under Qt's offscreen platform, each test in its own
// set of folders, talking to a simulated server, to each other and to a fake logind.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <acl/libacl.h>
#include <grp.h>
#include <sys/acl.h>

#include "tools/guardsim/SimServer.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string Console = GC_BINARY_DIR "/app/ui/GuardConsole";
const std::string FakeLogind = GC_BINARY_DIR "/tests/app/fake_logind";
constexpr auto kWait = 20s;

// The site has no plan: its drawing is empty.
const char* const kSite = R"({"settings": {"Station ID": "4", "Auto start": "0",
    "Confirm new alarm": "0", "Stop screensaver": "0", "Popup alarms": "0", "Alarm sound": "0",
    "Prevent exit": "0", "Drawing version": "1", "Clients mode": "Static"},
    "drawing": {"payload": {"hex": ""}}})";

std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

int Count(const std::string& text, const std::string& fragment) {
    int count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A child process with its own environment; killed and reaped when it goes out of scope.
class TChild {
public:
    TChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
           bool pipes = false) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            size_t equals = entry.find('=');
            if (equals != std::string::npos)
                all[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const auto& [key, value] : env)
            all[key] = value;
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : all)
            envStrings.push_back(key + "=" + value);
        std::vector<std::string> args = argv;
        std::vector<char*> argp, envp;
        for (std::string& s : args)
            argp.push_back(s.data());
        argp.push_back(nullptr);
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        int in[2] = {-1, -1}, out[2] = {-1, -1};
        if (pipes && (::pipe(in) != 0 || ::pipe(out) != 0)) return;
        FPid = ::fork();
        if (FPid == 0) {
            if (pipes) {
                ::dup2(in[0], STDIN_FILENO);
                ::dup2(out[1], STDOUT_FILENO);
                ::close(in[1]);
                ::close(out[0]);
            }
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        if (pipes) {
            ::close(in[0]);
            ::close(out[1]);
            FIn = in[1];
            FOut = ::fdopen(out[0], "r");
        }
    }
    ~TChild() {
        if (FPid > 0 && !FExited) {
            ::kill(FPid, SIGKILL);
            ::waitpid(FPid, nullptr, 0);
        }
        if (FIn >= 0) ::close(FIn);
        if (FOut) std::fclose(FOut);
    }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const { return FPid; }
    void Signal(int signal) { ::kill(FPid, signal); }
    // The exit code, or -1 when it did not exit in time (or died of a signal).
    int Wait(std::chrono::milliseconds limit = kWait) {
        int status = 0;
        bool done = WaitUntil(
            [&] {
                if (FExited) return true;
                if (::waitpid(FPid, &status, WNOHANG) == FPid) {
                    FExited = true;
                    FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
                return FExited;
            },
            limit);
        return done ? FStatus : -1;
    }
    bool Running() {
        int status = 0;
        if (FExited) return false;
        if (::waitpid(FPid, &status, WNOHANG) == FPid) {
            FExited = true;
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return !FExited;
    }
    void Write(const std::string& text) { (void)!::write(FIn, text.data(), text.size()); }
    std::string ReadLine() {
        char buffer[1024];
        if (!FOut || !std::fgets(buffer, sizeof buffer, FOut)) return {};
        std::string line = buffer;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        return line;
    }

private:
    pid_t FPid = -1;
    bool FExited = false;
    int FStatus = -1;
    int FIn = -1;
    FILE* FOut = nullptr;
};

// Temporary XDG folders, shared folder and temporary folder for the consoles of one test.
class ConsoleProcess : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gcprocXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        for (const char* sub : {"config", "data", "run", "common", "tmp"})
            fs::create_directories(Dir / sub);
        fs::permissions(Dir / "run", fs::perms::owner_all);
        Server = std::make_unique<TSimServer>(TSimSite::Parse(kSite, "."));
        Port = Server->Start("127.0.0.1", 0);
    }
    void TearDown() override {
        if (Server) Server->Stop();
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    std::map<std::string, std::string> Env(const std::string& session = "42") const {
        return {{"XDG_CONFIG_HOME", (Dir / "config").string()},
                {"XDG_DATA_HOME", (Dir / "data").string()},
                {"XDG_RUNTIME_DIR", (Dir / "run").string()},
                {"GUARDCONSOLE_COMMON_DIR", (Dir / "common").string()},
                {"TMPDIR", (Dir / "tmp").string()},
                {"XDG_SESSION_ID", session},
                {"QT_QPA_PLATFORM", "offscreen"},
                {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (Dir / "no-bus").string()},
                {"GUARDCONSOLE_OPERATOR_LOG", ""}};
    }
    std::vector<std::string> Args(const std::string& program, const std::string& log,
                                  std::vector<std::string> more = {}) const {
        std::vector<std::string> args = {program,
                                         "--server",
                                         "127.0.0.1:" + std::to_string(Port),
                                         "--station",
                                         "4",
                                         "--operator-log",
                                         (Dir / log).string(),
                                         "--quiet"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    std::string Log(const std::string& name) const { return Slurp(Dir / name); }
    bool WaitForLog(const std::string& name, const std::string& fragment, int count = 1) const {
        return WaitUntil([&] { return Count(Log(name), fragment) >= count; });
    }
    int Quits() const {
        auto lines = Server->ReceivedLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "Quit"));
    }

    fs::path Dir;
    std::unique_ptr<TSimServer> Server;
    uint16_t Port = 0;
};

const std::string kConnected = "\"event\":\"connection\",\"connected\":true";

} // namespace

TEST_F(ConsoleProcess, SecondInstanceShowsTheFirstAndEndsAnotherSessionRunsItsOwn) {
    TChild first(Args(Console, "first.log", {"--no-install"}), Env());
    ASSERT_TRUE(WaitForLog("first.log", kConnected)) << Log("first.log");

    TChild second(Args(Console, "second.log", {"--no-install"}), Env());
    EXPECT_EQ(second.Wait(), 0);
    EXPECT_EQ(Count(Log("second.log"),
                    "\"event\":\"instance\",\"message\":\"show\",\"direction\":\"sent\""),
              1)
        << Log("second.log");
    ASSERT_TRUE(WaitForLog("first.log", "\"event\":\"window\",\"visible\":true"))
        << Log("first.log");
    EXPECT_EQ(Count(Log("first.log"), "\"message\":\"show\",\"direction\":\"received\""), 1);

    TChild other(Args(Console, "other.log", {"--no-install"}), Env("43"));
    EXPECT_TRUE(WaitForLog("other.log", kConnected)) << Log("other.log");
    EXPECT_TRUE(other.Running());
    EXPECT_TRUE(first.Running());

    for (TChild* child : {&first, &other}) {
        child->Signal(SIGTERM);
        EXPECT_EQ(child->Wait(), 0);
    }
}

TEST_F(ConsoleProcess, SigtermClosesWithoutAskingAndSaysQuit) {
    // Exit prevented: only the end of the session may close the console.
    Server->ChangeSettings({{"Prevent exit", "1"}});
    TChild console(Args(Console, "console.log", {"--no-install"}), Env());
    ASSERT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");
    ASSERT_TRUE(WaitForLog("console.log", "\"item\":\"exit\",\"visible\":true,\"enabled\":false"));
    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(), 0);
    std::string log = Log("console.log");
    EXPECT_EQ(Count(log, "\"event\":\"close\",\"forced\":true,\"agreed\":true"), 1) << log;
    EXPECT_EQ(Count(log, "\"event\":\"dialog\""), 0);
    EXPECT_TRUE(WaitUntil([&] { return Quits() == 1; }));
}

TEST_F(ConsoleProcess, ACopyFromElsewhereInstallsReplacesTheRunningOneAndHandsOver) {
    fs::path downloads = Dir / "downloads";
    fs::create_directories(downloads);
    fs::path copy = downloads / "GuardConsole";
    fs::copy_file(Console, copy);
    fs::path installed = Dir / "common/GuardConsole/GuardConsole";
    auto env = Env();
    // The installed copy starts without arguments: its log is named by the environment.
    env["GUARDCONSOLE_OPERATOR_LOG"] = (Dir / "installed.log").string();

    TChild installer(Args(copy, "installer1.log"), env);
    EXPECT_EQ(installer.Wait(), 0) << Log("installer1.log");
    ASSERT_TRUE(fs::exists(installed));
    ASSERT_TRUE(WaitForLog("installed.log", kConnected)) << Log("installed.log");
    EXPECT_TRUE(fs::exists(Dir / "data/applications/Vartiokonsoli.desktop"));
    EXPECT_EQ(Count(Slurp(Dir / "data/applications/Vartiokonsoli.desktop"),
                    "Exec=\"" + installed.string() + "\""),
              1);
    if (::getgrnam("users")) {
        acl_t acl = ::acl_get_file(installed.parent_path().c_str(), ACL_TYPE_DEFAULT);
        ASSERT_NE(acl, nullptr);
        char* text = ::acl_to_text(acl, nullptr);
        EXPECT_NE(std::string(text).find("group:users:rwx"), std::string::npos) << text;
        ::acl_free(text);
        ::acl_free(acl);
    }

    // A newer copy: the running installed console closes unasked and the copy takes its place.
    std::ofstream(copy, std::ios::app | std::ios::binary) << "newer build";
    fs::permissions(Dir / "data/applications/Vartiokonsoli.desktop", fs::perms(0600));
    std::ofstream(Dir / "data/applications/Vartiokonsoli.desktop") << "the user's own";
    TChild update(Args(copy, "installer2.log"), env);
    EXPECT_EQ(update.Wait(), 0) << Log("installer2.log");
    std::string log = Log("installed.log");
    EXPECT_EQ(Count(log, "\"message\":\"close\",\"direction\":\"received\""), 1) << log;
    EXPECT_EQ(Count(log, "\"event\":\"close\",\"forced\":true,\"agreed\":true"), 1) << log;
    EXPECT_EQ(Count(log, "\"event\":\"dialog\""), 0);
    EXPECT_EQ(Slurp(installed), Slurp(copy));
    EXPECT_FALSE(fs::exists(installed.string() + ".old"));
    EXPECT_EQ(Slurp(Dir / "data/applications/Vartiokonsoli.desktop"), "the user's own");
    // The new installed copy runs and connects.
    ASSERT_TRUE(WaitForLog("installed.log", kConnected, 2)) << Log("installed.log");
    EXPECT_TRUE(WaitUntil([&] { return Quits() == 1; }));

    // It is the session's instance now: a third start from the shared folder shows it.
    TChild again({installed.string(), "--operator-log", (Dir / "again.log").string()}, env);
    EXPECT_EQ(again.Wait(), 0);
    ASSERT_TRUE(WaitForLog("installed.log", "\"message\":\"show\",\"direction\":\"received\""));
    // Not our child: end it by the process id its log names, as the session's end would.
    std::string installedLog = Log("installed.log");
    size_t pidAt = installedLog.rfind("\"pid\":");
    ASSERT_NE(pidAt, std::string::npos);
    pid_t pid = std::atoi(installedLog.c_str() + pidAt + 6);
    ASSERT_GT(pid, 0);
    ::kill(pid, SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return Count(Log("installed.log"), "\"event\":\"exit\"") == 2; }))
        << Log("installed.log");
}

namespace {

// A private system bus with the fake logind on it.
class TLogind {
public:
    TLogind() {
        Address = FBus.ReadLine();
        if (Address.empty()) return;
        FFake = std::make_unique<TChild>(std::vector<std::string>{FakeLogind, Address},
                                         std::map<std::string, std::string>{}, true);
        Ready = FFake->ReadLine() == "ready";
    }
    // Hands the fake one line and returns its answer ("sent lock 42").
    std::string Send(const std::string& line) {
        FFake->Write(line + "\n");
        return FFake->ReadLine();
    }

    std::string Address;
    bool Ready = false;

private:
    TChild FBus{{"/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address"}, {}, true};
    std::unique_ptr<TChild> FFake;
};

} // namespace

TEST_F(ConsoleProcess, SessionLockHangsUpAndUnlockReconnectsOnlyForTheOwnSession) {
    TLogind logind;
    ASSERT_TRUE(logind.Ready);

    auto env = Env("42");
    env["DBUS_SYSTEM_BUS_ADDRESS"] = logind.Address;
    TChild console(Args(Console, "console.log", {"--no-install"}), env);
    ASSERT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");
    ASSERT_EQ(Count(Log("console.log"),
                    "\"event\":\"session-monitor\",\"session\":\"42\",\"watching\":true"),
              1)
        << Log("console.log");

    // Another session's lock changes nothing here.
    ASSERT_EQ(logind.Send("lock 41"), "sent lock 41");
    ASSERT_TRUE(WaitForLog("console.log", "\"code\":7,\"session\":\"41\",\"own\":false"));
    EXPECT_EQ(Quits(), 0);

    ASSERT_EQ(logind.Send("lock 42"), "sent lock 42");
    ASSERT_TRUE(WaitForLog("console.log", "\"reason\":\"Terminating\"")) << Log("console.log");
    EXPECT_EQ(Count(Log("console.log"), "\"event\":\"tray-hint\",\"text\":\"Terminating\""), 1);
    EXPECT_TRUE(WaitUntil([&] { return Quits() == 1; }));

    ASSERT_EQ(logind.Send("unlock 42"), "sent unlock 42");
    ASSERT_TRUE(WaitForLog("console.log", kConnected, 2)) << Log("console.log");
    EXPECT_EQ(Server->SessionCount(), 2);

    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(), 0);
    EXPECT_TRUE(WaitUntil([&] { return Quits() == 2; }));
}

// Screen lockers tell logind of a lock in their own ways: by the session's LockedHint alone, or
// after logind's Lock signal, and they may unlock by the hint alone. Whatever the mix, a lock
// hangs up once and the unlocked session is connected again.
TEST_F(ConsoleProcess, LockedHintAndTheLockSignalsInAnyMixLeaveTheUnlockedSessionConnected) {
    TLogind logind;
    ASSERT_TRUE(logind.Ready);
    auto env = Env("42");
    env["DBUS_SYSTEM_BUS_ADDRESS"] = logind.Address;
    TChild console(Args(Console, "console.log", {"--no-install"}), env);
    ASSERT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");

    enum TAfter { HangsUp, Reconnects, SameState };
    struct TStep {
        const char* Line;
        TAfter After;
    };
    struct TCase {
        const char* Name;
        std::vector<TStep> Steps;
    };
    const TCase cases[] = {
        {"locked and unlocked by LockedHint alone",
         {{"hint 42 true", HangsUp}, {"hint 42 false", Reconnects}}},
        {"the Lock signal, then a locker that unlocks by LockedHint only",
         {{"lock 42", HangsUp}, {"hint 42 true", SameState}, {"hint 42 false", Reconnects}}},
        {"locked past logind by LockedHint only, unlocked by the Unlock signal",
         {{"hint 42 true", HangsUp}, {"unlock 42", Reconnects}, {"hint 42 false", SameState}}},
    };
    int connected = 1, hangUps = 0, repeats = 0;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const TStep& step : c.Steps) {
            SCOPED_TRACE(step.Line);
            ASSERT_EQ(logind.Send(step.Line), std::string("sent ") + step.Line);
            switch (step.After) {
            case HangsUp:
                ++hangUps;
                ASSERT_TRUE(WaitForLog("console.log", "\"reason\":\"Terminating\"", hangUps))
                    << Log("console.log");
                EXPECT_TRUE(WaitUntil([&] { return Quits() == hangUps; }));
                break;
            case Reconnects:
                ++connected;
                ASSERT_TRUE(WaitForLog("console.log", kConnected, connected)) << Log("console.log");
                break;
            case SameState:
                ++repeats;
                ASSERT_TRUE(WaitForLog("console.log", "\"own\":true,\"repeat\":true", repeats))
                    << Log("console.log");
                break;
            }
        }
    }
    // One hang-up a lock, one connection an unlock: nothing told twice was done twice.
    std::string log = Log("console.log");
    EXPECT_EQ(Count(log, "\"reason\":\"Terminating\""), hangUps) << log;
    EXPECT_EQ(Count(log, kConnected), connected) << log;
    EXPECT_EQ(Count(log, "\"event\":\"connection-start\""), connected) << log;
    EXPECT_EQ(Server->SessionCount(), connected);

    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(), 0);
}

// A console started in a session that is locked already stays off the line until it is unlocked.
TEST_F(ConsoleProcess, ASessionLockedAtTheStartIsConnectedOnlyOnceUnlocked) {
    TLogind logind;
    ASSERT_TRUE(logind.Ready);
    ASSERT_EQ(logind.Send("hint 42 true"), "sent hint 42 true");
    auto env = Env("42");
    env["DBUS_SYSTEM_BUS_ADDRESS"] = logind.Address;
    TChild console(Args(Console, "console.log", {"--no-install"}), env);
    // The start shows the tray as it applies the settings and starts the connection at once
    // after that: a moment later a connection would be under way.
    ASSERT_TRUE(WaitForLog("console.log", "\"event\":\"tray\",\"visible\":true"))
        << Log("console.log");
    std::this_thread::sleep_for(300ms);
    std::string log = Log("console.log");
    EXPECT_EQ(Count(log, "\"event\":\"session\",\"code\":7,\"session\":\"42\",\"own\":true"), 1)
        << log;
    EXPECT_EQ(Count(log, "\"event\":\"connection-start\""), 0) << log;
    EXPECT_EQ(Server->SessionCount(), 0);

    ASSERT_EQ(logind.Send("hint 42 false"), "sent hint 42 false");
    ASSERT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");
    console.Signal(SIGTERM);
    EXPECT_EQ(console.Wait(), 0);
}

// logind's session ids are words ("c1", "c2"), not numbers: two sessions of one user each run
// their own console, and each console hangs up for its own session's lock only.
TEST_F(ConsoleProcess, SessionsWithLetteredIdsRunTheirOwnConsolesAndHearTheirOwnLocks) {
    TLogind logind;
    ASSERT_TRUE(logind.Ready);
    std::map<std::string, std::unique_ptr<TChild>> consoles;
    for (const std::string session : {"c1", "c2"}) {
        auto env = Env(session);
        env["DBUS_SYSTEM_BUS_ADDRESS"] = logind.Address;
        consoles[session] =
            std::make_unique<TChild>(Args(Console, session + ".log", {"--no-install"}), env);
        ASSERT_TRUE(WaitForLog(session + ".log", kConnected)) << Log(session + ".log");
    }
    EXPECT_TRUE(consoles["c1"]->Running());
    EXPECT_TRUE(fs::exists(Dir / "run/VMGuardConsolec1"));
    EXPECT_TRUE(fs::exists(Dir / "run/VMGuardConsolec2"));

    ASSERT_EQ(logind.Send("lock c2"), "sent lock c2");
    ASSERT_TRUE(WaitForLog("c2.log", "\"reason\":\"Terminating\"")) << Log("c2.log");
    ASSERT_TRUE(WaitForLog("c1.log", "\"code\":7,\"session\":\"c2\",\"own\":false"));
    EXPECT_EQ(Count(Log("c1.log"), "\"reason\":\"Terminating\""), 0) << Log("c1.log");

    ASSERT_EQ(logind.Send("lock c1"), "sent lock c1");
    ASSERT_TRUE(WaitForLog("c1.log", "\"reason\":\"Terminating\"")) << Log("c1.log");
    for (const std::string session : {"c1", "c2"}) {
        ASSERT_EQ(logind.Send("unlock " + session), "sent unlock " + session);
        EXPECT_TRUE(WaitForLog(session + ".log", kConnected, 2)) << Log(session + ".log");
    }
    for (auto& [session, console] : consoles) {
        console->Signal(SIGTERM);
        EXPECT_EQ(console->Wait(), 0) << session;
    }
}

namespace {

// The process id in the last line of an event in an operator log; 0 when there is none.
pid_t LastPid(const std::string& log, const std::string& event) {
    size_t at = log.rfind("\"event\":\"" + event + "\"");
    if (at == std::string::npos) return 0;
    size_t pid = log.find("\"pid\":", at);
    size_t end = log.find('\n', at);
    if (pid == std::string::npos || pid > end) return 0;
    return static_cast<pid_t>(std::atol(log.c_str() + pid + 6));
}

// An installed console whose server offers a newer version. The update it serves is this build
// with bytes appended, so the installed file shows which build is in place; once the update has
// been fetched the server offers the console's own version again, as a real one would to the
// new build.
class ConsoleUpdate : public ConsoleProcess {
protected:
    void SetUp() override {
        ConsoleProcess::SetUp();
        Installed = Dir / "common/GuardConsole/GuardConsole";
        fs::create_directories(Installed.parent_path());
        fs::copy_file(Console, Installed);
        std::ofstream(Installed, std::ios::app | std::ios::binary) << "installed build";
        fs::permissions(Installed, fs::perms(0750));
        Newer = Dir / "newer";
        fs::copy_file(Console, Newer);
        std::ofstream(Newer, std::ios::app | std::ios::binary) << "newer build";
        OldContent = Slurp(Installed);
        NewContent = Slurp(Newer);

        nlohmann::json site = nlohmann::json::parse(kSite);
        site["version"] = "999.0";
        site["updater"] = Newer.string();
        site["scenario"] =
            nlohmann::json::array({{{"kind", "version"}, {"on", "Upgrade"}, {"version", "1.0"}}});
        Server->Stop();
        Server = std::make_unique<TSimServer>(TSimSite::Parse(site.dump(), "."));
        Port = Server->Start("127.0.0.1", 0);
        UpdaterEnv = Env();
        // The updater and the consoles it starts get no arguments but their target: they log
        // where the environment says.
        UpdaterEnv["GUARDCONSOLE_OPERATOR_LOG"] = (Dir / "console.log").string();
    }
    void TearDown() override {
        // The new console is nobody's child here: end it as the session's end would.
        pid_t pid = LastPid(Log("console.log"), "start");
        if (pid > 0 && Alive(pid)) {
            ::kill(pid, SIGTERM);
            EXPECT_TRUE(WaitUntil([&] { return !Alive(pid); })) << Log("console.log");
        }
        ConsoleProcess::TearDown();
    }
    // Running, and not merely waiting for its parent to collect its exit.
    static bool Alive(pid_t pid) {
        std::string stat = Slurp("/proc/" + std::to_string(pid) + "/stat");
        size_t paren = stat.rfind(')');
        return paren != std::string::npos && paren + 2 < stat.size() && stat[paren + 2] != 'Z';
    }
    std::vector<std::string> ConsoleArgs() const {
        return {Installed.string(), "--server", "127.0.0.1:" + std::to_string(Port),
                "--station",        "4",        "--quiet"};
    }
    int Upgrades() const {
        auto lines = Server->ReceivedLines();
        return static_cast<int>(std::count(lines.begin(), lines.end(), "Upgrade"));
    }
    std::string UpdaterFile() const { return (Dir / "tmp/GuardConsoleUpdate").string(); }

    fs::path Installed, Newer;
    std::string OldContent, NewContent;
    std::map<std::string, std::string> UpdaterEnv;
};

} // namespace

TEST_F(ConsoleUpdate, ANewerVersionIsDownloadedPutInPlaceAndStarted) {
    if (::getgrnam("users")) {
        std::string command = "setfacl -m g:users:rwx '" + Installed.string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    struct stat before {};
    ASSERT_EQ(::stat(Installed.c_str(), &before), 0);

    TChild console(ConsoleArgs(), UpdaterEnv);
    EXPECT_EQ(console.Wait(), 0) << Log("console.log");
    ASSERT_TRUE(WaitForLog("console.log", "\"event\":\"update\",\"step\":\"started\""))
        << Log("console.log");
    ASSERT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");

    std::string log = Log("console.log");
    EXPECT_EQ(
        Count(log, "\"event\":\"updater\",\"path\":\"" + UpdaterFile() + "\",\"started\":true"), 1)
        << log;
    EXPECT_EQ(Count(log, "\"event\":\"close\",\"forced\":true,\"agreed\":true"), 1);
    EXPECT_EQ(Count(log, "\"event\":\"dialog\""), 0) << log;
    EXPECT_EQ(Count(log, "\"target\":\"" + Installed.string() + "\",\"started\":true"), 1) << log;
    EXPECT_EQ(Slurp(Installed), NewContent);
    struct stat after {};
    ASSERT_EQ(::stat(Installed.c_str(), &after), 0);
    EXPECT_EQ(after.st_mode & 07777, before.st_mode & 07777);
    if (::getgrnam("users")) {
        acl_t acl = ::acl_get_file(Installed.c_str(), ACL_TYPE_ACCESS);
        ASSERT_NE(acl, nullptr);
        char* text = ::acl_to_text(acl, nullptr);
        EXPECT_NE(std::string(text).find("group:users:rwx"), std::string::npos) << text;
        ::acl_free(text);
        ::acl_free(acl);
    }
    // The new console runs from the installed path, cleared the updater away and fetched the
    // update only once.
    EXPECT_EQ(Count(log, "\"event\":\"start\",\"path\":\"" + Installed.string()), 2) << log;
    EXPECT_TRUE(WaitUntil([&] { return !fs::exists(UpdaterFile()); }));
    EXPECT_EQ(Upgrades(), 1);
    // Beside it only the drawing's cache, which the console keeps there.
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(Installed.parent_path()))
        if (entry.path().filename() != "bg_cache") left.push_back(entry.path().filename());
    EXPECT_EQ(left, std::vector<std::string>{Installed.filename()});
}

// Whenever the updater dies, the installed console is the old build or the new one, whole, and
// it starts and connects.
TEST_F(ConsoleUpdate, KillingTheUpdaterLeavesAWorkingInstallation) {
    enum class TWhen { Waiting, Copying };
    struct TCase {
        const char* Name;
        TWhen When;
    };
    const TCase cases[] = {
        {"while it waits for the console to end", TWhen::Waiting},
        {"while it copies itself beside the target", TWhen::Copying},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(Dir / "console.log");
        int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, Installed.parent_path().c_str(), IN_CREATE), 0);

        TChild console(ConsoleArgs(), UpdaterEnv);
        EXPECT_EQ(console.Wait(), 0) << Log("console.log");
        ASSERT_TRUE(WaitForLog("console.log", "\"event\":\"update\",\"step\":\"start\""))
            << Log("console.log");
        pid_t updater = LastPid(Log("console.log"), "update");
        ASSERT_GT(updater, 0);
        if (c.When == TWhen::Copying) {
            pollfd ready{watch, POLLIN, 0};
            ASSERT_EQ(::poll(&ready, 1, 20000), 1) << "the updater wrote nothing";
        }
        ::kill(updater, SIGKILL);
        ::close(watch);
        std::this_thread::sleep_for(200ms);

        std::string installed = Slurp(Installed);
        EXPECT_TRUE(installed == OldContent || installed == NewContent)
            << "a part of a file is installed (" << installed.size() << " bytes)";
        if (c.When == TWhen::Copying) {
            // It died before its copy was renamed into place: the old build is still there.
            EXPECT_EQ(installed, OldContent);
        }
        EXPECT_EQ(Count(Log("console.log"), "\"step\":\"started\""), 0);

        TChild again(ConsoleArgs(), UpdaterEnv);
        EXPECT_TRUE(WaitForLog("console.log", kConnected)) << Log("console.log");
        EXPECT_TRUE(WaitUntil([&] { return !fs::exists(UpdaterFile()); }));
        again.Signal(SIGTERM);
        EXPECT_EQ(again.Wait(), 0);
        // The next case is offered the update again.
        Server->SetVersion("999.0");
    }
}
