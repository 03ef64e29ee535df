// The zone on a plan: its state, colour, hint and blinking from the zone's bits and its panel,
// edit mode, the jump to an alarm, the pixels it paints, and its place in documents.
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"
#include "PaintTestUtil.h"
#include "PropText.h"
#include "platform/Bitmap.h"
#include "vekt/VektBox.h"

namespace {

// One zone 16 pixels across at the page's top-left, linked to zone object 12.
const char* kOneZone = R"(document Plan
  object Walls: TVektLayer
  end
  object Zones: TVektLayer
  end
  object Ground: TAreaScheme
    object Z: TVektZone
      Link = 12
    end
  end
end
)";

std::string PlanWithUserData(const std::string& userData) {
    return "document Plan\n  UserData = (\n    '" + userData +
           "' )\n"
           "  object Zones: TVektLayer\n  end\n"
           "  object Ground: TAreaScheme\n    object Z: TVektZone\n      Link = 12\n"
           "    end\n  end\nend\n";
}

class ZoneTest : public DisplayControlTest {
protected:
    // Panel 10 in contact, zone 12 "Ovi" on it, and the plan bound to it.
    TVektZone* LoadOneZone(uint16_t bits = 0, const std::string& text = kOneZone) {
        AddPanel(10);
        ZoneObject = AddZone(12, "Ovi", 10, bits);
        Load(text);
        return Control<TVektZone>("Ovi");
    }
    TParadoxZone* ZoneObject = nullptr;
};

TEST_F(ZoneTest, StateColourHintAndBlinkingFollowTheZoneBits) {
    struct Case {
        const char* name;
        uint16_t bits;
        int state;
        TColor colour;
        const char* hint;
        bool blinks;
    } cases[] = {
        {"nothing set is closed", 0x0000, zdsClosed, clGreen, "Ovi (Suljettuna)", false},
        {"open", 0x0100, zdsOpen, clRed, "Ovi (Avaa)", false},
        {"tamper blinks", 0x0200, zdsTamper, clRed, "Ovi (Kansisuoja (EOL lyhyt))", true},
        {"alarm blinks", 0x0040, zdsAlarm, clRed, "Ovi (Hälytys)", true},
        {"bypassed", 0x0008, zdsBypassed, clYellow, "Ovi (Ohitettu)", false},
        {"alarm wins over bypassed", 0x0048, zdsAlarm, clRed, "Ovi (Hälytys)", true},
        {"bypassed wins over tamper and open; the text names the tamper", 0x0308, zdsBypassed,
         clYellow, "Ovi (Kansisuoja (EOL lyhyt))", false},
        {"tamper wins over open", 0x0300, zdsTamper, clRed, "Ovi (Kansisuoja (EOL lyhyt))", true},
        {"alarm in memory alone is closed in magenta", 0x0080, zdsClosed, clFuchsia,
         "Ovi (Hälytys muistissa)", false},
        {"alarm in memory on an open zone stays red", 0x0180, zdsOpen, clRed,
         "Ovi (Hälytys muistissa)", false},
        {"alarm in memory on a zone in alarm", 0x00C0, zdsAlarm, clRed, "Ovi (Hälytys muistissa)",
         true},
        {"the unnamed bit is told first", 0x0440, zdsAlarm, clRed, "Ovi (Tuntematon 2)", true},
        {"entry delay", 0x0020, zdsClosed, clGreen, "Ovi (Sisääntuloviive)", false},
        {"intellizone delay", 0x0010, zdsClosed, clGreen, "Ovi (Älysilmukkaviive)", false},
        {"shut down", 0x0004, zdsClosed, clGreen, "Ovi (Sammutus)", false},
        {"transmission delay", 0x0002, zdsClosed, clGreen, "Ovi (Lähetysviive)", false},
        {"supervision trouble, told before open", 0x0101, zdsOpen, clRed, "Ovi (Valvontaongelma)",
         false},
        {"bits above the known ones are closed", 0xF800, zdsClosed, clGreen, "Ovi (Suljettuna)",
         false},
    };
    TVektZone* zone = LoadOneZone();
    ASSERT_NE(zone, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneObject->SetZoneState(c.bits);
        EXPECT_EQ(zone->State(), c.state);
        EXPECT_EQ(zone->FrameIndex(), c.state);
        EXPECT_EQ(
            ZoneFrameColor(zone->FrameIndex(), zone->State() == zdsClosed && zone->AlarmMemory()),
            c.colour);
        EXPECT_EQ(zone->Hint(), c.hint);
        EXPECT_EQ(zone->Blinking(), c.blinks);
        EXPECT_EQ(Blinking(), c.blinks ? 1 : 0);
        EXPECT_TRUE(zone->Visible());
    }
}

