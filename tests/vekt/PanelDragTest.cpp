#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "platform/Clipboard.h"
#include "vekt/VektDragObject.h"
#include "vekt/VektHistory.h"

// Dragging controls from one panel to another: the copy a drag carries, which drops a panel
// takes, and the drop as one undoable command, compared through the documents' text form.

namespace {

// Source A: Door, Window and a clone of Door on the first scheme. Target B: a document of its
// own at another scale whose controls already hold the IDs A's controls carry, so that a drop
// keeping them would collide.
struct TDragFixture {
    std::unique_ptr<TVektPanel> A = std::make_unique<TVektPanel>();
    TVektPanel B;
    TVektBox* Door;
    TVektBox* Window;
    TVektClone* Copy;

    TDragFixture() {
        for (TVektPanel* panel : {A.get(), &B}) {
            panel->SetEditMode(true);
            panel->SetClientSize(400, 300);
        }
        B.SetScale(200);
        TVektCustomScheme* scheme = A->ActiveScheme();
        Door = NewBox(*A, scheme, 40000, 20000, 20000, 10000);
        Door->SetName("Door");
        Window = NewBox(*A, scheme, 100000, 50000, 30000, 10000);
        Window->SetName("Window");
        Copy = TVektControl::New<TVektClone>(A.get(), A->ActiveLayer(), scheme);
        Copy->SetName("Copy");
        Copy->SetAutoSize(false);
        Copy->SetDocRect(TRect(70000, 80000, 80000, 90000));
        Copy->SetSource(Door);
        for (int i = 0; i < 6; ++i)
            NewBox(B, B.ActiveScheme(), 5000 * i, 1000, 2000, 2000)
                ->SetName("Old" + std::to_string(i));
        // B has a layer of the name A's controls carry, but works on another one.
        B.SetActiveLayer(TVektControl::New<TVektLayer>(&B, nullptr, B.Layers()));
        A->History().Clear();
        B.History().Clear();
    }

    // The three selected, held 5000 units right of and below the top-left corner of their frame.
    std::unique_ptr<TVektDragObject> DragAll() {
        for (TVektControl* c :
             {static_cast<TVektControl*>(Door), static_cast<TVektControl*>(Window),
              static_cast<TVektControl*>(Copy)})
            A->Select(c);
        TDocRect frame = A->SelectionFrame();
        TClientPoint mouse = A->DocToClient(TDocPoint(frame.Left + 5000, frame.Top + 5000));
        return A->CreateDragObject(Door, mouse.X, mouse.Y);
    }
};

// The controls of the scheme from index on.
std::vector<TVektControl*> ControlsFrom(TVektCustomScheme* scheme, int index) {
    std::vector<TVektControl*> controls;
    for (int i = index; i < scheme->Count(); ++i)
        controls.push_back(scheme->Controls(i));
    return controls;
}

class TOtherDrag : public TDragObject {};

} // namespace

TEST(PanelDrag, TheDragCarriesACopyOfTheSelectionHeldWhereTheMouseWas) {
    TDragFixture f;
    std::unique_ptr<TVektDragObject> drag = f.DragAll();
    ASSERT_NE(drag, nullptr);
    const TVektGroup& group = drag->Group();
    EXPECT_EQ(group.Name(), TVektDragObject::DefaultGroupName);
    EXPECT_EQ(group.ID(), 0u);
    ASSERT_EQ(group.Count(), 3);
    EXPECT_EQ(group.DocRect(), f.A->SelectionFrame());
    EXPECT_EQ(drag->GripOffset(), TDocPoint(5000, 5000));
    EXPECT_EQ(drag->SourcePanel(), f.A.get());
    // Copies, not the controls: the source keeps its own.
    EXPECT_NE(group.Controls(0), f.Door);
    EXPECT_EQ(f.Door->Parent(), f.A->ActiveScheme());
    auto* copy = dynamic_cast<TVektClone*>(group.Controls(2));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->Source(), group.Controls(0)) << "the copied clone shows the copied door";

    // A control that is not selected goes alone, under its own name.
    f.A->UnselectAll();
    f.A->Select(f.Door);
    std::unique_ptr<TVektDragObject> one = f.A->CreateDragObject(f.Window, 0, 0);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->Group().Name(), "Window");
    ASSERT_EQ(one->Group().Count(), 1);
    EXPECT_EQ(one->Group().DocRect(), f.Window->DocRect());

    // Nothing to drag: none, a control of another panel, a part of a group.
    auto* g = TVektControl::New<TVektGroup>(f.A.get(), f.A->ActiveLayer(), f.A->ActiveScheme());
    TVektBox* part = NewBox(*f.A, g, 0, 0, 1000, 1000);
    EXPECT_EQ(f.A->CreateDragObject(nullptr, 0, 0), nullptr);
    EXPECT_EQ(f.B.CreateDragObject(f.Door, 0, 0), nullptr);
    EXPECT_EQ(f.A->CreateDragObject(part, 0, 0), nullptr);
}

