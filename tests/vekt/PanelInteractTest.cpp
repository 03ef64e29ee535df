/*
 * Drives a TVektPanel with synthetic moves, presses, releases and key events through MouseMove,
 * MouseDown, MouseUp, KeyDown and KeyUp, then checks the tool mode, cursor, control under the
 * mouse, hints, clicks, panning, zooming and the edit-mode tools. Each case builds a fresh
 * TInteractFixture, whose fake window records what the panel asks of it (cursor, forced repaints,
 * focus, cancelled hints), so results can be read without a real window. Editing commands are
 * judged by the document's text form and the panel history. ExpectOneUndoStep runs a command from
 * a cleared history and leaves it undone, so cases that inspect the result call Redo afterwards.
 * Case coordinates are client pixels, and the fixture's starting view maps 1000 document units to
 * a pixel.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "vekt/VektConnector.h"
#include "vekt/VektCurve.h"
#include "vekt/VektHistory.h"
#include "vekt/VektText.h"

// The panel's run-mode interaction driven by synthetic input, without a window toolkit.

namespace {

// Records what the panel asks of its window.
class TFakeWindow : public IVektPanelWindow {
public:
    // Invalidation and scroll-bar notices are accepted and dropped; only the calls counted below
    // are checked by the cases.
    void InvalidateRect(const TClientRect&) override {}
    void InvalidateAll() override {}
    // Counts forced repaints; the pan case expects this count to grow during a move of a held pan.
    void UpdateNow() override { ++Updates; }
    void ScrollBarsChanged() override {}
    // Keeps only the last cursor asked for, so a case reads the cursor its final event left.
    void SetCursor(int cursor) override { Cursor = cursor; }
    // Only an empty text is counted, as a cancelled hint window; shown hint texts are read through
    // the panel's GetHint instead.
    void ShowHint(const std::string& text, const TClientPoint&) override {
        if (text.empty()) ++HintsCancelled;
    }
    // Counts focus requests, which presses make while the panel is a tab stop.
    void SetFocus() override { ++Focused; }
    // Plain public counters that the cases read before and after an action and compare.
    int Cursor = 0;
    int Updates = 0;
    int HintsCancelled = 0;
    int Focused = 0;
};

// Sets the text of the control's "Hint" property; the property must exist and be a string-list
// property, since the cast is not checked.
void SetHint(TVektControl& control, const std::string& text) {
    static_cast<TStrListProp*>(control.Props().ByName("Hint"))->SetText(text);
}

// Sets the control's "ShowHint" property, which must exist and be a boolean property for the
// unchecked cast to hold.
void SetShowHint(TVektControl& control, bool value) {
    static_cast<TBoolProp*>(control.Props().ByName("ShowHint"))->SetValue(value);
}

// A 400 x 300 window on a page of 320 x 240 pixels at Scale 100 (1000 units a pixel): a box
// A at (10, 10) 50 x 50 that refers to a second scheme, a group G at (100, 10) holding two
// boxes G1 (100, 10) and G2 (130, 10), each 20 x 50, and a plain box P at (200, 100) 40 x 40.
struct TInteractFixture {
    // Declared before Window, so Window is destroyed first; the destructor detaches it before that
    // happens.
    TVektPanel Panel;
    TFakeWindow Window;
    // Home is the scheme active at construction and stays active unless a reference jump changes
    // it.
    TVektCustomScheme* Home = nullptr;
    TVektCustomScheme* Other = nullptr;
    TTestBox* A = nullptr;
    TVektGroup* G = nullptr;
    TTestBox* G1 = nullptr;
    TTestBox* G2 = nullptr;
    TTestBox* P = nullptr;
    // Number of OnMouseControlChange events since the handlers were hooked.
    int Changes = 0;
    // Every mode OnToolMode reported, in order, so a case can tell how often the event was raised.
    std::vector<uint8_t> Modes;

    TInteractFixture() {
        Panel.SetClientSize(400, 300);
        Panel.SetWindow(&Window);
        Home = Panel.ActiveScheme();
        // A second scheme that is never made active here, so a reference jump shows as
        // ActiveScheme turning from Home to Other.
        Other = TVektControl::New<TVektScheme>(&Panel, nullptr, Panel.Schemes());
        A = NewTestBox(Panel, Home, 10000, 10000, 50000, 50000);
        // A's Reference holds Other's ID; this gives A the hand cursor in view mode and makes a
        // click on it jump to Other.
        A->PropReference()->SetValue(Other->ID());
        G = TVektControl::New<TVektGroup>(&Panel, Panel.ActiveLayer(), Home);
        // The parts are made at (0, 0) and (30000, 0); once the group's rect is set after them
        // they lie at 100 and 130 pixels, as the hover and hint cases rely on.
        G1 = NewTestBox(Panel, G, 0, 0, 20000, 50000);
        G2 = NewTestBox(Panel, G, 30000, 0, 20000, 50000);
        G->SetDocRect(TRect(100000, 10000, 150000, 60000));
        P = NewTestBox(Panel, Home, 200000, 100000, 40000, 40000);
        A->SetName("A");
        G->SetName("G");
        G1->SetName("G1");
        G2->SetName("G2");
        P->SetName("P");
        // The handlers are hooked last, so building the fixture adds nothing to Changes or Modes.
        Panel.OnMouseControlChange = [this](TVektPanel&) { ++Changes; };
        Panel.OnToolMode = [this](TVektPanel& p) { Modes.push_back(p.ToolMode()); };
    }
    // Members are destroyed in reverse order, so Window goes before Panel; detaching first keeps
    // the panel's teardown from reaching a destroyed window.
    ~TInteractFixture() { Panel.SetWindow(nullptr); }
    // Default to the left button and no modifiers; moves during a drag must pass ssLeft
    // themselves, as a held button would.
    void Move(int x, int y, TShiftState shift = 0) { Panel.MouseMove(shift, x, y); }
    void Press(int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0) {
        Panel.MouseDown(b, shift, x, y);
    }
    void Release(int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0) {
        Panel.MouseUp(b, shift, x, y);
    }
};

// Gives "-" for no control, so the case tables can write an empty result as a name.
std::string NameOf(const TVektControl* c) {
    return c ? c->Name() : std::string("-");
}

} // namespace

// Each case sets a start mode with the mouse over an empty point of the page, then checks the mode
// after each event; the expected modes are written as the enumeration's numeric values.
TEST(PanelInteract, ToolModeFollowsPressesAndReleases) {
    enum Ev { PressL, PressR, PressM, DoubleL, ReleaseL, ReleaseR };
    struct Case {
        const char* name;
        uint8_t start;
        std::vector<Ev> events;
        std::vector<uint8_t> modes; // the mode after each event
    } cases[] = {
        {"idle stays idle in view mode", tlIdle, {PressL, ReleaseL}, {0, 0}},
        {"pan tool pans while held", tlPanArmed, {PressL, ReleaseL}, {15, 14}},
        {"right button does not pan", tlPanArmed, {PressR, ReleaseR}, {14, 14}},
        {"middle button never changes the state", tlPanArmed, {PressM}, {14}},
        {"double click never changes the state", tlPanArmed, {DoubleL}, {14}},
        {"any release ends panning", tlPanArmed, {PressL, ReleaseR}, {15, 14}},
        {"zoom tool drags a rectangle", tlZoomArmed, {PressL, ReleaseL}, {3, 2}},
        {"zoom tool ignores the middle button", tlZoomArmed, {PressM}, {2}},
        {"moving needs a selection", tlOverSelection, {PressL}, {4}},
        {"resizing needs a selection", tlOverHandle, {PressL}, {6}},
        {"a drag state set by the application ends at the release", tlMoving, {ReleaseL}, {0}},
        {"a release in the point rubber band returns to idle", tlPointRubberBand, {ReleaseR}, {0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        // (300, 200) lies on the 320 x 240 page but on no control, so mode changes come from the
        // tool alone.
        f.Move(300, 200);
        f.Panel.SetToolMode(c.start);
        ASSERT_EQ(f.Panel.ToolMode(), c.start);
        for (size_t i = 0; i < c.events.size(); ++i) {
            switch (c.events[i]) {
            case PressL: f.Press(300, 200); break;
            case PressR: f.Press(300, 200, mbRight); break;
            case PressM: f.Press(300, 200, mbMiddle); break;
            // A double click is the left button pressed with ssDouble in the shift state.
            case DoubleL: f.Press(300, 200, mbLeft, ssDouble); break;
            case ReleaseL: f.Release(300, 200); break;
            case ReleaseR: f.Release(300, 200, mbRight); break;
            }
            // The event index is reported so a failure names the event that left the wrong mode.
            EXPECT_EQ(f.Panel.ToolMode(), c.modes[i]) << "after event " << i;
        }
    }
}

// Setting the same mode twice raises OnToolMode once, and 16 and 255 are not accepted as modes, so
// Modes holds a single entry and the mode set first remains.
TEST(PanelInteract, SetToolModeRaisesOnceAndRefusesUnknownModes) {
    TInteractFixture f;
    f.Panel.SetToolMode(tlPanArmed);
    f.Panel.SetToolMode(tlPanArmed);
    f.Panel.SetToolMode(16);
    f.Panel.SetToolMode(255);
    EXPECT_EQ(f.Modes, std::vector<uint8_t>({14}));
    EXPECT_EQ(f.Panel.ToolMode(), tlPanArmed);
    // A mode set directly by the application also becomes the base mode.
    EXPECT_EQ(f.Panel.BaseToolMode(), tlPanArmed);
}

TEST(PanelInteract, CursorFollowsTheStateTheModifiersAndTheControlUnderTheMouse) {
    struct Case {
        const char* name;
        uint8_t mode;
        int x, y;
        TShiftState shift;
        bool editMode;
        int cursor;
    } cases[] = {
        {"idle over nothing", tlIdle, 300, 250, 0, false, crDefault},
        {"idle over a plain control", tlIdle, 210, 110, 0, false, crDefault},
        {"idle over a control with a Reference", tlIdle, 20, 20, 0, false, crHandPoint},
        {"edit mode shows no hand", tlIdle, 20, 20, 0, true, crDefault},
        {"zoom in", tlZoomArmed, 300, 250, 0, false, crZoomIn},
        {"zoom out with Ctrl", tlZoomArmed, 300, 250, ssCtrl, false, crZoomOut},
        {"over the selection", tlOverSelection, 20, 20, 0, false, crSizeAll},
        {"point editing", tlPointEdit, 20, 20, 0, false, crPointMove},
        {"inserting a point", tlInsertPoint, 20, 20, 0, false, crInsertPoint},
        {"pan tool", tlPanArmed, 20, 20, 0, false, crPan},
        {"panning", tlPanning, 20, 20, 0, false, crPanning},
    };
    // (300, 250) lies below the page on no control, (210, 110) on the plain P and (20, 20) on A,
    // which has a Reference; only view mode with A under the mouse gives the hand.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(c.editMode);
        f.Panel.SetToolMode(c.mode);
        // The cursor is worked out on a move with that move's shift state, and is both kept by the
        // panel and sent to the window.
        f.Move(c.x, c.y, c.shift);
        EXPECT_EQ(f.Panel.Cursor(), c.cursor);
        EXPECT_EQ(f.Window.Cursor, c.cursor);
    }
}

// OnUpdateCursor receives the chosen cursor by reference before it reaches the window; here A's
// hand cursor is replaced by the size-all cursor.
TEST(PanelInteract, OnUpdateCursorMayChangeTheCursor) {
    TInteractFixture f;
    f.Panel.OnUpdateCursor = [](TVektPanel&, int& cursor) {
        if (cursor == crHandPoint) cursor = crSizeAll;
    };
    f.Move(20, 20);
    EXPECT_EQ(f.Window.Cursor, crSizeAll);
}

// A key event with new modifiers reworks the cursor at the last mouse position without a move:
// holding Ctrl turns zoom-in into zoom-out, and letting go turns it back.
TEST(PanelInteract, ModifierKeysRedoTheMouseWhereItIs) {
    TInteractFixture f;
    f.Panel.SetToolMode(tlZoomArmed);
    f.Move(300, 250);
    EXPECT_EQ(f.Window.Cursor, crZoomIn);
    // KeyDown and KeyUp take the key by reference and may change it, so it is held in a variable.
    uint16_t key = vkControl;
    f.Panel.KeyDown(key, ssCtrl);
    EXPECT_EQ(f.Window.Cursor, crZoomOut);
    f.Panel.KeyUp(key, 0);
    EXPECT_EQ(f.Window.Cursor, crZoomIn);
}

// A move raises OnMouseControlChange only when the control or the part under the mouse changes,
// not on every move.
TEST(PanelInteract, MouseControlChangesOnlyWithTheControlOrItsPartUnderTheMouse) {
    struct Step {
        int x, y;
        const char* control;
        const char* sub;
        int changes; // OnMouseControlChange so far
    };
    TInteractFixture f;
    // Moves within A, or within G1, raise nothing; going from G1 to G2 raises one though the
    // control stays G; going from P's neighbours to below the page raises one for having nothing
    // under the mouse, and staying there raises none.
    const Step steps[] = {
        {20, 20, "A", "A", 1},   {30, 40, "A", "A", 1},   {105, 20, "G", "G1", 2},
        {110, 50, "G", "G1", 2}, {135, 20, "G", "G2", 3}, {300, 250, "-", "-", 4},
        {301, 250, "-", "-", 4}, {210, 110, "P", "P", 5},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        f.Move(s.x, s.y);
        EXPECT_EQ(NameOf(f.Panel.MouseControl()), s.control);
        EXPECT_EQ(NameOf(f.Panel.MouseSubControl()), s.sub);
        EXPECT_EQ(f.Changes, s.changes);
    }
}

// cover is a box of P's size at P's place on a new layer and is found first; once its layer is
// hidden or made unselectable, the next move finds P beneath it.
TEST(PanelInteract, ControlsOnHiddenOrUnselectableLayersAreNeverUnderTheMouse) {
    for (bool hide : {false, true}) {
        SCOPED_TRACE(hide ? "invisible layer" : "unselectable layer");
        TInteractFixture f;
        TVektLayer* top = TVektControl::New<TVektLayer>(&f.Panel, nullptr, f.Panel.Layers());
        TTestBox* cover = NewTestBox(f.Panel, f.Home, 200000, 100000, 40000, 40000);
        cover->SetLayer(top);
        f.Move(210, 110);
        ASSERT_EQ(f.Panel.MouseControl(), cover);
        if (hide)
            top->SetVisible(false);
        else
            top->SetSelectable(false);
        // The control under the mouse is looked up again by this move, one pixel over.
        f.Move(211, 110);
        EXPECT_EQ(f.Panel.MouseControl(), f.P);
    }
}

// While panning the view follows the mouse, so no control is tracked and no change is raised; the
// release then takes the control under its point in the moved view.
TEST(PanelInteract, MouseControlWaitsForTheEndOfAPan) {
    TInteractFixture f;
    f.Panel.SetToolMode(tlPanArmed);
    f.Move(300, 250);
    f.Press(300, 250);
    ASSERT_EQ(f.Panel.ToolMode(), tlPanning);
    int before = f.Changes;
    f.Move(20, 20); // over A, but the view is following the mouse
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
    EXPECT_EQ(f.Changes, before);
    f.Release(20, 20);
    EXPECT_EQ(f.Panel.ToolMode(), tlPanArmed);
    // The page moved with the mouse: what is under the release point now is taken then.
    EXPECT_EQ(f.Panel.MouseControl(), f.Panel.FindControlAt(20, 20));
}

// Freeing the group under the mouse clears the control, part and hint pointers at once, so no
// later call reaches the freed controls and GetHint shows nothing.
TEST(PanelInteract, AFreedMouseControlIsForgotten) {
    TInteractFixture f;
    f.Move(135, 20);
    ASSERT_EQ(f.Panel.MouseSubControl(), f.G2);
    f.G->Free();
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
    EXPECT_EQ(f.Panel.MouseSubControl(), nullptr);
    EXPECT_EQ(f.Panel.HintControl(), nullptr);
    THintInfo hint;
    EXPECT_FALSE(f.Panel.GetHint(hint));
    // The group is gone, so the same place now holds no control.
    f.Move(136, 20);
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
}

// Adding P to a scheme of another panel takes it out of this one, and this panel clears its
// pointers to P as it does for a freed control.
TEST(PanelInteract, AControlMovedToAnotherPanelIsForgotten) {
    TInteractFixture f;
    TVektPanel other;
    f.Move(210, 110);
    ASSERT_EQ(f.Panel.MouseControl(), f.P);
    other.ActiveScheme()->Add(f.P);
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
    EXPECT_EQ(f.Panel.HintControl(), nullptr);
    f.P->Free(); // must leave nothing behind in the first panel
    f.Move(211, 110);
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
}

// G1's own hint wins; an empty one falls back to G; G1 with ShowHint off leaves no hint control at
// all; the panel's ShowHints off keeps G1 as hint control but shows nothing; an empty page point
// gives the scheme without text; outside the page gives nothing.
TEST(PanelInteract, HintComesFromThePartOrTheNearestAncestorWithOne) {
    struct Case {
        const char* name;
        const char* groupHint;
        const char* partHint;
        bool partShowHint;
        bool panelShowHints;
        int x, y;
        const char* hintControl;
        const char* text; // "" for no hint shown
    } cases[] = {
        {"the part's own hint", "group", "part", true, true, 105, 20, "G1", "part"},
        {"a part without hint shows the group's", "group", "", true, true, 105, 20, "G", "group"},
        {"the group itself without hint", "", "", true, true, 105, 20, "G", ""},
        {"a part that hides its hint", "group", "part", false, true, 105, 20, "-", ""},
        {"the panel's switch", "group", "part", true, false, 105, 20, "G1", ""},
        {"empty page gives the scheme", "group", "part", true, true, 300, 200, "Scheme1", ""},
        {"outside the page nothing", "group", "part", true, true, 390, 290, "-", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        SetHint(*f.G, c.groupHint);
        SetHint(*f.G1, c.partHint);
        SetShowHint(*f.G1, c.partShowHint);
        f.Panel.ShowHints = c.panelShowHints;
        f.Move(c.x, c.y);
        EXPECT_EQ(NameOf(f.Panel.HintControl()), c.hintControl);
        THintInfo hint;
        bool shown = f.Panel.GetHint(hint);
        // An empty expected text means GetHint must report that no hint is shown.
        EXPECT_EQ(shown, *c.text != 0);
        if (shown) {
            EXPECT_EQ(hint.HintStr, c.text);
        }
    }
}

// In pan-armed mode no hint control is taken; OnNeedHint setting need to true makes the next move
// take P, and moving from P to A cancels the hint window.
TEST(PanelInteract, HintsAreNeededOnlyWhileIdleUnlessTheApplicationSaysSo) {
    TInteractFixture f;
    SetHint(*f.P, "box");
    f.Panel.SetToolMode(tlPanArmed);
    f.Move(210, 110);
    EXPECT_EQ(f.Panel.HintControl(), nullptr);
    f.Panel.OnNeedHint = [](TVektPanel&, bool& need) { need = true; };
    f.Move(211, 110);
    EXPECT_EQ(f.Panel.HintControl(), f.P);
    // Leaving the control cancels the hint window.
    int cancelled = f.Window.HintsCancelled;
    f.Move(20, 20);
    EXPECT_GT(f.Window.HintsCancelled, cancelled);
}

// OnShowHint receives the control and the hint info by reference and may rewrite the text; here
// "box" becomes "P: box".
TEST(PanelInteract, OnShowHintMayChangeTheText) {
    TInteractFixture f;
    SetHint(*f.P, "box");
    f.Panel.OnShowHint = [](TVektPanel&, TVektControl* control, THintInfo& info, bool& show) {
        info.HintStr = control->Name() + ": " + info.HintStr;
        show = true;
    };
    f.Move(210, 110);
    THintInfo hint;
    ASSERT_TRUE(f.Panel.GetHint(hint));
    EXPECT_EQ(hint.HintStr, "P: box");
}

// A left click on A, idle in view mode, jumps to Other unless OnRefJump returns true, and the
// handler is asked once, with A. A click that is not taken as a jump raises OnClick instead: on P
// without Reference, in edit mode, or with the pan tool.
TEST(PanelInteract, ClickOnAReferenceJumpsUnlessTheApplicationTakesIt) {
    struct Case {
        const char* name;
        int x, y;
        uint8_t mode;
        bool editMode;
        int refJump; // -1 no handler, 0 returns false, 1 returns true
        bool jumps;
        int clicks; // OnClick raised
    } cases[] = {
        {"plain jump", 20, 20, tlIdle, false, -1, true, 0},
        {"handler lets it jump", 20, 20, tlIdle, false, 0, true, 0},
        {"handler takes it", 20, 20, tlIdle, false, 1, false, 0},
        {"a control without Reference clicks", 210, 110, tlIdle, false, -1, false, 1},
        {"edit mode clicks", 20, 20, tlIdle, true, -1, false, 1},
        {"the pan tool clicks", 20, 20, tlPanArmed, false, -1, false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(c.editMode);
        f.Panel.SetToolMode(c.mode);
        int clicks = 0;
        std::vector<TVektControl*> asked;
        f.Panel.OnClick = [&](TVektPanel&) { ++clicks; };
        // With refJump -1 no handler is set, leaving the panel's own jump.
        if (c.refJump >= 0)
            f.Panel.OnRefJump = [&](TVektControl* control) {
                asked.push_back(control);
                return c.refJump == 1;
            };
        f.Move(c.x, c.y);
        f.Press(c.x, c.y);
        f.Release(c.x, c.y);
        EXPECT_EQ(f.Panel.ActiveScheme(), c.jumps ? f.Other : f.Home);
        EXPECT_EQ(clicks, c.clicks);
        // Only where the click went to the reference must the handler have been asked, and only
        // about A.
        if (c.refJump >= 0 && c.clicks == 0) {
            EXPECT_EQ(asked, std::vector<TVektControl*>{f.A});
        }
    }
}

// Only a plain left press and release over the window raise OnClick; a double click raises
// OnDblClick once instead, and a release at x 500, right of the 400-pixel window, raises no click.
TEST(PanelInteract, OnlyAPlainLeftPressAndReleaseInsideTheWindowClick) {
    struct Case {
        const char* name;
        TMouseButton button;
        TShiftState shift;
        int releaseX;
        int clicks;
    } cases[] = {
        {"left", mbLeft, 0, 210, 1},
        {"right", mbRight, 0, 210, 0},
        {"double click", mbLeft, ssDouble, 210, 0},
        {"released outside the window", mbLeft, 0, 500, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        int clicks = 0, doubles = 0;
        f.Panel.OnClick = [&](TVektPanel&) { ++clicks; };
        f.Panel.OnDblClick = [&](TVektPanel&) { ++doubles; };
        f.Press(210, 110, c.button, c.shift);
        f.Release(c.releaseX, 110, c.button);
        EXPECT_EQ(clicks, c.clicks);
        // Only the double-click case may raise OnDblClick, whatever the button.
        EXPECT_EQ(doubles, (c.shift & ssDouble) ? 1 : 0);
    }
}

TEST(PanelInteract, ClickComesBeforeTheReleaseEndsAPan) {
    // The application's click handler acts only when idle: a pan's release must not click the
    // control under it.
    TInteractFixture f;
    // Each handler records the numeric mode current when it runs, so the order shows which ran
    // during the pan and which after it.
    std::vector<std::string> order;
    f.Panel.OnClick = [&](TVektPanel& p) {
        order.push_back("click " + std::to_string(p.ToolMode()));
    };
    f.Panel.OnMouseUp = [&](TVektPanel& p, TMouseButton, TShiftState, int, int) {
        order.push_back("up " + std::to_string(p.ToolMode()));
    };
    f.Panel.SetToolMode(tlPanArmed);
    f.Press(210, 110);
    f.Release(210, 110);
    // OnClick runs while the panel still holds the panning mode, then OnMouseUp after the release
    // has put the pan-armed mode back, so a click handler can recognise a pan's release by the
    // mode.
    EXPECT_EQ(order, std::vector<std::string>({"click 15", "up 14"}));
}

// The origin moves against the mouse: a move of (30, 20) from (100, 100) gives (70, 80). With Ctrl
// only the axis with the larger move counts, and equal moves keep the horizontal one, so (15, 15)
// gives (85, 100).
TEST(PanelInteract, PanningFollowsTheMouseAndCtrlKeepsOneAxis) {
    struct Case {
        const char* name;
        int dx, dy;
        TShiftState shift;
        TPoint origin; // from (100, 100)
    } cases[] = {
        {"both axes", 30, 20, 0, {70, 80}},
        {"Ctrl keeps the larger horizontal move", 30, 20, ssCtrl, {70, 100}},
        {"Ctrl keeps the larger vertical move", -10, -25, ssCtrl, {100, 125}},
        {"Ctrl on a diagonal keeps the horizontal", 15, 15, ssCtrl, {85, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetScale(400); // a page larger than the window, so Origin can move
        f.Panel.SetOrigin({100, 100});
        ASSERT_EQ(f.Panel.Origin(), TPoint(100, 100));
        f.Panel.SetToolMode(tlPanArmed);
        f.Move(200, 150);
        f.Press(200, 150);
        int updates = f.Window.Updates;
        // Moves during the pan carry ssLeft, as with a held button.
        f.Move(200 + c.dx, 150 + c.dy, c.shift | ssLeft);
        EXPECT_EQ(f.Panel.Origin(), c.origin);
        EXPECT_GT(f.Window.Updates, updates) << "a pan repaints at once";
        f.Release(200 + c.dx, 150 + c.dy);
        // The release leaves the origin where the last move put it.
        EXPECT_EQ(f.Panel.Origin(), c.origin);
    }
}

TEST(PanelInteract, PanningSetByTheApplicationStartsAtTheLastMousePosition) {
    // The extra space around the page is part of where panning starts from, and must cancel
    // out of where it goes.
    TInteractFixture f;
    f.Panel.SetHorzExtraSpace(50);
    f.Panel.SetVertExtraSpace(50);
    f.Panel.SetScale(400);
    f.Panel.SetOrigin({100, 100});
    // The last mouse position is taken from this move, before the mode is set, and panning starts
    // from there.
    f.Move(10, 10);
    f.Panel.SetToolMode(tlPanning);
    f.Move(40, 30);
    // The move of (30, 20) gives the same (70, 80) as a pan with no extra space.
    EXPECT_EQ(f.Panel.Origin(), TPoint(70, 80));
}

// With FrostPan on, a frozen picture exists only between the pan's press and release; it is the
// page's 320 pixels wide at scale 100 with FrostPanFullDoc, otherwise the window's 400.
TEST(PanelInteract, FrostPanShowsAFrozenPictureOnlyWhilePanning) {
    for (bool fullDoc : {false, true}) {
        SCOPED_TRACE(fullDoc ? "whole page" : "client area");
        TInteractFixture f;
        f.Panel.FrostPan = true;
        f.Panel.FrostPanFullDoc = fullDoc;
        f.Panel.SetToolMode(tlPanArmed);
        EXPECT_EQ(f.Panel.FrozenPan(), nullptr);
        f.Press(200, 150);
        ASSERT_NE(f.Panel.FrozenPan(), nullptr);
        EXPECT_EQ(f.Panel.FrozenPan()->Width(), fullDoc ? 320 : 400);
        f.Release(200, 150);
        EXPECT_EQ(f.Panel.FrozenPan(), nullptr);
    }
}

// A click doubles the scale from 100 to 200 and Ctrl halves it to 50; a one-pixel move between
// press and release still counts as a click. A dragged 100 x 75 pixel rectangle fits the 400 x 300
// window four times, so the scale goes to 400 whichever corner it starts from.
TEST(PanelInteract, ZoomToolZoomsAroundAClickOrToTheRectangle) {
    struct Case {
        const char* name;
        TPoint press, release;
        TShiftState shift;
        int32_t scale;
    } cases[] = {
        {"click zooms in", {100, 100}, {101, 101}, 0, 200},
        {"Ctrl click zooms out", {100, 100}, {100, 100}, ssCtrl, 50},
        {"rectangle fills the window", {100, 100}, {200, 175}, 0, 400},
        {"rectangle upside down", {200, 175}, {100, 100}, 0, 400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetToolMode(tlZoomArmed);
        // The pressed point in document units, taken before the zoom changes the view.
        TDocPoint pressed = f.Panel.ClientToDoc(c.press);
        f.Move(c.press.X, c.press.Y, c.shift);
        f.Press(c.press.X, c.press.Y, mbLeft, c.shift);
        f.Move(c.release.X, c.release.Y, c.shift | ssLeft);
        // During the drag ZoomRect is the normalized rectangle between the press and the current
        // point, in document units.
        EXPECT_EQ(f.Panel.ZoomRect(),
                  TDocRect(pressed.X, pressed.Y, f.Panel.ClientToDoc(c.release).X,
                           f.Panel.ClientToDoc(c.release).Y)
                      .Normalized());
        f.Release(c.release.X, c.release.Y, mbLeft, c.shift);
        EXPECT_EQ(f.Panel.Scale(), c.scale);
        EXPECT_EQ(f.Panel.ToolMode(), tlZoomArmed);
        // After the release the zoom rectangle is empty again and the tool stays armed for the
        // next zoom.
        EXPECT_EQ(f.Panel.ZoomRect(), TDocRect());
        // (150000, 137500) is the middle of pixels (100, 100) to (200, 175) at 1000 units a pixel,
        // taken before the zoom.
        if (c.shift == 0 && c.scale == 400) {
            // The rectangle's centre is the window's centre.
            EXPECT_EQ(f.Panel.DocToClient(TDocPoint(150000, 137500)), TPoint(200, 150));
        } else if (c.scale == 200) {
            EXPECT_EQ(f.Panel.DocToClient(pressed), c.press) << "the clicked point stays";
        }
    }
}

TEST(PanelInteract, PressTakesTheFocusOfATabStop) {
    TInteractFixture f;
    f.Press(10, 10);
    EXPECT_EQ(f.Window.Focused, 1);
    f.Panel.TabStop = false;
    f.Press(10, 10);
    EXPECT_EQ(f.Window.Focused, 1);
}

// Every engine cursor from 1 to crLastEngineCursor has an image whose row count is its height,
// whose rows are its width and hold only '#', '.' and spaces, and whose hot spot lies inside; code
// 0, crHandPoint and the code after the last have none.
TEST(PanelInteract, EngineCursorImagesAreWellFormed) {
    std::set<std::vector<std::string>> distinct;
    for (int code = 1; code <= crLastEngineCursor; ++code) {
        SCOPED_TRACE(code);
        const TEngineCursor* c = EngineCursorImage(code);
        ASSERT_NE(c, nullptr);
        ASSERT_EQ(static_cast<int>(c->Rows.size()), c->Height);
        for (const std::string& row : c->Rows) {
            ASSERT_EQ(static_cast<int>(row.size()), c->Width);
            EXPECT_EQ(row.find_first_not_of("#. "), std::string::npos);
        }
        EXPECT_TRUE(c->HotX >= 0 && c->HotX < c->Width && c->HotY >= 0 && c->HotY < c->Height);
        // The set keeps one entry for each distinct picture.
        distinct.insert(c->Rows);
    }
    EXPECT_EQ(EngineCursorImage(0), nullptr);
    EXPECT_EQ(EngineCursorImage(crHandPoint), nullptr);
    EXPECT_EQ(EngineCursorImage(crLastEngineCursor + 1), nullptr);
    // Point editing, zoom and pan each look different.
    for (int code : {crPointMove, crPointAdd, crPointClose, crPointDelete, crPointMoveCurve,
                     crPointMoveSegment, crZoomIn, crZoomOut, crPan, crPanning, crInsertPoint,
                     crPointMoveLine})
        EXPECT_EQ(distinct.count(EngineCursorImage(code)->Rows), 1u);
    // At least 12 of the pictures collected must differ from one another.
    EXPECT_GE(distinct.size(), 12u);
}

// A press on a control selects it and moves it with the mouse, so A moves by release less press,
// (10, 5). A press on empty space draws a band from (5, 5): to (160, 70) it holds A and G wholly;
// to (120, 65) it cuts G, which SelectPartialOverlapped decides. Ctrl on a control starts a band,
// here too small to take anything, and Shift adds P.
TEST(PanelEditTools, PressesSelectMoveAndDrawTheRubberBand) {
    struct Case {
        const char* name;
        bool partial;          // SelectPartialOverlapped
        TShiftState shift;     // held with the press
        TPoint press, release; // client pixels
        std::vector<const char*> selected;
        TPoint aMovedBy; // A's move, pixels
    } cases[] = {
        // clang-format off
        {"press on a control selects it and drags it", false, 0, {20, 20}, {30, 25}, {"A"}, {10, 5}},
        {"press on empty space starts a rubber band", false, 0, {5, 5}, {160, 70}, {"A", "G"}, {0, 0}},
        {"the band takes only what lies wholly inside", false, 0, {5, 5}, {120, 65}, {"A"}, {0, 0}},
        {"or also what it touches", true, 0, {5, 5}, {120, 65}, {"A", "G"}, {0, 0}},
        {"Ctrl on a control starts a band too", false, ssCtrl, {20, 20}, {21, 21}, {}, {0, 0}},
        {"Shift adds to the selection", false, ssShift, {210, 110}, {210, 110}, {"A", "P"}, {0, 0}},
        // clang-format on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        f.Panel.SelectPartialOverlapped = c.partial;
        // Shift cases start with A selected, so P is seen to be added, not to replace it.
        if (c.shift & ssShift) f.Panel.Select(f.A);
        TDocRect aBefore = f.A->DocRect();
        f.Move(c.press.X, c.press.Y, c.shift);
        f.Press(c.press.X, c.press.Y, mbLeft, c.shift);
        // The move carries ssLeft, as with a held button.
        f.Move(c.release.X, c.release.Y, c.shift | ssLeft);
        f.Release(c.release.X, c.release.Y, mbLeft, c.shift);
        std::vector<std::string> names;
        for (int i = 0; i < f.Panel.SelectedCount(); ++i)
            names.push_back(f.Panel.Selected(i)->Name());
        EXPECT_EQ(names, std::vector<std::string>(c.selected.begin(), c.selected.end()));
        // Pixels become document units at 1000 each.
        EXPECT_EQ(f.A->DocRect(), aBefore.Offsetted(c.aMovedBy.X * 1000, c.aMovedBy.Y * 1000));
        EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
        // After the release the mode is idle again and no band remains.
        EXPECT_EQ(f.Panel.RubberBand(), TDocRect());
    }
}

// Twenty one-pixel moves of a pressed control make a single size/move step of 20000 units, and one
// undo gives back the rect.
TEST(PanelEditTools, ADragIsOneUndoStep) {
    TInteractFixture f;
    f.Panel.History().Clear();
    f.Panel.SetEditMode(true);
    TDocRect before = f.A->DocRect();
    f.Move(20, 20);
    f.Press(20, 20);
    EXPECT_EQ(f.Panel.ToolMode(), tlMoving);
    for (int x = 21; x <= 40; ++x)
        f.Move(x, 20, ssLeft);
    f.Release(40, 20);
    EXPECT_EQ(f.A->DocRect(), before.Offsetted(20000, 0));
    // The history is checked to be the panel's own kind, whose actions carry captions.
    auto* history = dynamic_cast<TVektPanelHistory*>(&f.Panel.History());
    ASSERT_NE(history, nullptr);
    ASSERT_EQ(history->Count(), 1);
    EXPECT_EQ(history->Actions(0)->Caption, "Size/move control(s)");
    ASSERT_TRUE(history->Undo());
    EXPECT_EQ(f.A->DocRect(), before);
}

TEST(PanelEditTools, HoverFindsTheSelectionAndItsHandles) {
    TInteractFixture f;
    f.Panel.SetEditMode(true);
    f.Panel.Select(f.P); // (200, 100) 40 x 40 pixels: handles 8 pixels outside
    // The frame is P's rect, (200, 100) to (240, 140) pixels, in document units.
    EXPECT_EQ(f.Panel.SelectionFrame(), TDocRect(200000, 100000, 240000, 140000));
    // Handle 0 is the 6 x 6 square centred at (192, 92), 8 pixels up and left of the top-left
    // corner; handle 3 is centred at (248, 120), 8 pixels right of the right edge's middle.
    EXPECT_EQ(f.Panel.SelectionHandle(0), TClientRect(189, 89, 195, 95));
    EXPECT_EQ(f.Panel.SelectionHandle(3), TClientRect(245, 117, 251, 123));
    // Handles run from 0 to 7; index 8 gives an empty rect.
    EXPECT_EQ(f.Panel.SelectionHandle(8), TClientRect());
    struct Step {
        int x, y;
        uint8_t mode;
        int handle;
        int cursor;
    } steps[] = {
        {210, 110, tlOverSelection, -1, crSizeAll}, {192, 92, tlOverHandle, 0, crSizeNWSE},
        {220, 92, tlOverHandle, 1, crSizeNS},       {248, 92, tlOverHandle, 2, crSizeNESW},
        {248, 120, tlOverHandle, 3, crSizeWE},      {20, 20, tlIdle, -1, crDefault},
    };
    // Inside the frame the move state with no handle; over a handle the handle state, its index
    // and a resize cursor for its direction; away from the selection idle with the default cursor.
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        f.Move(s.x, s.y);
        EXPECT_EQ(f.Panel.ToolMode(), s.mode);
        EXPECT_EQ(f.Panel.MouseHandle(), s.handle);
        EXPECT_EQ(f.Window.Cursor, s.cursor);
    }
    // Unselecting leaves the states that work on the selection.
    f.Move(210, 110);
    ASSERT_EQ(f.Panel.ToolMode(), tlOverSelection);
    f.Panel.Unselect(f.P);
    EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
}

namespace {

// Runs one editing command from a clean history: it must leave exactly one undo step, and
// undo and redo must give back the document's text before and after it.
void ExpectOneUndoStep(TVektPanel& panel, const std::function<void()>& command,
                       const char* caption) {
    // Cleared first, so the command's step is the only one counted.
    TVektPanelHistory& history = HistoryOf(panel);
    history.Clear();
    std::string before = DocumentText(panel);
    command();
    std::string after = DocumentText(panel);
    // Without a change the undo and redo checks would pass whatever the history did, so a change
    // is required.
    EXPECT_NE(after, before) << "the command changed nothing";
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Actions(0)->Caption, caption);
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(DocumentText(panel), before) << "after undo";
    ASSERT_TRUE(history.Redo());
    EXPECT_EQ(DocumentText(panel), after) << "after redo";
    // The second undo leaves the panel as it was before the command; callers that check the result
    // call Redo themselves.
    ASSERT_TRUE(history.Undo());
    EXPECT_EQ(DocumentText(panel), before) << "after the second undo";
}

// A drag with the left button from one client point to another, in steps of one pixel along
// the way, so that a drag that adds up rounding shows it.
void Drag(TInteractFixture& f, TPoint from, TPoint to, TShiftState shift = 0) {
    f.Move(from.X, from.Y, shift);
    f.Press(from.X, from.Y, mbLeft, shift);
    // steps is the larger distance, so each move advances the longer axis by one pixel while
    // integer division rounds the shorter one down; (248, 198) to (271, 229) takes 31 moves.
    int steps = std::max(std::abs(to.X - from.X), std::abs(to.Y - from.Y));
    for (int i = 1; i <= steps; ++i)
        f.Move(from.X + (to.X - from.X) * i / steps, from.Y + (to.Y - from.Y) * i / steps,
               shift | ssLeft);
    // The release lands on the target exactly, whatever rounding came before it.
    f.Release(to.X, to.Y, mbLeft, shift);
}

// An open curve of three nodes at (100, 150), (140, 150) and (140, 190) pixels.
TVektCurve* NewCorner(TInteractFixture& f) {
    // The curve is made on the active layer inside Home, beside A, G and P.
    auto* curve = TVektControl::New<TVektCurve>(&f.Panel, f.Panel.ActiveLayer(), f.Home);
    curve->SetName("K");
    // Points are relative to the curve's rect; two nodes and an end node make an open path of two
    // straight segments.
    EXPECT_TRUE(
        curve->SetPointsEx({{0, 0}, {40000, 0}, {40000, 40000}}, {ptNode, ptNode, ptEndNode}));
    // The rect places the relative points at (100, 150), (140, 150) and (140, 190) pixels.
    curve->SetDocRect(TRect(100000, 150000, 140000, 190000));
    return curve;
}

// Turns the control's points, held relative to its rect, into document coordinates by adding the
// rect's left and top.
std::vector<TPoint> AbsolutePoints(TVektControl& control) {
    std::vector<TPoint> points;
    TDocRect r = control.DocRect();
    for (int i = 0; i < control.GetPointCount(); ++i)
        points.push_back(control.GetPoint(i).Offsetted(r.Left, r.Top));
    return points;
}

} // namespace

// Dragging a handle by (10, 6) pixels, (10000, 6000) units, moves only the edges it touches: the
// left edge to 210000 for handles 0, 6 and 7, the top to 106000 for 0, 1 and 2, the right to
// 250000 for 2, 3 and 4, the bottom to 146000 for 4, 5 and 6. Handles run clockwise from the
// top-left.
TEST(PanelEditTools, EachHandleResizesItsEdgesAsOneUndoStep) {
    // P is (200, 100) 40 x 40 pixels; each handle is dragged by (10, 6) pixels.
    struct Case {
        int handle;
        TPoint grip;
        int cursor;
        TDocRect rect;
    } cases[] = {
        {0, {192, 92}, crSizeNWSE, {210000, 106000, 240000, 140000}},
        {1, {220, 92}, crSizeNS, {200000, 106000, 240000, 140000}},
        {2, {248, 92}, crSizeNESW, {200000, 106000, 250000, 140000}},
        {3, {248, 120}, crSizeWE, {200000, 100000, 250000, 140000}},
        {4, {248, 148}, crSizeNWSE, {200000, 100000, 250000, 146000}},
        {5, {220, 148}, crSizeNS, {200000, 100000, 240000, 146000}},
        {6, {192, 148}, crSizeNESW, {210000, 100000, 240000, 146000}},
        {7, {192, 120}, crSizeWE, {210000, 100000, 240000, 140000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handle);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        f.Panel.Select(f.P);
        ExpectOneUndoStep(
            f.Panel,
            [&] {
                f.Move(c.grip.X, c.grip.Y);
                f.Press(c.grip.X, c.grip.Y);
                EXPECT_EQ(f.Panel.ToolMode(), tlResizing);
                EXPECT_EQ(f.Window.Cursor, c.cursor) << "the pressed handle's cursor stays";
                // The first move goes partway, so the cursor is seen to hold through the drag.
                f.Move(c.grip.X + 4, c.grip.Y + 2, ssLeft);
                f.Move(c.grip.X + 10, c.grip.Y + 6, ssLeft);
                EXPECT_EQ(f.Window.Cursor, c.cursor);
                f.Release(c.grip.X + 10, c.grip.Y + 6);
                EXPECT_EQ(f.P->DocRect(), c.rect);
                EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
                // The selection frame follows the resized control.
                EXPECT_EQ(f.Panel.SelectionFrame(), c.rect);
            },
            "Size/move control(s)");
    }
}

// An edge dragged past the opposite one stops a unit short, so a left edge pushed right ends at
// 239999 against 240000. Shift on the bottom-right corner keeps the square: a drag of (10, 2)
// pixels makes the 40 x 40 box 50 x 50. Shift on an edge does nothing extra. With SnapToGrid, (5,
// 6) pixels ends on 250000 and 150000, not 245000 and 146000.
TEST(PanelEditTools, ResizeLimitsAndProportions) {
    struct Case {
        const char* name;
        TPoint grip, to;
        TShiftState shift;
        TDocRect rect;
    } cases[] = {
        {"an edge stops short of the opposite one",
         {192, 120},
         {300, 120},
         0,
         {239999, 100000, 240000, 140000}},
        {"Shift on a corner keeps the proportions",
         {248, 148},
         {258, 150},
         ssShift,
         {200000, 100000, 250000, 150000}},
        {"Shift on an edge does not",
         {248, 120},
         {258, 120},
         ssShift,
         {200000, 100000, 250000, 140000}},
        {"snapped to the grid", {248, 148}, {253, 154}, 0, {200000, 100000, 250000, 150000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        // Snapping is on only for the case whose name mentions the grid.
        f.Panel.Grid()->SnapToGrid = std::string(c.name).find("grid") != std::string::npos;
        f.Panel.Select(f.P);
        Drag(f, c.grip, c.to, c.shift);
        EXPECT_EQ(f.P->DocRect(), c.rect);
    }
}

TEST(PanelEditTools, ResizingSeveralControlsAGroupAndACurveUndoesExactly) {
    // Many one-pixel steps that scale a group's parts and a curve's points: undo must give back
    // the very text, not a rescaled approximation.
    TInteractFixture f;
    TVektCurve* k = NewCorner(f);
    f.Panel.SetEditMode(true);
    f.Panel.Select(f.G);
    f.Panel.Select(f.P);
    f.Panel.Select(k);
    // The frame runs from G (100, 10) to K (140, 190) and P (240, 140): BR handle (248, 198).
    ASSERT_EQ(f.Panel.SelectionFrame(), TDocRect(100000, 10000, 240000, 190000));
    ExpectOneUndoStep(
        f.Panel,
        [&] {
            // From the bottom-right handle, 8 pixels outside the frame's corner, by (23, 31)
            // pixels in 31 one-pixel moves.
            Drag(f, {248, 198}, {271, 229});
        },
        "Size/move control(s)");
    // ExpectOneUndoStep ends undone, so redo to see the resized result.
    ASSERT_TRUE(HistoryOf(f.Panel).Redo());
    // The group's parts and the curve's points were scaled with the selection.
    EXPECT_GT(f.G2->DocRect().Width(), 20000);
    EXPECT_GT(k->DocRect().Height(), 40000);
}

TEST(PanelEditTools, ResizingTheSelectionByOffsetsIsOneExactUndoStep) {
    // G (100, 10)-(150, 60) with its parts, P (200, 100)-(240, 140), K (100, 150)-(140, 190).
    struct Case {
        const char* name;
        std::vector<const char*> select;
        TRect offsets; // of the frame's left, top, right and bottom edges
        // Offsets are added to the frame's edges in document units: P's (200000, 100000, 240000,
        // 140000) plus (-5000, 3000, 12000, 7000) gives (195000, 103000, 252000, 147000); a left
        // edge pushed past the right stops one unit short.
        TDocRect frame;
    } cases[] = {
        {"one control grown", {"P"}, {-5000, 3000, 12000, 7000}, {195000, 103000, 252000, 147000}},
        {"several controls", {"G", "P"}, {0, 0, 33000, 17000}, {100000, 10000, 273000, 157000}},
        {"a group shrunk unevenly",
         {"G"},
         {7000, 0, -3000, -11000},
         {107000, 10000, 147000, 49000}},
        {"a curve", {"K"}, {-13000, -7000, 0, 9000}, {87000, 143000, 140000, 199000}},
        {"a group, a box and a curve moved and scaled",
         {"G", "P", "K"},
         {1000, -3000, 17000, 29000},
         {101000, 7000, 257000, 219000}},
        {"an edge pushed past the opposite one stops short of it",
         {"P"},
         {50000, 0, 0, 0},
         {239999, 100000, 240000, 140000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        NewCorner(f);
        // Each named control must be selected for the case to go on.
        for (const char* name : c.select)
            ASSERT_TRUE(f.Panel.Select(f.Home->FindByName(name)));
        // ResizeSelected records its step with an empty caption.
        ExpectOneUndoStep(
            f.Panel,
            [&] {
                f.Panel.ResizeSelected(c.offsets.Left, c.offsets.Top, c.offsets.Right,
                                       c.offsets.Bottom);
                EXPECT_EQ(f.Panel.SelectionFrame(), c.frame);
            },
            "");
        // Undo and redo work on the controls resized, whatever is selected meanwhile.
        f.Panel.SelectOnly(f.A);
        // Redo gives back the resized frame and selects again exactly the controls that were
        // resized, in the order they were selected.
        ASSERT_TRUE(HistoryOf(f.Panel).Redo());
        EXPECT_EQ(f.Panel.SelectionFrame(), c.frame);
        std::vector<std::string> selected;
        for (int i = 0; i < f.Panel.SelectedCount(); ++i)
            selected.push_back(f.Panel.Selected(i)->Name());
        EXPECT_EQ(selected, std::vector<std::string>(c.select.begin(), c.select.end()));
    }
}

// With nothing selected, and then with all four offsets zero, ResizeSelected changes no text and
// records no step.
TEST(PanelEditTools, ResizingTheSelectionByOffsetsRecordsNothingWhenNothingChanges) {
    TInteractFixture f;
    HistoryOf(f.Panel).Clear();
    std::string before = DocumentText(f.Panel);
    f.Panel.ResizeSelected(1000, 1000, 1000, 1000); // nothing selected
    f.Panel.Select(f.P);
    f.Panel.ResizeSelected(0, 0, 0, 0);
    EXPECT_EQ(DocumentText(f.Panel), before);
    EXPECT_EQ(HistoryOf(f.Panel).Count(), 0);
}

// With a creation class set in edit mode, a press starts creating and the release makes one
// control on the active layer, at the end of Home, as one step. The rect is normalized, so
// dragging up and left from (80, 230) to (50, 200) gives the same rect. OnControlCreate reports
// once, with its top-left at the pressed point.
TEST(PanelEditTools, TheCreationToolDrawsANewControlAsOneUndoStep) {
    struct Case {
        const char* name;
        const TVektControlClass* cls;
        TPoint from, to;
        int cursor;
        TDocRect rect;
    } cases[] = {
        {"a box",
         &ControlClassOf<TVektBox>(),
         {50, 200},
         {80, 230},
         8,
         {50000, 200000, 80000, 230000}},
        {"dragged up and left",
         &ControlClassOf<TVektBox>(),
         {80, 230},
         {50, 200},
         8,
         {50000, 200000, 80000, 230000}},
        {"a curve",
         &ControlClassOf<TVektCurve>(),
         {50, 200},
         {90, 220},
         12,
         {50000, 200000, 90000, 220000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        f.Panel.SetCreation(c.cls);
        f.Move(c.from.X, c.from.Y);
        // Hovering with a creation class already shows that class's cursor, before any press.
        EXPECT_EQ(f.Window.Cursor, c.cursor);
        std::vector<TDocRect> reported;
        // The handler is hooked after the hover, so only the creation reports.
        f.Panel.OnControlCreate = [&](TVektPanel&, TVektControl*, TDocRect& rect) {
            reported.push_back(rect);
        };
        int before = f.Home->Count();
        ExpectOneUndoStep(
            f.Panel,
            [&] {
                f.Press(c.from.X, c.from.Y);
                EXPECT_EQ(f.Panel.ToolMode(), tlCreating);
                EXPECT_EQ(f.Window.Cursor, c.cursor);
                // One move halfway and one to the end, as a real drag would send.
                f.Move((c.from.X + c.to.X) / 2, (c.from.Y + c.to.Y) / 2, ssLeft);
                f.Move(c.to.X, c.to.Y, ssLeft);
                f.Release(c.to.X, c.to.Y);
                EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
            },
            "Create control(s)");
        // Redo, since ExpectOneUndoStep left the creation undone.
        ASSERT_TRUE(HistoryOf(f.Panel).Redo());
        ASSERT_EQ(f.Home->Count(), before + 1);
        TVektControl* made = f.Home->Controls(before);
        EXPECT_STREQ(made->ClassName(), c.cls->ClassName);
        EXPECT_EQ(made->Layer(), f.Panel.ActiveLayer());
        EXPECT_EQ(made->DocRect(), c.rect);
        ASSERT_EQ(reported.size(), 1u);
        EXPECT_EQ(reported[0].TopLeft(), f.Panel.ClientToDoc(c.from));
        if (auto* curve = dynamic_cast<TVektCurve*>(made)) {
            // The curve runs from the pressed corner to the dragged one.
            EXPECT_EQ(AbsolutePoints(*curve),
                      std::vector<TPoint>({c.rect.TopLeft(), c.rect.BottomRight()}));
        }
    }
}

// Each case takes away the place a new control needs: the active scheme, the active layer, or a
// layer that is visible, writable and movable. The press then throws an Exception with the case's
// message and leaves the mode idle, the text unchanged and the history empty.
TEST(PanelEditTools, TheCreationToolRefusesWithoutAPlaceForTheControl) {
    struct Case {
        const char* name;
        std::function<void(TInteractFixture&)> arrange;
        const char* message;
    } cases[] = {
        {"no active scheme", [](TInteractFixture& f) { f.Panel.SetActiveScheme(nullptr); },
         "Näkymä puuttuu"},
        {"no active layer", [](TInteractFixture& f) { f.Panel.SetActiveLayer(nullptr); },
         "Taso on oltava"},
        {"an invisible layer",
         [](TInteractFixture& f) { f.Panel.ActiveLayer()->SetVisible(false); },
         "Näkymättämälle tai käytöstä poistetulle tasolle ei voi luoda ohjauksia"},
        {"a read-only layer", [](TInteractFixture& f) { f.Panel.ActiveLayer()->SetReadOnly(true); },
         "Näkymättämälle tai käytöstä poistetulle tasolle ei voi luoda ohjauksia"},
        {"a layer that cannot move",
         [](TInteractFixture& f) { f.Panel.ActiveLayer()->SetMoveable(false); },
         "Näkymättämälle tai käytöstä poistetulle tasolle ei voi luoda ohjauksia"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        f.Panel.SetCreation(&ControlClassOf<TVektBox>());
        c.arrange(f);
        // Cleared after arranging, so only what the press itself records is counted.
        HistoryOf(f.Panel).Clear();
        std::string before = DocumentText(f.Panel);
        f.Move(50, 200);
        try {
            f.Press(50, 200);
            // Reached only if the press returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), c.message);
        }
        EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
        EXPECT_EQ(DocumentText(f.Panel), before);
        EXPECT_EQ(HistoryOf(f.Panel).Count(), 0);
    }
}

// A creation class changes the cursor on hover; setting none puts the default back at once,
// without a move, and a press then draws a rubber band instead of making a control.
TEST(PanelEditTools, TheCreationToolIsOffWithoutAClass) {
    TInteractFixture f;
    f.Panel.SetEditMode(true);
    f.Panel.SetCreation(&ControlClassOf<TVektText>());
    f.Move(300, 250);
    EXPECT_EQ(f.Window.Cursor, 10);
    f.Panel.SetCreation(nullptr);
    // The cursor is reworked by SetCreation itself, with the mouse still at (300, 250).
    EXPECT_EQ(f.Window.Cursor, crDefault);
    int count = f.Home->Count();
    Drag(f, {50, 200}, {80, 230});
    EXPECT_EQ(f.Home->Count(), count) << "a press without a class draws a rubber band";
}

// With K selected in point-edit mode, a drag moves a node or, on a segment, both its nodes; the
// insert tool adds a node where the segment is pressed; a Ctrl press or the Delete key removes
// nodes. Each command leaves one step captioned as a change of points.
TEST(PanelPointEdit, EachPointCommandIsOneUndoStep) {
    // K: (100, 150) - (140, 150) - (140, 190) pixels.
    struct Case {
        const char* name;
        uint8_t mode;
        std::function<void(TInteractFixture&)> command;
        std::vector<TPoint> points; // afterwards, absolute document units
    } cases[] = {
        {"drag a point",
         tlPointEdit,
         [](TInteractFixture& f) {
             // Node 1 at (140, 150) goes to (150, 160) pixels.
             Drag(f, {140, 150}, {150, 160});
         },
         {{100000, 150000}, {150000, 160000}, {140000, 190000}}},
        {"drag a segment",
         tlPointEdit,
         [](TInteractFixture& f) {
             // Pressed mid-segment at (120, 150), both nodes of the first segment rise 10 pixels
             // to y 140000.
             Drag(f, {120, 150}, {120, 140});
         },
         {{100000, 140000}, {140000, 140000}, {140000, 190000}}},
        {"insert a point and drag it",
         tlInsertPoint,
         [](TInteractFixture& f) {
             // The new node lies where the segment was pressed, then moves up 5 pixels with the
             // drag.
             Drag(f, {120, 150}, {120, 145});
         },
         {{100000, 150000}, {120000, 145000}, {140000, 150000}, {140000, 190000}}},
        {"Ctrl press deletes a point",
         tlPointEdit,
         [](TInteractFixture& f) {
             // Ctrl over a node shows the delete cursor before anything is pressed.
             f.Move(140, 150, ssCtrl);
             EXPECT_EQ(f.Window.Cursor, crPointDelete);
             f.Press(140, 150, mbLeft, ssCtrl);
             f.Release(140, 150, mbLeft, ssCtrl);
         },
         {{100000, 150000}, {140000, 190000}}},
        {"Delete key deletes the selected points",
         tlPointEdit,
         [](TInteractFixture& f) {
             // The array marks selected points by index, here point 1.
             f.Panel.SetSelectedPoints({0, 1, 0});
             uint16_t key = vkDelete;
             f.Panel.KeyDown(key, 0);
             // The panel handles the key and sets it to 0.
             EXPECT_EQ(key, 0);
         },
         {{100000, 150000}, {140000, 190000}}},
        {"to curve",
         tlPointEdit,
         [](TInteractFixture& f) {
             // With point 0 selected, the first segment becomes a curve with control points at its
             // thirds: 100000 plus 40000/3 rounds to 113333, and twice that to 126667.
             f.Panel.SetSelectedPoints({1, 0, 0});
             EXPECT_TRUE(f.Panel.EditSelectedPoints(pfToCurve));
         },
         {{100000, 150000},
          {113333, 150000},
          {126667, 150000},
          {140000, 150000},
          {140000, 190000}}},
        {"close the figure",
         tlPointEdit,
         [](TInteractFixture& f) {
             // The points stay where they were; the text change that ExpectOneUndoStep requires
             // lies outside the coordinates compared here.
             f.Panel.SetSelectedPoints({1, 0, 1});
             EXPECT_TRUE(f.Panel.EditSelectedPoints(pfClose));
         },
         {{100000, 150000}, {140000, 150000}, {140000, 190000}}},
        {"break at a node",
         tlPointEdit,
         [](TInteractFixture& f) {
             // Breaking at node 1 doubles it, leaving two points at (140000, 150000).
             f.Panel.SetSelectedPoints({0, 1, 0});
             EXPECT_TRUE(f.Panel.EditSelectedPoints(pfBreak));
         },
         {{100000, 150000}, {140000, 150000}, {140000, 150000}, {140000, 190000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        TVektCurve* k = NewCorner(f);
        f.Panel.SetEditMode(true);
        f.Panel.Select(k);
        f.Panel.SetToolMode(c.mode);
        // With K the only selected control, it is the control whose points are edited.
        ASSERT_EQ(f.Panel.PointEditControl(), k);
        ExpectOneUndoStep(
            f.Panel, [&] { c.command(f); }, "Change control(s) points");
        ASSERT_TRUE(HistoryOf(f.Panel).Redo());
        EXPECT_EQ(AbsolutePoints(*k), c.points);
        // No command leaves the panel in a drag mode.
        EXPECT_FALSE(IsDragToolMode(f.Panel.ToolMode()));
    }
}

// Cursors follow what lies under the mouse: a node, a node with Ctrl, a straight segment, or empty
// space beside the path.
TEST(PanelPointEdit, HoverCursorsAndThePointRubberBand) {
    TInteractFixture f;
    TVektCurve* k = NewCorner(f);
    f.Panel.SetEditMode(true);
    f.Panel.Select(k);
    f.Panel.SetToolMode(tlPointEdit);
    struct Step {
        int x, y;
        TShiftState shift;
        int cursor;
    } steps[] = {
        {101, 151, 0, crPointMove},        // on a node
        {101, 151, ssCtrl, crPointDelete}, // Ctrl takes it away
        {120, 151, 0, crPointMoveLine},    // on a straight segment
        {120, 170, 0, crPointMove},        // beside the path
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.x) + "," + std::to_string(s.y));
        f.Move(s.x, s.y, s.shift);
        EXPECT_EQ(f.Window.Cursor, s.cursor);
    }
    // A press beside the path draws a band that selects the points inside it.
    Drag(f, {90, 140}, {145, 155});
    // The band from (90, 140) to (145, 155) holds node 0 at (100, 150) and node 1 at (140, 150)
    // but not node 2 at (140, 190).
    EXPECT_EQ(f.Panel.SelectedPoints(), TSelectedArray({1, 1, 0}));
    EXPECT_EQ(f.Panel.ToolMode(), tlPointEdit);
    // Shift adds a point with a press; a plain press on a point elsewhere starts afresh.
    f.Press(140, 190, mbLeft, ssShift);
    f.Release(140, 190, mbLeft, ssShift);
    // Shift added node 2 to the two already selected.
    EXPECT_EQ(f.Panel.SelectedPoints(), TSelectedArray({1, 1, 1}));
    // The points belong to the only selected control: another selection leaves none.
    f.Panel.Select(f.P);
    // Select adds P beside K, so with two selected controls point editing has no control and
    // commands are refused.
    EXPECT_EQ(f.Panel.PointEditControl(), nullptr);
    EXPECT_FALSE(f.Panel.EditSelectedPoints(pfToCurve));
}

// Dragging a connector's end onto a link point of another control links that end and snaps it
// there, as one step that undo takes back, link and all.
TEST(PanelPointEdit, AConnectorEndDroppedOnALinkPointLinksAsOneUndoStep) {
    TInteractFixture f;
    // A box at (250, 200) 40 x 40 pixels; its left middle link point is (250, 220).
    TVektBox* box = NewBox(f.Panel, f.Home, 250000, 200000, 40000, 40000);
    box->SetName("B");
    auto* k = TVektControl::New<TVektConnector>(&f.Panel, f.Panel.ActiveLayer(), f.Home);
    k->SetName("K");
    // Two points 30000 apart ending in an end node; the rect, one unit high, puts the line at y
    // 220000 from x 180000 to 210000.
    ASSERT_TRUE(k->SetPointsEx({{0, 0}, {30000, 0}}, {ptNode, ptEndNode}));
    k->SetDocRect(TRect(180000, 220000, 210000, 220001));
    f.Panel.SetEditMode(true);
    f.Panel.Select(k);
    f.Panel.SetToolMode(tlPointEdit);
    ExpectOneUndoStep(
        f.Panel,
        [&] {
            f.Move(210, 220);
            // Pressing the end point at (210, 220) starts a point drag.
            f.Press(210, 220);
            ASSERT_EQ(f.Panel.ToolMode(), tlPointDrag);
            f.Move(230, 221, ssLeft);
            f.Move(251, 221, ssLeft);
            // Released at (251, 221), a pixel from the box's link point, the end snaps to (250000,
            // 220000) and links to the box; the other end stays unlinked.
            f.Release(251, 221);
            EXPECT_EQ(k->LinkB()->LinkedControl(), box);
            EXPECT_EQ(k->LinkA()->LinkedControl(), nullptr);
            EXPECT_EQ(AbsolutePoints(*k).back(), TPoint(250000, 220000));
        },
        "Change control(s) points");
    EXPECT_EQ(k->LinkB()->LinkedControl(), nullptr) << "undone";
    // Dropped away from every link point, the end stays free.
    f.Move(210, 220);
    f.Press(210, 220);
    f.Move(230, 230, ssLeft);
    // Released at (230, 230), away from every link point.
    f.Release(230, 230);
    EXPECT_EQ(k->LinkB()->LinkedControl(), nullptr);
}

// Grouping puts the selected controls in a new group and ungrouping puts a group's parts back in
// its place, each as one step, and nothing moves on the page. In both grouping cases the new group
// stands after the control left out; ungrouping puts G1 and G2 where G was.
TEST(PanelEditTools, GroupingAndUngroupingAreOneUndoStepEach) {
    // Home holds A, G (G1, G2) and P in that order.
    struct Case {
        const char* name;
        std::vector<const char*> select;
        bool group;
        const char* caption;
        std::vector<std::string> order; // Home's children afterwards ("*" the new group)
    } cases[] = {
        {"two controls apart, in painting order", {"P", "A"}, true, "Group controls", {"G", "*"}},
        {"a group with a control", {"G", "P"}, true, "Group controls", {"A", "*"}},
        {"ungroup a group", {"G"}, false, "Ungroup control(s)", {"A", "G1", "G2", "P"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(true);
        for (const char* name : c.select) {
            TVektControl* control = f.Home->FindByName(name);
            f.Panel.Select(control);
        }
        std::vector<TDocRect> before = {f.A->DocRect(), f.G1->DocRect(), f.G2->DocRect(),
                                        f.P->DocRect()};
        // The new group's ID, kept so the order can mark it after redo; it stays 0 in the ungroup
        // case.
        uint32_t made = 0;
        ExpectOneUndoStep(
            f.Panel,
            [&] {
                if (c.group) {
                    // Grouping leaves the new group as the only selected control.
                    TVektGroup* group = f.Panel.GroupSelected();
                    ASSERT_NE(group, nullptr);
                    made = group->ID();
                    EXPECT_EQ(f.Panel.SelectedCount(), 1);
                } else {
                    EXPECT_TRUE(f.Panel.UngroupSelected());
                }
            },
            c.caption);
        // Redo, since ExpectOneUndoStep left the command undone.
        ASSERT_TRUE(HistoryOf(f.Panel).Redo());
        std::vector<std::string> order;
        for (int i = 0; i < f.Home->Count(); ++i)
            order.push_back(f.Home->Controls(i)->ID() == made ? "*" : f.Home->Controls(i)->Name());
        EXPECT_EQ(order, c.order);
        // Nothing moved on the page.
        EXPECT_EQ(std::vector<TDocRect>(
                      {f.A->DocRect(), f.G1->DocRect(), f.G2->DocRect(), f.P->DocRect()}),
                  before);
    }
}

// Grouping needs more than one selected control, and neither grouping nor ungrouping works on a
// read-only layer; a refusal changes no text and records no step.
TEST(PanelEditTools, GroupingIsRefusedAcrossParentsAndLockedLayers) {
    TInteractFixture f;
    f.Panel.SetEditMode(true);
    // The layer starts writable, so the first refusal comes from the single control alone.
    f.Panel.ActiveLayer()->SetReadOnly(false);
    HistoryOf(f.Panel).Clear();
    f.Panel.Select(f.A);
    EXPECT_EQ(f.Panel.GroupSelected(), nullptr) << "one control";
    f.Panel.Select(f.P);
    f.Panel.Select(f.G);
    HistoryOf(f.Panel).DisableRecording(); // the lock itself is no command
    f.Panel.ActiveLayer()->SetReadOnly(true);
    HistoryOf(f.Panel).EnableRecording();
    std::string before = DocumentText(f.Panel);
    EXPECT_EQ(f.Panel.GroupSelected(), nullptr) << "a read-only layer";
    EXPECT_FALSE(f.Panel.UngroupSelected()) << "a read-only layer";
    EXPECT_EQ(DocumentText(f.Panel), before);
    EXPECT_EQ(HistoryOf(f.Panel).Count(), 0);
}
