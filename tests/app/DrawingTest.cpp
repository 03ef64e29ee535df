// The drawing: version checks against the cache file, loading payloads good and bad, the cache
// written so that a crash cannot tear it, and fitting the schemes to the window.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

#include "MonitorTestUtil.h"
#include "app/Drawing.h"
#include "app/Registry.h"
#include "vekt/VektBox.h"

namespace {

// Fake host that records, in order, each call the cache makes that matters to a test, so a whole
// sequence can be compared as one string. Each test steers it through the public fields: the
// remembered version, the home object and whether the registry load fails.
class TFakeHost : public IDrawingHost {
public:
    int32_t LastDrawingVersion() const override { return Version; }
    void SaveDrawingVersion(int32_t version) override {
        Version = version;
        Calls.push_back("SaveDrawingVersion " + std::to_string(version));
    }
    // The call is recorded before the throw, so a failing registry load still shows up in Calls.
    // The EReadError is what the registry-failure test expects to come out of LoadDrawing.
    void LoadClients() override {
        Calls.push_back("LoadClients");
        if (FailClients) throw EReadError("GetClients failed");
    }
    void RequestBackground() override { Calls.push_back("RequestBackground"); }
    int32_t HomeObjectId() const override { return Home; }
    void SetTrayHint(const std::string& hint) override { TrayHint = hint; }
    void SetPanelActive(bool active) override { PanelActive = active; }
    void ResizeToScreen() override { Calls.push_back("ResizeToScreen"); }
    void Log(const std::string& line) override { LogLines.push_back(line); }

    // Joins the recorded calls with ", " and then clears them, so each check sees only the calls
    // made since the last one. No calls give "", and two give for example "RequestBackground,
    // SaveDrawingVersion -1".
    std::string TakeCalls() {
        std::string all;
        for (const std::string& c : Calls)
            all += (all.empty() ? "" : ", ") + c;
        Calls.clear();
        return all;
    }

    // Starts at -1, the same value the tests expect the cache to store once it stops vouching for
    // the cache file.
    int32_t Version = -1;
    int32_t Home = -1;
    bool FailClients = false;
    bool PanelActive = false;
    std::string TrayHint;
    std::vector<std::string> Calls;
    std::vector<std::string> LogLines;
};

// Compresses the given bytes with CompressStream and copies the whole result out. Tests also call
// it on hand-made bytes to build payloads whose sections are malformed.
std::string Deflate(const std::string& bytes) {
    TMemoryStream source, dest;
    source.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    source.SetPosition(0);
    CompressStream(source, dest);
    return std::string(static_cast<const char*>(dest.Memory()),
                       static_cast<size_t>(dest.GetSize()));
}

// One payload section. WriteDrawingSection writes the tag ahead of the bytes. Tag 0 holds the
// document, and other tags stand for sections the loader passes over when a tag-0 section is
// present.
struct TSection {
    uint8_t Tag;
    std::string Bytes;
};

// A payload as the server sends it: the sections, deflated.
std::string Payload(const std::vector<TSection>& sections) {
    // Sections go into one uncompressed stream in the order given, so a test decides whether the
    // document comes before or after the other sections.
    TMemoryStream inflated;
    for (const TSection& s : sections)
        WriteDrawingSection(inflated, s.Tag, s.Bytes.data(), static_cast<int64_t>(s.Bytes.size()));
    return Deflate(std::string(static_cast<const char*>(inflated.Memory()),
                               static_cast<size_t>(inflated.GetSize())));
}

std::unique_ptr<TVelmarMemoryStream> Stream(const std::string& bytes) {
    auto stream = std::make_unique<TVelmarMemoryStream>();
    stream->WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    // Rewound after writing so that reading starts at the first payload byte.
    stream->SetPosition(0);
    return stream;
}

// Two schemes. Lobby holds Door, linked to object 5, and Marker, whose user data sets RefArea=1 so
// it is hidden on load. Cellar holds Pump, linked to object 6, which is the home object in the
// download test.
const char* kPlan = R"(document Plan
  object Layer1: TVektLayer
  end
  object Lobby: TAreaScheme
    object Door: TTestZone
      Layer = Layer1
      Left = 200000
      Top = 100000
      Width = 40000
      Height = 20000
      Link = 5
    end
    object Marker: TTestShade
      Layer = Layer1
      Width = 1000
      Height = 1000
      UserData = (
        'RefArea=1' )
    end
  end
  object Cellar: TAreaScheme
    object Pump: TTestZone
      Layer = Layer1
      Width = 40000
      Height = 20000
      Link = 6
    end
  end
end
)";