TEST(PanelDrag, ADropInAnotherPanelIsOneCommandThatUndoesAndRedoes) {
    TDragFixture f;
    std::unique_ptr<TVektDragObject> drag = f.DragAll();
    ASSERT_NE(drag, nullptr);
    f.A->UnselectAll();
    const std::string sourceBefore = DocumentText(*f.A);
    const std::string before = DocumentText(f.B);
    TVektCustomScheme* scheme = f.B.ActiveScheme();
    const int existing = scheme->Count();
    std::vector<uint32_t> taken;
    for (TVektControl* c : ControlsFrom(scheme, 0))
        taken.push_back(c->ID());

    TClientPoint drop = f.B.DocToClient(TDocPoint(150000, 100000));
    EXPECT_TRUE(f.B.DragOver(drag.get(), drop.X, drop.Y, dsDragEnter));
    EXPECT_TRUE(f.B.DragOver(drag.get(), drop.X, drop.Y, dsDragMove));
    ASSERT_TRUE(f.B.DragDrop(drag.get(), drop.X, drop.Y));

    std::vector<TVektControl*> dropped = ControlsFrom(scheme, existing);
    ASSERT_EQ(dropped.size(), 3u);
    // The group's corner lands at the drop point less the grip, in document units whatever the
    // two scales; the controls keep their places relative to one another.
    TDocPoint corner = f.B.ClientToDoc(drop) - drag->GripOffset();
    const TDocRect frame = drag->Group().DocRect();
    const TVektControl* sources[] = {f.Door, f.Window, f.Copy};
    for (size_t i = 0; i < dropped.size(); ++i) {
        SCOPED_TRACE(sources[i]->Name());
        EXPECT_EQ(dropped[i]->Name(), sources[i]->Name());
        EXPECT_EQ(dropped[i]->DocRect(),
                  sources[i]->DocRect().Offsetted(corner.X - frame.Left, corner.Y - frame.Top));
        EXPECT_EQ(dropped[i]->Layer(), f.B.ActiveLayer());
        EXPECT_TRUE(dropped[i]->IsSelected());
        uint32_t id = dropped[i]->ID();
        EXPECT_NE(id, 0u);
        EXPECT_EQ(std::count(taken.begin(), taken.end(), id), 0) << "ID " << id << " was taken";
        taken.push_back(id);
        EXPECT_EQ(f.B.FindByID(id), dropped[i]);
    }
    EXPECT_EQ(f.B.SelectedCount(), 3);
    EXPECT_EQ(dynamic_cast<TVektClone&>(*dropped[2]).Source(), dropped[0])
        << "the dropped clone shows the dropped door, not whatever held the door's old ID";
    EXPECT_EQ(DocumentText(*f.A), sourceBefore);

    TVektPanelHistory& history = HistoryOf(f.B);
    ASSERT_EQ(history.Count(), 1);
    EXPECT_EQ(history.Actions(0)->Caption, "Create control(s)");
    const std::string after = DocumentText(f.B);
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(DocumentText(f.B), before);
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(DocumentText(f.B), after);
    }
    EXPECT_EQ(DocumentText(*f.A), sourceBefore);
}

