#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "vekt/VektHistory.h"

// The panel's run-mode interaction driven by synthetic input, without a window toolkit.

namespace {

// Records what the panel asks of its window.
class TFakeWindow : public IVektPanelWindow {
public:
    void InvalidateRect(const TClientRect&) override {}
    void InvalidateAll() override {}
    void UpdateNow() override { ++Updates; }
    void ScrollBarsChanged() override {}
    void SetCursor(int cursor) override { Cursor = cursor; }
    void ShowHint(const std::string& text, const TClientPoint&) override {
        if (text.empty()) ++HintsCancelled;
    }
    void SetFocus() override { ++Focused; }
    int Cursor = 0;
    int Updates = 0;
    int HintsCancelled = 0;
    int Focused = 0;
};

void SetHint(TVektControl& control, const std::string& text) {
    static_cast<TStrListProp*>(control.Props().ByName("Hint"))->SetText(text);
}

void SetShowHint(TVektControl& control, bool value) {
    static_cast<TBoolProp*>(control.Props().ByName("ShowHint"))->SetValue(value);
}

// A 400 x 300 window on a page of 320 x 240 pixels at Scale 100 (1000 units a pixel): a box
// A at (10, 10) 50 x 50 that refers to a second scheme, a group G at (100, 10) holding two
// boxes G1 (100, 10) and G2 (130, 10), each 20 x 50, and a plain box P at (200, 100) 40 x 40.
struct TInteractFixture {
    TVektPanel Panel;
    TFakeWindow Window;
    TVektCustomScheme* Home = nullptr;
    TVektCustomScheme* Other = nullptr;
    TTestBox* A = nullptr;
    TVektGroup* G = nullptr;
    TTestBox* G1 = nullptr;
    TTestBox* G2 = nullptr;
    TTestBox* P = nullptr;
    int Changes = 0;
    std::vector<uint8_t> Modes;

    TInteractFixture() {
        Panel.SetClientSize(400, 300);
        Panel.SetWindow(&Window);
        Home = Panel.ActiveScheme();
        Other = TVektControl::New<TVektScheme>(&Panel, nullptr, Panel.Schemes());
        A = NewTestBox(Panel, Home, 10000, 10000, 50000, 50000);
        A->PropReference()->SetValue(Other->ID());
        G = TVektControl::New<TVektGroup>(&Panel, Panel.ActiveLayer(), Home);
        G1 = NewTestBox(Panel, G, 0, 0, 20000, 50000);
        G2 = NewTestBox(Panel, G, 30000, 0, 20000, 50000);
        G->SetDocRect(TRect(100000, 10000, 150000, 60000));
        P = NewTestBox(Panel, Home, 200000, 100000, 40000, 40000);
        A->SetName("A");
        G->SetName("G");
        G1->SetName("G1");
        G2->SetName("G2");
        P->SetName("P");
        Panel.OnMouseControlChange = [this](TVektPanel&) { ++Changes; };
        Panel.OnToolMode = [this](TVektPanel& p) { Modes.push_back(p.ToolMode()); };
    }
    ~TInteractFixture() { Panel.SetWindow(nullptr); }
    void Move(int x, int y, TShiftState shift = 0) { Panel.MouseMove(shift, x, y); }
    void Press(int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0) {
        Panel.MouseDown(b, shift, x, y);
    }
    void Release(int x, int y, TMouseButton b = mbLeft, TShiftState shift = 0) {
        Panel.MouseUp(b, shift, x, y);
    }
};

std::string NameOf(const TVektControl* c) {
    return c ? c->Name() : std::string("-");
}

} // namespace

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
        f.Move(300, 200);
        f.Panel.SetToolMode(c.start);
        ASSERT_EQ(f.Panel.ToolMode(), c.start);
        for (size_t i = 0; i < c.events.size(); ++i) {
            switch (c.events[i]) {
            case PressL: f.Press(300, 200); break;
            case PressR: f.Press(300, 200, mbRight); break;
            case PressM: f.Press(300, 200, mbMiddle); break;
            case DoubleL: f.Press(300, 200, mbLeft, ssDouble); break;
            case ReleaseL: f.Release(300, 200); break;
            case ReleaseR: f.Release(300, 200, mbRight); break;
            }
            EXPECT_EQ(f.Panel.ToolMode(), c.modes[i]) << "after event " << i;
        }
    }
}

TEST(PanelInteract, SetToolModeRaisesOnceAndRefusesUnknownModes) {
    TInteractFixture f;
    f.Panel.SetToolMode(tlPanArmed);
    f.Panel.SetToolMode(tlPanArmed);
    f.Panel.SetToolMode(16);
    f.Panel.SetToolMode(255);
    EXPECT_EQ(f.Modes, std::vector<uint8_t>({14}));
    EXPECT_EQ(f.Panel.ToolMode(), tlPanArmed);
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TInteractFixture f;
        f.Panel.SetEditMode(c.editMode);
        f.Panel.SetToolMode(c.mode);
        f.Move(c.x, c.y, c.shift);
        EXPECT_EQ(f.Panel.Cursor(), c.cursor);
        EXPECT_EQ(f.Window.Cursor, c.cursor);
    }
}

