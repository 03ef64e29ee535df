/*
 * Tests the structural behaviour of controls. Groups refit to their children and scale them, link
 * points follow moves and resizes, and Translate rotates and mirrors. Clones follow their sources,
 * layers keep unique names and apply their locks, schemes keep a default, and hit testing searches
 * layers from the top. TGroupFixture builds a group holding two boxes. Most cases build their own
 * panel, so no state carries from one case to the next. Rectangles in the expectations are
 * absolute document coordinates, while Left and Top set on a child are relative to its group.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlTestUtil.h"

namespace {

// A group at (100000, 100000) whose two 10000-square children, A at the group's origin and B at
// offset 20000, span exactly its 30000 square.
struct TGroupFixture {
    TVektPanel Panel;
    TVektGroup* Group =
        TVektControl::New<TVektGroup>(&Panel, Panel.ActiveLayer(), Panel.ActiveScheme());
    // Group at (100000, 100000), children at (0, 0, 10000, 10000) and (20000, 20000, 10000,
    // 10000) inside it.
    TVektBox* A = NewBox(Panel, Group, 0, 0, 10000, 10000);
    TVektBox* B = NewBox(Panel, Group, 20000, 20000, 10000, 10000);
    // The group's rectangle is set last, after both boxes exist. The children then sit at absolute
    // 100000..110000 and 120000..130000.
    TGroupFixture() { Group->SetDocRect(TRect(100000, 100000, 130000, 130000)); }
};

} // namespace

// Moving A to (-30000, -5000) moves the group's origin to (70000, 95000). B keeps its absolute
// place at 120000. Moving B back to offset 5000 shrinks the group to 115000 on the right. The
// bottom edge drops to 110000, because both boxes now end there.
TEST(ControlGroup, RefitsToItsChildrenKeepingThemInPlace) {
    struct Case {
        const char* name;
        int child;
        TPoint moveTo;     // the child's new Left/Top inside the group
        TRect group, a, b; // absolute rectangles afterwards
    } cases[] = {
        {"grows to the left and up",
         0,
         {-30000, -5000},
         {70000, 95000, 130000, 130000},
         {70000, 95000, 80000, 105000},
         {120000, 120000, 130000, 130000}},
        {"grows to the right",
         1,
         {40000, 0},
         {100000, 100000, 150000, 110000},
         {100000, 100000, 110000, 110000},
         {140000, 100000, 150000, 110000}},
        {"shrinks when the far child comes back",
         1,
         {5000, 0},
         {100000, 100000, 115000, 110000},
         {100000, 100000, 110000, 110000},
         {105000, 100000, 115000, 110000}},
    };
    for (const Case& c : cases) {
        TGroupFixture f;
        ASSERT_EQ(f.Group->DocRect(), TRect(100000, 100000, 130000, 130000));
        TVektBox* moved = c.child == 0 ? f.A : f.B;
        // Left and Top change inside one update, and the group is checked only after EndUpdate.
        moved->BeginUpdate();
        moved->SetLeft(c.moveTo.X);
        moved->SetTop(c.moveTo.Y);
        moved->EndUpdate();
        EXPECT_EQ(f.Group->DocRect(), c.group) << c.name;
        EXPECT_EQ(f.A->DocRect(), c.a) << c.name;
        EXPECT_EQ(f.B->DocRect(), c.b) << c.name;
        // Asked at its own origin, the group's refresh area equals its new rectangle.
        EXPECT_EQ(f.Group->GetRefreshRect(c.group.Left, c.group.Top), c.group) << c.name;
    }
}

// Widening the group from 30000 to 60000 doubles horizontal sizes and offsets measured from its
// left edge. A's 0..10000 becomes 0..20000, and B's 20000..30000 becomes 40000..60000. The box in
// the nested group at 20000 also lands at 40000, so the scaling reaches every level. Heights stay
// the same.
TEST(ControlGroup, ResizingScalesTheSubtree) {
    TGroupFixture f;
    TVektGroup* inner = TVektControl::New<TVektGroup>(&f.Panel, nullptr, f.Group);
    TVektBox* deep = NewBox(f.Panel, inner, 20000, 0, 10000, 10000);
    ASSERT_EQ(f.Group->DocRect(), TRect(100000, 100000, 130000, 130000));
    ASSERT_EQ(deep->DocRect(), TRect(120000, 100000, 130000, 110000));
    f.Group->SetWidth(60000);
    EXPECT_EQ(f.Group->DocRect(), TRect(100000, 100000, 160000, 130000));
    EXPECT_EQ(f.A->DocRect(), TRect(100000, 100000, 120000, 110000));
    EXPECT_EQ(f.B->DocRect(), TRect(140000, 120000, 160000, 130000));
    EXPECT_EQ(deep->DocRect(), TRect(140000, 100000, 160000, 110000));
    // The resizing state flag is cleared again on the scaled children, including nested ones.
    EXPECT_FALSE(f.A->State() & csResizing);
    EXPECT_FALSE(deep->State() & csResizing);
}

TEST(ControlGroup, AttachedPointsFollowMovesAndResizes) {
    TGroupFixture f;
    // B spans 120000..130000 both ways, so this point sits on B's right edge at its vertical
    // middle.
    TPoint onB(130000, 125000); // B's right edge, half way down
    f.B->AddLinkPoint(&onB);
    f.Group->SetLeft(f.Group->Left() + 5000); // the whole group
    EXPECT_EQ(onB, TPoint(135000, 125000));
    // B keeps its left edge at 125000 after the group's move. Its new width of 20000 puts the
    // right edge, and with it the point, at 145000.
    f.B->SetWidth(20000); // B itself grows to the right
    EXPECT_EQ(onB, TPoint(145000, 125000));
    f.Group->SetHeight(60000); // the group doubles in height: B from 20000..30000 to 40000..60000
    EXPECT_EQ(f.B->DocRect(), TRect(125000, 140000, 145000, 160000));
    // The point keeps its relative place at half of B's height: 140000 + 10000 = 150000.
    EXPECT_EQ(onB, TPoint(145000, 150000));
    // Index 0 is the only point registered on B, and it is removed while onB is still in scope.
    f.B->DeleteLinkPoint(0);
}

// A quarter turn about (100000, 100000) maps an offset (dx, dy) to (dy, -dx). B's offsets
// 20000..30000 therefore become y offsets of -30000..-20000, which is 70000..80000. The group then
// refits around the turned children.
TEST(ControlGroup, TranslateRotatesChildrenAndRefits) {
    TGroupFixture f;
    TTranslateInfo quarter;
    quarter.Center = {100000, 100000};
    quarter.Rotate = 90; // counter-clockwise on the screen: right becomes up
    f.Group->Translate(quarter);
    EXPECT_EQ(f.A->DocRect(), TRect(100000, 90000, 110000, 100000));
    EXPECT_EQ(f.B->DocRect(), TRect(120000, 70000, 130000, 80000));
    EXPECT_EQ(f.Group->DocRect(), TRect(100000, 70000, 130000, 100000));

    // A locked width refuses a mirror; the group stays as it is.
    f.Panel.ActiveLayer()->SetMoveable(true);
    f.Panel.ActiveLayer()->SetResizable(false);
    TTranslateInfo mirror;
    mirror.Center = {0, 0};
    mirror.Mirror = true;
    f.Group->Translate(mirror);
    EXPECT_EQ(f.Group->DocRect(), TRect(100000, 70000, 130000, 100000));
}

// A 20 by 10 box at (10, 0) is turned with the centre left unset. The expected values fit a turn
// about (0, 0). The attached point (30, 5) goes to (5, -30) at 90 degrees and to (-30, 5) when
// mirrored. At 45 degrees it lands at about (24.7, -17.7), which is expected rounded as (25, -18).
TEST(ControlTranslate, CornersAndLinkPointsTurnAboutTheCentre) {
    struct Case {
        int rotate;
        bool mirror;
        TRect rect;
        TPoint point;
    } cases[] = {
        {0, false, {10, 0, 30, 10}, {30, 5}},        {90, false, {0, -30, 10, -10}, {5, -30}},
        {180, false, {-30, -10, -10, 0}, {-30, -5}}, {-90, false, {-10, 10, 0, 30}, {-5, 30}},
        {0, true, {-30, 0, -10, 10}, {-30, 5}},      {90, true, {0, 10, 10, 30}, {5, 30}},
        {45, false, {7, -14, 28, -7}, {25, -18}},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 10, 0, 20, 10);
        TPoint attached(30, 5);
        box->AddLinkPoint(&attached);
        TTranslateInfo info;
        info.Rotate = c.rotate;
        info.Mirror = c.mirror;
        box->Translate(info);
        EXPECT_EQ(box->DocRect(), c.rect) << c.rotate << (c.mirror ? " mirrored" : "");
        EXPECT_EQ(attached, c.point) << c.rotate << (c.mirror ? " mirrored" : "");
        // After Translate, the point stays tied to the box, so a later one-unit move carries it
        // along.
        box->SetLeft(box->Left() + 1); // the points follow from the new rectangle on
        EXPECT_EQ(attached.X, c.point.X + 1);
        box->DeleteLinkPoint(0);
    }
}

// The selection snaps the angle to a multiple of 90 degrees: 100 gives 90, 44 and 45 give 0, 135
// gives 180, and -80 gives -90. The second box's layer is made read-only after the box is
// selected, so it stays in the selection, and it must not move.
TEST(ControlTranslate, TheSelectionTurnsByQuarters) {
    struct Case {
        int rotate;
        TRect rect;
    } cases[] = {{100, {0, -30, 10, -10}},
                 {44, {10, 0, 30, 10}},
                 {45, {10, 0, 30, 10}},
                 {135, {-30, -10, -10, 0}},
                 {-80, {-10, 10, 0, 30}}};
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 10, 0, 20, 10);
        TVektLayer* locked = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
        TTestBox* fixed = TVektControl::New<TTestBox>(&panel, locked, panel.ActiveScheme());
        fixed->SetDocRect(TRect(10, 0, 30, 10));
        panel.Select(box);
        panel.Select(fixed);
        locked->SetReadOnly(true);
        TTranslateInfo info;
        info.Rotate = c.rotate;
        panel.TranslateSelection(info);
        EXPECT_EQ(box->DocRect(), c.rect) << c.rotate;
        EXPECT_EQ(fixed->DocRect(), TRect(10, 0, 30, 10)) << c.rotate;
    }
}

// AutoSize starts on. While it is on, the clone copies the source's size and ignores its own
// SetWidth. Once it is off, the clone keeps its own size even when the source changes.
TEST(ControlClone, SourceRulesAndAutoSize) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektBox* box = NewBox(panel, scheme, 0, 0, 30000, 20000);
    TVektClone* clone = TVektControl::New<TVektClone>(&panel, panel.ActiveLayer(), scheme);
    TVektClone* other = TVektControl::New<TVektClone>(&panel, panel.ActiveLayer(), scheme);
    EXPECT_TRUE(clone->AutoSize());

    clone->SetSource(box);
    EXPECT_EQ(clone->Width(), 30000);
    EXPECT_EQ(clone->Height(), 20000);
    clone->SetWidth(5); // follows the source while AutoSize is on
    EXPECT_EQ(clone->Width(), 30000);
    box->SetWidth(40000);
    EXPECT_EQ(clone->Width(), 40000);
    clone->SetAutoSize(false);
    clone->SetWidth(20000);
    EXPECT_EQ(clone->Width(), 20000);
    box->SetHeight(1000);
    EXPECT_EQ(clone->Height(), 20000);

    struct Case {
        const char* name;
        TVektControl* source;
        TVektControl* expected;
    } cases[] = {
        {"a clone of a clone", clone, nullptr},
        {"itself", other, nullptr},
        {"a plain control", box, box},
    };
    for (const Case& c : cases) {
        other->SetSource(c.source);
        EXPECT_EQ(other->Source(), c.expected) << c.name;
    }
    box->Free();
    // Freeing the source clears Source in every clone that linked to it.
    EXPECT_EQ(clone->Source(), nullptr);
    EXPECT_EQ(other->Source(), nullptr);
}

TEST(ControlClone, RefreshAreaCarriesTheSourceMargins) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), scheme);
    NewBox(panel, group, 0, 0, 10000, 10000);
    TVektClone* clone = TVektControl::New<TVektClone>(&panel, panel.ActiveLayer(), group);
    clone->SetSource(group); // a source that holds the clone must not send it round in a loop
    TRect area = group->DocRect();
    // The refresh area is still computed, and it equals the group's own rectangle.
    EXPECT_EQ(group->GetRefreshRect(area.Left, area.Top), area);
}

// Deleting the only layer frees every control drawn on it, in any scheme and inside groups. The
// active layer becomes null. A control that has a layer but no parent only loses its layer.
TEST(ControlLayers, DeletingALayerFreesItsControls) {
    TVektPanel panel;
    TVektLayer* first = panel.ActiveLayer();
    TVektScheme* page2 = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    TVektBox* onPage1 = NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, first, page2);
    NewBox(panel, group, 0, 0, 10, 10);
    TTestBox* loose = TVektControl::New<TTestBox>(&panel, first);
    uint32_t id = onPage1->ID();

    panel.Layers()->Delete(0); // the only layer
    EXPECT_EQ(panel.ActiveLayer(), nullptr);
    EXPECT_EQ(panel.ActiveScheme()->Count(), 0);
    EXPECT_EQ(page2->Count(), 0);
    EXPECT_EQ(panel.FindByID(id), nullptr);
    EXPECT_EQ(loose->Layer(), nullptr); // not freed: it belongs to its holder
    loose->Free();

    // Deleting the active layer activates the next one, or the previous one when it was last.
    struct Case {
        int active, remove;
        const char* next;
    } cases[] = {{1, 1, "Layer3"}, {2, 2, "Layer2"}, {0, 1, "Layer1"}};
    for (const Case& c : cases) {
        TVektPanel p;
        TVektControl::New<TVektLayer>(&p, nullptr, p.Layers());
        TVektControl::New<TVektLayer>(&p, nullptr, p.Layers());
        p.SetActiveLayer(p.Layers()->Layers(c.active));
        // Free, not only Delete, runs the rule for the next active layer.
        p.Layers()->Layers(c.remove)->Free();
        ASSERT_NE(p.ActiveLayer(), nullptr);
        EXPECT_EQ(p.ActiveLayer()->Name(), c.next) << c.active << " " << c.remove;
    }
}

TEST(ControlLayers, LayersKeepUniqueValidNames) {
    TVektPanel panel;
    TVektLayer* second = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    struct Case {
        const char* name;
        const char* expected;
    } cases[] = {{"Walls", "Walls"}, {"Layer1", "Walls"}, {"", "Walls"}, {"Doors", "Doors"}};
    for (const Case& c : cases) {
        second->SetName(c.name);
        EXPECT_EQ(second->Name(), c.expected) << c.name;
    }

    // Adding a layer of a used name gives the existing one's index.
    TVektLayer* loose = TVektControl::New<TVektLayer>(&panel);
    loose->SetName("Doors");
    // Adding a loose layer named "Doors" gives 1, the index of the existing Doors layer, and the
    // loose layer stays without a parent.
    EXPECT_EQ(panel.Layers()->Add(loose), 1);
    EXPECT_EQ(loose->Parent(), nullptr);
    loose->Free();

    // The Layer property follows the layer's name, and names the layer to move to.
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
    EXPECT_EQ(box->PropLayer()->GetValue(), "Layer1");
    // Setting the Layer property to a layer's name moves the box to that layer.
    box->PropLayer()->SetValue("Doors");
    EXPECT_EQ(box->Layer(), second);
    second->SetName("Gates");
    EXPECT_EQ(box->PropLayer()->GetValue(), "Gates");
}

// A layer that is not moveable blocks Left, and one that is not resizable blocks Width. A
// read-only layer blocks every change, down to Tag.
TEST(ControlLayers, LayerLocks) {
    struct Case {
        const char* name;
        bool readOnly, moveable, resizable;
        bool leftChanges, widthChanges, tagChanges;
    } cases[] = {
        {"unlocked", false, true, true, true, true, true},
        {"not moveable", false, false, true, false, true, true},
        {"not resizable", false, true, false, true, false, true},
        {"read-only", true, true, true, false, false, false},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 1000, 1000, 1000, 1000);
        TVektLayer* layer = panel.ActiveLayer();
        layer->SetReadOnly(c.readOnly);
        layer->SetMoveable(c.moveable);
        layer->SetResizable(c.resizable);
        box->SetLeft(5000);
        box->SetWidth(5000);
        box->SetTag(9);
        EXPECT_EQ(box->Left() == 5000, c.leftChanges) << c.name;
        EXPECT_EQ(box->Width() == 5000, c.widthChanges) << c.name;
        EXPECT_EQ(box->Tag() == 9, c.tagChanges) << c.name;
    }
}

TEST(ControlLayers, LockedFlagsAreWrittenOffTheirDefaults) {
    TVektPanel panel;
    TVektLayer* layer = panel.ActiveLayer();
    // A layer at its defaults writes only its header and ID. The lines end in CR LF.
    EXPECT_EQ(SaveText(*layer), "object Layer1: TVektLayer\r\n  ID = 3\r\nend\r\n");
    layer->SetVisible(false);
    layer->SetReadOnly(true);
    layer->SetMoveable(false);
    layer->SetSelectable(false);
    // Only the flags changed from their defaults are written, and they appear sorted by name.
    EXPECT_EQ(SaveText(*layer), "object Layer1: TVektLayer\r\n  ID = 3\r\n  Moveable = False\r\n"
                                "  ReadOnly = True\r\n  Selectable = False\r\n"
                                "  Visible = False\r\nend\r\n");
}

// At most one scheme is Default, and a sole default cannot switch itself off. Freeing the active
// last scheme activates the one before it. Deleting the active scheme activates the one left, and
// deleting the last one leaves none.
TEST(ControlSchemes, DefaultAndActiveScheme) {
    TVektPanel panel;
    TVektCustomScheme* first = panel.ActiveScheme();
    TVektScheme* second = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    TVektScheme* third = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    EXPECT_FALSE(second->Default());

    second->SetDefault(true);
    EXPECT_FALSE(first->Default());
    EXPECT_TRUE(second->Default());
    second->SetDefault(false); // the only default stays one
    EXPECT_TRUE(second->Default());

    panel.SetActiveScheme(third);
    third->Free();
    EXPECT_EQ(panel.ActiveScheme(), second);
    panel.Schemes()->Delete(1);
    EXPECT_EQ(panel.ActiveScheme(), first);
    panel.Schemes()->Delete(0);
    EXPECT_EQ(panel.ActiveScheme(), nullptr);

    // A scheme added to a root without an active one becomes active; the only one is Default.
    TVektScheme* fresh = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    // The scheme added to a root with no active scheme becomes active, and as the only scheme it
    // becomes Default.
    EXPECT_EQ(panel.ActiveScheme(), fresh);
    EXPECT_TRUE(fresh->Default());
    // The scheme root refuses a group and the layer root refuses a scheme, each returning -1. The
    // refused group is left unparented, which is why Unparented()[0] is freed.
    EXPECT_EQ(panel.Schemes()->Add(TVektControl::New<TVektGroup>(&panel)), -1);
    EXPECT_EQ(panel.Layers()->Add(fresh), -1);
    panel.Unparented()[0]->Free();
}

// Hit testing searches the layers from the top down, and within a layer the last child is tried
// first. The cases run in order on one panel, and each change stays in force. So at (5, 5), once
// the top layer is unselectable, the search finds low1, because low2 is still hidden.
TEST(ControlSchemes, HitTestingGoesByLayersFromTheTop) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektLayer* top = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    TTestBox* high = TVektControl::New<TTestBox>(&panel, top, scheme);
    high->SetDocRect(TRect(0, 0, 10000, 10000));
    TVektBox* low1 = NewBox(panel, scheme, 0, 0, 20000, 20000);
    TVektBox* low2 = NewBox(panel, scheme, 0, 0, 20000, 20000);
    // Filled, so that they are hit all over and not only along their frames.
    low1->Brush()->SetColor(clWhite);
    low2->Brush()->SetColor(clWhite);
    TVektLayer* stray = TVektControl::New<TVektLayer>(&panel); // not among the layers
    TTestBox* lost = TVektControl::New<TTestBox>(&panel, stray, scheme);
    lost->SetDocRect(TRect(0, 0, 40000, 40000));

    struct Case {
        const char* name;
        std::function<void()> change;
        TPoint at; // client pixels at scale 100
        TVektControl* found;
    } cases[] = {
        {"top layer first, although added first", [] {}, {5, 5}, high},
        {"last child of a layer first", [] {}, {15, 15}, low2},
        {"invisible controls are passed over", [&] { low2->SetVisible(false); }, {15, 15}, low1},
        {"unselectable layers are passed over", [&] { top->SetSelectable(false); }, {5, 5}, low1},
        {"controls on no registered layer are never found", [] {}, {30, 30}, nullptr},
    };
    for (const Case& c : cases) {
        c.change();
        EXPECT_EQ(scheme->FindControlAtPoint(c.at.X, c.at.Y), c.found) << c.name;
    }
    // The control on the unregistered layer and that layer are not freed with the panel's trees,
    // so both are freed here.
    lost->Free();
    stray->Free();
}

namespace {

// One end of a connector: a link point on another control.
class TTestEnd : public TVektControl {
public:
    // The base properties are created first. Then a link point property named "LinkA" is added,
    // flagged for deferred loading.
    void CreateProperties() override {
        TVektControl::CreateProperties();
        End = new TLinkPointProp(&Props(), "LinkA", propDeferredLoad);
    }
    // Stays null until CreateProperties has run.
    TLinkPointProp* End = nullptr;
};

} // namespace

// Each pass frees one side of the link, first the box and then the connector end.
TEST(ControlLinkPoints, LinkPointPropertiesMoveWithTheirControl) {
    for (bool targetGoesFirst : {true, false}) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10000, 10000);
        TTestEnd* end =
            TVektControl::New<TTestEnd>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
        // The point is placed on the box's right edge at half its height, (10000, 5000).
        end->End->SetPoint({10000, 5000});
        end->End->SetLinkedControl(box);
        ASSERT_EQ(box->LinkPointsCount(), 1);
        box->SetLeft(2000);
        // Moving the box to Left 2000 moves the linked point by the same 2000.
        EXPECT_EQ(end->End->Point(), TPoint(12000, 5000));
        box->SetHeight(20000);
        // The height doubles to 20000, so the point at half height moves to 10000.
        EXPECT_EQ(end->End->Point(), TPoint(12000, 10000));
        if (targetGoesFirst) {
            box->Free();
            // Freeing the target clears the property's link.
            EXPECT_EQ(end->End->LinkedControl(), nullptr);
        } else {
            end->Free();
            // Freeing the property's owner removes its point from the box. A later move of the box
            // then leaves the freed point alone.
            EXPECT_EQ(box->LinkPointsCount(), 0);
            box->SetLeft(0); // no point of a freed property is touched
        }
    }
}