TEST(PanelDrag, ADropInItsOwnPanelGivesWhatCopyAndPasteGive) {
    // Dropped where the drag began, the copies lie over their originals, exactly as pasted ones
    // do: same names, new IDs, the same text.
    TMemoryClipboard clipboard;
    IClipboard* previous = SetClipboard(&clipboard);
    TDragFixture dragged, pasted;
    std::unique_ptr<TVektDragObject> drag = dragged.DragAll();
    ASSERT_NE(drag, nullptr);
    TDocRect frame = dragged.A->SelectionFrame();
    TClientPoint drop = dragged.A->DocToClient(TDocPoint(frame.Left + 5000, frame.Top + 5000));
    ASSERT_TRUE(dragged.A->DragDrop(drag.get(), drop.X, drop.Y));

    pasted.DragAll();
    ASSERT_TRUE(pasted.A->CopyToClipboard());
    ASSERT_TRUE(pasted.A->PasteFromClipboard(true));
    SetClipboard(previous);

    EXPECT_EQ(DocumentText(*dragged.A), DocumentText(*pasted.A));
    EXPECT_EQ(dragged.A->ActiveScheme()->Count(), 6);
    EXPECT_EQ(dragged.A->SelectedCount(), 3);
    EXPECT_FALSE(dragged.Door->IsSelected());
    EXPECT_NE(dragged.A->Selected(0)->ID(), dragged.Door->ID());
    // One step takes the copies away and leaves the originals.
    const std::string after = DocumentText(*dragged.A);
    ASSERT_TRUE(HistoryOf(*dragged.A).Undo());
    EXPECT_EQ(dragged.A->ActiveScheme()->Count(), 3);
    EXPECT_EQ(dragged.A->FindByID(dragged.Door->ID()), dragged.Door);
    ASSERT_TRUE(HistoryOf(*dragged.A).Redo());
    EXPECT_EQ(DocumentText(*dragged.A), after);
}

