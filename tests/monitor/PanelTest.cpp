// The monitoring panel: links to system objects, finding controls by link, the clean-up after a
// load, run-mode hit testing, jumping to a control and its highlight.
#include <gtest/gtest.h>

#include <algorithm>

#include "MonitorTestUtil.h"
#include "vekt/VektBox.h"
#include "vekt/VektRegularPolygon.h"
#include "vekt/VektText.h"

namespace {

// Each test gets a fresh Registry and Panel, and SetUp only registers the test classes, so every
// test loads its own document. Registry is declared before Panel, so C++ destroys the panel before
// the registry.
class MonitorPanelTest : public ::testing::Test {
protected:
    void SetUp() override { RegisterTestClasses(); }

    // Returns the first control, in the order DocumentControls yields them, whose name matches.
    // The dynamic_cast gives nullptr when the match is of another class, and nullptr is also the
    // answer when no name matches.
    TTestZone* Zone(const std::string& name) {
        for (TVektControl* c : DocumentControls(Panel))
            if (c->Name() == name) return dynamic_cast<TTestZone*>(c);
        return nullptr;
    }

    TTestRegistry Registry;
    TVelmarVektPanel Panel;
};

// Two pages: the second one is marked so that alarms do not jump to it; zone 7 is on both, the
// DontActivate page first.
const char* kTwoPages = R"(document Plan
  object Layer1: TVektLayer
  end
  object Quiet: TAreaScheme
    DontActivate = True
    object QuietZone: TTestZone
      Layer = Layer1
      Link = 7
      Width = 10000
      Height = 10000
    end
    object OnlyQuiet: TTestZone
      Layer = Layer1
      Link = 8
      Width = 10000
      Height = 10000
    end
    object Unlinked: TTestZone
      Layer = Layer1
      Width = 10000
      Height = 10000
    end
  end
  object Ground: TAreaScheme
    object GroundZone: TTestZone
      Layer = Layer1
      Link = 7
      Width = 10000
      Height = 10000
    end
  end
end
)";