class DrawingTest : public ::testing::Test {
protected:
    // Each test gets its own folder from mkdtemp, so the cache file at Folder/bg_cache never
    // clashes between runs. The 1050 by 850 client size is the size the scale formula in the
    // fitting test uses.
    void SetUp() override {
        RegisterTestClasses();
        // mkdtemp rewrites the XXXXXX in place, so the pattern must be a writable array, not a
        // string literal.
        char pattern[] = "/tmp/gc-drawing-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        Folder = pattern;
        Path = Folder + "/bg_cache";
        Panel.SetClientSize(1050, 850);
        Cache = std::make_unique<TDrawingCache>(Panel, Host, Path);
    }
    void TearDown() override {
        // The cache is dropped before the folder is removed, so nothing that holds Path outlives
        // the folder.
        Cache.reset();
        std::string command = "rm -rf '" + Folder + "'";
        ASSERT_EQ(system(command.c_str()), 0);
    }

    bool CacheExists() const { return access(Path.c_str(), F_OK) == 0; }
    std::string CacheBytes() const {
        std::ifstream in(Path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    void WriteCacheFile(const std::string& bytes) {
        // The temporary ofstream is flushed and closed at the end of the statement, so the file is
        // complete before the next step reads it.
        std::ofstream(Path, std::ios::binary) << bytes;
    }
    // Scheme names in panel order, used to check which schemes a load produced.
    std::vector<std::string> SchemeNames() {
        std::vector<std::string> names;
        for (int i = 0; i < Panel.Schemes()->Count(); ++i)
            names.push_back(Panel.Schemes()->Controls(i)->Name());
        return names;
    }

    TTestRegistry Registry;
    TVelmarVektPanel Panel;
    TFakeHost Host;
    std::string Folder, Path;
    std::unique_ptr<TDrawingCache> Cache;
};

TEST_F(DrawingTest, VersionCheck) {
    const std::string plan = Payload({{0, kPlan}});
    // last is the version the host remembers and version is the one the server reports. The
    // "changed" case shows that a mismatch deletes the cache file and stores -1 before the
    // download, while a drawing already shown stays shown until the download arrives.
    struct Case {
        const char* name;
        int32_t last;
        bool cacheFile;
        bool loaded;
        int32_t version;
        const char* calls;
        bool cacheAfter;
        bool loadedAfter;
    } cases[] = {
        {"unchanged, no cache: download", 4, false, false, 4, "RequestBackground", false, false},
        {"unchanged, cache present: loaded from it, no download", 4, true, false, 4,
         "LoadClients, ResizeToScreen", true, true},
        {"unchanged, drawing loaded: only the registry", 4, true, true, 4, "LoadClients", true,
         true},
        {"changed: cache gone and -1 stored before the download", 4, true, true, 5,
         "RequestBackground, SaveDrawingVersion -1", false, true},
        {"changed with nothing known yet", -1, false, false, 0,
         "RequestBackground, SaveDrawingVersion -1", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new cache, an empty panel and no cache file for every case, so no pending version or
        // loaded state carries over from the case before.
        Cache = std::make_unique<TDrawingCache>(Panel, Host, Path);
        Panel.EmptyDocument();
        unlink(Path.c_str());
        if (c.cacheFile) WriteCacheFile(plan);
        // LoadDrawing with nullptr loads from the cache file instead of a download. This is how a
        // case starts with the drawing already shown.
        if (c.loaded) Cache->LoadDrawing(nullptr);
        ASSERT_EQ(Cache->DrawingLoaded(), c.loaded);
        Host.Version = c.last;
        Host.Calls.clear();
        Cache->CheckDrawingVersion(c.version);
        EXPECT_EQ(Host.TakeCalls(), c.calls);
        EXPECT_EQ(CacheExists(), c.cacheAfter);
        EXPECT_EQ(Cache->DrawingLoaded(), c.loadedAfter);
        // The pending version is checked only when the versions differ. It is the version the
        // cache saves once the download arrives, as the download test shows with 9.
        if (c.version != c.last) {
            EXPECT_EQ(Cache->PendingDrawingVersion, c.version);
        }
    }
}

// A full download: 3 is remembered, 9 is reported, and then the payload arrives with the document
// between two other sections.
TEST_F(DrawingTest, DownloadedDrawingIsCachedAndShown) {
    Registry.Add<TParadoxZone>(5, "Front door");
    Host.Home = 6;
    Host.Version = 3;
    Cache->CheckDrawingVersion(9);
    // 300 bytes under tag 7 before the document and a short tag-2 section after it show that other
    // sections are passed over on either side of the document.
    const std::string payload = Payload({{7, std::string(300, 'x')}, {0, kPlan}, {2, "tail"}});
    Host.Calls.clear();
    Cache->LoadDrawing(Stream(payload));
    // The new version is saved first, then the registry is loaded and the panel is sized to the
    // screen.
    EXPECT_EQ(Host.TakeCalls(), "SaveDrawingVersion 9, LoadClients, ResizeToScreen");
    // The file holds the payload exactly as received, still compressed, and no Path.tmp file is
    // left next to it.
    EXPECT_EQ(CacheBytes(), payload);
    EXPECT_FALSE(access((Path + ".tmp").c_str(), F_OK) == 0);
    EXPECT_TRUE(Cache->DrawingLoaded());
    EXPECT_TRUE(Host.PanelActive);
    EXPECT_EQ(SchemeNames(), (std::vector<std::string>{"Lobby", "Cellar"}));
    // Home is the scheme of the home object's control.
    EXPECT_EQ(Panel.ActiveScheme()->Name(), "Cellar");
    // Links were bound as the document was read.
    TVektControl* door = nullptr;
    // door is filled through the reference argument. Its name comes from registry object 5, which
    // shows the link was bound while the document was read.
    ASSERT_TRUE(Panel.FindControlByLink(5, false, door));
    EXPECT_EQ(door->Name(), "Front door");
    // A control marked as a reference area is hidden.
    TVektControl* marker = Panel.Schemes()->Controls(0)->FindByName("Marker");
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(marker->Visible());
    EXPECT_TRUE(Host.TrayHint.empty());
}

// Every bad payload must end with an empty panel, no cache file and -1 stored as the version. The
// tray hint is the fixed prefix, a CRLF and then the specific error text.
TEST_F(DrawingTest, BadPayloadsLeaveThePanelEmptyAndTheCacheForgotten) {
    const std::string big(20000, 'A');
    struct Case {
        const char* name;
        std::string payload;
        const char* error;
    } cases[] = {
        {"not zlib", "this is not a zlib stream", "incorrect header check"},
        {"truncated zlib", Payload({{0, kPlan}}).substr(0, 40),
         "Unexpected end of compressed data"},
        {"inflates past the bound", Payload({{1, big}, {0, kPlan}}), "Inflated data too large"},
        {"no section 0", Payload({{1, "a"}, {2, "b"}}), "The drawing holds no document"},
        {"a header longer than the data", Deflate(std::string("\x01\xff\xff", 3)),
         "The drawing holds no document"},
        {"a broken document", Payload({{0, "garbage\r\nend\r\n"}}), "Data format error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 10000 lets the small sections through but makes the 20000-byte section exceed the bound.
        // It is set on every pass because the same cache object serves all the cases.
        Cache->MaxInflated = 10000;
        Host.Version = 2;
        Cache->PendingDrawingVersion = 3;
        Host.TrayHint.clear();
        Cache->LoadDrawing(Stream(c.payload));
        EXPECT_FALSE(Cache->DrawingLoaded());
        EXPECT_EQ(Panel.Schemes()->Count(), 0);
        EXPECT_EQ(Host.TrayHint, std::string("Virhe ladattaessa taustakuvaa\r\n") + c.error);
        // Not kept as the cache of the new version: the next settings message downloads again.
        EXPECT_FALSE(CacheExists());
        EXPECT_EQ(Host.Version, -1);
        Host.Calls.clear();
        // Because -1 was stored, the next report of 3 downloads again even though 3 was the
        // pending version.
        Cache->CheckDrawingVersion(3);
        EXPECT_EQ(Host.TakeCalls(), "RequestBackground, SaveDrawingVersion -1");
    }
}

// A corrupt cache file met during CheckDrawingVersion is treated like a bad download: the file is
// dropped, the version is reset and the hint is shown.
TEST_F(DrawingTest, BrokenCacheFileIsDroppedToo) {
    WriteCacheFile("\x78\x9c garbage");
    Host.Version = 4;
    Cache->CheckDrawingVersion(4);
    EXPECT_FALSE(Cache->DrawingLoaded());
    EXPECT_FALSE(CacheExists());
    EXPECT_EQ(Host.Version, -1);
    EXPECT_NE(Host.TrayHint.find("Virhe ladattaessa taustakuvaa"), std::string::npos);
}

// The throw from LoadClients is not caught and passes out of LoadDrawing, and the panel is left
// empty. The cache file and version 8 are kept because the payload itself was valid.
TEST_F(DrawingTest, FailedRegistryRebuildPassesOnAndKeepsTheCache) {
    Host.FailClients = true;
    Cache->PendingDrawingVersion = 8;
    const std::string payload = Payload({{0, kPlan}});
    EXPECT_THROW(Cache->LoadDrawing(Stream(payload)), EReadError);
    EXPECT_FALSE(Cache->DrawingLoaded());
    EXPECT_EQ(Panel.Schemes()->Count(), 0);
    // The payload itself was fine: the next settings message loads it from the file.
    EXPECT_EQ(CacheBytes(), payload);
    EXPECT_EQ(Host.Version, 8);
}

// A crash in the middle of writing the cache (a child process that dies there) leaves the old
// cache whole, and it still loads.
TEST_F(DrawingTest, CrashWhileWritingLeavesTheOldCacheWhole) {
    const std::string old = Payload({{0, kPlan}});
    // The first load writes old as the cache file, which the crash must leave whole.
    Cache->LoadDrawing(Stream(old));
    ASSERT_EQ(CacheBytes(), old);

    // The fixed seed makes the noise repeatable, and random bytes barely compress. The payload
    // therefore stays over 2 MiB, large enough for OnCacheWrite to be called at an offset past 0,
    // where the child dies.
    std::mt19937 random(7);
    std::string noise(3 << 20, '\0');
    for (char& ch : noise)
        ch = static_cast<char>(random());
    const std::string fresh = Payload({{9, noise}, {0, kPlan}});
    ASSERT_GT(fresh.size(), 2u << 20);

    // The write dies in a forked child so the test process survives. _exit skips destructors and
    // atexit handlers, much as a real crash would leave things.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Cache->OnCacheWrite = [](int64_t offset) {
            if (offset > 0) _exit(3);
        };
        Cache->LoadDrawing(Stream(fresh));
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 3 shows the child died inside the hook rather than finishing the load and
    // exiting with 0.
    ASSERT_EQ(WEXITSTATUS(status), 3);
    EXPECT_EQ(CacheBytes(), old);

    // The hook is cleared and the panel emptied before loading from the file, so the check reads
    // the cache that survived.
    Cache->OnCacheWrite = nullptr;
    Panel.EmptyDocument();
    Cache->LoadDrawing(nullptr);
    EXPECT_TRUE(Cache->DrawingLoaded());
    EXPECT_EQ(SchemeNames(), (std::vector<std::string>{"Lobby", "Cellar"}));
}

// A write failure thrown from the hook still leaves the drawing shown. It removes both the older
// file and Path.tmp, and stores -1 instead of the pending 8.
TEST_F(DrawingTest, CacheThatCannotBeWrittenIsNotVouchedFor) {
    WriteCacheFile("older drawing");
    Cache->OnCacheWrite = [](int64_t) { throw EWriteError("disk full"); };
    Cache->PendingDrawingVersion = 8;
    Cache->LoadDrawing(Stream(Payload({{0, kPlan}})));
    // Shown all the same, but neither the old file nor the new version is trusted later.
    EXPECT_TRUE(Cache->DrawingLoaded());
    EXPECT_FALSE(CacheExists());
    EXPECT_EQ(Host.Version, -1);
    EXPECT_FALSE(access((Path + ".tmp").c_str(), F_OK) == 0);
}

// Each case loads a one-scheme document and checks the Width and Height written into the scheme's
// user data, the document size, where the children moved and the scale. In the first case the
// content spans 200000 to 310000 across and 100000 to 160000 down. Moving the top-left corner to
// 50000 puts B at (150000, 100000), and adding 50000 of margin on each side gives 210000 by
// 160000.
TEST_F(DrawingTest, SchemesAreMeasuredAndFitted) {
    struct Case {
        const char* name;
        const char* scheme; // the scheme's block
        const char* width;  // user data written
        const char* height;
        int32_t docWidth, docHeight;
        TPoint childAt; // where the first child ends up
        TPoint lastAt;  // and the last
    } cases[] = {
        {"content moves 50 pixels from the corner",
         "  object S: TAreaScheme\n    object A: TTestShade\n      Left = 200000\n"
         "      Top = 100000\n      Width = 40000\n      Height = 20000\n    end\n"
         "    object B: TTestShade\n      Left = 300000\n      Top = 150000\n"
         "      Width = 10000\n      Height = 10000\n    end\n  end\n",
         "210000",
         "160000",
         210000,
         160000,
         {50000, 50000},
         {150000, 100000}},
        {"content on layers that lock it moves with the rest: walls stay around their rooms",
         "  object Walls: TVektLayer\n    Moveable = False\n  end\n"
         "  object Frozen: TVektLayer\n    ReadOnly = True\n  end\n"
         "  object S: TAreaScheme\n    object A: TTestShade\n      Layer = Walls\n"
         "      Left = 200000\n      Top = 100000\n      Width = 40000\n      Height = 20000\n"
         "    end\n    object B: TTestShade\n      Layer = Frozen\n      Left = 300000\n"
         "      Top = 150000\n      Width = 10000\n      Height = 10000\n    end\n"
         "    object C: TTestShade\n      Left = 250000\n      Top = 120000\n"
         "      Width = 10000\n      Height = 10000\n    end\n  end\n",
         "210000",
         "160000",
         210000,
         160000,
         {50000, 50000},
         {100000, 70000}},
        {"an empty scheme falls back to the default page",
         "  object S: TAreaScheme\n  end\n",
         "-2147383647",
         "-2147383647",
         400000,
         300000,
         {},
         {}},
    };
    // The same cache serves every case, and each LoadDrawing replaces the document before the
    // checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Cache->LoadDrawing(
            Stream(Payload({{0, std::string("document P\n") + c.scheme + "end\n"}})));
        ASSERT_TRUE(Cache->DrawingLoaded());
        // The first child's position is checked only when the scheme has children, so the
        // empty-scheme case checks only the sizes and the scale.
        TVektControl* scheme = Panel.Schemes()->Controls(0);
        auto* data = dynamic_cast<TUserDataProp*>(scheme->Props().ByName("UserData"));
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(data->ValueByName("Width"), c.width);
        EXPECT_EQ(data->ValueByName("Height"), c.height);
        EXPECT_EQ(Panel.DocWidth(), c.docWidth);
        EXPECT_EQ(Panel.DocHeight(), c.docHeight);
        if (scheme->Count() > 0) {
            EXPECT_EQ(scheme->Controls(0)->Left(), c.childAt.X);
            EXPECT_EQ(scheme->Controls(0)->Top(), c.childAt.Y);
            TVektControl* last = scheme->Controls(scheme->Count() - 1);
            EXPECT_EQ(TPoint(last->Left(), last->Top()), c.lastAt);
        }
        // The layers lock their controls again for whoever edits the plan.
        if (TVektLayer* walls = Panel.Layers()->FindLayer("Walls")) {
            EXPECT_FALSE(walls->Moveable());
            EXPECT_TRUE(Panel.Layers()->FindLayer("Frozen")->ReadOnly());
            TVektControl* wall = scheme->Controls(0);
            wall->SetLeft(wall->Left() + 1000);
            EXPECT_EQ(wall->Left(), c.childAt.X);
        }
        // (1050 - 50) * 100 / (docWidth / 1000) against the height: the smaller wins.
        int32_t expected = std::min((1050 - 50) * 100 / (c.docWidth / 1000),
                                    (850 - 50) * 100 / (c.docHeight / 1000));
        EXPECT_EQ(Panel.Scale(), expected);
    }
}

TEST_F(DrawingTest, ChangingTheSchemeFitsItAndUnloadEmpties) {
    Cache->LoadDrawing(Stream(Payload({{0, kPlan}})));
    ASSERT_TRUE(Cache->DrawingLoaded());
    // Making Cellar active fits it again: Pump is 40000 wide, and the 50000 margin on each side
    // gives 140000.
    Panel.SetActiveScheme(Panel.Schemes()->Schemes(1));
    EXPECT_EQ(Panel.DocWidth(), 140000); // the cellar's one pump, plus the margins
    // Unloading empties the schemes, sets the panel inactive and clears OnNotify.
    Cache->UnloadDrawing();
    EXPECT_FALSE(Cache->DrawingLoaded());
    EXPECT_EQ(Panel.Schemes()->Count(), 0);
    EXPECT_FALSE(Host.PanelActive);
    EXPECT_FALSE(Panel.OnNotify);
}

TEST_F(DrawingTest, RebindLinksBindsTheNewRegistry) {
    Registry.Add<TParadoxZone>(5, "Old");
    Cache->LoadDrawing(Stream(Payload({{0, kPlan}})));
    // The old object is dropped from the registry so that only a rebind can reach the new one.
    Registry.Objects.clear();
    TParadoxZone* fresh = Registry.Add<TParadoxZone>(5, "New");
    // After the rebind, both the control's name and its linked object must come from the new
    // registry entry.
    Cache->RebindLinks();
    TVektControl* door = nullptr;
    ASSERT_TRUE(Panel.FindControlByLink(5, false, door));
    EXPECT_EQ(door->Name(), "New");
    EXPECT_EQ(static_cast<TTestZone*>(door)->Link()->LinkedObject(), fresh);
}

TEST_F(DrawingTest, CacheLocation) {
    std::vector<std::string> log;
    auto record = [&](const std::string& line) { log.push_back(line); };
    // With a writable program folder, the cache sits next to it and nothing is logged.
    EXPECT_EQ(DrawingCachePath(Folder + "/GuardConsole", record), Folder + "/bg_cache");
    EXPECT_TRUE(log.empty());

    // The variable is saved and restored before the checks run, so later tests see the value they
    // started with even when a check fails.
    const char* saved = getenv("XDG_CACHE_HOME");
    std::string savedValue = saved ? saved : "";
    setenv("XDG_CACHE_HOME", (Folder + "/cache").c_str(), 1);
    // An unwritable program folder falls back to XDG_CACHE_HOME plus the program name. That folder
    // is created, and one log line says the original place was not writable.
    std::string path = DrawingCachePath("/nonexistent/folder/GuardConsole", record);
    if (saved)
        setenv("XDG_CACHE_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_CACHE_HOME");
    EXPECT_EQ(path, Folder + "/cache/GuardConsole/bg_cache");
    struct stat st {};
    EXPECT_EQ(stat((Folder + "/cache/GuardConsole").c_str(), &st), 0);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("not writable"), std::string::npos);
}

} // namespace