TEST_F(ZoneTest, UnknownUnlessTheConsoleAndThePanelReportTheZone) {
    struct Case {
        const char* name;
        bool connected;
        int32_t panelState;
        bool zoneStatusEnabled;
        bool onPanel;
    } cases[] = {
        {"the console is not connected", false, 4, true, true},
        {"the server is out of contact with the panel", true, 2, true, true},
        {"the panel does not report zones", true, 4, false, true},
        {"the zone has no panel", true, 4, true, false},
        {"in contact from state 3 on (control row)", true, 3, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connected = c.connected;
        TParadoxPanel* panel = AddPanel(10, c.panelState);
        panel->SetZoneStatusEnabled(c.zoneStatusEnabled);
        AddZone(12, "Ovi", c.onPanel ? 10 : 99, zsAlarm | zsAlarmInMemory);
        Load(kOneZone);
        TVektZone* zone = Control<TVektZone>("Ovi");
        ASSERT_NE(zone, nullptr);
        const bool known = c.panelState == 3;
        EXPECT_EQ(zone->State(), known ? zdsAlarm : zdsUnknown);
        EXPECT_EQ(zone->Hint(), known ? "Ovi (Hälytys muistissa)" : "Ovi (Tuntematon)");
        EXPECT_EQ(zone->AlarmMemory(), known);
        EXPECT_EQ(Blinking(), known ? 1 : 0);
        EXPECT_TRUE(zone->Visible()); // bound, so shown even when unknown
        Panel.reset();
        Objects.Clear();
    }
}

TEST_F(ZoneTest, BypassedHintTellsUntilWhenAndWhy) {
    struct Case {
        const char* name;
        uint16_t bits;
        TVariant until;
        const char* reason;
        const char* hint;
    } cases[] = {
        {"neither: the bare text", zsBypassed, TVariant::Null(), "", "Ovi (Ohitettu)"},
        {"a date and time", zsBypassed, TVariant::Date(46369 + 0.75), "",
         "Ovi (Ohitettu kunnes: 13.12.2026 18:00:00)"},
        {"a date at midnight", zsBypassed, TVariant::Date(46380), "",
         "Ovi (Ohitettu kunnes: 24.12.2026)"},
        {"a text as it is", zsBypassed, TVariant(std::string("huomenna")), "",
         "Ovi (Ohitettu kunnes: huomenna)"},
        {"a reason on its own line", zsBypassed, TVariant::Null(), "huolto",
         "Ovi (Ohitettu) \r\nOhituksen syy: huolto"},
        {"both", zsBypassed, TVariant::Date(46369 + 0.5), "huolto",
         "Ovi (Ohitettu kunnes: 13.12.2026 12:00:00) \r\nOhituksen syy: huolto"},
        // The text names the tamper, so nothing about the bypass is added.
        {"bypassed but tampered", zsBypassed | zsTamper, TVariant::Date(46380), "huolto",
         "Ovi (Kansisuoja (EOL lyhyt))"},
        {"an empty date", zsBypassed, TVariant(), "", "Ovi (Ohitettu)"},
    };
    TVektZone* zone = LoadOneZone();
    ASSERT_NE(zone, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZoneObject->SetBypassUntil(c.until);
        ZoneObject->SetBypassReason(c.reason);
        ZoneObject->SetZoneState(0);
        ZoneObject->SetZoneState(c.bits);
        EXPECT_EQ(zone->Hint(), c.hint);
    }
}

TEST_F(ZoneTest, RunModeShowsBoundZonesAndEditModeShowsAllUnknown) {
    AddPanel(10);
    ZoneObject = AddZone(12, "Ovi", 10, zsAlarm);
    Load(R"(document Plan
  object Zones: TVektLayer
  end
  object Ground: TAreaScheme
    object Z: TVektZone
      Link = 12
    end
    object Loose: TVektZone
      Left = 20000
    end
  end
end
)");
    TVektZone* bound = Control<TVektZone>("Ovi");
    TVektZone* loose = Control<TVektZone>("Loose");
    ASSERT_TRUE(bound && loose);
    EXPECT_TRUE(bound->Visible());
    EXPECT_FALSE(loose->Visible());
    EXPECT_EQ(bound->State(), zdsAlarm);
    EXPECT_EQ(Blinking(), 1);
    Panel->Modified = false;

    Panel->SetEditMode(true);
    for (TVektZone* zone : {bound, loose}) {
        EXPECT_TRUE(zone->Visible());
        EXPECT_EQ(zone->State(), zdsUnknown);
        EXPECT_EQ(zone->FrameIndex(), zdsUnknown);
        EXPECT_FALSE(zone->Blinking());
    }
    EXPECT_EQ(Blinking(), 0);
    // A state change in edit mode neither shows nor blinks.
    ZoneObject->SetZoneState(zsTamper);
    EXPECT_EQ(bound->State(), zdsUnknown);
    EXPECT_EQ(Blinking(), 0);

    Panel->SetEditMode(false);
    EXPECT_EQ(bound->State(), zdsTamper);
    EXPECT_TRUE(bound->Blinking());
    EXPECT_FALSE(loose->Visible());
    EXPECT_FALSE(Panel->Modified);
}

TEST_F(ZoneTest, AlarmBlinksThroughTheBlinkerAndStopsWithTheAlarm) {
    TVektZone* zone = LoadOneZone(zsAlarm);
    ASSERT_NE(zone, nullptr);
    ASSERT_EQ(Blinking(), 1);
    // The blinker's own message, delivered as the blink window does, toggles the colour.
    ASSERT_TRUE(DeliverNextBlink());
    EXPECT_EQ(zone->FrameIndex(), zdsClosed);
    EXPECT_EQ(zone->State(), zdsAlarm);
    zone->ToggleFrame();
    EXPECT_EQ(zone->FrameIndex(), zdsAlarm);

    // Tamper blinks the same way: red, then green.
    ZoneObject->SetZoneState(zsTamper);
    EXPECT_EQ(zone->FrameIndex(), zdsTamper);
    zone->ToggleFrame();
    EXPECT_EQ(zone->FrameIndex(), zdsAlarm);
    zone->ToggleFrame();
    EXPECT_EQ(zone->FrameIndex(), zdsClosed);

    // Leaving the alarm in the green phase paints the new state, not the phase.
    ZoneObject->SetZoneState(zsBypassed);
    EXPECT_EQ(zone->FrameIndex(), zdsBypassed);
    EXPECT_EQ(Blinking(), 0);

    // A zone freed while it blinks leaves the blinker with it.
    ZoneObject->SetZoneState(zsAlarm);
    EXPECT_EQ(Blinking(), 1);
    zone->Free();
    EXPECT_EQ(Blinking(), 0);
}

TEST_F(ZoneTest, AlarmAndTamperBringTheZoneIntoViewOnPlansThatFollowZones) {
    struct Case {
        const char* name;
        std::string plan;
        bool follows;
    } cases[] = {
        {"ParadoxAFM=Zone", PlanWithUserData("ParadoxAFM=Zone"), true},
        {"another value", PlanWithUserData("ParadoxAFM=1"), false},
        {"no entry", kOneZone, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Shown.clear();
        TVektZone* zone = LoadOneZone(0, c.plan);
        ASSERT_NE(zone, nullptr);
        ZoneObject->SetZoneState(zsAlarm);
        ZoneObject->SetZoneState(zsAlarm | zsAlarmInMemory); // same state: no second jump
        ZoneObject->SetZoneState(zsOpen);
        ZoneObject->SetZoneState(zsTamper);
        std::vector<TVektControl*> expected;
        if (c.follows) expected = {zone, zone};
        EXPECT_EQ(Shown, expected);
        Panel.reset();
        Objects.Clear();
    }
}

TEST_F(ZoneTest, ReportsEachChangeOfItsStateOnce) {
    LoadOneZone();
    Reports.clear();
    ZoneObject->SetZoneState(zsEntryDelay); // still closed
    ZoneObject->SetZoneState(zsAlarm);
    Control<TVektZone>("Ovi")->ToggleFrame(); // a blink is no change of state
    ZoneObject->SetZoneState(zsAlarm | zsAlarmInMemory);
    ZoneObject->SetZoneState(zsAlarmInMemory);
    Connected = false;
    ZoneObject->SetZoneState(0);
    EXPECT_EQ(Reports,
              (std::vector<TStateReport>{
                  {"Ovi", 12, "Hälytys"}, {"Ovi", 12, "Suljettuna"}, {"Ovi", 12, "Tuntematon"}}));
}

TEST_F(ZoneTest, StaysRoundAndGoesToTheZonesLayer) {
    TVektZone* zone = LoadOneZone();
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->Width(), TVektZone::DefaultSize);
    EXPECT_EQ(zone->Height(), TVektZone::DefaultSize);
    zone->SetWidth(20000);
    EXPECT_EQ(zone->Height(), 20000);
    zone->SetHeight(12000);
    EXPECT_EQ(zone->Width(), 12000);

    ASSERT_NE(zone->Layer(), nullptr);
    EXPECT_EQ(zone->Layer()->Name(), "Zones");
    // Made by hand, a zone goes to the Zones layer where a box goes elsewhere; on a panel
    // without that layer it goes where the box goes.
    TVektControl* scheme = Panel->Schemes()->Controls(0);
    TVektZone* made = TVektControl::New<TVektZone>(Panel.get(), nullptr, scheme);
    TVektBox* box = TVektControl::New<TVektBox>(Panel.get(), nullptr, scheme);
    EXPECT_EQ(made->Layer(), zone->Layer());
    EXPECT_NE(box->Layer(), zone->Layer());
    TVektPanel bare;
    made = TVektControl::New<TVektZone>(&bare, nullptr, bare.ActiveScheme());
    box = TVektControl::New<TVektBox>(&bare, nullptr, bare.ActiveScheme());
    EXPECT_EQ(made->Layer(), box->Layer());

    TRegion region = zone->CreateShapeRegion(TRect(0, 0, 20, 20));
    EXPECT_TRUE(region.Contains(10, 10));
    EXPECT_FALSE(region.Contains(1, 1)); // a circle leaves its corners out
}

// The panel's window as the view is to it: what a blink step asks to repaint.
class TDirtyWindow : public IVektPanelWindow {
public:
    void InvalidateRect(const TClientRect& rect) override { Dirty.push_back(rect); }
    void InvalidateAll() override { All = true; }
    void UpdateNow() override {}
    void ScrollBarsChanged() override {}
    void SetCursor(int) override {}
    void ShowHint(const std::string&, const TClientPoint&) override {}
    std::vector<TRect> Dirty;
    bool All = false;
};

TEST_F(ZoneTest, ABlinkStepRepaintsTheZoneOnlyAndOnce) {
    AddPanel(10);
    ZoneObject = AddZone(12, "Ovi", 10, zsAlarm);
    Load(R"(document Plan
  Height = 100000
  Width = 100000
  object Zones: TVektLayer
  end
  object Ground: TAreaScheme
    object Z: TVektZone
      Left = 30000
      Top = 40000
      Link = 12
    end
  end
end
)");
    TDirtyWindow window;
    Panel->SetWindow(&window);
    Panel->SetClientSize(100, 100);
    Panel->Validate();
    window.Dirty.clear();
    window.All = false;
    Control<TVektZone>("Ovi")->ToggleFrame();
    EXPECT_FALSE(window.All);
    EXPECT_EQ(window.Dirty, (std::vector<TRect>{TRect(30, 40, 46, 56)}));
    Panel->SetWindow(nullptr);
}

// --- Pixels ---

// A plan of seven zones 16 pixels across in a row, 20 pixels apart.
const char* kSevenZones = R"(document Plan
  object Zones: TVektLayer
  end
  object Ground: TAreaScheme
    object A: TVektZone
      Left = 0
      Link = 21
    end
    object B: TVektZone
      Left = 20000
      Link = 22
    end
    object C: TVektZone
      Left = 40000
      Link = 23
    end
    object D: TVektZone
      Left = 60000
      Link = 24
    end
    object E: TVektZone
      Left = 80000
      Link = 25
    end
    object F: TVektZone
      Left = 100000
      Link = 26
    end
    object G: TVektZone
      Left = 120000
      Link = 27
    end
  end
end
)";