TEST_F(MonitorPanelTest, FindControlByLink) {
    LoadDocument(Panel, kTwoPages);
    // There are four link properties because every TTestZone gets one, Unlinked included. The
    // unlinked control is therefore in the list carrying -1, and the first case checks that -1
    // still finds nothing.
    ASSERT_EQ(Panel.LinkProps().size(), 4u);
    struct Case {
        const char* name;
        int32_t id;
        bool skipDontActivate;
        const char* found; // nullptr: not found
    } cases[] = {
        // The unlinked control carries -1 and must not be answered for it.
        {"-1 names no control, even an unlinked one", -1, false, nullptr},
        {"the first in list order", 7, false, "QuietZone"},
        {"skipping the DontActivate page finds the next", 7, true, "GroundZone"},
        {"found on a DontActivate page when not skipping", 8, false, "OnlyQuiet"},
        {"not found when its only page is skipped", 8, true, nullptr},
        {"an id nobody links to", 9, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The out parameter starts as a non-null sentinel, so the check below proves that a miss
        // writes nullptr rather than leaving the argument untouched. Otherwise Name() would be
        // called through the sentinel.
        TVektControl* control = reinterpret_cast<TVektControl*>(1);
        // With id 7 and no skipping, QuietZone wins because the Quiet page comes first in the
        // document. Skipping DontActivate pages moves the answer to GroundZone on Ground.
        bool found = Panel.FindControlByLink(c.id, c.skipDontActivate, control);
        EXPECT_EQ(found, c.found != nullptr);
        EXPECT_EQ(control ? control->Name() : std::string(), c.found ? c.found : "");
    }
}

TEST_F(MonitorPanelTest, LinkBindsOnlyObjectsOfItsExactClass) {
    Registry.Add<TParadoxZone>(11, "Door contact");
    Registry.Add<TParadoxPartition>(12, "Office");
    struct Case {
        const char* name;
        int32_t link;
        const char* boundTo; // nullptr: unbound
    } cases[] = {
        {"a zone object binds and names the control", 11, "Door contact"},
        {"a partition object is refused", 12, nullptr},
        {"an id without object", 13, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each load replaces the previous case's document, so LinkProps holds just this case's one
        // link. The id is spliced into the Link line as text.
        LoadDocument(Panel, "document P\n  object L: TVektLayer\n  end\n"
                            "  object S: TAreaScheme\n    object Z: TTestZone\n"
                            "      Width = 1000\n      Height = 1000\n      Link = " +
                                std::to_string(c.link) + "\n    end\n  end\nend\n");
        ASSERT_EQ(Panel.LinkProps().size(), 1u);
        TVektLinkProp* link = Panel.LinkProps()[0];
        EXPECT_EQ(link->LinkId(), c.link);
        // Binding renames the control after its object, so Z becomes Door contact. A partition
        // object, or an id with no object, leaves LinkedObject null, while LinkId still keeps the
        // id written in the document.
        if (c.boundTo) {
            ASSERT_NE(link->LinkedObject(), nullptr);
            EXPECT_EQ(link->Control()->Name(), c.boundTo);
        } else {
            EXPECT_EQ(link->LinkedObject(), nullptr);
        }
    }
}

TEST_F(MonitorPanelTest, BoundControlFollowsItsObject) {
    TParadoxZone* zone = Registry.Add<TParadoxZone>(11, "Door");
    LoadDocument(Panel, "document P\n  object S: TAreaScheme\n    object Z: TTestZone\n"
                        "      Width = 1000\n      Height = 1000\n      Link = 11\n    end\n"
                        "  end\nend\n");
    // The control is looked up by the object's name, Door, and not by Z, because binding at load
    // has already renamed it.
    TTestZone* control = Zone("Door");
    ASSERT_NE(control, nullptr);
    int before = control->Refreshes;
    // Renaming the object must rename the bound control and repaint it; the Refreshes counter
    // records the repaint.
    zone->SetName("Back door");
    EXPECT_EQ(control->Name(), "Back door");
    EXPECT_GT(control->Refreshes, before);
    // A state notification refreshes as well.
    before = control->Refreshes;
    // This is the full begin, changing, changed, end sequence of one state update.
    zone->BeginStateUpdate();
    zone->StateChanging();
    zone->StateChanged();
    zone->EndStateUpdate();
    EXPECT_GT(control->Refreshes, before);
}

// The registry is rebuilt while controls are bound: no control may hold a freed object, and
// re-resolving the links binds the new ones. Run under AddressSanitizer, a link that kept the
// old object would touch freed memory when it is re-bound.
TEST_F(MonitorPanelTest, ReplacingTheRegistryLeavesNoLinkOnAFreedObject) {
    // Ids 7 and 8 bind three of the links in kTwoPages: QuietZone and GroundZone to 7, and
    // OnlyQuiet to 8. Unlinked carries -1 and stays unbound.
    Registry.Add<TParadoxZone>(7, "Old seven");
    Registry.Add<TParadoxZone>(8, "Old eight");
    LoadDocument(Panel, kTwoPages);
    int bound = 0;
    for (TVektLinkProp* link : Panel.LinkProps())
        bound += link->LinkedObject() != nullptr;
    ASSERT_EQ(bound, 3);

    // Clearing the registry frees its objects. Every link must be unbound by then, before any
    // re-resolve is asked for.
    Registry.Objects.clear();
    for (TVektLinkProp* link : Panel.LinkProps())
        EXPECT_EQ(link->LinkedObject(), nullptr) << link->Control()->Name();

    TParadoxZone* seven = Registry.Add<TParadoxZone>(7, "New seven");
    // DoChanged makes each link look its id up again in the registry as it now is, where only id 7
    // exists.
    for (TVektLinkProp* link : Panel.LinkProps())
        link->DoChanged();
    for (TVektLinkProp* link : Panel.LinkProps()) {
        SCOPED_TRACE(link->Control()->Name());
        EXPECT_EQ(link->LinkedObject(), link->LinkId() == 7 ? seven : nullptr);
    }
    // Two controls link id 7, so the new object carries one change handler for each of them.
    EXPECT_EQ(seven->ChangeHandlerCount(), 2);
    // The document goes before the objects: the links let go of them.
    Panel.EmptyDocument();
    EXPECT_EQ(seven->ChangeHandlerCount(), 0);
    EXPECT_EQ(seven->StateHandlerCount(), 0);
    EXPECT_TRUE(Panel.LinkProps().empty());
}

TEST_F(MonitorPanelTest, ObjectFreedByItsListUnbinds) {
    TSysObjectList list;
    // The list, not the registry, owns this zone. The hook sends link lookups to the list so that
    // the control binds to this object.
    auto* zone = static_cast<TParadoxZone*>(list.Add(TCustomSysObject::Create<TParadoxZone>()));
    zone->SetId(5);
    // The lambda captures list by reference, so the hook must be cleared before list goes out of
    // scope at the end of the test.
    SetFindObjectByIdHook([&](int32_t id, TCustomSysObject*& object) {
        object = list.FindById(id);
        return object != nullptr;
    });
    LoadDocument(Panel, "document P\n  object S: TAreaScheme\n    object Z: TTestZone\n"
                        "      Width = 1000\n      Height = 1000\n      Link = 5\n    end\n"
                        "  end\nend\n");
    ASSERT_EQ(Panel.LinkProps()[0]->LinkedObject(), zone);
    // Clearing the list frees the zone. The link has to hear of it and drop its pointer without
    // any lookup.
    list.Clear();
    EXPECT_EQ(Panel.LinkProps()[0]->LinkedObject(), nullptr);
    // Freeing the document now must not reach back into the freed object.
    Panel.EmptyDocument();
    SetFindObjectByIdHook(nullptr);
}

TEST_F(MonitorPanelTest, EditModeTellsEveryLinkWithoutMarkingTheDocument) {
    LoadDocument(Panel, kTwoPages);
    // There are two toggles: the first from the mode the load left, then back again. Each starts
    // from a preset Modified value, and that value must survive the change.
    for (bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        Panel.Modified = modified;
        Panel.SetEditMode(!Panel.EditMode());
        EXPECT_EQ(Panel.Modified, modified);
    }
    // All four controls of kTwoPages, Unlinked included, were told of both mode changes through
    // their links.
    for (TVektLinkProp* link : Panel.LinkProps())
        EXPECT_EQ(static_cast<TTestZone*>(link->Control())->EditModeCalls, 2);
}

TEST_F(MonitorPanelTest, PanelStartsWithoutSchemesAndClaimsTheArrowKeys) {
    EXPECT_EQ(Panel.Schemes()->Count(), 0);
    EXPECT_EQ(Panel.Layers()->Count(), 0);
    // Codes 30 to 44 are tried. Only 37 to 40, the arrow keys named in the test, are claimed; the
    // neighbours on either side are not.
    for (uint16_t key = 30; key < 45; ++key)
        EXPECT_EQ(Panel.WantSpecialKey(key), key >= 37 && key <= 40) << key;
}

// The number before '=' must equal the id as a whole. So 7 finds "7=Hall" and not "70", and 1
// matches neither "12=Door" nor "-1=Nothing". A line with no '=', such as "70", is read as a bare
// id at index 3, and a miss gives -1.
TEST(MonitorObjectListTest, IndexOfObjectIdMatchesTheWholeName) {
    const std::vector<std::string> lines = {"12=Door", "7=Hall", "-1=Nothing", "70"};
    struct Case {
        int32_t id;
        int index;
    } cases[] = {{12, 0}, {7, 1}, {1, -1}, {-1, 2}, {70, 3}, {0, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(IndexOfObjectId(lines, c.id), c.index) << c.id;
}

// --- The clean-up after a load ---

TEST_F(MonitorPanelTest, LoadRemovesEmptyControlsAndGivesTheRestIdsAndSelection) {
    // Four controls disappear here: EmptyGroup, which has no children; Sizeless, which has no
    // size, together with its child Lost; and Silent, a text with no text. Star has only a width
    // and stays.
    LoadDocument(Panel, R"(document Plan
  object Layer1: TVektLayer
  end
  object Ground: TAreaScheme
    object EmptyGroup: TVektGroup
      Width = 5000
      Height = 5000
    end
    object Sizeless: TVektGroup
      object Lost: TVektBox
        Width = 5000
        Height = 5000
      end
    end
    object Full: TVektGroup
      Width = 5000
      Height = 5000
      object Inner: TVektBox
        Width = 5000
        Height = 5000
        Selectable = False
      end
    end
    object Silent: TVektText
      Width = 5000
      Height = 5000
    end
    object Label: TVektText
      Width = 5000
      Height = 5000
      Text = (
        'Lobby' )
    end
    object Star: TVektRegularPolygon
      Width = 5000
    end
    object Door: TTestZone
      Width = 5000
      Height = 5000
      Selectable = False
    end
  end
end
)");
    std::vector<std::string> names;
    for (TVektControl* c : DocumentControls(Panel)) {
        names.push_back(c->Name());
        // Every kept control comes out with a nonzero ID and is selectable, Inner and Door
        // included, even though the document wrote Selectable = False for them.
        EXPECT_NE(c->ID(), 0u) << c->Name();
        EXPECT_TRUE(c->Selectable()) << c->Name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Full", "Inner", "Label", "Star", "Door"}));
    EXPECT_EQ(Panel.LastNormalizeRemoved(), 3);
    // IDs are unique.
    std::vector<uint32_t> ids;
    for (TVektControl* c : DocumentControls(Panel))
        ids.push_back(c->ID());
    std::sort(ids.begin(), ids.end());
    // After sorting, equal IDs would sit side by side. adjacent_find returns end only when no
    // neighbours are equal, so every ID is distinct.
    EXPECT_EQ(std::adjacent_find(ids.begin(), ids.end()), ids.end());
}

// Shapes that other parts of the engine bring: checked once they are registered.
// Curves are the one kind the clean-up keeps without a width: a wall drawn straight down. (The
// engine never leaves an ellipse or a box at no size, so the rule that drops those has nothing
// to find in a loaded plan.)
TEST_F(MonitorPanelTest, LoadKeepsAWallWithNoWidth) {
    LoadDocument(Panel, R"(document Plan
  object Layer1: TVektLayer
  end
  object Ground: TAreaScheme
    object Wall: TVektCurve
      Layer = Layer1
      PathPoints = {0200000000000000000000000000000000102700000103}
    end
    object Dot: TVektEllipse
      Layer = Layer1
      Width = 0
      Height = 0
    end
  end
end
)");
    std::vector<std::string> names;
    for (TVektControl* control : DocumentControls(Panel)) {
        names.push_back(control->Name());
        // Wall has no width, so it passes this check only through a nonzero height. Dot is written
        // at 0 by 0 yet stays in the list, so the load must leave it with a nonzero side.
        EXPECT_TRUE(control->Width() > 0 || control->Height() > 0) << control->Name();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"Wall", "Dot"}));
}

// --- Run-mode hit testing ---

TEST_F(MonitorPanelTest, RunModeClicksPassThroughDecoration) {
    // At scale 100 one client pixel covers 1000 document units. So (20, 20) lies in both Door and
    // Shade, (20, 35) in Door and Jump, and (80, 5) in Shade alone. Shade and Jump come after
    // Door, so they sit on top of it.
    LoadDocument(Panel, R"(document Plan
  object Layer1: TVektLayer
  end
  object Ground: TAreaScheme
    object Door: TTestZone
      Layer = Layer1
      Left = 10000
      Top = 10000
      Width = 40000
      Height = 40000
    end
    object Shade: TTestShade
      Layer = Layer1
      Left = 0
      Top = 0
      Width = 100000
      Height = 30000
    end
    object Jump: TTestShade
      Layer = Layer1
      Left = 0
      Top = 30000
      Width = 100000
      Height = 10000
      Reference = 1
    end
  end
end
)");
    // The hit test works on the active page, so Ground, the only page, is made active and the view
    // is given a size first.
    Panel.SetActiveScheme(Panel.Schemes()->Schemes(0));
    Panel.SetClientSize(800, 600);
    TVektCustomScheme* scheme = Panel.ActiveScheme();
    struct Case {
        const char* name;
        bool editMode;
        TPoint at; // client pixels at scale 100, origin 0
        const char* hit;
    } cases[] = {
        {"edit mode: the rectangle on top", true, {20, 20}, "Shade"},
        {"run mode: the zone behind the rectangle", false, {20, 20}, "Door"},
        {"run mode: a rectangle with a reference is hit", false, {20, 35}, "Jump"},
        {"run mode: decoration alone hits nothing", false, {80, 5}, nullptr},
        {"edit mode: decoration alone", true, {80, 5}, "Shade"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel.SetEditMode(c.editMode);
        // In run mode a shade with no Reference is passed over, and the search goes on to whatever
        // lies under it. A Reference makes Jump count as a target.
        TVektControl* hit = scheme->FindControlAtPoint(c.at.X, c.at.Y);
        EXPECT_EQ(hit ? hit->Name() : std::string(), c.hit ? c.hit : "");
    }
}

// --- Jumping to a control and its highlight ---

class HighlightTest : public MonitorPanelTest {
protected:
    // The animation is one shared instance. Its clock and timer switch are pointed at this
    // fixture's fields, so tests move time by setting Now and calling Step themselves.
    void SetUp() override {
        MonitorPanelTest::SetUp();
        THighlightAnimation& animation = THighlightAnimation::Instance();
        animation.Clock = [this] { return Now; };
        animation.OnTimerEnabled = [this](bool enabled) { TimerOn = enabled; };
        LoadDocument(Panel, R"(document Plan
  Width = 2000000
  Height = 2000000
  object Layer1: TVektLayer
  end
  object First: TAreaScheme
  end
  object Ground: TAreaScheme
    object Door: TTestZone
      Layer = Layer1
      Left = 500000
      Top = 400000
      Width = 40000
      Height = 20000
      Transparency = 40
      Link = 3
    end
  end
end
)");
        Panel.SetDocWidth(2000000);
        Panel.SetDocHeight(2000000);
        Panel.SetClientSize(800, 600);
        // Schemes(0) is First, the empty page, so showing Door has to switch the view to Ground.
        Panel.SetActiveScheme(Panel.Schemes()->Schemes(0));
        // Nothing in Registry binds id 3, but the link property still carries the id, so Door can
        // be found by it.
        ASSERT_TRUE(Panel.FindControlByLink(3, false, Door));
    }
    // TearDown stops any run and clears both hooks. Their lambdas capture this and would otherwise
    // point into a destroyed fixture on the next test.
    void TearDown() override {
        THighlightAnimation& animation = THighlightAnimation::Instance();
        animation.Stop();
        animation.Clock = nullptr;
        animation.OnTimerEnabled = nullptr;
    }

    // Now starts at 1000, so the steps below add their offsets to 1000.
    uint32_t Now = 1000;
    bool TimerOn = false;
    TVektControl* Door = nullptr;
};

TEST_F(HighlightTest, ShowControlZoomsToATenthOfTheViewAndCentres) {
    // Door is 40000 by 20000 units, which is 40 by 20 pixels at scale 100. At scale 200 it is 80
    // pixels wide, a tenth of the 800-pixel client width. Passing false moves and zooms without
    // starting the highlight.
    Panel.ShowControl(Door, false);
    EXPECT_EQ(Panel.ActiveScheme(), Door->OwnerScheme());
    EXPECT_EQ(Panel.Scale(), 200);
    // The control's centre is in the middle of the 800 x 600 client area.
    TDocRect r = Door->DocRect();
    TClientPoint centre =
        Panel.DocToClient(TDocPoint((r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2));
    EXPECT_EQ(centre.X, 400);
    EXPECT_EQ(centre.Y, 300);
    EXPECT_FALSE(THighlightAnimation::Instance().Running());
}

TEST_F(HighlightTest, ShowControlWithoutWindowOrControlDoesNothing) {
    // windowless never got a client size or a document. A call with a null control must simply
    // return, and Panel likewise keeps scale 100.
    TVelmarVektPanel windowless;
    windowless.ShowControl(nullptr, true);
    Panel.ShowControl(nullptr, true);
    EXPECT_EQ(Panel.Scale(), 100);
    EXPECT_FALSE(THighlightAnimation::Instance().Running());
}

TEST_F(HighlightTest, HighlightFlashesAndRestores) {
    // Door starts hidden. The highlight must show it while it runs and hand back the hidden state
    // at the end.
    Door->SetVisible(false);
    Panel.ShowControl(Door, true);
    EXPECT_TRUE(TimerOn);
    EXPECT_TRUE(Door->Visible());
    struct Step {
        uint32_t t;
        bool visible;
        int32_t transparency;
    } steps[] = {
        {100, true, 40}, // opaque only after the first 350 ms
        {400, false, 0}, {700, true, 0}, {1000, false, 0}, {1960, true, 0}, {2000, true, 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.t);
        // Times are offsets from the start at 1000. Before 350 ms Door keeps its transparency of
        // 40; from then on it flashes at 0.
        Now = 1000 + s.t;
        THighlightAnimation::Instance().Step();
        EXPECT_EQ(Door->Visible(), s.visible);
        EXPECT_EQ(Door->Transparency(), s.transparency);
        EXPECT_TRUE(TimerOn);
    }
    // One millisecond past the 2000 ms run, the animation ends. Door is put back to invisible with
    // transparency 40, and the timer is switched off.
    Now = 1000 + 2001;
    THighlightAnimation::Instance().Step();
    EXPECT_FALSE(Door->Visible());
    EXPECT_EQ(Door->Transparency(), 40);
    EXPECT_FALSE(TimerOn);
    EXPECT_FALSE(THighlightAnimation::Instance().Running());
}

// The hidden stretches are 350 to 600 ms, 900 to 1150, 1400 to 1550, 1650 to 1750 and 1850 to
// 1950, with both bounds inclusive, so they shorten from 251 ms to 101 ms. The time between them,
// and after the last up to 2000, is visible.
TEST_F(HighlightTest, VisibilityWindows) {
    struct Edge {
        uint32_t t;
        bool visible;
    } edges[] = {{0, true},     {349, true},   {350, false},  {600, false},  {601, true},
                 {899, true},   {900, false},  {1150, false}, {1151, true},  {1399, true},
                 {1400, false}, {1550, false}, {1551, true},  {1649, true},  {1650, false},
                 {1750, false}, {1751, true},  {1849, true},  {1850, false}, {1950, false},
                 {1951, true},  {2000, true}};
    for (const Edge& e : edges)
        EXPECT_EQ(THighlightAnimation::VisibleAt(e.t), e.visible) << e.t;
}

TEST_F(HighlightTest, ControlFreedDuringHighlightIsForgotten) {
    Panel.ShowControl(Door, true);
    // Freeing the control while it is highlighted must stop the animation and its timer at once.
    Door->Free();
    EXPECT_FALSE(THighlightAnimation::Instance().Running());
    EXPECT_FALSE(TimerOn);
    Now += 3000;
    THighlightAnimation::Instance().Step(); // must not touch the freed control
}

TEST_F(HighlightTest, StartingAnotherHighlightRestoresTheFirst) {
    Door->SetVisible(false);
    Panel.ShowControl(Door, true);
    Now += 400;
    THighlightAnimation::Instance().Step();
    // At 400 ms in, Door is hidden at transparency 0. The new start first restores the saved
    // invisible state and 40, so the second run saves those values rather than the mid-flash ones,
    // and they are what returns at the end.
    Panel.ShowControl(Door, true);
    // The second highlight saved what the first had restored.
    Now += 2500;
    THighlightAnimation::Instance().Step();
    EXPECT_FALSE(Door->Visible());
    EXPECT_EQ(Door->Transparency(), 40);
}

// --- The area scheme in documents ---

TEST_F(MonitorPanelTest, AreaSchemeWritesOnlyWhatDiffersFromItsDefaults) {
    struct Case {
        const char* name;
        const char* lines; // property lines of the scheme
        std::vector<std::string> written;
    } cases[] = {
        {"defaults write nothing of their own", "", {}},
        {"set values are written",
         "    DontActivate = True\n    Hidden = True\n    GridSizeH = 5000\n"
         "    GridOffsetH = 3\n    GridOffsetV = 4\n",
         {"DontActivate = True", "GridOffsetH = 3", "GridOffsetV = 4", "GridSizeH = 5000",
          "Hidden = True"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case loads a one-page document with the case's property lines inside the scheme.
        LoadDocument(Panel, std::string("document P\n  object S: TAreaScheme\n") + c.lines +
                                "  end\nend\n");
        TMemoryStream stream;
        {
            // The block ends the filer's life before the stream's bytes are read.
            TVektFiler filer(stream);
            Panel.SaveToFiler(filer, false);
        }
        std::string text(static_cast<const char*>(stream.Memory()),
                         static_cast<size_t>(stream.GetSize()));
        std::vector<std::string> written;
        for (const char* key :
             {"DontActivate", "GridOffsetH", "GridOffsetV", "GridSizeH", "Hidden"}) {
            // Each key is found with " = " after it and cut at the next line break. So written
            // lists whole lines in this key order, not in file order, and with the defaults none
            // of the five keys is found.
            size_t at = text.find(std::string(key) + " = ");
            if (at != std::string::npos)
                written.push_back(text.substr(at, text.find_first_of("\r\n", at) - at));
        }
        EXPECT_EQ(written, c.written);
    }
}

TEST_F(MonitorPanelTest, AreaSchemeMadeByHandCentresItsPicture) {
    // This scheme is made by New rather than loaded. Its background must centre the picture both
    // ways without stretching, and its horizontal grid step must be 10000. PictureOptions is a bit
    // set indexed by the bp constants.
    auto* scheme = TVektControl::New<TAreaScheme>(&Panel, nullptr, Panel.Schemes());
    uint16_t options = scheme->Background()->PictureOptions();
    EXPECT_TRUE(options & (1 << bpCenterHoriz));
    EXPECT_TRUE(options & (1 << bpCenterVert));
    EXPECT_FALSE(options & ((1 << bpStretchHoriz) | (1 << bpStretchVert)));
    EXPECT_EQ(scheme->GridSizeH(), 10000);
}

} // namespace
