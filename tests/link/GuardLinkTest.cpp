/*
 * Runs the built guardlink tool as a child process against a simulated server started inside the
 * test, and checks what it prints and saves. Each message test builds a site from inline JSON,
 * starts the server on a free port and runs guardlink until the stop condition passed with
 * --until. It stops the server only after the child has exited, then checks the output. Output
 * lines that parse as JSON are compared after their time stamp is dropped, and files that
 * guardlink saves are read back and compared with what the server supplied. The last test checks
 * the help text, and checks that invalid arguments give exit code 2 with a single error line.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "tools/guardsim/SimServer.h"

using json = nlohmann::ordered_json;

namespace {

// GC_BINARY_DIR is joined to the literal at compile time, so the tests always run the binary from
// this build tree.
const std::string GuardLink = GC_BINARY_DIR "/tools/guardlink/guardlink";

// Status stays -1 when popen fails or the child does not exit normally. Lines keeps only the
// output lines that parsed as JSON, while Text keeps everything and is printed in failure
// messages.
struct TRun {
    int Status = -1;
    std::vector<json> Lines;
    std::string Text;
};

TRun RunGuardLink(const std::string& arguments) {
    TRun run;
    // Redirecting stderr into the pipe lets the bad-argument test see guardlink's error text. The
    // arguments go through the shell unquoted, so a path containing spaces would be split.
    FILE* pipe = ::popen((GuardLink + " " + arguments + " 2>&1").c_str(), "r");
    if (!pipe) return run;
    // fgets reads at most 65535 characters per call, so a longer line arrives in pieces; each
    // piece fails to parse and is missing from Lines, though it still appears in Text.
    char buffer[65536];
    while (std::fgets(buffer, sizeof buffer, pipe)) {
        run.Text += buffer;
        try {
            // Lines that are not JSON, such as usage text, are skipped by catching the parse
            // error.
            run.Lines.push_back(json::parse(buffer));
        } catch (const json::exception&) {}
    }
    int status = ::pclose(pipe);
    // pclose returns a wait status rather than the exit code. A child killed by a signal maps to
    // -1, so it cannot be mistaken for exit code 0 or 2.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string Slurp(const std::string& path) {
    // Binary mode keeps the bytes unchanged, so the saved list's length can be compared exactly
    // with the server's payload size.
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// The line's meaning without its time stamp.
std::string Key(const json& line) {
    // The copy is needed because the argument is const. dump on ordered_json keeps insertion
    // order, so a key matches only if guardlink prints fields in the expected order.
    json copy = line;
    copy.erase("t");
    return copy.dump();
}

} // namespace

TEST(GuardLink, PrintsEveryMessageAsOneJsonLine) {
    // The events wait for the object list, which guardlink fetches once it is connected, and
    // come in their order, the 205 last. The drawing is asked for after the settings and may
    // come before the 205 or in the next conversation, so the run stops once it has seen both,
    // whatever else (a 200 of the first Poll, say) came or not. The service's name reads the
    // same from the object list's record and from a status reply's text, both in the server's
    // code page.
    TSimServer server(TSimSite::Parse(R"({
        "settings": {"Station ID": "7", "Auto start": "True", "Confirm new alarm": "0",
            "Stop screensaver": "0", "Popup alarms": "0", "Alarm sound": "0",
            "Prevent exit": "0", "Drawing version": "12", "Clients mode": "Dynamic"},
        "drawing": {"text": "document"},
        "home": 99,
        "objects": [
            {"type": "Service", "id": 4, "name": "Kylmiö", "fields": {"Online": true}},
            {"type": "Camera", "id": 30, "name": "Kamera", "record": "01020304"},
            {"type": "Department", "id": 9, "name": "Osasto", "fields": {"Members": [4]}}
        ],
        "scenario": [
            {"kind": "alarm", "text": "Murto: kylmiö=http://x/1", "on": "GetClients"},
            {"kind": "status", "id": 4, "set": {"Online": false}, "on": "GetClients"},
            {"kind": "status", "id": 11, "name": "Alue 1", "state": "01ff", "on": "GetClients"},
            {"kind": "message", "text": "Soita", "on": "GetClients"},
            {"kind": "disconnect", "on": "GetClients"}
        ]})",
                                      "."));
    // Port 0 lets the operating system choose a free port; Start returns the port actually bound.
    uint16_t port = server.Start("127.0.0.1", 0);
    // The list holds the service, the unknown type's entry and the department; guardlink decodes
    // only the service and skips the other two by their lengths.
    size_t listSize = server.Objects().ClientsPayload().size();
    std::string dir = testing::TempDir();
    std::string drawing = dir + "/gc_guardlink_drawing", clients = dir + "/gc_guardlink_clients";
    // The --until value is a comma-separated list, and the run ends once every listed item has
    // been seen.
    TRun run = RunGuardLink("--server 127.0.0.1:" + std::to_string(port) +
                            " --station 7 --user tester --until 204,disconnected --retry-ms 100 "
                            "--save-drawing " +
                            drawing + " --save-clients " + clients);
    // RunGuardLink blocks until pclose, so the server is stopped only after guardlink has
    // finished.
    server.Stop();
    ASSERT_EQ(run.Status, 0) << run.Text;

    std::vector<std::string> keys;
    for (const json& line : run.Lines) {
        // Every JSON line must carry "t" before Key drops it.
        EXPECT_TRUE(line.contains("t")) << line.dump();
        keys.push_back(Key(line));
    }
    // Only the first two lines have a fixed position. Later lines are matched by membership,
    // because their order can vary between runs.
    ASSERT_GE(keys.size(), 2u) << run.Text;
    EXPECT_EQ(keys[0],
              R"({"msg":"event","kind":203,"settings":{"StationID":"7","AutoStart":true,)"
              R"("ConfirmNewAlarm":false,"StopScreensaver":false,"PopupAlarms":false,)"
              R"("AlarmSound":false,"PreventExit":false,"DrawingVersion":12,"ClientsMode":true}})");
    EXPECT_EQ(keys[1], R"({"msg":"connection","connected":true})");
    // The reported drawing size and the saved file must both match the packed form of the drawing
    // text, not the raw text.
    std::string packed = PackDrawing("document");
    const std::vector<std::string> expectedLines = {
        R"({"msg":"clients","home":99,"size":)" + std::to_string(listSize) +
            R"(,"objects":1,"saved":")" + clients + "\"}",
        R"({"msg":"object","type":"Service","id":4,"name":"Kylmiö","fields":{"Name":"Kylmiö",)"
        R"("Category":0,"OptionA":true,"OptionB":false,"Data":null,"ParamA":1,"ParamB":4,)"
        R"("Value1":0,"Value2":0,"Time1":0.0,"Time2":0.0,"Info":""},"state":{"Online":true,)"
        R"("StatusCode":1,"StatusText":"offline","StatusDetail":""}})",
        R"({"msg":"event","kind":201,"text":"Murto: kylmiö=http://x/1","caption":"Murto: kylmiö",)"
        R"("link":"http://x/1"})",
        R"({"msg":"event","kind":207,"id":4,"name":"Kylmiö","size":17,)"
        R"("state":"0001070000006f66666c696e6500000000","object":{"Online":false,)"
        R"("StatusCode":1,"StatusText":"offline","StatusDetail":""}})",
        R"({"msg":"event","kind":207,"id":11,"name":"Alue 1","size":2,"state":"01ff"})",
        R"({"msg":"event","kind":206,"text":"Soita"})",
        R"({"msg":"event","kind":204,"size":)" + std::to_string(packed.size()) + R"(,"saved":")" +
            drawing + "\"}",
        R"({"msg":"connection","connected":false,"reason":"Palvelinyhteys poikki"})",
    };
    // Matching by membership ignores extra lines and any ordering, but it would not notice an
    // expected line that appears twice.
    for (const std::string& expected : expectedLines)
        EXPECT_NE(std::find(keys.begin(), keys.end(), expected), keys.end()) << expected << "\n"
                                                                             << run.Text;
    // The run must end with guardlink's own shutdown line, which comes after the server's
    // disconnect reason.
    EXPECT_EQ(keys.back(), R"({"msg":"connection","connected":false,"reason":"Terminating"})");
    EXPECT_EQ(Slurp(drawing), packed);
    std::string list = Slurp(clients);
    // The saved file is the whole list payload, including the entries that guardlink skipped when
    // decoding.
    EXPECT_EQ(list.size(), listSize);
    EXPECT_EQ(list.substr(0, 4), std::string("\x63\0\0\0", 4));
    // If an ASSERT above fails, these files are left behind in the temporary directory.
    std::remove(drawing.c_str());
    std::remove(clients.c_str());
}

TEST(GuardLink, DecodesThePanelModelAndAppliesStatusRecords) {
    // A zone comes before its panel and a partition after it, as a server may send them; the
    // panel frees the members it still lists when guardlink ends, so ownership must hold too.
    TSimServer server(TSimSite::Parse(R"({
        "settings": {"Auto start": "0", "Confirm new alarm": "0", "Stop screensaver": "0",
            "Popup alarms": "0", "Alarm sound": "0", "Prevent exit": "0", "Drawing version": "1"},
        "home": 11,
        "objects": [
            {"type": "Zone", "id": 12, "name": "Ovi", "fields": {"PanelId": 10,
             "PartitionId": 11, "ZoneNumber": 3}},
            {"type": "Panel", "id": 10, "name": "Keskus", "fields": {"ConnectionState": 4}},
            {"type": "Partition", "id": 11, "name": "Alue 1", "fields": {"PanelId": 10,
             "PartitionNumber": 1, "ReadyStatus": 1}},
            {"type": "LightClient", "id": 20, "name": "Valo", "fields": {"StatusFlags": 2}}
        ],
        "scenario": [
            {"kind": "status", "id": 12, "set": {"ZoneState": 2}, "on": "GetClients"},
            {"kind": "status", "id": 11, "set": {"ArmStatus": 1}, "on": "GetClients"},
            {"kind": "status", "id": 20, "set": {"StatusFlags": 6, "DetailText": "palaa"},
             "on": "GetClients"},
            {"kind": "disconnect", "on": "GetClients"}
        ]})",
                                      "."));
    uint16_t port = server.Start("127.0.0.1", 0);
    // --clients without any --save option prints the decoded list but writes no files.
    TRun run = RunGuardLink("--server 127.0.0.1:" + std::to_string(port) +
                            " --clients --until disconnected --retry-ms 100");
    server.Stop();
    ASSERT_EQ(run.Status, 0) << run.Text;

    std::vector<std::string> objects, applied;
    for (const json& line : run.Lines) {
        if (line["msg"] == "object")
            objects.push_back(line["type"].get<std::string>() + " " +
                              std::to_string(line["id"].get<int>()) + " " + line["state"].dump());
        if (line["msg"] == "event" && line["kind"] == 207)
            applied.push_back(std::to_string(line["id"].get<int>()) + " " + line["object"].dump());
    }
    // Objects appear in the order they were sent, zone before panel. Each state shows every field
    // of its type, with defaults where the site gave no value.
    EXPECT_EQ(objects, (std::vector<std::string>{
                           R"(Zone 12 {"ZoneState":0})",
                           R"(Panel 10 {"ConnectionState":4,"ConnectionText":"","StateValue1":100,)"
                           R"("StateValue2":0,"StateValue3":0,"StateByte1":0,"StateLong":0,)"
                           R"("StateByte2":0,"StateByte3":0})",
                           R"(Partition 11 {"ArmStatus":0,"ReadyStatus":1})",
                           R"(LightClient 20 {"StatusFlags":2,"StatusText1":"","StatusText2":"",)"
                           R"("DetailText":"","StatusTime":0.0})",
                       }))
        << run.Text;
    // Each applied status record changes only the fields it sets. The partition keeps ReadyStatus
    // 1 from the list while ArmStatus becomes 1, and the light client keeps its empty texts.
    EXPECT_EQ(applied, (std::vector<std::string>{
                           R"(12 {"ZoneState":2})",
                           R"(11 {"ArmStatus":1,"ReadyStatus":1})",
                           R"(20 {"StatusFlags":6,"StatusText1":"","StatusText2":"",)"
                           R"("DetailText":"palaa","StatusTime":0.0})",
                       }))
        << run.Text;
}

TEST(GuardLink, HelpAndBadArguments) {
    TRun help = RunGuardLink("--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_NE(help.Text.find("Usage: guardlink"), std::string::npos);
    // The help text must describe the status event's output line, not just the options.
    EXPECT_NE(help.Text.find("\"msg\":\"event\",\"kind\":207"), std::string::npos);

    // The cases cover an unknown option, a missing value, an invalid value, an unknown --until
    // item and a trailing empty --until item.
    for (const char* arguments :
         {"--bogus", "--messages", "--messages none", "--until 207,closed", "--until 207,"}) {
        SCOPED_TRACE(arguments);
        TRun bad = RunGuardLink(arguments);
        EXPECT_EQ(bad.Status, 2);
        // rfind with position 0 can only match at the start, so this checks that the text begins
        // with the prefix.
        EXPECT_EQ(bad.Text.rfind("guardlink: ", 0), 0u) << bad.Text;
        // Exactly one newline means the error is reported on a single line without a usage dump.
        EXPECT_EQ(std::count(bad.Text.begin(), bad.Text.end(), '\n'), 1) << bad.Text;
    }
}