TColor PixelAt(const TBitmap& b, int x, int y) {
    return PixelToColor(b.ScanLine(y)[x]);
}

TEST_F(ZoneTest, PaintsACircleInTheStateColourWithABlackRim) {
    AddPanel(10);
    AddPanel(11, 2); // out of contact: its zone is unknown
    // The fill in three blink phases: as shown, after one toggle, after two. Tamper starts
    // from its own index and goes to the alarm one first, so it turns green a period later.
    struct Case {
        const char* name;
        int32_t panel;
        uint16_t bits;
        TColor fill[3];
    } cases[] = {
        {"unknown", 11, zsAlarm, {clSilver, clSilver, clSilver}},
        {"open", 10, zsOpen, {clRed, clRed, clRed}},
        {"tamper", 10, zsTamper, {clRed, clRed, clGreen}},
        {"closed", 10, 0, {clGreen, clGreen, clGreen}},
        {"bypassed", 10, zsBypassed, {clYellow, clYellow, clYellow}},
        {"alarm", 10, zsAlarm, {clRed, clGreen, clRed}},
        {"memory", 10, zsAlarmInMemory, {clFuchsia, clFuchsia, clFuchsia}},
    };
    for (int i = 0; i < 7; ++i)
        AddZone(21 + i, cases[i].name, cases[i].panel, cases[i].bits);
    Load(kSevenZones);
    Panel->SetDocWidth(140000);
    Panel->SetDocHeight(16000);

    for (int phase = 0; phase < 3; ++phase) {
        TBitmap page(140, 16);
        page.Fill(0xFFFFFFFF);
        Panel->PaintTo(page.Canvas(), TRect(0, 0, 140, 16),
                       TVektPanel::TPaintOptions{.ForExport = true}, 100, TPoint(0, 0));
        for (int i = 0; i < 7; ++i) {
            const Case& c = cases[i];
            SCOPED_TRACE(testing::Message() << c.name << " in phase " << phase);
            const int left = 20 * i;
            EXPECT_EQ(PixelAt(page, left + 8, 8), c.fill[phase]);
            // The rim is a tenth of 16 pixels wide, rounded: two pixels on the circle.
            EXPECT_EQ(PixelAt(page, left, 8), clBlack);
            EXPECT_EQ(PixelAt(page, left + 1, 8), clBlack);
            EXPECT_EQ(PixelAt(page, left + 2, 8), c.fill[phase]);
            EXPECT_EQ(PixelAt(page, left + 8, 0), clBlack);
            EXPECT_EQ(PixelAt(page, left + 8, 15), clBlack);
            EXPECT_EQ(PixelAt(page, left, 0), clWhite); // outside the circle
            EXPECT_EQ(PixelAt(page, left + 17, 8), clWhite);
        }
        for (const char* name : {"tamper", "alarm"})
            Control<TVektZone>(name)->ToggleFrame();
    }
}