// A display control asks the console to show it: its scheme comes to the front and the view
// zooms to it and flashes it; a scheme is simply brought to the front.
TEST(VelClient, ShowOnPlanBringsTheControlsSchemeAndZoomsToIt) {
    // A 2000000 by 2000000 document, with Door on Ground at (500000, 400000) while First is
    // active.
    RegisterMonitorClasses();
    TVelmarVektPanel panel;
    LoadDocument(panel, R"(document Plan
  Width = 2000000
  Height = 2000000
  object Layer1: TVektLayer
  end
  object First: TAreaScheme
  end
  object Ground: TAreaScheme
    object Door: TVektBox
      Layer = Layer1
      Left = 500000
      Top = 400000
      Width = 40000
      Height = 20000
    end
  end
end
)");
    panel.SetClientSize(800, 600);
    TVektCustomScheme* first = panel.Schemes()->Schemes(0);
    TVektCustomScheme* ground = panel.Schemes()->Schemes(1);
    panel.SetActiveScheme(first);
    TVektControl* door = ground->Controls(0);
    // The highlight is one shared instance, so the test stops it by hand. Otherwise the running
    // state would carry into the next step.
    THighlightAnimation& highlight = THighlightAnimation::Instance();

    TVelClient client;
    // Showing a control switches to its scheme, sets the scale to 200 and starts the highlight.
    client.ShowOnPlan(door);
    EXPECT_EQ(panel.ActiveScheme(), ground);
    EXPECT_EQ(panel.Scale(), 200);
    EXPECT_TRUE(highlight.Running());
    highlight.Stop();

    // Showing a scheme only brings it to the front. The scale stays at 200 and nothing flashes.
    client.ShowOnPlan(first);
    EXPECT_EQ(panel.ActiveScheme(), first);
    EXPECT_EQ(panel.Scale(), 200); // the view stays where it was
    EXPECT_FALSE(highlight.Running());

    client.ShowOnPlan(nullptr); // nothing to show
    // stray belongs to a plain TVektPanel, not a monitoring panel. Neither it nor nullptr may
    // change the monitoring panel's active scheme.
    TVektPanel plain;
    TVektControl* stray =
        TVektControl::New<TVektBox>(&plain, plain.ActiveLayer(), plain.ActiveScheme());
    client.ShowOnPlan(stray); // not on a monitoring panel
    EXPECT_EQ(panel.ActiveScheme(), first);
}