TEST(PanelInteract, OnUpdateCursorMayChangeTheCursor) {
    TInteractFixture f;
    f.Panel.OnUpdateCursor = [](TVektPanel&, int& cursor) {
        if (cursor == crHandPoint) cursor = crSizeAll;
    };
    f.Move(20, 20);
    EXPECT_EQ(f.Window.Cursor, crSizeAll);
}

TEST(PanelInteract, ModifierKeysRedoTheMouseWhereItIs) {
    TInteractFixture f;
    f.Panel.SetToolMode(tlZoomArmed);
    f.Move(300, 250);
    EXPECT_EQ(f.Window.Cursor, crZoomIn);
    uint16_t key = vkControl;
    f.Panel.KeyDown(key, ssCtrl);
    EXPECT_EQ(f.Window.Cursor, crZoomOut);
    f.Panel.KeyUp(key, 0);
    EXPECT_EQ(f.Window.Cursor, crZoomIn);
}

TEST(PanelInteract, MouseControlChangesOnlyWithTheControlOrItsPartUnderTheMouse) {
    struct Step {
        int x, y;
        const char* control;
        const char* sub;
        int changes; // OnMouseControlChange so far
    };
    TInteractFixture f;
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
        f.Move(211, 110);
        EXPECT_EQ(f.Panel.MouseControl(), f.P);
    }
}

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
    f.Move(136, 20);
    EXPECT_EQ(f.Panel.MouseControl(), nullptr);
}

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
        EXPECT_EQ(shown, *c.text != 0);
        if (shown) {
            EXPECT_EQ(hint.HintStr, c.text);
        }
    }
}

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
        if (c.refJump >= 0 && c.clicks == 0) {
            EXPECT_EQ(asked, std::vector<TVektControl*>{f.A});
        }
    }
}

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
        EXPECT_EQ(doubles, (c.shift & ssDouble) ? 1 : 0);
    }
}

TEST(PanelInteract, ClickComesBeforeTheReleaseEndsAPan) {
    // The application's click handler acts only when idle: a pan's release must not click the
    // control under it.
    TInteractFixture f;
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
    EXPECT_EQ(order, std::vector<std::string>({"click 15", "up 14"}));
}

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
        f.Move(200 + c.dx, 150 + c.dy, c.shift | ssLeft);
        EXPECT_EQ(f.Panel.Origin(), c.origin);
        EXPECT_GT(f.Window.Updates, updates) << "a pan repaints at once";
        f.Release(200 + c.dx, 150 + c.dy);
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
    f.Move(10, 10);
    f.Panel.SetToolMode(tlPanning);
    f.Move(40, 30);
    EXPECT_EQ(f.Panel.Origin(), TPoint(70, 80));
}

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
        TDocPoint pressed = f.Panel.ClientToDoc(c.press);
        f.Move(c.press.X, c.press.Y, c.shift);
        f.Press(c.press.X, c.press.Y, mbLeft, c.shift);
        f.Move(c.release.X, c.release.Y, c.shift | ssLeft);
        EXPECT_EQ(f.Panel.ZoomRect(),
                  TDocRect(pressed.X, pressed.Y, f.Panel.ClientToDoc(c.release).X,
                           f.Panel.ClientToDoc(c.release).Y)
                      .Normalized());
        f.Release(c.release.X, c.release.Y, mbLeft, c.shift);
        EXPECT_EQ(f.Panel.Scale(), c.scale);
        EXPECT_EQ(f.Panel.ToolMode(), tlZoomArmed);
        EXPECT_EQ(f.Panel.ZoomRect(), TDocRect());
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
    EXPECT_GE(distinct.size(), 12u);
}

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
        if (c.shift & ssShift) f.Panel.Select(f.A);
        TDocRect aBefore = f.A->DocRect();
        f.Move(c.press.X, c.press.Y, c.shift);
        f.Press(c.press.X, c.press.Y, mbLeft, c.shift);
        f.Move(c.release.X, c.release.Y, c.shift | ssLeft);
        f.Release(c.release.X, c.release.Y, mbLeft, c.shift);
        std::vector<std::string> names;
        for (int i = 0; i < f.Panel.SelectedCount(); ++i)
            names.push_back(f.Panel.Selected(i)->Name());
        EXPECT_EQ(names, std::vector<std::string>(c.selected.begin(), c.selected.end()));
        EXPECT_EQ(f.A->DocRect(), aBefore.Offsetted(c.aMovedBy.X * 1000, c.aMovedBy.Y * 1000));
        EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
        EXPECT_EQ(f.Panel.RubberBand(), TDocRect());
    }
}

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
    EXPECT_EQ(f.Panel.SelectionFrame(), TDocRect(200000, 100000, 240000, 140000));
    EXPECT_EQ(f.Panel.SelectionHandle(0), TClientRect(189, 89, 195, 95));
    EXPECT_EQ(f.Panel.SelectionHandle(3), TClientRect(245, 117, 251, 123));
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