TEST(PanelDrag, ALinkToAControlLeftBehindHoldsOnlyInItsOwnDocument) {
    // The clone goes without its door: in A the door is still there to show; in B the door's ID
    // belongs to an unrelated control, which the dropped clone must not take for its source.
    struct Case {
        const char* name;
        bool intoSource;
    } cases[] = {{"into its own panel", true}, {"into another document", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDragFixture f;
        ASSERT_NE(f.B.FindByID(f.Door->ID()), nullptr);
        std::unique_ptr<TVektDragObject> drag = f.A->CreateDragObject(f.Copy, 0, 0);
        ASSERT_NE(drag, nullptr);
        TVektPanel& target = c.intoSource ? *f.A : f.B;
        TClientPoint p = target.DocToClient(TDocPoint(150000, 100000));
        ASSERT_TRUE(target.DragDrop(drag.get(), p.X, p.Y));
        TVektCustomScheme* scheme = target.ActiveScheme();
        auto* dropped = dynamic_cast<TVektClone*>(scheme->Controls(scheme->Count() - 1));
        ASSERT_NE(dropped, nullptr);
        EXPECT_EQ(dropped->Source(), c.intoSource ? f.Door : nullptr);
    }
}

TEST(PanelDrag, RefusedDropsChangeNothing) {
    using TOffer = std::function<std::unique_ptr<TDragObject>(TDragFixture&)>;
    const TOffer selection = [](TDragFixture& f) -> std::unique_ptr<TDragObject> {
        return f.DragAll();
    };
    const TDocPoint onPage(150000, 100000); // in B, document units
    struct Case {
        const char* name;
        std::function<void(TDragFixture&)> prepare;
        TDocPoint at;
        TOffer offer;
    } cases[] = {
        {"another kind of drag", nullptr, onPage,
         [](TDragFixture&) -> std::unique_ptr<TDragObject> {
             return std::make_unique<TOtherDrag>();
         }},
        {"no drag at all", nullptr, onPage,
         [](TDragFixture&) { return std::unique_ptr<TDragObject>(); }},
        {"a panel that only shows its document", [](TDragFixture& f) { f.B.SetEditMode(false); },
         onPage, selection},
        {"no active scheme", [](TDragFixture& f) { f.B.SetActiveScheme(nullptr); }, onPage,
         selection},
        {"document emptied since the drag came in",
         [](TDragFixture& f) {
             TClientPoint p = f.B.DocToClient(TDocPoint(150000, 100000));
             std::unique_ptr<TVektDragObject> drag = f.DragAll();
             ASSERT_TRUE(f.B.DragOver(drag.get(), p.X, p.Y, dsDragEnter));
             f.B.EmptyDocument();
         },
         onPage, selection},
        {"no active layer", [](TDragFixture& f) { f.B.SetActiveLayer(nullptr); }, onPage,
         selection},
        {"invisible layer", [](TDragFixture& f) { f.B.ActiveLayer()->SetVisible(false); }, onPage,
         selection},
        {"read-only layer", [](TDragFixture& f) { f.B.ActiveLayer()->SetReadOnly(true); }, onPage,
         selection},
        {"layer that cannot be selected",
         [](TDragFixture& f) { f.B.ActiveLayer()->SetSelectable(false); }, onPage, selection},
        {"layer whose controls cannot move",
         [](TDragFixture& f) { f.B.ActiveLayer()->SetMoveable(false); }, onPage, selection},
        {"left of the page", nullptr, {-2000, 100000}, selection},
        {"below the page", nullptr, {150000, TVektPanel::DefaultDocHeight}, selection},
        {"a panel busy with a drag of its own", [](TDragFixture& f) { f.B.SetToolMode(tlPanning); },
         onPage, selection},
        {"copies that would leave the coordinates",
         nullptr,
         {300000, 100000},
         [](TDragFixture& f) -> std::unique_ptr<TDragObject> {
             // Held far to its left: the drop point less the grip is past the largest
             // coordinate.
             TVektBox* far = NewBox(*f.A, f.A->ActiveScheme(), 2'147'300'000, 0, 1000, 1000);
             TClientPoint mouse = f.A->DocToClient(TDocPoint(0, 0));
             return f.A->CreateDragObject(far, mouse.X, mouse.Y);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDragFixture f;
        std::unique_ptr<TDragObject> drag = c.offer(f);
        if (c.prepare) c.prepare(f);
        const std::string before = DocumentText(f.B);
        const int steps = HistoryOf(f.B).Count();
        const int selected = f.B.SelectedCount();
        TClientPoint p = f.B.DocToClient(c.at);
        EXPECT_FALSE(f.B.DragOver(drag.get(), p.X, p.Y, dsDragMove));
        EXPECT_FALSE(f.B.DragDrop(drag.get(), p.X, p.Y));
        EXPECT_EQ(DocumentText(f.B), before);
        EXPECT_EQ(HistoryOf(f.B).Count(), steps);
        EXPECT_EQ(f.B.SelectedCount(), selected);
    }
    // Leaving a panel is never a place to drop.
    TDragFixture f;
    std::unique_ptr<TVektDragObject> drag = f.DragAll();
    TClientPoint p = f.B.DocToClient(TDocPoint(150000, 100000));
    EXPECT_FALSE(f.B.DragOver(drag.get(), p.X, p.Y, dsDragLeave));
}

TEST(PanelDrag, WhatHappensToTheSourceMidDragDoesNotReachTheDrop) {
    struct Case {
        const char* name;
        std::function<void(TDragFixture&)> meanwhile;
        bool sourceGone;
    } cases[] = {
        {"nothing", [](TDragFixture&) {}, false},
        {"the source edited",
         [](TDragFixture& f) {
             f.Door->SetName("Gate");
             f.A->MoveSelected(7000, 0);
             f.Window->Free();
         },
         false},
        {"the source's document replaced", [](TDragFixture& f) { f.A->NewDocument(); }, false},
        {"the source panel freed", [](TDragFixture& f) { f.A.reset(); }, true},
    };
    std::string expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TDragFixture f;
        std::unique_ptr<TVektDragObject> drag = f.DragAll();
        ASSERT_NE(drag, nullptr);
        c.meanwhile(f);
        EXPECT_EQ(drag->SourcePanel() == nullptr, c.sourceGone);
        TClientPoint p = f.B.DocToClient(TDocPoint(150000, 100000));
        ASSERT_TRUE(f.B.DragDrop(drag.get(), p.X, p.Y));
        if (expected.empty()) expected = DocumentText(f.B);
        EXPECT_EQ(DocumentText(f.B), expected);
        ASSERT_TRUE(HistoryOf(f.B).Undo());
        ASSERT_TRUE(HistoryOf(f.B).Redo());
        EXPECT_EQ(DocumentText(f.B), expected);
    }
}

TEST(PanelDrag, ATargetReloadedSinceTheDragCameInTakesTheDropIntoItsNewDocument) {
    TDragFixture f;
    std::unique_ptr<TVektDragObject> drag = f.DragAll();
    TClientPoint p = f.B.DocToClient(TDocPoint(150000, 100000));
    ASSERT_TRUE(f.B.DragOver(drag.get(), p.X, p.Y, dsDragEnter));
    // Another document read over B's (the one A shows), so every scheme and layer B had is gone.
    TMemoryStream stream;
    {
        TVektFiler filer(stream);
        f.A->SaveToFiler(filer, false);
    }
    stream.SetPosition(0);
    f.B.LoadFromStream(stream, TVektPanel::lmReplace);
    ASSERT_TRUE(f.B.DragOver(drag.get(), p.X, p.Y, dsDragMove));
    ASSERT_TRUE(f.B.DragDrop(drag.get(), p.X, p.Y));
    EXPECT_EQ(f.B.ActiveScheme()->Count(), 6);
    EXPECT_EQ(f.B.SelectedCount(), 3);
    EXPECT_EQ(f.B.Selected(0)->Layer(), f.B.ActiveLayer());
}
