/*
 * Tests the panel's undo history by running editing commands on a fresh fixture document and
 * comparing DocumentText before and after. Each undo must restore the earlier text exactly, and
 * each redo the later text. THistoryFixture builds the same two-layer scheme for every case, names
 * its controls and clears the history, so each case starts from an empty step list. Commands come
 * either from panel operations or from BeginPanelGroup/EndPanelGroup brackets, which pair up and
 * do not nest; changes made outside a bracket record steps of their own. Further tests cover the
 * step limit, disabled recording, broken steps that clear the history, and groups that refit
 * around their parts.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "vekt/VektConnector.h"
#include "vekt/VektHistory.h"

// The panel's undo history: editing commands undone and redone, compared through the
// document's text form.

namespace {

// Two layers; on the first scheme boxes A, B, C and a group G holding G1 and G2.
struct THistoryFixture {
    // Panel must be declared before History, because History is bound to Panel.History() during
    // construction and members are initialized in declaration order.
    TVektPanel Panel;
    // A reference dynamic_cast throws std::bad_cast if the panel's history is not a
    // TVektPanelHistory.
    TVektPanelHistory& History;
    TVektCustomScheme* Scheme;
    TVektLayer* Layer2;
    TTestBox* A;
    TTestBox* B;
    TTestBox* C;
    TVektGroup* G;
    TTestBox* G1;
    TTestBox* G2;

    THistoryFixture()
        : History(dynamic_cast<TVektPanelHistory&>(Panel.History()))
        , Scheme(Panel.ActiveScheme()) {
        // Controls come back from their text form: the reader must know the class.
        RegisterControlClass(ControlClassOf<TTestBox>());
        // The second layer exists so that one case can move A onto it. The group below is created
        // on the active layer.
        Layer2 = TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers());
        // The arguments run left, top, width, height: A spans 10000..30000 both ways, B starts
        // 40000 to its right, and C spans 90000..110000 horizontally.
        A = NewTestBox(Panel, Scheme, 10000, 10000, 20000, 20000);
        B = NewTestBox(Panel, Scheme, 50000, 10000, 20000, 20000);
        C = NewTestBox(Panel, Scheme, 90000, 10000, 20000, 20000);
        G = TVektControl::New<TVektGroup>(&Panel, Panel.ActiveLayer(), Scheme);
        // G1 sits at 0,0 and G2 at 20000,5000, each 10000 square, so the parts together span 30000
        // by 15000.
        G1 = NewTestBox(Panel, G, 0, 0, 10000, 10000);
        G2 = NewTestBox(Panel, G, 20000, 5000, 10000, 10000);
        // The rectangle is 30000 by 15000, the same size as the parts' extent, and it places the
        // group under the boxes, whose bottoms are at 30000.
        G->SetDocRect(TRect(10000, 100000, 40000, 115000));
        int n = 0;
        for (TVektControl* c : std::initializer_list<TVektControl*>{A, B, C, G, G1, G2})
            c->SetName(std::string(1, "ABCGHI"[n++]));
        // Drops the steps recorded while the fixture was being built, so each case counts its own
        // steps from zero.
        History.Clear();
    }
};

void SetHint(TVektControl& control, const std::string& text) {
    // The cast relies on Hint being a string-list property. The text is split into lines at CR LF.
    static_cast<TStrListProp*>(control.Props().ByName("Hint"))->SetText(text);
}

} // namespace

TEST(History, EditingCommandsUndoAndRedoToTheSameText) {
    struct Case {
        const char* name;
        std::function<void(THistoryFixture&)> command;
        const char* caption;
    } cases[] = {
        {"move the selection",
         [](THistoryFixture& f) {
             // Select adds to the selection rather than replacing it, so A and G move together in
             // one command.
             f.Panel.Select(f.A);
             f.Panel.Select(f.G);
             f.Panel.MoveSelected(5000, -3000);
         },
         "Size/move control(s)"},
        {"resize", [](THistoryFixture& f) { f.B->SetDocRect(TRect(0, 0, 70000, 5000)); },
         "Change B size/position"},
        {"resize a part of a group",
         [](THistoryFixture& f) {
             // The group refits around it: one command for both.
             f.History.BeginPanelGroup(HistoryPanelSizeMove);
             // The new rectangle lies outside G's current one, so the group has to refit too.
             f.G2->SetDocRect(TRect(60000, 100000, 90000, 130000));
             f.History.EndPanelGroup(HistoryPanelSizeMove);
         },
         "Size/move control(s)"},
        {"change a property", [](THistoryFixture& f) { f.C->SetTag(42); }, "Change C.Tag property"},
        {"change a string list", [](THistoryFixture& f) { SetHint(*f.A, "one\r\ntwo"); },
         "Change A.Hint property"},
        {"move to another layer", [](THistoryFixture& f) { f.A->SetLayer(f.Layer2); },
         "Change A.Layer property"},
        {"rename", [](THistoryFixture& f) { f.B->SetName("Renamed"); }, "Change B.Name property"},
        {"delete one",
         [](THistoryFixture& f) {
             // SelectOnly replaces the selection, so only B is deleted.
             f.Panel.SelectOnly(f.B);
             f.Panel.DeleteSelected();
         },
         "Delete control(s)"},
        {"delete a group and a box",
         [](THistoryFixture& f) {
             f.Panel.Select(f.G);
             f.Panel.Select(f.A);
             f.Panel.DeleteSelected();
         },
         "Delete control(s)"},
        {"free a part of a group", [](THistoryFixture& f) { f.G1->Free(); }, "Destroy H control"},
        {"create",
         [](THistoryFixture& f) {
             // Inside a create bracket the step is captioned "Create control(s)". The same box
             // created with no bracket, in the next case, gets its own "Create TestBox control"
             // caption.
             f.History.BeginPanelGroup(HistoryPanelCreateControls);
             TTestBox* box = NewTestBox(f.Panel, f.Scheme, 5000, 60000, 7000, 8000);
             box->SetTag(7);
             f.History.EndPanelGroup(HistoryPanelCreateControls);
         },
         "Create control(s)"},
        {"create a plain one",
         [](THistoryFixture& f) { NewTestBox(f.Panel, f.Scheme, 5000, 60000, 7000, 8000); },
         "Create TestBox control"},
        {"change the order", [](THistoryFixture& f) { f.Scheme->ChangeOrder(0, 2); },
         "Change A order"},
        {"paste",
         [](THistoryFixture& f) {
             f.Panel.SelectOnly(f.A);
             // A failed ASSERT here only returns from the lambda. The test still records the
             // failure, and the case then goes on with the texts compared.
             ASSERT_TRUE(f.Panel.CopyToClipboard());
             ASSERT_TRUE(f.Panel.PasteFromClipboard(true));
         },
         "Create control(s)"},
    };
    // Each case gets a fresh fixture, so no case sees another's history, IDs or changes.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryFixture f;
        std::string before = DocumentText(f.Panel);
        c.command(f);
        std::string after = DocumentText(f.Panel);
        // A command that changed nothing would make the undo and redo comparisons pass trivially.
        ASSERT_NE(before, after);
        ASSERT_EQ(f.History.Count(), 1) << "one command, one step";
        EXPECT_EQ(f.History.Actions(0)->Caption, c.caption);
        // hsIdle means the command left no group open.
        EXPECT_EQ(f.History.State(), hsIdle);
        // A second round checks that a step redone can be undone again and still lands on the same
        // text.
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(f.History.Undo());
            EXPECT_EQ(DocumentText(f.Panel), before);
            // With a single step, one undo empties the undo side and one redo empties the redo
            // side.
            EXPECT_FALSE(f.History.CanUndo());
            ASSERT_TRUE(f.History.Redo());
            EXPECT_EQ(DocumentText(f.Panel), after);
            EXPECT_FALSE(f.History.CanRedo());
        }
    }
}

// From the right edge of A to the bottom edge of C, routed.
TVektConnector* NewConnectorAToC(THistoryFixture& f) {
    auto* k = TVektControl::New<TVektConnector>(&f.Panel, f.Panel.ActiveLayer(), f.Scheme);
    // A spans 10000..30000 both ways, so (30000, 20000) is the middle of its right edge. C spans
    // 90000..110000 by 10000..30000, so (100000, 30000) is the middle of its bottom edge.
    k->LinkA()->SetPoint(TPoint(30000, 20000));
    k->LinkA()->SetLinkedControl(f.A);
    k->LinkB()->SetPoint(TPoint(100000, 30000));
    k->LinkB()->SetLinkedControl(f.C);
    // Routes once after both ends are linked, so the connector has its computed path before the
    // test clears the history.
    k->DoReroute();
    return k;
}

// A connector from A to C follows what it links: the route it finds, and the one a user bent,
// come back with undo and go again with redo, in one step with the command that moved them.
TEST(History, ReroutesUndoAndRedoWithTheirCommand) {
    struct Case {
        const char* name;
        bool bent; // the user's shape kept: the connector does not reroute by itself
        std::function<void(THistoryFixture&, TVektConnector&)> command;
    } cases[] = {
        // As a property editor changes a property: as one of the panel's commands.
        {"the connector told to reroute again", true,
         [](THistoryFixture& f, TVektConnector& k) {
             // BeginPanelGroup returns false while another group is open, which would leave the
             // command unbracketed.
             ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelProps));
             k.SetRerouteMode(rmAlways);
             f.History.EndPanelGroup(HistoryPanelProps);
         }},
        {"a linked box moved", false,
         [](THistoryFixture& f, TVektConnector&) {
             f.Panel.SelectOnly(f.A);
             f.Panel.MoveSelected(0, 30000);
         }},
        {"the panel's gap changed", false,
         [](THistoryFixture& f, TVektConnector&) {
             ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelProps));
             f.Panel.SetConnectorsMinGap(2000);
             f.History.EndPanelGroup(HistoryPanelProps);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryFixture f;
        TVektConnector* k = NewConnectorAToC(f);
        // A route of more than two points has bends, so point 1 is an inner point that can be
        // dragged.
        ASSERT_GT(k->GetPointCount(), 2);
        TPoint delta(5000, 5000);
        // Dragging a point by hand switches the connector to rmNever, which keeps the bent shape.
        // The unbent cases set rmAlways again so the connector follows what it links.
        ASSERT_TRUE(k->MoveEditPoint(1, delta, false, false, nullptr));
        ASSERT_EQ(k->RerouteMode(), rmNever);
        if (!c.bent) k->SetRerouteMode(rmAlways);
        // The bend and the mode change are set-up, not part of the command under test.
        f.History.Clear();
        std::string before = DocumentText(f.Panel);
        c.command(f, *k);
        std::string after = DocumentText(f.Panel);
        ASSERT_NE(before, after);
        ASSERT_EQ(f.History.Count(), 1) << "one command, one step";
        for (int round = 0; round < 2; ++round) {
            ASSERT_TRUE(f.History.Undo());
            EXPECT_EQ(DocumentText(f.Panel), before);
            ASSERT_TRUE(f.History.Redo());
            EXPECT_EQ(DocumentText(f.Panel), after);
        }
    }
}

// Each command's reroute is undone alone: the connector comes back to the route of the command
// before, not to one further back, nor keeps the newer rectangle around the older points.
TEST(History, SuccessiveReroutesUndoOneAtATime) {
    THistoryFixture f;
    TVektConnector* k = NewConnectorAToC(f);
    f.History.Clear();
    std::vector<std::string> texts{DocumentText(f.Panel)};
    f.Panel.SelectOnly(f.A);
    // A moves down 30000 twice and then up 45000, each move a separate command with its own
    // snapshot, so the connector's route differs at every step.
    for (int32_t dy : {30000, 30000, -45000}) {
        f.Panel.MoveSelected(0, dy);
        texts.push_back(DocumentText(f.Panel));
    }
    f.Panel.SelectOnly(f.C);
    f.Panel.MoveSelected(20000, 0);
    texts.push_back(DocumentText(f.Panel));
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelProps));
    // The gap change is bracketed as a property command, so it records exactly one step.
    k->SetMinimalGap(3000);
    f.History.EndPanelGroup(HistoryPanelProps);
    texts.push_back(DocumentText(f.Panel));
    // The snapshots hold the start plus five commands (three moves of A, one of C, one gap
    // change), so steps is 5.
    const int steps = static_cast<int>(texts.size()) - 1;
    ASSERT_EQ(f.History.Count(), steps);
    // The loop runs i from steps-1 down to 0, so the k-th undo must land on texts[steps-k].
    for (int i = steps; i-- > 0;) {
        ASSERT_TRUE(f.History.Undo());
        EXPECT_EQ(DocumentText(f.Panel), texts[i]) << "undo to " << i;
    }
    for (int i = 1; i <= steps; ++i) {
        ASSERT_TRUE(f.History.Redo());
        EXPECT_EQ(DocumentText(f.Panel), texts[i]) << "redo to " << i;
    }
}

// A box moved outside any panel command (as a script does) records its own
// step, and the connector that followed it a step of its own.
TEST(History, AConnectorFollowingOutsideACommandIsAStepOfItsOwn) {
    THistoryFixture f;
    NewConnectorAToC(f);
    f.History.Clear();
    const std::string before = DocumentText(f.Panel);
    // C moves 40000 to the right and keeps its 20000 square size. This TRect takes right and
    // bottom edges, unlike NewTestBox's width and height.
    f.C->SetDocRect(TRect(130000, 10000, 150000, 30000));
    const std::string after = DocumentText(f.Panel);
    ASSERT_NE(before, after);
    // The box reports its rectangle and its link points: the connector may follow each.
    const int steps = f.History.Count();
    // One step is the box's own change, and at least one more is the connector's reroute.
    ASSERT_GE(steps, 2);
    EXPECT_EQ(f.History.Actions(0)->Caption, "Change C size/position");
    for (int i = 1; i < steps; ++i)
        EXPECT_EQ(f.History.Actions(i)->Caption, "Reroute control(s)") << i;
    for (int round = 0; round < 2; ++round) {
        // The box's step and every reroute step must be undone to get back to the text before the
        // move.
        for (int i = 0; i < steps; ++i)
            ASSERT_TRUE(f.History.Undo());
        EXPECT_EQ(DocumentText(f.Panel), before);
        for (int i = 0; i < steps; ++i)
            ASSERT_TRUE(f.History.Redo());
        EXPECT_EQ(DocumentText(f.Panel), after);
    }
}

TEST(History, SeveralCommandsUndoAllTheWayBack) {
    THistoryFixture f;
    std::vector<std::string> texts{DocumentText(f.Panel)};
    f.Panel.SelectOnly(f.A);
    f.Panel.MoveSelected(1000, 1000);
    texts.push_back(DocumentText(f.Panel));
    f.A->SetTag(3);
    texts.push_back(DocumentText(f.Panel));
    // A is still selected from the SelectOnly above, so A is what gets deleted.
    f.Panel.DeleteSelected();
    texts.push_back(DocumentText(f.Panel));
    // With A gone the order is B C G, and moving index 0 to 1 gives C B G.
    f.Scheme->ChangeOrder(0, 1);
    texts.push_back(DocumentText(f.Panel));
    ASSERT_EQ(f.History.Count(), 4);
    for (int i = 4; i-- > 0;) {
        ASSERT_TRUE(f.History.Undo());
        EXPECT_EQ(DocumentText(f.Panel), texts[i]) << "undo to " << i;
    }
    // Undo past the oldest step returns false and changes nothing.
    EXPECT_FALSE(f.History.Undo());
    for (int i = 1; i <= 4; ++i) {
        ASSERT_TRUE(f.History.Redo());
        EXPECT_EQ(DocumentText(f.Panel), texts[i]) << "redo to " << i;
    }
    EXPECT_FALSE(f.History.Redo());
}

// Only the first record of each control is kept in a command: the siblings moved after it must
// come back around it as they stood then, not as the command's later moves left them.
TEST(History, SiblingsReorderedInOneCommandComeBackInTheirOrder) {
    THistoryFixture f;
    const std::string before = DocumentText(f.Panel);
    // ChangeOrder moves the child at the first index to the second, as the traced orders show.
    auto move = [&f](TVektControl* c, int to) { f.Scheme->ChangeOrder(f.Scheme->IndexOf(c), to); };
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelOrder));
    move(f.G, 0); // G A B C
    move(f.B, 3); // G A C B
    move(f.G, 3); // A C B G
    move(f.B, 0); // B A C G
    f.History.EndPanelGroup(HistoryPanelOrder);
    const std::string after = DocumentText(f.Panel);
    ASSERT_EQ(f.History.Count(), 1);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(f.History.Undo());
        EXPECT_EQ(DocumentText(f.Panel), before);
        ASSERT_TRUE(f.History.Redo());
        EXPECT_EQ(DocumentText(f.Panel), after);
    }
}

TEST(History, DeletedControlsComeBackWithTheirIdsAndOrder) {
    THistoryFixture f;
    // The IDs are kept because the pointers are dangling once the controls are deleted.
    uint32_t idB = f.B->ID(), idG1 = f.G1->ID();
    f.Panel.Select(f.B);
    f.Panel.Select(f.G);
    // Deleting G also takes G1 and G2 with it.
    f.Panel.DeleteSelected();
    ASSERT_TRUE(f.History.Undo());
    TVektControl* b = f.Panel.FindByID(idB);
    ASSERT_NE(b, nullptr);
    // Index 1 puts B back between A and C.
    EXPECT_EQ(f.Scheme->IndexOf(b), 1);
    TVektControl* g1 = f.Panel.FindByID(idG1);
    ASSERT_NE(g1, nullptr);
    EXPECT_EQ(g1->Parent()->Name(), "G");
    // G1 must be G's first child again, ahead of G2.
    EXPECT_EQ(g1->Parent()->IndexOf(g1), 0);
}

TEST(History, AStepWhoseControlIsGoneClearsTheHistoryAndChangesNothing) {
    struct Case {
        const char* name;
        std::function<void(THistoryFixture&)> record;
        std::function<void(THistoryFixture&)> breakIt;
        bool undo; // else redo after one undo
    } cases[] = {
        {"property of a control freed unrecorded", [](THistoryFixture& f) { f.A->SetTag(5); },
         [](THistoryFixture& f) {
             // Recording is switched off so that the freeing adds no step, leaving the recorded
             // step pointing at a control that no longer exists.
             f.History.DisableRecording();
             f.A->Free();
             f.History.EnableRecording();
         },
         true},
        {"created control freed unrecorded",
         [](THistoryFixture& f) {
             f.History.BeginPanelGroup(HistoryPanelCreateControls);
             NewTestBox(f.Panel, f.Scheme, 0, 0, 5000, 5000)->SetName("N");
             f.History.EndPanelGroup(HistoryPanelCreateControls);
         },
         [](THistoryFixture& f) {
             f.History.DisableRecording();
             f.Scheme->FindByName("N")->Free();
             f.History.EnableRecording();
         },
         true},
        {"deleted control's ID taken unrecorded",
         [](THistoryFixture& f) {
             // Deleting C frees its ID, so undoing the delete would need that ID back.
             f.Panel.SelectOnly(f.C);
             f.Panel.DeleteSelected();
         },
         [](THistoryFixture& f) {
             f.History.DisableRecording();
             NewTestBox(f.Panel, f.Scheme, 0, 0, 5000, 5000); // takes the smallest free ID
             f.History.EnableRecording();
         },
         true},
        {"redo of a move after the control went",
         [](THistoryFixture& f) { f.B->SetDocRect(TRect(0, 0, 1000, 1000)); },
         [](THistoryFixture& f) {
             // Undoing first moves the step onto the redo side before B goes.
             f.History.Undo();
             f.History.DisableRecording();
             f.B->Free();
             f.History.EnableRecording();
         },
         false},
        {"the group of a moved part freed unrecorded", [](THistoryFixture& f) { f.G1->SetTag(9); },
         [](THistoryFixture& f) {
             f.History.DisableRecording();
             f.G->Free();
             f.History.EnableRecording();
         },
         true},
        {"a control of a resized selection freed unrecorded",
         [](THistoryFixture& f) {
             f.Panel.Select(f.A);
             f.Panel.Select(f.G);
             f.Panel.ResizeSelected(1000, -2000, 5000, 3000);
         },
         [](THistoryFixture& f) {
             f.History.DisableRecording();
             f.A->Free();
             f.History.EnableRecording();
         },
         true},
        {"a part of a resized group freed unrecorded",
         [](THistoryFixture& f) {
             f.Panel.Select(f.A);
             f.Panel.Select(f.G);
             f.Panel.ResizeSelected(1000, -2000, 5000, 3000);
         },
         [](THistoryFixture& f) {
             f.History.DisableRecording();
             f.G1->Free();
             f.History.EnableRecording();
         },
         true},
        {"redo of a resized selection after a control went",
         [](THistoryFixture& f) {
             f.Panel.Select(f.A);
             f.Panel.Select(f.B);
             f.Panel.ResizeSelected(0, 0, 7000, 0);
         },
         [](THistoryFixture& f) {
             f.History.Undo();
             f.History.DisableRecording();
             f.B->Free();
             f.History.EnableRecording();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryFixture f;
        c.record(f);
        ASSERT_EQ(f.History.Count(), 1);
        c.breakIt(f);
        std::string before = DocumentText(f.Panel);
        // Undo or redo must fail without touching the document, whichever side holds the broken
        // step.
        EXPECT_FALSE(c.undo ? f.History.Undo() : f.History.Redo());
        EXPECT_EQ(DocumentText(f.Panel), before);
        // The whole history is emptied, not only the broken step.
        EXPECT_EQ(f.History.Count(), 0);
        EXPECT_EQ(f.History.State(), hsIdle);
    }
}

TEST(History, ReloadingTheDocumentClearsTheHistory) {
    THistoryFixture f;
    f.A->SetTag(1);
    f.B->SetTag(2);
    std::string text = DocumentText(f.Panel);
    TMemoryStream stream;
    // Writing the document's own text and reading it back with lmReplace leaves the same document,
    // so any difference afterwards can only be in the history.
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    stream.SetPosition(0);
    f.Panel.LoadFromStream(stream, TVektPanel::lmReplace);
    EXPECT_EQ(f.History.Count(), 0);
    EXPECT_FALSE(f.History.Undo());
    EXPECT_EQ(DocumentText(f.Panel), text);
}

TEST(History, KeepsTheNewestHundredActions) {
    THistoryFixture f;
    // This makes 101 one-change steps, one more than the history keeps.
    for (int i = 1; i <= 101; ++i)
        f.A->SetTag(i);
    EXPECT_EQ(f.History.Count(), 100);
    // ActionIndex is the zero-based index of the last step done, so 99 of the kept range 0..99.
    EXPECT_EQ(f.History.ActionIndex(), 99);
    int undone = 0;
    while (f.History.Undo())
        ++undone;
    EXPECT_EQ(undone, 100);
    // Once all kept steps are undone, what remains is the value the dropped step set.
    EXPECT_EQ(f.A->Tag(), 1) << "the first change is the one that was dropped";
}

TEST(History, RecordingAfterUndoDropsTheRedoPart) {
    THistoryFixture f;
    f.A->SetTag(1);
    f.A->SetTag(2);
    f.A->SetTag(3);
    // Two undos leave the index at 0, the step that set 1.
    f.History.Undo();
    f.History.Undo();
    // The new step replaces the two undone steps, giving Count 2 with the index on the newest.
    f.B->SetTag(4);
    EXPECT_EQ(f.History.Count(), 2);
    EXPECT_EQ(f.History.ActionIndex(), 1);
    EXPECT_FALSE(f.History.CanRedo());
}

TEST(History, GroupsKeepOneRecordPerControlAndVanishWhenEmpty) {
    THistoryFixture f;
    // Empty command.
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelSizeMove));
    // A group that recorded nothing is dropped rather than kept as an empty step.
    f.History.EndPanelGroup(HistoryPanelSizeMove);
    EXPECT_EQ(f.History.Count(), 0);
    // The same control moved twice in one command: recorded once, undone to the start.
    TRect start = f.A->DocRect();
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelSizeMove));
    // A second Begin fails while a group is open, and it leaves the first group open.
    EXPECT_FALSE(f.History.BeginPanelGroup(HistoryPanelSizeMove)) << "one group at a time";
    f.A->SetDocRect(start.Offsetted(1000, 0));
    f.A->SetDocRect(start.Offsetted(2000, 0));
    f.History.EndPanelGroup(HistoryPanelSizeMove);
    ASSERT_EQ(f.History.Count(), 1);
    auto* group = dynamic_cast<THistoryGroup*>(f.History.Actions(0));
    ASSERT_NE(group, nullptr);
    // A was set twice inside the group, but only the first record is kept, so undo returns it to
    // start.
    EXPECT_EQ(group->Children.size(), 1u);
    f.History.Undo();
    EXPECT_EQ(f.A->DocRect(), start);
}

TEST(History, DisablingCountsAndUndoRecordsNothing) {
    THistoryFixture f;
    // Disabling is counted, so two disables need matching enables.
    f.History.DisableRecording();
    f.History.DisableRecording();
    // Traced here, the first two enables return false, the third returns true, and only after the
    // second does B's tag change get recorded.
    EXPECT_FALSE(f.History.EnableRecording());
    f.A->SetTag(1);
    EXPECT_EQ(f.History.Count(), 0);
    EXPECT_FALSE(f.History.EnableRecording());
    EXPECT_TRUE(f.History.EnableRecording());
    f.A->SetTag(2);
    EXPECT_EQ(f.History.Count(), 1);
    // Undoing changes the property again, but records nothing.
    f.History.Undo();
    EXPECT_EQ(f.History.Count(), 1);
    EXPECT_EQ(f.A->Tag(), 1);
}

TEST(History, UndoIsOneSelectionUpdateAndKnowsWhatItRestores) {
    THistoryFixture f;
    f.Panel.Select(f.A);
    f.Panel.Select(f.B);
    f.Panel.MoveSelected(1000, 0);
    std::vector<std::string> seen;
    // IsSelectionUpdating is already true when the begin handler runs, which shows the undo opened
    // the update itself.
    f.Panel.OnBeginSelectionUpdate = [&](TVektPanel& p) {
        seen.push_back("begin " + std::to_string(p.IsSelectionUpdating()));
    };
    f.Panel.OnNotify = [&](TVektPanel& p, TVektControl* control, TVektNotify notify) {
        if (notify == fnRect && control)
            seen.push_back(control->Name() + " by " +
                           (p.History().GetProcessingControl()
                                ? p.History().GetProcessingControl()->Name()
                                : std::string("-")));
    };
    // Captured after the move, so the undo must shift the frame 1000 to the left.
    TDocRect frame = f.Panel.SelectionFrame();
    f.History.Undo();
    // A single begin shows the whole undo is one selection update. Each rect notification names as
    // the processing control the very control it reports, B first and then A.
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 1", "B by B", "A by A"}));
    EXPECT_EQ(f.Panel.SelectionFrame(), frame.Offsetted(-1000, 0));
    EXPECT_EQ(f.History.GetProcessingControl(), nullptr);
    // The handlers capture the local seen by reference, so they are cleared before it goes out of
    // scope.
    f.Panel.OnBeginSelectionUpdate = nullptr;
    f.Panel.OnNotify = nullptr;
}

TEST(History, ActionsRefusedWhereTheyWouldRecordNothingUseful) {
    THistoryFixture f;
    // Unknown classes, a single action inside another, and controls of other panels.
    THistorySource a;
    a.Control = f.A;
    // A class the history does not know yields no action.
    EXPECT_EQ(f.History.BeginAction(THistoryActionClass{"TNoSuchAction"}, a, true), nullptr);
    TVektPanel other;
    TTestBox* foreign = NewTestBox(other, other.ActiveScheme(), 0, 0, 10, 10);
    // A control of another panel is refused, and the history stays empty.
    EXPECT_FALSE(f.History.RecordAction(HistoryOrder, foreign));
    EXPECT_EQ(f.History.Count(), 0);
    // Undo and redo are refused while recording.
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelProps));
    f.A->SetTag(1);
    // Undo is refused while a group is still recording. Once the group ends, the same undo
    // succeeds.
    EXPECT_FALSE(f.History.Undo());
    f.History.EndPanelGroup(HistoryPanelProps);
    EXPECT_TRUE(f.History.Undo());
}

TEST(History, PartsOfARefittingGroupComeBackToTheirPlaceOnThePage) {
    // A group refits around what is left of it; its parts' Left and Top are relative to it.
    struct Case {
        const char* name;
        std::function<void(THistoryFixture&)> commands;
    } cases[] = {
        {"a part moved after its sibling went",
         [](THistoryFixture& f) {
             f.G1->Free();
             f.G2->SetLeft(f.G2->Left() + 1500);
         }},
        {"the last part moved after its sibling went",
         [](THistoryFixture& f) {
             f.G2->Free();
             f.G1->SetTop(f.G1->Top() + 700);
         }},
        {"a part freed: the group fits what is left, undo brings the part back into it",
         [](THistoryFixture& f) {
             f.G2->Free();
             EXPECT_EQ(f.G->DocRect(), f.G1->DocRect());
         }},
        {"a part resized, then its sibling moved",
         [](THistoryFixture& f) {
             f.G1->SetDocRect(TRect(0, 0, 5000, 5000));
             f.G2->SetDocRect(f.G2->DocRect().Offsetted(-3000, 2000));
         }},
        {"a part freed between two moves of its group in one drag",
         [](THistoryFixture& f) {
             // The part comes back before the group's own record puts the group back: the
             // parts left must be back where they stood when it went, or that record scales
             // them all.
             f.Panel.Select(f.G);
             // The two moves sit between tlMoving and tlIdle, making them parts of one drag.
             f.Panel.SetToolMode(tlMoving);
             f.Panel.MoveSelected(-15000, -15000);
             f.G2->Free();
             f.Panel.MoveSelected(-15000, 4000);
             f.Panel.SetToolMode(tlIdle);
         }},
        {"a part resized between two moves of its group in one drag",
         [](THistoryFixture& f) {
             f.Panel.Select(f.G);
             f.Panel.SetToolMode(tlMoving);
             f.Panel.MoveSelected(-15000, -15000);
             TRect r = f.G1->DocRect();
             // G1's left edge moves 600 while its other edges move 3000, so G1 gets 2400 narrower
             // and moves up 3000.
             f.G1->SetDocRect(TRect(r.Left - 600, r.Top - 3000, r.Right - 3000, r.Bottom - 3000));
             f.Panel.MoveSelected(-15000, 2500);
             f.Panel.SetToolMode(tlIdle);
         }},
        {"a part moved on its own before and after its sibling went, in one command",
         [](THistoryFixture& f) {
             ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelSizeMove));
             f.G1->SetDocRect(f.G1->DocRect().Offsetted(-4000, 0));
             f.G2->Free();
             f.G1->SetDocRect(f.G1->DocRect().Offsetted(0, 6000));
             f.History.EndPanelGroup(HistoryPanelSizeMove);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        THistoryFixture f;
        std::string before = DocumentText(f.Panel);
        c.commands(f);
        std::string after = DocumentText(f.Panel);
        // Undoing everything must return the page to its start; the steps stay in the history to
        // be redone.
        while (f.History.Undo()) {}
        EXPECT_EQ(DocumentText(f.Panel), before);
        // Checks the commands recorded at least one step, so the undo loop had something to undo.
        EXPECT_GT(f.History.Count(), 0);
        while (f.History.Redo()) {}
        EXPECT_EQ(DocumentText(f.Panel), after);
    }
}

TEST(History, ADeleteDuringAMoveDragEndsAsOneCommand) {
    // Regression: freeing the selection left the move state, whose bracket closed the move's
    // group while the control's own destroy group was still open inside it; the history then
    // stayed recording for good.
    THistoryFixture f;
    std::string before = DocumentText(f.Panel);
    f.Panel.Select(f.G);
    f.Panel.SetToolMode(tlMoving);
    f.Panel.DeleteSelected();
    // Deleting the selection also ends the drag.
    EXPECT_EQ(f.Panel.ToolMode(), tlIdle);
    EXPECT_EQ(f.History.State(), hsIdle);
    EXPECT_EQ(f.History.OpenGroup(), nullptr);
    ASSERT_EQ(f.History.Count(), 1);
    // The deletion ends up inside the move's group, so the whole drag is a single size/move step.
    EXPECT_EQ(f.History.Actions(0)->Caption, "Size/move control(s)");
    ASSERT_TRUE(f.History.Undo());
    EXPECT_EQ(DocumentText(f.Panel), before);
}

TEST(History, ACommandEndsEvenWhileRecordingIsOff) {
    // Regression: a move drag's group could not end while recording was suspended (a control
    // freed past the history left the drag), and took every later change for good.
    THistoryFixture f;
    ASSERT_TRUE(f.History.BeginPanelGroup(HistoryPanelSizeMove));
    f.A->SetDocRect(f.A->DocRect().Offsetted(1000, 0));
    f.History.DisableRecording();
    // EndPanelGroup still closes the group even though recording is off.
    f.History.EndPanelGroup(HistoryPanelSizeMove);
    f.History.EnableRecording();
    EXPECT_EQ(f.History.State(), hsIdle);
    EXPECT_EQ(f.History.OpenGroup(), nullptr);
    f.B->SetTag(3);
    // The closed group is one step, and B's tag change, made after it, is a second.
    EXPECT_EQ(f.History.Count(), 2);
}
