/*
 * Tests the simulator's site description and object model. TSimSite::Parse turns JSON and a base
 * folder for relative file names into a greeting, settings, an updater payload and a scenario of
 * events, and refuses what it cannot serve as written with an ESiteError whose text each test
 * checks. TSimObjects builds the client list from the site's objects; that list is read back with
 * the client's own decoders, ReadClientList and DecodeClients, and status events are played into
 * state sections that the read objects apply. One test runs the guardsim binary on a missing file
 * to check its exit status and single error line.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <sys/wait.h>
#include <vector>

#include "Shared/Source/ClientList.h"
#include "tools/common/ObjectFields.h"
#include "tools/guardsim/SimServer.h"
#include "tools/guardsim/SimSite.h"

TEST(SimSite, ReadsTheSiteAndItsScenario) {
    // The base folder "." is where relative file names in the site would be opened from.
    TSimSite site = TSimSite::Parse(R"({
        "version": "1.12",
        "settings": {"Auto start": true, "Drawing version": 4, "Clients mode": "Dynamic"},
        "updater": {"hex": "4d5a"},
        "home": 10,
        "scenario": [
            {"kind": "alarm", "text": "Murto", "at": 100},
            {"kind": "status", "id": 11, "state": "0102", "on": "DisarmPartition", "delay": 5},
            {"kind": "raw", "hex": "32 30 30", "close": true, "repeat": 3}
        ]})",
                                    ".");
    // With no "greeting" key, the second greeting line carries the site's "version".
    EXPECT_EQ(site.Greeting,
              (std::vector<std::string>{"GuardSim monitoring server ready", "GuardSim 1.12"}));
    // Settings keep the JSON order and become text: true becomes "True" and 4 becomes "4".
    EXPECT_EQ(site.Settings,
              (std::vector<std::pair<std::string, std::string>>{
                  {"Auto start", "True"}, {"Drawing version", "4"}, {"Clients mode", "Dynamic"}}));
    EXPECT_EQ(site.UpdaterPayload, "MZ");
    // The site has no "drawing" key.
    EXPECT_FALSE(site.HasDrawing);
    ASSERT_EQ(site.Scenario.size(), 3u);
    EXPECT_EQ(site.Scenario[0].At, 100);
    EXPECT_EQ(site.Scenario[1].On, "DisarmPartition");
    // An event with "on" waits for that command instead of a time, so At stays -1 while the delay
    // is kept apart.
    EXPECT_EQ(site.Scenario[1].At, -1);
    // A "state" is hexadecimal turned into raw bytes, two digits per byte.
    EXPECT_EQ(site.Scenario[1].State, "\x01\x02");
    // Spaces between hex pairs are skipped: "32 30 30" yields three bytes.
    EXPECT_EQ(site.Scenario[2].Bytes, "200");
    EXPECT_TRUE(site.Scenario[2].CloseAfter);
    EXPECT_EQ(site.Scenario[2].Repeat, 3);
}

TEST(SimSite, RefusesBadSitesWithAClearMessage) {
    // Only a leading fragment is checked, since some messages, such as a JSON parse error,
    // continue with the library's own text.
    struct TCase {
        const char* Name;
        const char* Json;
        const char* Fragment;
    } cases[] = {
        {"not JSON", "{\"settings\": ", "site: [json.exception.parse_error"},
        {"not an object", "[1, 2]", "site: the site must be a JSON object"},
        {"an unknown event kind", R"({"scenario": [{"kind": "explode"}]})",
         "site: unknown event kind \"explode\""},
        {"a status without an id", R"({"scenario": [{"kind": "status", "state": "00"}]})",
         "site: a \"status\" event needs the object's \"id\""},
        {"bad hexadecimal", R"({"scenario": [{"kind": "raw", "hex": "0g"}]})",
         "site: not a hexadecimal digit: 'g'"},
        {"odd hexadecimal", R"({"scenario": [{"kind": "raw", "hex": "123"}]})",
         "site: odd number of hexadecimal digits"},
        {"a missing file", R"({"drawing": "no-such-file.vekt"})",
         "site: cannot open \"./no-such-file.vekt\""},
        {"a setting of the wrong type", R"({"settings": {"Auto start": [1]}})",
         "site: a setting must be a string, a boolean or a number"},
        {"a negative repeat", R"({"scenario": [{"kind": "message", "repeat": 0}]})",
         "site: \"repeat\" must be at least 1"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            TSimSite::Parse(c.Json, ".");
            // Reached only when Parse returns; an exception of any type other than ESiteError
            // escapes and fails the test.
            ADD_FAILURE() << "must be refused";
        } catch (const ESiteError& e) {
            // rfind from position 0 can match only at the start, so this is a starts-with test.
            EXPECT_EQ(std::string(e.what()).rfind(c.Fragment, 0), 0u) << e.what();
        }
    }
}

TEST(SimSite, RefusesNumbersAndFilesItCannotServeAsWritten) {
    // Each number is read whole or refused, never converted out of range, cut to width or
    // rounded; a file that cannot be read is never served as an empty one.
    struct TCase {
        const char* Name;
        const char* Json;
        const char* Message;
    } cases[] = {
        {"a home too large for a float to convert", R"({"home": 1e20})",
         "site: \"home\" must be an integer, not 1e+20"},
        {"a home wider than 32 bits", R"({"home": 99999999999})",
         "site: \"home\" must be at most 2147483647, not 99999999999"},
        {"a home below 32 bits", R"({"home": -2147483649})",
         "site: \"home\" must be at least -2147483648, not -2147483649"},
        {"a home with a fraction", R"({"home": 2.5})",
         "site: \"home\" must be an integer, not 2.5"},
        {"an object id of 1e30",
         R"({"objects": [{"type": "Service", "id": 4}, {"type": "Service", "id": 1e30}]})",
         "site: \"id\" must be an integer, not 1e+30 (object 2)"},
        {"an object id of -1e30", R"({"objects": [{"type": "Service", "id": -1e30}]})",
         "site: \"id\" must be an integer, not -1e+30 (object 1)"},
        {"an object id wider than 32 bits",
         R"({"objects": [{"type": "Service", "id": 99999999999}]})",
         "site: \"id\" must be at most 2147483647, not 99999999999 (object 1)"},
        {"an object without an id", R"({"objects": [{"type": "Service"}]})",
         "site: [json.exception.out_of_range.403] key 'id' not found (object 1)"},
        {"objects that are not a list", R"({"objects": {"type": "Service"}})",
         "site: \"objects\" must be a list of objects"},
        {"an event at 1e300", R"({"scenario": [{"kind": "message", "at": 1e300}]})",
         "site: \"at\" must be an integer, not 1e+300 (event 1)"},
        {"an event at a negative time",
         R"({"scenario": [{"kind": "message"}, {"kind": "message", "at": -5}]})",
         "site: \"at\" must be at least 0, not -5 (event 2)"},
        {"a negative time of an event that waits for a command",
         R"({"scenario": [{"kind": "message", "on": "Poll", "at": -5}]})",
         "site: \"at\" must be at least 0, not -5 (event 1)"},
        {"a time written as text", R"({"scenario": [{"kind": "message", "at": "100"}]})",
         "site: \"at\" must be an integer, not \"100\" (event 1)"},
        {"a negative delay", R"({"scenario": [{"kind": "message", "on": "Poll", "delay": -1}]})",
         "site: \"delay\" must be at least 0, not -1 (event 1)"},
        {"a repeat of 1e20", R"({"scenario": [{"kind": "message", "repeat": 1e20}]})",
         "site: \"repeat\" must be an integer, not 1e+20 (event 1)"},
        {"a repeat wider than an int",
         R"({"scenario": [{"kind": "message", "repeat": 4294967296}]})",
         "site: \"repeat\" must be at most 2147483647, not 4294967296 (event 1)"},
        {"an event id wider than 32 bits",
         R"({"scenario": [{"kind": "status", "id": 4294967297, "state": "00"}]})",
         "site: \"id\" must be at most 2147483647, not 4294967297 (event 1)"},
        {"an empty greeting", R"({"greeting": []})",
         "site: \"greeting\" must be a list of one or more lines, not []"},
        {"a greeting that is not a list", R"({"greeting": "ready"})",
         "site: \"greeting\" must be a list of one or more lines, not \"ready\""},
        {"a greeting line that is not text", R"({"greeting": ["ready", 2]})",
         "site: \"greeting\" line 2 must be a string, not 2"},
        {"a folder as the drawing", R"({"drawing": "."})",
         "site: cannot read \"./.\": Is a directory"},
        {"a folder as the drawing's document", R"({"drawing": {"document": {"file": "."}}})",
         "site: cannot read \"./.\": Is a directory"},
        {"a folder as the updater", R"({"updater": {"file": "."}})",
         "site: cannot read \"./.\": Is a directory"},
        {"a folder as a drawing event's payload",
         R"({"scenario": [{"kind": "message"}, {"kind": "drawing", "payload": "."}]})",
         "site: cannot read \"./.\": Is a directory (event 2)"},
    };
    // A value written as a floating number, such as 1e20, is refused as not an integer before any
    // range check, while an integral literal past 32 bits gets the range message; the suffix
    // counts objects and events from 1, so "(object 2)" is the second entry.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            TSimSite::Parse(c.Json, ".");
            ADD_FAILURE() << "must be refused";
        } catch (const ESiteError& e) {
            // Unlike the test above, the whole message must match.
            EXPECT_STREQ(e.what(), c.Message);
        }
    }

    // The edges themselves are taken.
    TSimSite site = TSimSite::Parse(R"({
        "home": -2147483648,
        "greeting": ["ready"],
        "objects": [{"type": "Service", "id": 2147483647}],
        "scenario": [{"kind": "message", "at": 0, "repeat": 2147483647},
                     {"kind": "message", "at": 9223372036854775807},
                     {"kind": "message", "on": "Poll", "delay": 0}]})",
                                    ".");
    // The lowest 32-bit value is a valid home id.
    EXPECT_EQ(site.HomeObjectId, INT32_MIN);
    EXPECT_EQ(site.Greeting, std::vector<std::string>{"ready"});
    EXPECT_EQ(site.Objects.at(0).Id, INT32_MAX);
    EXPECT_EQ(site.Scenario.at(0).Repeat, INT32_MAX);
    // "at" is 64-bit, so INT64_MAX is taken where home, id and repeat stop at INT32_MAX.
    EXPECT_EQ(site.Scenario.at(1).At, INT64_MAX);
    // The third event's delay of 0, the lowest allowed, is taken as well.
    EXPECT_EQ(site.Scenario.at(2).At, -1) << "an event waiting for a command has no time";
}

TEST(SimSite, PackedDrawingIsOneZlibStreamWithSectionZero) {
    std::string packed = PackDrawing("document Document\nend\n");
    ASSERT_GE(packed.size(), 2u);
    // 0x78 is the usual first byte of a zlib stream using deflate with a 32 KiB window.
    EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78); // a zlib header
}

TEST(GuardSim, ExitsWithOneLineForABadSite) {
    // The path is a string literal joined with the build folder; 2>&1 sends stderr into the pipe
    // so the error line is captured.
    std::string command = GC_BINARY_DIR "/tools/guardsim/guardsim /no/such/site.json 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[1024];
    while (std::fgets(buffer, sizeof buffer, pipe))
        output += buffer;
    int status = ::pclose(pipe);
    // pclose returns a wait status; WEXITSTATUS takes the exit code out of it.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    // Exactly one line, ending in a newline, with nothing else around it.
    EXPECT_EQ(output, "guardsim: cannot open \"/no/such/site.json\": No such file or directory\n");
}

TEST(SimObjects, ServesTheSiteObjectsThroughTheModelRecords) {
    TSimSite site = TSimSite::Parse(R"({
        "home": 4,
        "objects": [
            {"type": "Service", "id": 4, "name": "P\u00e4\u00e4", "fields": {"Online": true,
             "Value1": 7, "Info": "x", "Data": 12}},
            {"type": "Camera", "id": 30, "record": "01020304"},
            {"type": "Department", "id": 9, "name": "Osasto", "fields": {"Members": [5, 4]}}
        ]})",
                                    ".");
    // Builds the model objects from the site; a Camera given by its raw "record" needs no class.
    TSimObjects objects(site);
    std::string payload = objects.ClientsPayload();
    TBufferProtocol list(32);
    list.WriteBuf(static_cast<int32_t>(payload.size()), payload.data());
    // Rewound so the reader starts at the home id instead of after the written bytes.
    list.SetPosition(0);
    std::vector<std::unique_ptr<TCustomSysObject>> read;
    // Returns the home id and hands each object it can build to the callback, which keeps it for
    // the checks below.
    int32_t home = ReadClientList(list, CreateSiteObject, [&](std::unique_ptr<TCustomSysObject> o) {
        read.push_back(std::move(o));
    });
    EXPECT_EQ(home, 4);
    ASSERT_EQ(read.size(), 2u) << "the unknown type is skipped by its length";
    EXPECT_EQ(DataFields(*read[0]).dump(),
              R"({"Name":"Pää","Category":0,"OptionA":true,"OptionB":false,"Data":12,)"
              R"("ParamA":1,"ParamB":4,"Value1":7,"Value2":0,"Time1":0.0,"Time2":0.0,"Info":"x"})");
    EXPECT_EQ(StateFields(*read[0]).dump(),
              R"({"Online":true,"StatusCode":1,"StatusText":"offline","StatusDetail":""})");
    // The members come back in ascending order.
    EXPECT_EQ(DataFields(*read[1])["Members"].dump(), "[4,5]");

    // A status event changes the site object and sends its state section.
    TSimEvent event;
    event.Kind = TSimEvent::TKind::Status;
    event.Id = 4;
    event.Set = nlohmann::ordered_json::parse(R"({"StatusText": "huolto", "Online": false})");
    std::string text, state;
    // Status changes the site's object by the event's "set" and returns the line text and the
    // encoded state section.
    objects.Status(event, text, state);
    // The text is the object's id, "=", then its name.
    EXPECT_EQ(text, "4=Pää");
    TBufferProtocol section(32);
    section.WriteBuf(static_cast<int32_t>(state.size()), state.data());
    read[0]->ApplyState(section);
    // Online now reads false, the value the event set.
    EXPECT_EQ(StateFields(*read[0]).dump(),
              R"({"Online":false,"StatusCode":1,"StatusText":"offline","StatusDetail":""})");
}

// Objects and status events are checked when the server is built, not when the site is parsed, so
// each case constructs a TSimServer; messages name the object by id and type, or the status event
// by its object id.
TEST(SimObjects, RefusesObjectsAndEventsTheModelCannotPlay) {
    struct TCase {
        const char* Name;
        const char* Json;
        const char* Message;
    } cases[] = {
        {"a type without a class", R"({"objects": [{"type": "Camera", "id": 30}]})",
         "object 30 (Camera): no class for this type; give its \"record\" instead"},
        {"an unknown field", R"({"objects": [{"type": "Service", "id": 4, "fields": {"On": 1}}]})",
         "object 4 (Service): field \"On\": a Service has no such field"},
        {"a field of the wrong type",
         R"({"objects": [{"type": "Service", "id": 4, "fields": {"Online": 1}}]})",
         "object 4 (Service): field \"Online\": expected true or false, not 1"},
        {"a field out of range",
         R"({"objects": [{"type": "Service", "id": 4, "fields": {"Value1": 70000}}]})",
         "object 4 (Service): field \"Value1\": 70000 is out of range"},
        {"a carried value wider than any variant",
         R"({"objects": [{"type": "Service", "id": 4, "fields": {"Data": 18446744073709551615}}]})",
         "object 4 (Service): field \"Data\": 18446744073709551615 is out of range"},
        {"a member id of 1e20",
         R"({"objects": [{"type": "Department", "id": 9, "fields": {"Members": [4, 1e20]}}]})",
         "object 9 (Department): field \"Members\": expected an integer, not 1e+20"},
        {"a value the model refuses",
         R"({"objects": [{"type": "Zone", "id": 12, "fields": {"ZoneNumber": 193}}]})",
         "object 12 (Zone): Yritys asettaa silmukkahakemisto > 192"},
        {"a status of an object the site lacks", R"({"scenario": [{"kind": "status", "id": 8}]})",
         "status event for object 8: the site has no such object and the event no \"state\""},
        {"a status with a refused field",
         R"({"objects": [{"type": "Service", "id": 4}],
             "scenario": [{"kind": "status", "id": 4, "set": {"Colour": 1}}]})",
         "status event for object 4: field \"Colour\": a Service has no such field"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            TSimServer server(TSimSite::Parse(c.Json, "."));
            ADD_FAILURE() << "must be refused";
        } catch (const ESiteError& e) {
            // The Zone case passes on the model's own refusal text unchanged after the object
            // prefix.
            EXPECT_STREQ(e.what(), c.Message);
        }
    }
}

TEST(SimObjects, ABrokenListDecodesUpToItsFaultWithTheHomeIdItHolds) {
    // What guardlink shows of a list: a fault ends the reading, but the home id read before it
    // is the list's own, and a list too short to hold one shows none rather than 0.
    TSimObjects site(TSimSite::Parse(R"({
        "home": 4,
        "objects": [{"type": "Service", "id": 4}, {"type": "Service", "id": 5}]})",
                                     "."));
    const std::string whole = site.ClientsPayload();
    // Home id, then two entries of one size: id, type name "Service" (4 + 7), length, record.
    const size_t entry = (whole.size() - 4) / 2, record = entry - 19;
    // Cutting 2 bytes leaves entry 2 at offset 4 + entry with its length field still saying
    // record, while only record - 2 bytes remain, so one object is decoded and the failure names
    // that entry.
    struct TCase {
        const char* Name;
        std::string Bytes;
        std::string Home;
        int Objects;
        std::string Failure;
    } cases[] = {
        {"the whole list", whole, "4", 2, ""},
        {"the last entry cut short", whole.substr(0, whole.size() - 2), "4", 1,
         "Object list entry 2 at offset " + std::to_string(4 + entry) + ": record length " +
             std::to_string(record) + " does not fit the " + std::to_string(record - 2) +
             " bytes left"},
        {"only the home id", whole.substr(0, 4), "4", 0, ""},
        {"too short for the home id", whole.substr(0, 3), "none", 0,
         "Attempt to read beyond end of buffer!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TBufferProtocol list(32);
        list.WriteBuf(static_cast<int32_t>(c.Bytes.size()), c.Bytes.data());
        list.SetPosition(0);
        TSysObjectList objects;
        // DecodeClients drops this object, so Count shows only what the list yields, 0 when it
        // holds just the home id.
        objects.Add(CreateSiteObject("Service")); // a list from before goes
        TClientsDecode decoded = DecodeClients(list, objects);
        // Home is optional: three bytes cannot hold the 4-byte home id, so it stays empty instead
        // of becoming 0.
        EXPECT_EQ(decoded.Home ? std::to_string(*decoded.Home) : "none", c.Home);
        EXPECT_EQ(objects.Count(), c.Objects);
        // Failure is empty when the list reads to its end without a fault.
        EXPECT_EQ(decoded.Failure, c.Failure);
    }
}
