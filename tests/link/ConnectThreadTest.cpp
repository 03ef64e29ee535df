/*
 * Exercises the connection thread end to end: each test builds a TLinkRig, either on a simulator
 * site described by the JSON that Site() assembles or pointed at a TScriptedServer whose lambda
 * plays the server's side line by line, then calls Start and checks the postings the rig collects
 * in Seen against the lines the server received. Tests that stop the thread call Terminate and
 * then the thread's WaitFor, and only after that read state the thread writes. The rig's Line is
 * shared: other threads borrow it through RequestClients, SendAlarm and SendDisarmPartition while
 * the connection thread waits idle, and LineWanted must be back at zero afterwards. A handful of
 * tests call the static or free parsing helpers directly, or drive a TServerLine over a socketpair
 * with no thread.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "LinkRig.h"
#include "ScriptedServer.h"
#include "platform/SysUtils.h"

namespace {

// Mixes letter cases on purpose ("False", "True", "true", "FALSE") so every login also checks
// case-insensitive boolean parsing; StandardRecord is the 203 posting these values give, e.g.
// "Confirm new alarm": "True" becomes confirm=1 and "Clients mode": "Static" becomes dynamic=0.
const std::string StandardSettings = R"("settings": {"Station ID": "7", "Auto start": "False",
    "Confirm new alarm": "True", "Stop screensaver": "0", "Popup alarms": "1",
    "Alarm sound": "true", "Prevent exit": "FALSE", "Drawing version": "3",
    "Clients mode": "Static"})";

const std::string StandardRecord =
    "203 station=7 auto=0 confirm=1 screensaver=0 popup=1 sound=1 prevent=0 drawing=3 dynamic=0";

// The posting seen when a scenario's disconnect event makes the server end the conversation; tests
// append it to their expected postings and use it as the stopping point of ConversationUntil.
const std::string ServerEnded = "disconnected: Palvelinyhteys poikki";

// A site with the standard settings, a small drawing, the given scenario events and any extra
// top-level members (each starting with a comma).
std::string Site(const std::string& events, const std::string& extra = "") {
    // The extra text is spliced in before "scenario", so it must begin with a comma; Site("")
    // yields a site whose scenario array is empty, i.e. a server that only answers Polls.
    return "{" + StandardSettings + R"(, "drawing": {"text": "document"})" + extra +
           ", \"scenario\": [" + events + "]}";
}

// Needed for multibyte letters: std::string(n, c) repeats a single byte, so "ä" (two bytes in
// UTF-8) has to be repeated as a string.
std::string Repeat(const std::string& text, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i)
        out += text;
    return out;
}

// Binary mode keeps the bytes exactly as stored, so an executable served as the updater can be
// compared byte for byte.
std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

} // namespace

TEST(ConnectThread, LogsInInOrderAndPostsSettingsBeforeTheConnectedState) {
    // Letters outside ASCII reach the server as "?", unless the line is set to the server's
    // code page.
    struct TCase {
        const char* Name;
        TLineCodePage CodePage;
        // The first four lines the server sees: station identifier, user name, then GetSettings
        // and the first Poll, after conversion to the line's code page.
        std::vector<std::string> Received;
    } cases[] = {
        {"7-bit", TLineCodePage::Ascii, {"?ij?", "M?ller", "GetSettings", "Poll"}},
        {"Windows-1252", TLineCodePage::Windows1252, {"Äijä", "Müller", "GetSettings", "Poll"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A fresh rig per case, so no server or thread state carries over from the previous code
        // page.
        TLinkRig rig(Site(""));
        // Set before Start, because the login lines go out as soon as the thread connects.
        rig.Client.SendCodePage = c.CodePage;
        rig.Thread->StationIdent = "Äijä";
        rig.Thread->UserName = "Müller";
        rig.Thread->Start();
        ASSERT_TRUE(rig.WaitFor("200"));
        // The 203 settings record is posted before "connected", and the first Poll's 200 comes
        // after both.
        EXPECT_EQ(rig.Seen, (std::vector<std::string>{StandardRecord, "connected", "200"}));
        std::vector<std::string> received = rig.Server.ReceivedLines();
        // Checked first so that begin() + 4 in the next comparison stays within the vector.
        ASSERT_GE(received.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(received.begin(), received.begin() + 4), c.Received);
        EXPECT_TRUE(rig.Thread->Connected());
    }
}

TEST(ConnectThread, ConvertsTheSettingsOrDropsTheConnection) {
    struct TCase {
        const char* Name;
        std::string Settings;
        std::string Expected;
    } cases[] = {
        {"numbers and any letter case",
         R"("Auto start": "1", "Confirm new alarm": "0", "Stop screensaver": "tRUE",
            "Popup alarms": "false", "Alarm sound": "-1", "Prevent exit": "False",
            "Drawing version": "-1", "Clients mode": "Dynamic")",
         "203 station=7 auto=1 confirm=0 screensaver=1 popup=0 sound=1 prevent=0 drawing=-1 "
         "dynamic=1"},
        {"the server's station identifier replaces ours",
         R"("Station ID": "99", "Auto start": "0", "Confirm new alarm": "0",
            "Stop screensaver": "0", "Popup alarms": "0", "Alarm sound": "0",
            "Prevent exit": "0", "Drawing version": "3", "Clients mode": "dynamic")",
         "203 station=99 auto=0 confirm=0 screensaver=0 popup=0 sound=0 prevent=0 drawing=3 "
         "dynamic=0"},
        {"a missing boolean line",
         R"("Auto start": "0", "Confirm new alarm": "0", "Stop screensaver": "0",
            "Popup alarms": "0", "Alarm sound": "0", "Drawing version": "3")",
         "disconnected: '' is not a valid boolean value"},
        {"a boolean that is neither number nor word",
         R"("Auto start": "yes", "Confirm new alarm": "0", "Stop screensaver": "0",
            "Popup alarms": "0", "Alarm sound": "0", "Prevent exit": "0",
            "Drawing version": "3")",
         "disconnected: 'yes' is not a valid boolean value"},
        {"a drawing version that is not a number",
         R"("Auto start": "0", "Confirm new alarm": "0", "Stop screensaver": "0",
            "Popup alarms": "0", "Alarm sound": "0", "Prevent exit": "0",
            "Drawing version": "3a")",
         "disconnected: '3a' is not a valid integer value"},
    };
    // Worked cases from the table: "tRUE" reads as 1 and "-1" as 1, so any nonzero number is true;
    // "Dynamic" gives dynamic=1 but "dynamic" gives 0, so that comparison keeps letter case; a
    // missing "Prevent exit" reads as '' and fails as a boolean.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The site has only a settings member, with no drawing or scenario, so each case ends
        // right after the settings are converted or rejected.
        TLinkRig rig("{\"settings\": {" + c.Settings + "}}");
        rig.Thread->Start();
        // rfind with position 0 is a starts-with test: a case whose expectation begins with
        // "disconnected" expects the connection to be dropped.
        bool dropped = c.Expected.rfind("disconnected", 0) == 0;
        ASSERT_TRUE(rig.WaitFor(dropped ? "disconnected" : "connected"));
        EXPECT_EQ(rig.Seen.front(), c.Expected);
        if (!dropped) {
            EXPECT_EQ(rig.Seen.at(1), "connected");
        }
        // The thread is stopped and joined before StationIdent is read, so the check below never
        // reads the field while the thread can still write it.
        rig.Thread->Terminate();
        rig.Thread->WaitFor();
        // Only the case with "Station ID": "99" checks that the thread kept the server's
        // identifier.
        if (c.Expected.find("station=99") != std::string::npos) {
            EXPECT_EQ(rig.Thread->StationIdent, "99");
        }
    }
}

// Each scenario's events are all due at login, so the Polls are answered in their order; the
// scenario ends with the server's 205.
TEST(ConnectThread, ActsOnEveryPollCodeAndPostsOnlyChanges) {
    // A raw event sends its text verbatim, CRLF included, so a test can give any reply code the
    // simulator has no event kind for.
    const std::string raw200 = R"({"kind": "raw", "text": "200 OK\r\n"})";
    struct TCase {
        const char* Name;
        std::string Events;
        std::vector<std::string> Expected;
    } cases[] = {
        {"the same alarm twice posts once",
         R"({"kind": "raw", "text": "201 Murto\r\n"}, {"kind": "raw", "text": "201 Murto\r\n"},)" +
             raw200,
         {"201 Murto", "200"}},
        {"the alarm posts again after a status record",
         R"({"kind": "raw", "text": "201 Murto\r\n"},
            {"kind": "status", "id": 11, "name": "Alue 1", "state": "0102"},
            {"kind": "raw", "text": "201 Murto\r\n"})",
         {"201 Murto", "207 id=11 name=Alue 1 state=0102 at 0", "201 Murto"}},
        {"a changed text posts again",
         R"({"kind": "alarm", "text": "Murto"}, {"kind": "alarm", "text": "Palo=http://x/1"})",
         {"201 Murto", "201 Palo=http://x/1"}},
        {"a silent alarm",
         R"({"kind": "alarm", "text": "Hiljainen", "silent": true})",
         {"202 Hiljainen"}},
        {"200 after another code posts once, other codes post nothing",
         raw200 + "," + raw200 + R"(, {"kind": "raw", "text": "299 odd\r\n"},)" + raw200 + "," +
             raw200,
         {"200", "200"}},
        {"a 200 with a new text posts",
         raw200 + R"(, {"kind": "raw", "text": "200 Quiet\r\n"})",
         {"200", "200"}},
        {"operator messages post every time",
         R"({"kind": "message", "text": "Soita"}, {"kind": "message", "text": "Soita"})",
         {"206 Soita", "206 Soita"}},
        {"the whole reply text is joined and trimmed",
         R"({"kind": "raw", "text": "201-  Murto \r\n201 =http://x\r\n"})",
         {"201 Murto\r\n=http://x"}},
        {"bytes above 127 from the server read as Windows-1252",
         R"({"kind": "raw", "hex": "32303620486569e46974690d0a"})",
         {"206 Heiäiti"}},
        {"a status name in Windows-1252 from the server",
         R"({"kind": "raw", "hex": "32303720353d4b796c6d69f60d0a00000000"})",
         {"207 id=5 name=Kylmiö state= at 0"}},
        // Ł is not in the code page: the simulator sends it as "?".
        {"the simulator's texts go in Windows-1252",
         R"({"kind": "alarm", "text": "ÅÄÖ € åäö Ł"},
            {"kind": "status", "id": 5, "name": "Kylmiö", "state": ""},
            {"kind": "message", "text": "Soita kylmiöön"})",
         {"201 ÅÄÖ € åäö ?", "207 id=5 name=Kylmiö state= at 0", "206 Soita kylmiöön"}},
        {"settings changed: fetched again at once",
         R"({"kind": "settings", "set": {"Drawing version": 4}})",
         {"203 station=7 auto=0 confirm=1 screensaver=0 popup=1 sound=1 prevent=0 drawing=4 "
          "dynamic=0"}},
        {"drawing changed: downloaded at once",
         R"({"kind": "drawing"})",
         {"204 " + std::to_string(PackDrawing("document").size()) + " bytes at 0"}},
        {"a status name is cut at 255 characters",
         R"({"kind": "status", "id": 5, "name": ")" + std::string(300, 'n') + R"(", "state": ""})",
         {"207 id=5 name=" + std::string(255, 'n') + " state= at 0"}},
        {"a status name is cut at 255 characters, not bytes",
         R"({"kind": "raw", "hex": ")" +
             BytesToHex("207 5=" + std::string(300, '\xe4') + "\r\n" + std::string(4, '\0')) +
             R"("})",
         {"207 id=5 name=" + Repeat("ä", 255) + " state= at 0"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each scenario gets a final disconnect event, so every case ends with ServerEnded and
        // ConversationUntil has a fixed end.
        TLinkRig rig(Site(c.Events + R"(, {"kind": "disconnect"})"));
        rig.Thread->Start();
        std::vector<std::string> expected = c.Expected;
        // The postings of the case are followed by the end of the conversation itself.
        expected.push_back(ServerEnded);
        EXPECT_EQ(rig.ConversationUntil(ServerEnded), expected);
    }
}

TEST(ConnectThread, ServerEndingTheConversationReconnectsAfterTheSpacing) {
    // An alarm is active when the server says 205.
    TLinkRig rig(Site(R"({"kind": "alarm", "text": "Murto"}, {"kind": "disconnect", "at": 50})"));
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor(ServerEnded));
    // The thread reports itself unconnected as soon as the server's end is posted, before any
    // reconnection.
    EXPECT_FALSE(rig.Thread->Connected());
    ASSERT_TRUE(rig.WaitFor("connected"));
    // A second session on the simulator proves that the thread logged in again rather than
    // stopping.
    EXPECT_EQ(rig.Server.SessionCount(), 2);
    std::vector<std::string> received = rig.Server.ReceivedLines();
    auto quit = std::find(received.begin(), received.end(), "Quit");
    ASSERT_NE(quit, received.end()) << "205 is answered with Quit";
    // The station identifier "7" is the first login line, so it must follow the Quit that closed
    // the first session.
    EXPECT_EQ(*(quit + 1), "7") << "the next conversation starts with the login";
}

TEST(ConnectThread, AServerReplyDuringTheIdleWaitMakesTheClientPollAtOnce) {
    // The events come due while the client waits idle; with a minute's idle bound they can only
    // arrive because the simulator's unsolicited reply ends the wait.
    TLinkRig rig(Site(R"({"kind": "message", "text": "Herätys", "at": 200},
                         {"kind": "alarm", "text": "Murto", "at": 400})"));
    // With a minute's idle bound, the idle wait alone cannot explain a prompt Poll within this
    // test.
    rig.Thread->Timings.IdleWaitBound = 60000;
    rig.Thread->Start();
    // The 200 before "201 Murto" posts again because the previous code was 206, not 200.
    EXPECT_EQ(rig.ConversationUntil("201"),
              (std::vector<std::string>{"200", "206 Herätys", "200", "201 Murto"}));
}

TEST(ConnectThread, NewerVersionDownloadsTheUpdaterQuitsAndEnds) {
    TLinkRig rig(Site("", R"(, "version": "60.0", "updater": {"text": "new program"})"));
    // An existing file at the updater path shows that the download replaces it completely rather
    // than appending.
    std::ofstream(rig.Updater) << "an older download";
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    rig.Thread->WaitFor();
    EXPECT_TRUE(rig.Thread->Finished());
    // No settings record and no "connected" are posted: a newer version makes the thread download
    // the updater, quit and finish.
    EXPECT_EQ(rig.Seen, (std::vector<std::string>{"update ready", "disconnected: Terminating"}));
    EXPECT_EQ(ReadFile(rig.Updater), "new program");
    struct stat info {};
    ASSERT_EQ(::stat(rig.Updater.c_str(), &info), 0);
    // The downloaded updater must be executable by its owner so it can be started.
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    // After the login, only Upgrade and Quit are sent; GetSettings and Poll never go out.
    EXPECT_EQ(rig.Server.ReceivedLines(),
              (std::vector<std::string>{"7", "tester", "Upgrade", "Quit"}));
    // The updater path is shared across tests, so the file is removed to keep later runs
    // independent.
    std::remove(rig.Updater.c_str());
}

// The simulator serves a real program as the update, byte for byte, and once it has been
// fetched offers the version of that program, so the new build is not sent its own update.
TEST(ConnectThread, SimulatorServesAnExecutableUpdaterAndThenItsVersion) {
    // GC_BINARY_DIR comes from the build, which places the simulator binary under tools/guardsim.
    const std::string program = GC_BINARY_DIR "/tools/guardsim/guardsim";
    // The version event, fired when the simulator receives Upgrade, lowers the version the
    // simulator offers to 1.0 for later logins.
    TLinkRig rig(Site(R"({"kind": "version", "on": "Upgrade", "version": "1.0"})",
                      R"(, "version": "60.0", "updater": {"file": ")" + program + "\"}"));
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    rig.Thread->WaitFor();
    EXPECT_EQ(rig.Seen, (std::vector<std::string>{"update ready", "disconnected: Terminating"}));
    std::string served = ReadFile(rig.Updater);
    // Sizes are compared first so that a mismatch gives a short message; the full comparison uses
    // EXPECT_TRUE so that a failure does not print two whole binaries.
    EXPECT_EQ(served.size(), ReadFile(program).size());
    EXPECT_TRUE(served == ReadFile(program));
    // The second greeting line carries the version, and after the Upgrade it reads 1.0.
    EXPECT_EQ(rig.Server.Greeting().at(1), "GuardSim 1.0");

    // The next login is not offered an update.
    auto again = std::make_unique<TConnectThread>(rig, rig.Line);
    again->Host = rig.Thread->Host;
    again->StationIdent = "7";
    again->UserName = "tester";
    again->Timings = rig.Thread->Timings;
    rig.Thread = std::move(again);
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("connected"));
    std::vector<std::string> lines = rig.Server.ReceivedLines();
    // Counted over both sessions, Upgrade appears once, so the second login was not offered the
    // update.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Upgrade"), 1);
    std::remove(rig.Updater.c_str());
}

TEST(ConnectThread, DropsTheConnectionOnMalformedServerInput) {
    struct TCase {
        const char* Name;
        std::string Site;
        std::string Reason;
    } cases[] = {
        {"a greeting of one line", Site("", R"(, "greeting": ["GuardSim"])"),
         "List index out of bounds (1)"},
        {"a version of three numbers", Site("", R"(, "version": "1.12.3")"),
         "'12.3' is not a valid integer value"},
        {"a refused station", Site("", R"(, "stations": ["1"])"), "Employee number not valid!"},
        {"an over-long line",
         Site(R"({"kind": "raw", "text": "206 )" + std::string(16385, 'x') + R"(\r\n"})"),
         "Received a line longer than 16384 bytes"},
        {"a negative payload length",
         Site(R"({"kind": "raw", "hex": "3230372031313d780d0affffffff"})"),
         "Payload length -1 is out of range"},
        {"a payload length past the bound",
         Site(R"({"kind": "raw", "hex": "3230372031313d780d0a7fffffff"})"),
         "Payload length 2147483647 is out of range"},
        {"a payload cut short by a disconnect",
         Site(R"({"kind": "raw", "hex": "3230372031313d780d0a0000001061626364", "close": true})"),
         "Connection closed by the server after 4 of 16 payload bytes"},
        {"a status text without an equals sign",
         Site(R"({"kind": "raw", "hex": "3230372031310d0a00000000"})"),
         "'' is not a valid integer value"},
        {"a status id that is not a number",
         Site(R"({"kind": "raw", "hex": "32303720783d5a6f6e650d0a00000000"})"),
         "'x' is not a valid integer value"},
        {"a reply that never ends its continuation lines",
         Site(R"({"kind": "raw", "text": "201-Murto\r\n"})"), "Read timed out"},
        {"a connection dropped during a Poll", Site(R"({"kind": "close"})"),
         "Connection closed by the server"},
    };
    // From the table: a greeting of one line fails on index 1, the missing version line; "1.12.3"
    // leaves "12.3" after the point, which is not an integer; 16385 bytes is one past the line
    // limit of 16384.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLinkRig rig(c.Site);
        // A short read time-out makes the unfinished continuation lines and the cut-short payload
        // fail quickly.
        rig.Thread->Timings.ReadTimeout = 300;
        rig.Thread->Start();
        ASSERT_TRUE(rig.WaitFor("disconnected"));
        // Matched() returns the posting that satisfied the last WaitFor, here with the reason
        // after "disconnected: ".
        EXPECT_EQ(rig.Matched(), "disconnected: " + c.Reason);
        EXPECT_FALSE(rig.Thread->Connected());
        // The thread carries on and tries again.
        ASSERT_TRUE(rig.WaitFor("disconnected"));
    }
}

TEST(ConnectThread, IdleWaitGivesTheLineToOtherThreads) {
    TLinkRig rig(Site("", R"(, "home": 1234, "objects": [
        {"type": "Panel", "id": 70, "name": "Keskus"},
        {"type": "Partition", "id": 77, "name": "Alue", "fields": {"PanelId": 70,
         "PartitionNumber": 1, "ArmStatus": 0, "ReadyStatus": 3}}])"));
    // The long idle bound means the connection thread sits in its idle wait, holding the line,
    // while this test's own requests run.
    rig.Thread->Timings.IdleWaitBound = 60000;
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("200"));

    // The connection thread now waits idle for up to a minute while holding the line.
    std::unique_ptr<TUtilityStream> clients = RequestClients(rig.Line);
    // The stream opens with the 32-bit home identifier, so anything at most 4 bytes long would
    // have no objects after it.
    ASSERT_GT(clients->GetSize(), 4);
    int32_t home = 0;
    // memcpy copies the value in host byte order and avoids an unaligned read from the buffer.
    std::memcpy(&home, clients->Memory(), 4);
    EXPECT_EQ(home, 1234);
    // The stream is returned positioned at its start, ready for the caller to read.
    EXPECT_EQ(clients->GetPosition(), 0);

    SendAlarm(rig.Line, "Hätänappi");
    ASSERT_TRUE(rig.WaitFor("201"));
    // The posting shows "?" for each "ä", as in the 7-bit case of the login test.
    EXPECT_EQ(rig.Matched(), "201 H?t?nappi");

    // The partition leaves its exit delay and the server sends its new state.
    SendDisarmPartition(rig.Line, 77);
    ASSERT_TRUE(rig.WaitFor("207"));
    // state=0001 is the partition's new state after the disarm, pushed by the server during the
    // idle wait.
    EXPECT_EQ(rig.Matched(), "207 id=77 name=Alue state=0001 at 0");
    try {
        // Id 70 names the panel, so the server refuses it with a 404-style reply that reaches the
        // caller as EReplyError carrying the reply text.
        SendDisarmPartition(rig.Line, 70);
        ADD_FAILURE() << "70 is a panel, not a partition";
    } catch (const EReplyError& e) {
        EXPECT_STREQ(e.what(), "No partition 70");
    }

    // Asking for background work makes the thread download the drawing (posting 204) and then
    // clear the flag.
    rig.Thread->SetBackgroundWanted(true);
    ASSERT_TRUE(rig.WaitFor("204"));
    EXPECT_FALSE(rig.Thread->BackgroundWanted());
    // Zero means no borrower still has a request for the line outstanding once all these calls
    // have returned.
    EXPECT_EQ(rig.Line.LineWanted.load(), 0);

    std::vector<std::string> received = rig.Server.ReceivedLines();
    // Each borrowed exchange reached the server, the refused disarm included.
    for (const char* command :
         {"GetClients", "Alarm H?t?nappi", "DisarmPartition 77", "DisarmPartition 70"})
        EXPECT_NE(std::find(received.begin(), received.end(), command), received.end()) << command;
}

TEST(ConnectThread, TerminationSaysQuitAndReportsTerminating) {
    TLinkRig rig(Site(""));
    rig.Thread->Timings.IdleWaitBound = 60000;
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("200"));
    rig.Thread->Terminate();
    rig.Thread->WaitFor();
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    EXPECT_EQ(rig.Matched(), "disconnected: Terminating");
    // Quit is the last line the server received, so the thread said goodbye before closing.
    EXPECT_EQ(rig.Server.ReceivedLines().back(), "Quit");
    EXPECT_FALSE(rig.Client.Connected());
}

TEST(ConnectThread, TerminationWithoutAServerStillReportsTerminating) {
    TLinkRig rig(Site(""));
    // Port 1 on the loopback interface is normally closed, so every connection attempt is refused.
    rig.Thread->Host = "127.0.0.1:1"; // nothing listens there
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    EXPECT_NE(rig.Seen.front().find("Cannot connect to 127.0.0.1:1"), std::string::npos)
        << rig.Seen.front();
    // The thread is between attempts here, yet termination must still post Terminating.
    rig.Thread->Terminate();
    rig.Thread->WaitFor();
    ASSERT_TRUE(rig.WaitFor("disconnected: Terminating"));
}

TEST(ConnectThread, IsNewerVersionComparesMajorAndMinor) {
    struct TCase {
        const char* Line;
        uint16_t Major, Minor;
        int Expected; // 1 newer, 0 not newer, -1 conversion error
    } cases[] = {
        {"GuardServer 1.12", 1, 11, 1},
        {"GuardServer 1.11", 1, 11, 0},
        {"GuardServer 1.10", 1, 11, 0},
        {"GuardServer 2.0", 1, 999, 1},
        {"1.2", 1, 1, 1},                   // no space: the whole line is the version
        {"Server version 1.2", 1, 1, -1},   // only the first word is removed
        {"GuardServer 1.12.3", 1, 11, -1},  // three numbers do not parse
        {"GuardServer 1", 1, 0, -1},        // no point
        {"GuardServer 1.1234567", 1, 0, 1}, // the minor number is at most 6 characters
        {"GuardServer 65537.0", 1, 0, 0},   // taken as unsigned 16-bit: 1.0
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Line);
        // Worked cases: "GuardServer 2.0" against 1.999 is newer because the major numbers are
        // compared first; 65537 wraps to 1 as an unsigned 16-bit value, so 65537.0 equals 1.0 and
        // is not newer; "1.1234567" keeps six characters of the minor part, well above 0.
        if (c.Expected < 0) {
            EXPECT_THROW(TConnectThread::IsNewerVersion(c.Line, c.Major, c.Minor), EConvertError);
        } else {
            EXPECT_EQ(TConnectThread::IsNewerVersion(c.Line, c.Major, c.Minor), c.Expected == 1);
        }
    }
}

namespace {

// A minimal host that lets a TConnectThread be built directly on a hand-made line: it records only
// the id of each posted message and returns a fixed updater path.
class TNullHost : public IConnectThreadHost {
public:
    void PostMessage(TMessage message) override { Posted.push_back(message.Msg); }
    std::string UpdaterPath() const override { return Path; }
    std::vector<uint32_t> Posted;
    std::string Path;
};

} // namespace

TEST(ConnectThread, AnotherThreadsExchangeThatBreaksClosesTheLine) {
    int fds[2];
    // The socketpair's second end stands in for the server, so the test writes the replies by
    // hand.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TTcpClient client;
    client.Attach(fds[0]);
    client.ReadTimeout = 2000;
    TServerLine line(client);
    // The length field is big-endian and promises 100 payload bytes, but only 3 ("abc") follow.
    uint32_t length = htonl(100);
    std::string reply =
        "200 Clients follow\r\n" + std::string(reinterpret_cast<const char*>(&length), 4) + "abc";
    ASSERT_EQ(::write(fds[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ::shutdown(fds[1], SHUT_WR);
    EXPECT_THROW(RequestClients(line), ESocketError);
    // The rest of the payload must not be read as the connection thread's next reply.
    EXPECT_FALSE(client.Connected());
    // The request is withdrawn even though RequestClients threw.
    EXPECT_EQ(line.LineWanted.load(), 0);
    ::close(fds[1]);

    // A wrong code leaves a line in step: the reply was read whole.
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // The same client is attached to a fresh socket, so the second part starts from a working
    // line.
    client.Attach(fds[0]);
    // 20 is the length of "404 No partition 3" plus CRLF.
    ASSERT_EQ(::write(fds[1], "404 No partition 3\r\n", 20), 20);
    EXPECT_THROW(SendDisarmPartition(line, 3), EReplyError);
    // The reply was a complete line, so the line stays open and in step even though the call
    // threw.
    EXPECT_TRUE(client.Connected());
    ::close(fds[1]);
}

TEST(ConnectThread, AnUpdaterCutShortLeavesNoFile) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    TTcpClient client;
    client.Attach(fds[0]);
    TServerLine line(client);
    TNullHost host;
    host.Path = testing::TempDir() + "/gc_link_cut_updater";
    TConnectThread thread(host, line);
    uint32_t length = htonl(100);
    // The header promises 100 bytes, only 10 follow, and closing the socket ends the stream early.
    std::string reply = "200 Updater follows\r\n" +
                        std::string(reinterpret_cast<const char*>(&length), 4) + "0123456789";
    ASSERT_EQ(::write(fds[1], reply.data(), reply.size()), static_cast<ssize_t>(reply.size()));
    ::close(fds[1]);
    // Called directly, without Start, so the thread's loop and its postings play no part.
    EXPECT_THROW(thread.DownloadUpgrade(), ESocketError);
    EXPECT_NE(::access(host.Path.c_str(), F_OK), 0) << "a partial updater was left behind";
    // Nothing is posted, in particular no "update ready" for a download that failed.
    EXPECT_TRUE(host.Posted.empty());
}

namespace {

// Answers every Poll with 200 until the server stops; notes each Poll.
void AnswerPollsQuietly(TScriptedServer& server, TTcpClient& peer) {
    // Despite its name, every command gets "200 OK"; only Polls are marked, which lets tests time
    // the gaps between Polls.
    while (!server.Stopping()) {
        std::string command = TScriptedServer::Command(peer);
        if (command == "Poll") server.Mark("Poll");
        peer.WriteLn("200 OK");
    }
}

// A rig whose thread talks to a scripted server instead of the simulator.
void PointAt(TLinkRig& rig, const TScriptedServer& server) {
    // Must be called before Start, since the thread reads Host when it connects.
    rig.Thread->Host = server.Address();
}

long Millis(std::chrono::steady_clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

} // namespace

TEST(ConnectThread, AStatusRecordDuringTheIdleWaitIsReadWholeAndHandedOver) {
    // Before the status record's payload was read here, its bytes and the next reply were read
    // as one line ("AB201 Murto", code 0) and every later exchange got its predecessor's reply.
    TScriptedServer server([](TScriptedServer& s, TTcpClient& peer) {
        TScriptedServer::Login(peer);
        TScriptedServer::Command(peer); // Poll
        peer.WriteLn("200 OK");
        // The 207 arrives unsolicited during the idle wait: a status line, a 4-byte big-endian
        // length of 2, then the payload "AB", which the posting shows in hex as state=4142.
        peer.WriteLn("207 11=Alue");
        peer.WriteRaw(TScriptedServer::BigEndian(2).data(), 4);
        peer.WriteRaw("AB", 2);
        TScriptedServer::Command(peer); // Poll
        peer.WriteLn("201 Murto");
        TScriptedServer::Command(peer); // Poll
        peer.WriteLn("206 Soita");
        AnswerPollsQuietly(s, peer);
    });
    TLinkRig rig(Site(""));
    PointAt(rig, server);
    // With a minute's idle bound, each later Poll follows because a server reply ended the wait,
    // not because the bound ran out.
    rig.Thread->Timings.IdleWaitBound = 60000;
    rig.Thread->Start();
    // The 201 and 206 each follow their own Poll, so the replies stay paired with the requests
    // that asked for them.
    EXPECT_EQ(rig.ConversationUntil("206"),
              (std::vector<std::string>{"200", "207 id=11 name=Alue state=4142 at 0", "201 Murto",
                                        "206 Soita"}));
}

TEST(ConnectThread, TerminationInterruptsAPayloadThatIsDrippedIn) {
    TScriptedServer server([](TScriptedServer& s, TTcpClient& peer) {
        TScriptedServer::Login(peer);
        TScriptedServer::Command(peer); // Poll
        peer.WriteLn("207 5=Hidas");
        // 1000 payload bytes at one byte per 100 ms would take about 100 seconds to arrive.
        peer.WriteRaw(TScriptedServer::BigEndian(1000).data(), 4);
        s.Mark("dripping");
        while (!s.Stopping()) {
            peer.WriteRaw("x", 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    TLinkRig rig(Site(""));
    PointAt(rig, server);
    // Only the termination request can end this read: each byte comes well within the time-out.
    rig.Thread->Timings.ReadTimeout = 60000;
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("connected"));
    // Waiting for the mark and then 150 ms more makes sure the thread is inside the payload read
    // when termination is asked for.
    while (server.MarkCount("dripping") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto asked = std::chrono::steady_clock::now();
    rig.Thread->Terminate();
    rig.Thread->WaitFor();
    // Far below the minute the read would otherwise go on; this checks the interruption.
    EXPECT_LT(Millis(std::chrono::steady_clock::now() - asked), 10000);
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    // The interrupted read must be reported as termination, not as a failed connection.
    EXPECT_EQ(rig.Matched(), "disconnected: Terminating") << "no connection failure is reported";
    EXPECT_FALSE(rig.Client.Connected());
}

TEST(ConnectThread, TerminationDuringAPromptExchangeStillSaysQuit) {
    // The server is slow to answer one Poll, but within the termination grace: the exchange
    // completes and the orderly goodbye follows instead of a dropped line.
    TScriptedServer server([](TScriptedServer& s, TTcpClient& peer) {
        TScriptedServer::Login(peer);
        TScriptedServer::Command(peer); // Poll
        s.Mark("holding");
        // The 200 ms delay stays within the termination grace, so the exchange completes and Quit
        // follows.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        peer.WriteLn("200");
        if (TScriptedServer::Command(peer) == "Quit") s.Mark("quit");
        peer.WriteLn("200");
    });
    TLinkRig rig(Site(""));
    PointAt(rig, server);
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("connected"));
    while (server.MarkCount("holding") == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    rig.Thread->Terminate();
    rig.Thread->WaitFor();
    ASSERT_TRUE(rig.WaitFor("disconnected"));
    EXPECT_EQ(rig.Matched(), "disconnected: Terminating");
    // The scripted server marks Quit on its own thread, so the test polls for the mark for up to 5
    // seconds.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (server.MarkCount("quit") == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(server.MarkCount("quit"), 1);
}

TEST(ConnectThread, ASlowOwnerHoldsTheThreadBackAndLosesNothing) {
    // Every Poll gets a 256 KiB status record with the next id; the owner does not read its
    // queue for a while, and the thread must stop polling instead of queueing without end.
    constexpr int32_t RecordSize = 256 * 1024;
    TScriptedServer server([](TScriptedServer& s, TTcpClient& peer) {
        TScriptedServer::Login(peer);
        std::string payload(RecordSize, 'p');
        for (int id = 1; !s.Stopping(); ++id) {
            if (TScriptedServer::Command(peer) != "Poll") continue;
            s.Mark("Poll");
            peer.WriteLn("207 " + std::to_string(id) + "=Kohde");
            peer.WriteRaw(TScriptedServer::BigEndian(RecordSize).data(), 4);
            peer.WriteRaw(payload.data(), payload.size());
        }
    });
    TLinkRig rig(Site(""));
    PointAt(rig, server);
    constexpr size_t Limit = 1024 * 1024;
    // The budget must be set before Start so that it already applies to the first postings.
    rig.Thread->PostBudget().SetLimit(Limit);
    rig.Thread->Start();
    // The owner does not pump its queue during this sleep, so the thread fills the budget and must
    // stop polling.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));

    // Held back: what waits in the queue stays within the limit and one more record.
    size_t waiting = rig.Pump.Pending();
    // The budget may be overrun by at most one record, plus 4096 bytes of slack for the small
    // postings.
    EXPECT_LE(rig.Thread->PostBudget().Outstanding(), Limit + RecordSize + 4096);
    // Limit / RecordSize is 4, so at most 7 postings wait: settings, connected and up to five
    // records.
    EXPECT_LE(waiting, Limit / RecordSize + 3) << "settings, connected and the records";
    EXPECT_LE(server.MarkCount("Poll"), static_cast<int>(Limit / RecordSize) + 3);

    // Once the owner catches up, the records come in order, none missing.
    int next = 1;
    // Each WaitFor pumps the queue, and forty records in order show that none was dropped while
    // the thread was held back.
    while (next <= 40) {
        ASSERT_TRUE(rig.WaitFor("207"));
        std::string expected = "207 id=" + std::to_string(next) + " name=Kohde";
        EXPECT_EQ(rig.Matched().substr(0, expected.size()), expected);
        ++next;
    }
}

TEST(ConnectThread, ConnectionAttemptsKeepTheirSpacing) {
    // A server that refuses every login: each failure must wait out the spacing, counted from
    // the start of the attempt, or a real server would be hammered after every refusal.
    TScriptedServer server([](TScriptedServer&, TTcpClient& peer) {
        // A two-line greeting, as the login expects, with the version on the second line.
        peer.WriteLn("200-Scripted");
        peer.WriteLn("200 Scripted 1.0");
        TScriptedServer::Command(peer);
        // The login is refused right after the first line, which is the station identifier.
        peer.WriteLn("500 Employee number not valid!");
        // Blocks until the client closes the line, so each accepted connection ends when the
        // client gives up.
        TScriptedServer::Command(peer); // until the client drops the line
    });
    TLinkRig rig(Site(""));
    PointAt(rig, server);
    // 300 ms between the starts of attempts; the check below allows 250 ms, leaving 50 ms for
    // timer jitter.
    rig.Thread->Timings.ReconnectSpacing = 300;
    rig.Thread->Start();
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(rig.WaitFor("disconnected: Employee number not valid!"));
    std::vector<std::chrono::steady_clock::time_point> accepted = server.Accepted();
    ASSERT_GE(accepted.size(), 4u);
    for (size_t i = 1; i < accepted.size(); ++i)
        EXPECT_GE(Millis(accepted[i] - accepted[i - 1]), 250) << "attempt " << i;
}

TEST(ConnectThread, ASilentServerIsPolledAgainAfterTheIdleBound) {
    TScriptedServer silent([](TScriptedServer& s, TTcpClient& peer) {
        TScriptedServer::Login(peer);
        AnswerPollsQuietly(s, peer);
    });
    TLinkRig rig(Site(""));
    PointAt(rig, silent);
    // After each quiet 200 the thread waits the 300 ms idle bound before it polls again; the check
    // allows 250 ms.
    rig.Thread->Timings.IdleWaitBound = 300;
    rig.Thread->Start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Up to 20 seconds for four Polls, so a slow machine does not fail the test while a hung
    // thread still does.
    while (silent.MarkCount("Poll") < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    auto marks = silent.Marks();
    ASSERT_GE(marks.size(), 4u);
    for (size_t i = 1; i < marks.size(); ++i)
        EXPECT_GE(Millis(marks[i].second - marks[i - 1].second), 250)
            << "a 200 is followed by the idle wait, not by another Poll at once";
}

TEST(ConnectThread, TwoThreadsWaitingForTheLineBothGetItPromptly) {
    TLinkRig rig(Site("", R"(, "home": 1, "objects": [])"));
    rig.Thread->Timings.IdleWaitBound = 60000;
    rig.Thread->Start();
    ASSERT_TRUE(rig.WaitFor("200"));
    // With one shared flag, the first requester to leave would clear the second one's request,
    // and the second would wait for the whole idle bound of a minute.
    auto started = std::chrono::steady_clock::now();
    std::atomic<int> failures{0};
    // Even turns request the client list and odd turns send an alarm, so both kinds of borrowed
    // exchange interleave across two threads.
    auto borrower = [&](int turns) {
        for (int i = 0; i < turns; ++i) {
            try {
                if (i % 2)
                    SendAlarm(rig.Line, "Nappi");
                else
                    RequestClients(rig.Line);
            } catch (const std::exception&) {
                ++failures;
            }
        }
    };
    std::thread first(borrower, 20), second(borrower, 20);
    first.join();
    second.join();
    EXPECT_EQ(failures.load(), 0);
    // Forty borrowed exchanges each way must end well within the thirty seconds that waiting out
    // even a single idle bound would eat up.
    EXPECT_LT(Millis(std::chrono::steady_clock::now() - started), 30000);
    // Both borrowers withdrew their requests, so the count is back to zero.
    EXPECT_EQ(rig.Line.LineWanted.load(), 0);
}

TEST(ConnectThread, SplitsTheTextsTheServerPacksWithAnEqualsSign) {
    struct TCase {
        const char* Text;
        const char* Caption;
        const char* Link;
    } alarms[] = {
        {"Murto", "Murto", ""},
        {"Palo=http://x/1", "Palo", "http://x/1"},
        {"Palo=http://x/?a=b", "Palo", "http://x/?a=b"}, // only the first "=" splits
        {"=http://x", "", "http://x"},
    };
    // Only the first "=" splits, so a link may contain "=" itself, and a text that starts with "="
    // has an empty caption.
    for (const TCase& c : alarms) {
        TAlarmText split = SplitAlarmText(c.Text);
        EXPECT_EQ(split.Caption, c.Caption) << c.Text;
        EXPECT_EQ(split.Link, c.Link) << c.Text;
    }
    int32_t id = 0;
    std::string name;
    // The status text also splits at its first "=": the id is 11 and the name keeps its own "=".
    SplitStatusText("11=Alue=1", id, name);
    EXPECT_EQ(id, 11);
    EXPECT_EQ(name, "Alue=1");
    // Without "=", the id part cannot be converted, which the connection thread reports as a
    // dropped connection.
    EXPECT_THROW(SplitStatusText("Alue", id, name), EConvertError);
}

// A server that stops answering (frozen: the socket stays open and nothing comes) is a lost
// connection once a Poll has waited its deadline, long before the read time-out of a download;
// one that answers slowly but within the deadline keeps its connection.
TEST(ConnectThread, AServerThatStopsAnsweringIsLostAtThePollsDeadline) {
    struct TCase {
        const char* Name;
        // For the frozen case, the server answers the first two Polls and then goes silent from
        // the third.
        int AnswerAfterMs; // how long each Poll waits for its answer; -1: never, from the third
        bool Lost;
    } cases[] = {
        {"frozen after two Polls", -1, true},
        {"slow but alive", 250, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // c is captured by reference; it outlives the server because both live within the same
        // loop iteration.
        TScriptedServer server([&c](TScriptedServer& s, TTcpClient& peer) {
            TScriptedServer::Login(peer);
            while (!s.Stopping()) {
                std::string command = TScriptedServer::Command(peer);
                // An empty command means the client has closed the line, so the server's session
                // ends.
                if (command.empty()) return;
                s.Mark(command);
                // The mark is counted before the check, so the freeze starts as the third Poll is
                // received.
                if (c.AnswerAfterMs < 0 && s.MarkCount("Poll") > 2) {
                    // Frozen: read nothing more, answer nothing, keep the socket.
                    while (!s.Stopping())
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    return;
                }
                std::this_thread::sleep_for(
                    std::chrono::milliseconds(std::max(0, c.AnswerAfterMs)));
                peer.WriteLn("200 OK");
            }
        });
        TLinkRig rig(Site(""));
        PointAt(rig, server);
        // The Poll deadline of 500 ms is what must detect the freeze; the one-minute read time-out
        // and reconnect spacing keep both the read and a reconnection out of the test's window.
        rig.Thread->Timings.IdleWaitBound = 200;
        rig.Thread->Timings.PollReplyTimeout = 500;
        rig.Thread->Timings.ReadTimeout = 60000; // a download's: far beyond what the test waits
        rig.Thread->Timings.ReconnectSpacing = 60000;
        rig.Thread->Start();
        ASSERT_TRUE(rig.WaitFor("connected"));
        const auto connected = std::chrono::steady_clock::now();
        if (c.Lost) {
            ASSERT_TRUE(rig.WaitFor("disconnected", 5));
            EXPECT_EQ(rig.Matched(), "disconnected: Read timed out");
            // The last answer, the idle wait, then the Poll's deadline.
            EXPECT_LT(Millis(std::chrono::steady_clock::now() - connected), 2500);
        } else {
            // The 250 ms answers fall within the 500 ms deadline, so the connection must hold and
            // the Polls keep coming.
            EXPECT_FALSE(rig.WaitFor("disconnected", 3));
            EXPECT_GE(server.MarkCount("Poll"), 4);
        }
        rig.Thread->Terminate();
    }
}