// --- Documents ---

const char* kBothControls = R"(document Plan
  Height = 240000
  ID = 100
  Version = 170
  Width = 320000
  object Lights: TVektLayer
    ID = 1
  end
  object Other: TVektLayer
    ID = 2
  end
  object Zones: TVektLayer
    ID = 3
  end
  object Light-clients: TVektLayer
    ID = 4
  end
  object Ground: TAreaScheme
    ID = 5
    Link = 0
    object Z: TVektZone
      Height = 16000
      ID = 6
      Left = 1000
      Link = 12
      Top = 2000
      Width = 16000
    end
    object Z2: TVektZone
      Height = 20000
      ID = 7
      Layer = Other
      Left = 30000
      Link = 13
      Top = 0
      Width = 20000
    end
    object L: TVektLightClient
      Height = 16000
      ID = 8
      Layer = Light-clients
      Left = 60000
      Link = 20
      Top = 0
      Width = 16000
    end
  end
end
)";

std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    return StreamText(stream);
}

TEST_F(ZoneTest, DocumentsKeepTheLinksAndNoneOfTheLiveState) {
    // Live objects behind the controls: their state, names and hints must not reach the file.
    AddPanel(10);
    AddZone(12, "Ovi", 10, zsAlarm | zsBypassed);
    AddZone(13, "Ikkuna", 10, zsOpen);
    AddLightClient(20, "Valo", lcfConnected | lcfTriggered);
    const std::string text = CrLfText(kBothControls);
    Load(text);
    ASSERT_NE(Control<TVektZone>("Ovi"), nullptr);
    ASSERT_EQ(Control<TVektZone>("Ovi")->State(), zdsAlarm);
    ASSERT_TRUE(Control<TVektLightClient>("Valo")->Triggered());
    ASSERT_FALSE(Control<TVektZone>("Ovi")->Hint().empty());

    // The zone on its own layer stores none; a light client is not told apart that way. The
    // names the objects gave the controls are not stored either (the loaded file had Z, Z2, L
    // only as object lines), so the text comes back with the objects' names.
    std::string expected = text;
    for (auto [from, to] : {std::pair<std::string, std::string>{"object Z:", "object Ovi:"},
                            {"object Z2:", "object Ikkuna:"},
                            {"object L:", "object Valo:"}})
        expected.replace(expected.find(from), from.size(), to);
    EXPECT_EQ(Save(*Panel, false), expected);

    const std::string binary = Save(*Panel, true);
    TVelmarVektPanel copy;
    LoadDocument(copy, binary);
    EXPECT_EQ(Save(copy, false), expected);
    EXPECT_EQ(Save(copy, true), binary);
    // The copy bound its controls again, as the program's panel does.
    ASSERT_EQ(copy.LinkProps().size(), 3u);
    for (TVektLinkProp* link : copy.LinkProps())
        EXPECT_NE(link->LinkedObject(), nullptr) << link->LinkId();
}

} // namespace
