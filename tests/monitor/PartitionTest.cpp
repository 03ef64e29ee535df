// Partitions on the plan: the state a partition's bits and its panel give, the colours of each
// state on the member shapes, blinking, hovering, editing the pens of a state, the common
// partition of a department, the clean-up after a load and the state pens in documents.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "PartitionTestUtil.h"
#include "platform/Classes.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektHistory.h"

namespace {

using PartitionTest = PartitionFixture;

// Bit meanings, read from the cases: in arm, 0x01 is armed, 0x10 is an alarm in memory, and 0x20
// and 0x80 are alarm bits; in ready, 0x01 is ready, 0x02 exit delay and 0x04 entry delay. The
// priority runs alarm, entry delay when armed, armed in memory, armed, exit delay, ready in
// memory, ready, and otherwise not ready. Lost contact overrides all of these with unknown.
TEST_F(PartitionTest, StatusBitsGiveTheStateAndItsColours) {
    struct Case {
        const char* name;
        uint8_t arm, ready;
        int32_t panelConnection;
        bool connected;
        int state;
        TColor brush;
        TColor pen;
        int32_t penWidth;
    } cases[] = {
        {"alarm wins over the entry delay", 0x21, 0x04, 3, true, pstAlarm, clRed, clNone, 1},
        {"any alarm bit is an alarm", 0x80, 0x01, 3, true, pstAlarm, clRed, clNone, 1},
        {"entry delay of an armed partition", 0x01, 0x04, 3, true, pstEntryDelay, clPurple, clNone,
         1},
        {"entry delay needs the armed bit", 0x00, 0x05, 3, true, pstReady, clGreen, clNone, 1},
        {"armed with an alarm in memory", 0x11, 0x00, 3, true, pstArmedInMemory, clRed, clNone, 1},
        {"armed", 0x01, 0x01, 3, true, pstArmed, clNavy, clNone, 1},
        {"exit delay wins over ready", 0x00, 0x03, 3, true, pstExitDelay, clPurple, clNone, 1},
        {"ready with an alarm in memory", 0x10, 0x01, 3, true, pstReadyInMemory, clRed, clNone, 1},
        {"ready", 0x00, 0x01, 3, true, pstReady, clGreen, clNone, 1},
        {"alarm in memory while not ready", 0x10, 0x00, 3, true, pstNotReady, clGreen, clRed, 2000},
        {"nothing set: not ready", 0x00, 0x00, 4, true, pstNotReady, clGreen, clRed, 2000},
        {"the server has lost the panel", 0x01, 0x01, 2, true, pstUnknown, clSilver, clNone, 1},
        {"the console has lost the server", 0x21, 0x00, 3, false, pstUnknown, clSilver, clNone, 1},
    };
    // LoadPlan gives the Office partition, which must be bound to the fixture's Area before the
    // cases change its bits.
    TVektPartition* partition = LoadPlan();
    ASSERT_NE(partition, nullptr);
    ASSERT_EQ(partition->Link()->LinkedObject(), Area);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Connected = c.connected;
        // Connection values 3 and 4 keep the panel in contact; 2 means the server has lost the
        // panel.
        AlarmPanel->SetConnection(c.panelConnection, "");
        SetStatus(c.arm, c.ready);
        // The console makes its partitions announce a change when the panel's contact changes.
        partition->UpdateFromObject();
        EXPECT_EQ(partition->State(), c.state);
        EXPECT_EQ(BrushColor(partition), c.brush);
        // Not ready is the only state with a pen: red and 2000 wide, on members 0 and 1 alike.
        // Every other state has no pen and a width of 1.
        EXPECT_EQ(MemberPen(partition, 0)->Color(), c.pen);
        EXPECT_EQ(MemberPen(partition, 1)->Width(), c.penWidth);
        // The hint is the object's name with the state's name in brackets, so it changes with
        // every case.
        EXPECT_EQ(partition->Hint(), "Office (" + PartitionStateName(c.state) + ")");
        // A bound partition stays visible in every state, unknown included.
        EXPECT_TRUE(partition->Visible());
    }
}

TEST_F(PartitionTest, APanelOutOfContactTurnsAllItsPartitionsUnknown) {
    TParadoxPartition* store = AddPartition(11, "Store");
    std::string text = PartitionPlan();
    std::string second = "    object Store: TVektPartition\n      Link = 11\n"
                         "      Width = 5000\n      Height = 5000\n"
                         "      object Room3: TVektBox\n        Width = 5000\n"
                         "        Height = 5000\n      end\n    end\n";
    // rfind finds the document's last closing lines, so Store is inserted before them and lands in
    // the same page as Office.
    text.insert(text.rfind("  end\nend"), second);
    TVektPartition* office = LoadPlan(text);
    std::vector<TVektPartition*> partitions;
    for (TVektControl* c : DocumentControls(Panel))
        if (auto* p = dynamic_cast<TVektPartition*>(c)) partitions.push_back(p);
    ASSERT_EQ(partitions.size(), 2u);
    // SetStatus sets Area's bits. Store gets only the armed bit, and that alone is enough for it
    // to show armed.
    SetStatus(0x01, 0x01);
    store->SetArmStatus(0x01);
    for (TVektPartition* p : partitions)
        EXPECT_EQ(p->State(), pstArmed) << p->Name();
    // One lost contact on the shared panel turns both partitions unknown and silver once each of
    // them updates.
    AlarmPanel->SetConnection(2, "lost");
    for (TVektPartition* p : partitions) {
        p->UpdateFromObject();
        EXPECT_EQ(p->State(), pstUnknown) << p->Name();
        EXPECT_EQ(BrushColor(p), clSilver) << p->Name();
    }
    // LoadPlan still returned Office, not the inserted Store.
    EXPECT_EQ(office->Name(), "Office");
}

TEST_F(PartitionTest, StateChangesFollowTheObjectAndAreReportedOnce) {
    TVektPartition* partition = LoadPlan();
    // The reports from the load itself are cleared, so only the changes below are counted.
    Reports.clear();
    SetStatus(0x01, 0x01);
    // The same bits again: the object announces them, the display does not change.
    Area->BeginStateUpdate();
    Area->EndStateUpdate();
    SetStatus(0x01, 0x01);
    SetStatus(0x00, 0x01);
    // Ready comes first, then armed on top of it.
    EXPECT_EQ(Reports, (std::vector<std::string>{"Office 10 Valmis", "Office 10 Viritetty",
                                                 "Office 10 Valmis"}));
    EXPECT_EQ(partition->State(), pstReady);
}

TEST_F(PartitionTest, AStateWrittenInTheDocumentGivesWayToTheObjects) {
    SetStatus(0x01, 0x01);
    // Documents are in the single-byte code page: "H\xE4lytys" is the alarm's name there.
    for (const char* written : {"H\xE4lytys", "Tuntematon"}) {
        SCOPED_TRACE(written);
        std::string text = PartitionPlan();
        text.insert(text.find("      object Room1"),
                    "      State = " + std::string(written) + "\n");
        LoadDocument(Panel, text); // in run mode, with no mode change after it
        auto* partition = dynamic_cast<TVektPartition*>(Panel.ActiveScheme()->Controls(0));
        ASSERT_NE(partition, nullptr);
        // The object's armed bits decide the state, and no blink is left running from the written
        // state.
        EXPECT_EQ(partition->State(), pstArmed);
        EXPECT_FALSE(partition->Blinking());
        EXPECT_EQ(BrushColor(partition), clNavy);
    }
}

TEST_F(PartitionTest, AlarmShowsThePartitionUnlessThePlansFollowZones) {
    for (bool zones : {false, true}) {
        SCOPED_TRACE(zones ? "ParadoxAFM=Zone" : "no ParadoxAFM");
        std::string text = PartitionPlan();
        if (zones)
            text.insert(text.find("  object Layer1"), "  UserData = (\n    'ParadoxAFM=Zone')\n");
        // Ready is set first, so the alarm that follows is a change of state.
        SetStatus(0x00, 0x01);
        TVektPartition* partition = LoadPlan(text);
        Shown.clear();
        SetStatus(0x21, 0x00);
        // 0x41 still holds an alarm bit, so the state stays alarm and the partition is not shown a
        // second time.
        SetStatus(0x41, 0x00); // still in alarm: shown once
        EXPECT_EQ(partition->State(), pstAlarm);
        // With ParadoxAFM=Zone, a partition alarm does not show the plan at all.
        EXPECT_EQ(Shown, zones ? std::vector<std::string>{} : std::vector<std::string>{"Office"});
    }
}

TEST_F(PartitionTest, BlinkingAlternatesTheColoursOfTheState) {
    struct Case {
        const char* name;
        uint8_t arm, ready;
        std::vector<TColor> phases; // before the first tick, then after each
    } cases[] = {
        {"alarm on an armed partition alternates with armed",
         0x21,
         0x00,
         {clRed, clNavy, clRed, clNavy}},
        {"alarm on a disarmed partition alternates with ready",
         0x20,
         0x01,
         {clRed, clGreen, clRed, clGreen}},
        {"exit delay alternates with ready", 0x00, 0x03, {clPurple, clGreen, clPurple, clGreen}},
        {"entry delay alternates with armed", 0x01, 0x04, {clPurple, clNavy, clPurple, clNavy}},
    };
    TVektPartition* partition = LoadPlan();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from ready, a steady state. That way no blink is left over from the
        // last case, and the first phase is the state's own colour.
        SetStatus(0x00, 0x01);
        EXPECT_FALSE(partition->Blinking());
        SetStatus(c.arm, c.ready);
        ASSERT_TRUE(partition->Blinking());
        // While it blinks, the blinker holds just this one partition.
        EXPECT_EQ(TBlinkerThread::Blinker().Count(), 1);
        std::vector<TColor> seen{BrushColor(partition)};
        // Each tick flips to the partner state's colours and back. An alarm with the armed bit
        // pairs with armed; without the armed bit it pairs with ready.
        for (size_t i = 1; i < c.phases.size(); ++i) {
            partition->BlinkTick();
            seen.push_back(BrushColor(partition));
        }
        EXPECT_EQ(seen, c.phases);
        // The pen's state follows the blink phase, so pens and brushes change together.
        EXPECT_EQ(partition->Pen()->PenState(), partition->BlinkState());
    }
    // A steady state ends the blinking and shows its own colours at once.
    SetStatus(0x01, 0x01);
    EXPECT_FALSE(partition->Blinking());
    EXPECT_EQ(TBlinkerThread::Blinker().Count(), 0);
    // The blink state returns to the steady state itself.
    EXPECT_EQ(partition->BlinkState(), pstArmed);
    EXPECT_EQ(BrushColor(partition), clNavy);
    partition->BlinkTick(); // a tick already posted changes nothing now
    EXPECT_EQ(BrushColor(partition), clNavy);
}

TEST_F(PartitionTest, TheBlinkerDrivesTheTicksAndForgetsAFreedPartition) {
    // The real window: ticks arrive as messages the user-interface side delivers.
    auto pump = std::make_shared<TMessagePump>();
    // Any blinker left from earlier tests is freed and the window set before the load, so the
    // partition's blinking runs through this pump.
    TBlinkerThread::FreeBlinker();
    TBlinkerThread::SetBlinkerWindow(pump);
    TVektPartition* partition = LoadPlan();
    SetStatus(0x21, 0x00);
    std::vector<TColor> seen;
    // For 1200 ms the pump delivers pending ticks every 5 ms. Only changes of colour are recorded,
    // so each entry is one phase.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1200);
    while (std::chrono::steady_clock::now() < end) {
        pump->ProcessMessages([](TMessage& m) { TBlinkerThread::Blinker().HandleMessage(m); });
        if (seen.empty() || seen.back() != BrushColor(partition))
            seen.push_back(BrushColor(partition));
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(seen.size(), 3u); // about one change every 250 ms
    for (size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i % 2 ? clNavy : clRed) << i;
    partition->Free();
    // Freeing the partition must take it off the blinker at once.
    EXPECT_EQ(TBlinkerThread::Blinker().Count(), 0);
    // After waiting past another tick period, the messages still queued are delivered; none of
    // them may reach the freed partition.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    pump->ProcessMessages([](TMessage& m) { TBlinkerThread::Blinker().HandleMessage(m); });
}

TEST_F(PartitionTest, EditModeShowsUnknownWithoutBlinkingOrHover) {
    TVektPartition* partition = LoadPlan();
    SetStatus(0x21, 0x00);
    partition->SetHot(true);
    const int32_t hovered = partition->Transparency();
    Panel.Modified = false;
    Panel.SetEditMode(true);
    EXPECT_EQ(partition->State(), pstUnknown);
    EXPECT_FALSE(partition->Blinking());
    EXPECT_FALSE(partition->Hovered());
    // Edit mode ends the hover and takes back exactly the HoverTransparency the hover had added.
    EXPECT_EQ(partition->Transparency(), hovered - TVektPartition::HoverTransparency);
    EXPECT_EQ(BrushColor(partition), clSilver);
    EXPECT_TRUE(partition->Visible());
    // There is no hand cursor in edit mode.
    EXPECT_EQ(partition->GetCursor(), 0);
    // Switching modes must not mark the document as modified.
    EXPECT_FALSE(Panel.Modified);
    SetStatus(0x01, 0x01); // the object goes on; the edited plan does not follow
    EXPECT_EQ(partition->State(), pstUnknown);
    Panel.SetEditMode(false);
    EXPECT_EQ(partition->State(), pstArmed);
    EXPECT_EQ(BrushColor(partition), clNavy);
}

TEST_F(PartitionTest, UnboundPartitionsHideInRunMode) {
    struct Case {
        const char* name;
        int32_t link;
        bool visible;
    } cases[] = {
        {"bound", 10, true},
        {"no link", -1, false},
        {"an id without object", 99, false},
        {"an object of another class", 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektPartition* partition = LoadPlan(PartitionPlan("TVektPartition", c.link));
        EXPECT_EQ(partition->Visible(), c.visible);
        // Only a partition with no link loses the hand cursor. An unresolved or refused link still
        // shows the hand in run mode.
        EXPECT_EQ(partition->GetCursor(), c.link == -1 ? 0 : crHandPoint);
        // Edit mode shows every partition, whatever its binding.
        Panel.SetEditMode(true);
        EXPECT_TRUE(partition->Visible());
    }
}

TEST_F(PartitionTest, HoverRaisesTheTransparencyOfTheWholeGroup) {
    TVektPartition* partition = LoadPlan();
    partition->SetTransparency(30);
    partition->SetHot(true);
    partition->SetHot(true); // already hot: once only
    EXPECT_TRUE(partition->Hovered());
    // From 30, the hover adds 20 to the group and to each member. Two SetHot(false) calls take the
    // hover off only once.
    EXPECT_EQ(partition->Transparency(), 50);
    for (int i = 0; i < partition->Count(); ++i)
        EXPECT_EQ(partition->Controls(i)->Transparency(), 50);
    partition->SetHot(false);
    partition->SetHot(false);
    EXPECT_EQ(partition->Transparency(), 30);
    EXPECT_EQ(partition->Controls(1)->Transparency(), 30);
    // A document's extreme value saturates instead of wrapping round.
    partition->SetTransparency(INT32_MAX);
    partition->SetHot(true);
    EXPECT_EQ(partition->Transparency(), INT32_MAX);
    partition->SetHot(false);
}

// The plans give the see-through fill to the member shapes and leave the partition opaque. A
// hover, or the highlight of an alarm, is a look over the members' own values: afterwards they
// are what the drawing says, exactly; editing the partition still sets every member's value.
TEST_F(PartitionTest, HoverAndHighlightLeaveTheMembersOwnTransparency) {
    std::string plan = PartitionPlan();
    for (const char* room : {"Room1: TVektBox\n", "Room2: TVektBox\n"})
        plan.replace(plan.find(room), std::string(room).size(),
                     std::string(room) + "        Transparency = 55\n");
    // Room2's value is then raised to 90 so that the two members differ.
    plan.replace(plan.find("Room2: TVektBox\n        Transparency = 55"),
                 std::string("Room2: TVektBox\n        Transparency = 55").size(),
                 "Room2: TVektBox\n        Transparency = 90");
    TVektPartition* partition = LoadPlan(plan);
    auto members = [&] {
        return std::vector<int32_t>{partition->Controls(0)->Transparency(),
                                    partition->Controls(1)->Transparency()};
    };
    ASSERT_EQ(members(), (std::vector<int32_t>{55, 90}));
    partition->SetHot(true);
    // 55 + 20 gives 75, and 90 + 20 would give 110 but stops at 100. Leaving the hover brings back
    // exactly 90, not 100 - 20.
    EXPECT_EQ(members(), (std::vector<int32_t>{75, 100}));
    partition->SetHot(false);
    EXPECT_EQ(members(), (std::vector<int32_t>{55, 90})) << "after the hover";

    uint32_t now = 1000;
    THighlightAnimation& highlight = THighlightAnimation::Instance();
    highlight.Clock = [&now] { return now; };
    partition->SetHot(true);
    // The highlight starts on a hovered partition and is stepped every 50 ms up to 3100, past the
    // end of its 2000 ms run.
    highlight.Start(partition, &Panel);
    for (now = 1000; now <= 3100; now += 50)
        highlight.Step();
    EXPECT_FALSE(highlight.Running());
    // When the highlight ends, it gives back the hovered values, not the drawing's own.
    EXPECT_EQ(members(), (std::vector<int32_t>{75, 100})) << "hovered after the highlight";
    partition->SetHot(false);
    EXPECT_EQ(members(), (std::vector<int32_t>{55, 90})) << "after the highlight and the hover";
    highlight.Clock = nullptr;

    Panel.SetEditMode(true);
    // In edit mode, setting the partition's transparency overwrites both members' own values.
    partition->SetTransparency(30);
    EXPECT_EQ(members(), (std::vector<int32_t>{30, 30})) << "edited";
}

TEST_F(PartitionTest, NewMembersTakeTheColoursShown) {
    TVektPartition* partition = LoadPlan();
    SetStatus(0x01, 0x01);
    // Created inside the partition, and moved into it from the page.
    TVektBox* created = TVektControl::New<TVektBox>(&Panel, nullptr, partition);
    TVektBox* moved = TVektControl::New<TVektBox>(&Panel, nullptr, Panel.ActiveScheme());
    moved->Brush()->SetColor(clYellow);
    moved->SetParent(partition);
    for (TVektBox* box : {created, moved}) {
        // Both boxes take the armed colours at once, navy with no pen; the moved box's yellow
        // brush is overwritten.
        EXPECT_EQ(box->Brush()->Color(), clNavy);
        EXPECT_EQ(box->Pen()->Color(), clNone);
    }
    // Not ready gives the members a red pen 2000 wide, and the moved box follows later changes
    // too.
    SetStatus(0x00, 0x00);
    EXPECT_EQ(moved->Pen()->Color(), clRed);
    EXPECT_EQ(moved->Pen()->Width(), 2000);
}

TEST_F(PartitionTest, NestedPartitionsKeepTheirOwnColours) {
    TVektPartition* outer = LoadPlan();
    // As deep as a document can nest them, each with a room of its own.
    std::vector<TVektPartition*> nested;
    TVektControl* parent = outer;
    // This builds 250 levels under the Office partition, each with a box of its own. None of the
    // new partitions has a link.
    for (int depth = 0; depth < 250; ++depth) {
        auto* inner = TVektControl::New<TVektPartition>(&Panel, nullptr, parent);
        TVektControl::New<TVektBox>(&Panel, nullptr, inner);
        nested.push_back(inner);
        parent = inner;
    }
    // This records the first nested partition's sub-pen colours before the outer partition changes
    // state.
    const std::string before = [&] {
        std::string pens;
        for (int i = 0; i < TVektPartitionPen::kSubCount; ++i)
            pens += std::to_string(nested.front()->Pen()->Sub(i).Color()) + " ";
        return pens;
    }();
    SetStatus(0x01, 0x01);
    SetStatus(0x21, 0x00);
    // After one tick, the outer alarm shows its partner's armed colour, navy, on its own room.
    outer->BlinkTick();
    EXPECT_EQ(static_cast<TVektBox*>(outer->Controls(0))->Brush()->Color(), clNavy);
    for (TVektPartition* inner : {nested.front(), nested.back()}) {
        // The unlinked nested partitions stay unknown and silver whatever the outer one shows,
        // both at the top and at the deepest level.
        EXPECT_EQ(inner->State(), pstUnknown);
        EXPECT_EQ(static_cast<TVektBox*>(inner->Controls(0))->Brush()->Color(), clSilver);
    }
    std::string after;
    for (int i = 0; i < TVektPartitionPen::kSubCount; ++i)
        after += std::to_string(nested.front()->Pen()->Sub(i).Color()) + " ";
    // The outer partition's state changes leave the inner pens as they were.
    EXPECT_EQ(after, before);
}

TEST_F(PartitionTest, EditingThePenOrBrushEditsTheStateShown) {
    TVektPartition* partition = LoadPlan();
    SetStatus(0x01, 0x01);
    ASSERT_EQ(partition->State(), pstArmed);
    TVektPartitionPen* pen = partition->Pen();
    TVektPartitionBrush* brush = partition->Brush();
    // While the partition is armed, the plain pen and brush setters write into the armed sub-pen
    // and sub-brush, index 4, and into no other.
    pen->SetColor(clBlue);
    pen->SetWidth(3000);
    brush->SetColor(clYellow);
    EXPECT_EQ(pen->Sub(4).Color(), clBlue); // PenArmed
    EXPECT_EQ(pen->Sub(4).Width(), 3000);
    EXPECT_EQ(brush->Sub(4).Color(), clYellow); // BrushArmed
    for (int i = 0; i < TVektPartitionPen::kSubCount; ++i)
        if (i != 4) {
            EXPECT_NE(pen->Sub(i).Color(), clBlue) << i;
            EXPECT_NE(brush->Sub(i).Color(), clYellow) << i;
        }
    EXPECT_EQ(MemberPen(partition)->Color(), clBlue);
    EXPECT_EQ(BrushColor(partition), clYellow);
    // Ready shows ready's subs; armed again shows the edited armed ones.
    SetStatus(0x00, 0x01);
    EXPECT_EQ(MemberPen(partition)->Color(), clNone);
    EXPECT_EQ(BrushColor(partition), clGreen);
    SetStatus(0x01, 0x01);
    EXPECT_EQ(MemberPen(partition)->Color(), clBlue);
    EXPECT_EQ(BrushColor(partition), clYellow);
    // Editing the state's sub-pen directly shows at once too.
    pen->Sub(4).SetColor(clGreen);
    EXPECT_EQ(pen->Color(), clGreen);
    EXPECT_EQ(MemberPen(partition)->Color(), clGreen);
    // A sub-pen of another state waits for its state.
    pen->Sub(2).SetColor(clYellow);
    EXPECT_EQ(MemberPen(partition)->Color(), clGreen);
}

TEST_F(PartitionTest, StatePensRefuseAStateTheyHaveNoPenFor) {
    TVektPartition* partition = LoadPlan();
    SetStatus(0x01, 0x01);
    // 9 is past every state the pens know, and -1 is below them. The pen is expected to raise an
    // Exception other than EBugCheckError; the brush is expected to raise an EBugCheckError whose
    // message carries a prefix.
    try {
        partition->Pen()->SetPenState(9);
        ADD_FAILURE() << "no error";
    } catch (const EBugCheckError&) {
        ADD_FAILURE() << "the pen's error is the general one";
    } catch (const Exception& e) {
        EXPECT_STREQ(e.what(), "Bugcheck: Unknown pen state!");
    }
    try {
        partition->Brush()->SetBrushState(-1);
        ADD_FAILURE() << "no error";
    } catch (const EBugCheckError& e) {
        EXPECT_STREQ(e.what(), "BUGCHECK: Bugcheck: unknown brush state!");
    }
    // The refused state is not left behind: the partition goes on showing and changing.
    EXPECT_EQ(partition->Pen()->PenState(), pstArmed);
    EXPECT_EQ(partition->Brush()->BrushState(), pstArmed);
    SetStatus(0x00, 0x01);
    EXPECT_EQ(BrushColor(partition), clGreen);
}

TEST_F(PartitionTest, LiveStatesAndHoverLeaveNoUndoSteps) {
    auto& history = dynamic_cast<TVektPanelHistory&>(Panel.History());
    TVektPartition* partition = LoadPlan();
    // Clearing the history after the load leaves it empty, so any step counted below comes from
    // the live changes.
    history.Clear();
    SetStatus(0x21, 0x00);
    partition->BlinkTick();
    partition->BlinkTick();
    SetStatus(0x01, 0x04);
    SetStatus(0x01, 0x01);
    partition->SetHot(true);
    partition->SetHot(false);
    // An alarm, two blink ticks, an entry delay, armed and a hover all pass without adding an undo
    // step, and the history is still active afterwards.
    EXPECT_EQ(history.Count(), 0);
    EXPECT_TRUE(history.Active());
}

TEST_F(PartitionTest, ShapeRegionIsTheUnionOfTheMembers) {
    TVektPartition* partition = LoadPlan();
    TVektEllipse* round = TVektControl::New<TVektEllipse>(&Panel, nullptr, partition);
    round->SetDocRect(TRect(1000, 21000, 11000, 31000)); // below Room1, 10 x 10 pixels
    const TRect rect = partition->PaintRect();
    // The ellipse is 10 pixels tall from y 21, so it takes the bounding rectangle down to 31, in
    // pixels at scale 100.
    ASSERT_EQ(rect, TRect(1, 1, 21, 31));
    // The region is also made for an offset rectangle, and it must move with that rectangle.
    for (const TPoint& offset : {TPoint(0, 0), TPoint(100, 50)}) {
        SCOPED_TRACE(offset.X);
        TRegion region = partition->CreateShapeRegion(rect.Offsetted(offset.X, offset.Y));
        auto inside = [&](int x, int y) { return region.Contains(x + offset.X, y + offset.Y); };
        EXPECT_TRUE(inside(1, 1));    // Room1's corner
        EXPECT_TRUE(inside(20, 10));  // Room2's far corner
        EXPECT_FALSE(inside(21, 10)); // past it
        EXPECT_TRUE(inside(6, 25));   // the ellipse's centre
        // The ellipse's bounding corner lies outside its curve, so the region follows the shapes
        // themselves, not their rectangles.
        EXPECT_FALSE(inside(1, 21));  // the ellipse's bounding corner
        EXPECT_FALSE(inside(15, 25)); // beside the ellipse, below Room2
    }
}

// Read from the cases: an alarm beats unknown, and unknown beats the rest. Any disarmed member,
// not ready and exit delay included, makes the whole ready. Members all armed in some form give
// armed, and an empty list is unknown.
TEST(CommonPartitionStates, CombineAsTheMembersSay) {
    struct Case {
        const char* name;
        std::vector<int> members;
        int combined;
    } cases[] = {
        {"no members", {}, pstUnknown},
        {"one member shows its own", {pstExitDelay}, pstExitDelay},
        {"one disarmed member makes it ready", {pstArmed, pstReady, pstArmed}, pstReady},
        {"an alarm wins over unknown", {pstArmed, pstUnknown, pstAlarm}, pstAlarm},
        {"unknown wins over the rest", {pstArmed, pstUnknown, pstReady}, pstUnknown},
        {"not ready counts as disarmed", {pstNotReady, pstArmed}, pstReady},
        {"armed ones in any form", {pstArmedInMemory, pstEntryDelay, pstArmed}, pstArmed},
        {"exit delay is not armed yet", {pstExitDelay, pstArmed}, pstReady},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TVektCommonPartition::CombineStates(c.members), c.combined) << c.name;
}

TEST_F(PartitionTest, CommonPartitionFollowsTheDepartmentsPartitions) {
    // A department and its partitions in one object list, as the server's side keeps them.
    TSysObjectList list;
    // The list owns the department and its partitions, each of which is armed and on the fixture's
    // panel.
    auto* department = static_cast<TDepartment*>(list.Add(TCustomSysObject::Create<TDepartment>()));
    department->SetId(50);
    department->SetName("Floor");
    std::vector<TParadoxPartition*> members;
    for (int32_t id : {51, 52, 53}) {
        auto* p = static_cast<TParadoxPartition*>(
            list.Add(TCustomSysObject::Create<TParadoxPartition>()));
        p->SetId(id);
        p->SetPanelId(AlarmPanel->Id());
        p->SetArmStatus(0x01);
        members.push_back(p);
        // The department lists its members by id, and the common partition resolves them against
        // this list.
        department->AddMember(id, false);
    }
    department->AddMember(10, false); // a partition outside the list is not found
    // The department is added to the fixture's objects so that the plan's link to 50 binds it.
    Objects.push_back(department);
    TVektPartition* common = LoadPlan(PartitionPlan("TVektCommonPartition", 50));
    auto* control = dynamic_cast<TVektCommonPartition*>(common);
    ASSERT_NE(control, nullptr);
    // There are three members, not four, because id 10 is outside the list.
    EXPECT_EQ(control->Members().size(), 3u);
    EXPECT_EQ(control->State(), pstArmed);
    EXPECT_TRUE(control->Visible());

    Shown.clear();
    // One disarmed member that is ready turns the whole partition ready.
    members[1]->SetArmStatus(0x00);
    members[1]->SetReadyStatus(0x01);
    EXPECT_EQ(control->State(), pstReady);
    // Setting 0x21 on member 53 puts it in alarm, which wins over the rest.
    members[2]->SetArmStatus(0x21);
    EXPECT_EQ(control->State(), pstAlarm);
    EXPECT_EQ(BrushColor(control), clRed);
    // Still in alarm: the common partition shows itself on every recomputation.
    members[0]->SetArmStatus(0x11);
    EXPECT_EQ(Shown, (std::vector<std::string>{"Floor", "Floor"}));

    // A partition that leaves the department, and one that is freed, are let go.
    int index = -1;
    ASSERT_TRUE(department->Find(51, index));
    // Removing 51 from the department drops it from the control.
    department->RemoveMemberAt(index);
    EXPECT_EQ(control->Members().size(), 2u);
    // Remove hands ownership of member 53 back to the test. Freeing it must drop it from the
    // control as well, leaving only 52, which is ready.
    std::unique_ptr<TCustomSysObject> freed = list.Remove(members[2]);
    freed.reset();
    EXPECT_EQ(control->Members().size(), 1u);
    EXPECT_EQ(control->State(), pstReady);

    // Another department: the old one's partitions are dropped first.
    common->Link()->SetLinkId(-1);
    // Clearing the link lets go of every member along with its state handlers, and hides the now
    // unbound control.
    EXPECT_TRUE(control->Members().empty());
    EXPECT_EQ(members[1]->StateHandlerCount(), 0);
    EXPECT_FALSE(control->Visible());
    Panel.Schemes()->Clear(); // before the list frees the rest
}

TEST_F(PartitionTest, LoadRemovesPartitionsWithoutShapes) {
    // Empty has no members. OnlyFlat holds only Silent, a text with no text that the clean-up
    // removes. EmptyCommon has no members either, while Kept has Room.
    LoadDocument(Panel, "document Plan\n"
                        "  object Paradox partitions: TVektLayer\n  end\n"
                        "  object Ground: TAreaScheme\n"
                        "    object Empty: TVektPartition\n"
                        "      Width = 1000\n      Height = 1000\n      Link = 10\n    end\n"
                        "    object OnlyFlat: TVektPartition\n"
                        "      Width = 1000\n      Height = 1000\n"
                        "      object Silent: TVektText\n"
                        "        Width = 5000\n        Height = 5000\n      end\n    end\n"
                        "    object EmptyCommon: TVektCommonPartition\n"
                        "      Width = 1000\n      Height = 1000\n    end\n"
                        "    object Kept: TVektPartition\n"
                        "      Width = 1000\n      Height = 1000\n"
                        "      object Room: TVektBox\n"
                        "        Width = 1000\n        Height = 1000\n      end\n    end\n"
                        "  end\nend\n");
    std::vector<std::string> names;
    for (TVektControl* c : DocumentControls(Panel))
        names.push_back(c->Name());
    // A partition left without shapes by the clean-up of its members goes too.
    EXPECT_EQ(names, (std::vector<std::string>{"Kept", "Room"}));
    // The removed partition's link went with it.
    EXPECT_EQ(Panel.LinkProps().size(), 1u);
    // Four controls went, and four are counted: Empty, Silent, OnlyFlat and EmptyCommon.
    EXPECT_EQ(Panel.LastNormalizeRemoved(), 4);
}

// --- Documents ---

std::string SaveDocument(TVektPanel& panel, bool binary) {
    // Sets SaveAsBinary on the panel, where it stays set after the call, and returns the bytes
    // written.
    TMemoryStream stream;
    TVektFiler filer(stream);
    panel.SaveAsBinary = binary;
    panel.SaveToFiler(filer, false);
    return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

// Every sub-pen's and sub-brush's colour and width, one line each.
std::string StatePens(TVektPartition* partition) {
    std::string text;
    for (int i = 0; i < TVektPartitionPen::kSubCount; ++i)
        text += std::to_string(partition->Pen()->Sub(i).Color()) + " " +
                std::to_string(partition->Pen()->Sub(i).Width()) + " " +
                std::to_string(partition->Brush()->Sub(i).Color()) + "\n";
    return text;
}

// There are eight lines, one per sub in index order, so Sub(2) is the third line, ready, and
// Sub(4) the fifth, armed.
const char* kDefaultStatePens = "536870911 1 12632256\n" // unknown: none, silver
                                "255 2000 32768\n"       // not ready: red 2000, green
                                "536870911 1 32768\n"    // ready
                                "536870911 1 8388736\n"  // exit delay: purple
                                "536870911 1 8388608\n"  // armed: navy
                                "536870911 1 255\n"      // alarm: red
                                "536870911 1 255\n"      // ready, alarm in memory
                                "536870911 1 255\n";     // armed, alarm in memory

TEST_F(PartitionTest, StatePensHaveTheirDefaults) {
    TVektPartition* partition = LoadPlan();
    Panel.SetEditMode(true);
    // Edit mode shows unknown, so the plain pen and brush read as the unknown sub's values: no pen
    // and silver.
    EXPECT_EQ(StatePens(partition), kDefaultStatePens);
    EXPECT_EQ(partition->Pen()->Color(), clNone);
    EXPECT_EQ(partition->Brush()->Color(), clSilver);
    // Sub names are complex properties found regardless of case, while the plain Color stays a
    // plain property.
    EXPECT_EQ(partition->Pen()->GetPropType("PenArmedInMemory"), pkComplex);
    EXPECT_EQ(partition->Brush()->GetPropType("brushunknown"), pkComplex);
    EXPECT_EQ(partition->Pen()->GetPropType("Color"), pkPlain);
}

TEST_F(PartitionTest, DocumentsCarryNoStatePensButReadThemFromOtherTools) {
    const std::string foreign = [] {
        std::string text = PartitionPlan();
        // These are pen and brush blocks written by another tool. They are inserted before Room1
        // so that they belong to the partition itself.
        text.insert(text.find("      object Room1"), "      property Pen\n"
                                                     "        property PenArmed\n"
                                                     "          Color = 65280\n"
                                                     "          Width = 4000\n"
                                                     "        end\n"
                                                     "      end\n"
                                                     "      property Brush\n"
                                                     "        property BrushReady\n"
                                                     "          Color = 0\n"
                                                     "        end\n"
                                                     "      end\n");
        return text;
    }();
    TVektPartition* partition = LoadPlan(foreign);
    // 65280 is 0x00FF00. PenArmed is Sub(4) and BrushReady is Sub(2).
    EXPECT_EQ(partition->Pen()->Sub(4).Color(), 0x00FF00);
    EXPECT_EQ(partition->Pen()->Sub(4).Width(), 4000);
    EXPECT_EQ(partition->Brush()->Sub(2).Color(), 0);
    SetStatus(0x01, 0x01);
    EXPECT_EQ(MemberPen(partition)->Color(), 0x00FF00);

    for (bool binary : {false, true}) {
        SCOPED_TRACE(binary ? "binary" : "text");
        LoadPlan(foreign);
        std::string saved = SaveDocument(Panel, binary);
        // Saving writes no state pen, in text or in binary, even though the foreign values were
        // loaded.
        EXPECT_EQ(saved.find("PenArmed"), std::string::npos);
        if (!binary) {
            EXPECT_EQ(saved.find("Layer = Paradox partitions"), std::string::npos)
                << "the partition's own layer is not written";
        }
        TVelmarVektPanel again;
        TMemoryStream stream;
        stream.WriteBuffer(saved.data(), int64_t(saved.size()));
        stream.SetPosition(0);
        // The saved bytes are read back into a fresh panel.
        again.LoadFromStream(stream, TVektPanel::lmReplace);
        TVektPartition* loaded = nullptr;
        for (TVektControl* c : DocumentControls(again))
            if (auto* p = dynamic_cast<TVektPartition*>(c)) loaded = p;
        ASSERT_NE(loaded, nullptr);
        // The reloaded partition has the defaults again, and its layer and its two members are
        // restored.
        EXPECT_EQ(StatePens(loaded), kDefaultStatePens);
        EXPECT_EQ(loaded->Layer()->Name(), "Paradox partitions");
        EXPECT_EQ(loaded->Count(), 2);
    }
}

// The pen and brush written with every property (as undo keeps them), read into a fresh
// partition.
std::string SaveAllStyles(TVektPartition* partition, bool binary) {
    TMemoryStream stream;
    TVektFiler writer(stream);
    writer.SetBinary(binary);
    partition->Props().SaveProp(writer, *partition->Pen(), true, "Pen", 0);
    partition->Props().SaveProp(writer, *partition->Brush(), true, "Brush", 0);
    writer.WriteLine("end");
    return std::string(static_cast<const char*>(stream.Memory()), size_t(stream.GetSize()));
}

// Feeds each line through the partition's LoadProp until it reaches the end line or runs out of
// input.
void LoadStyles(TVektPartition* partition, const std::string& saved) {
    TMemoryStream stream;
    stream.WriteBuffer(saved.data(), int64_t(saved.size()));
    stream.SetPosition(0);
    TVektFiler reader(stream);
    std::string line;
    while (reader.NextLine(line) && reader.LineKind(line) != lkEnd)
        partition->Props().LoadProp(reader, line, nullptr);
}

TEST_F(PartitionTest, StatePensSurviveARoundTripOfEveryProperty) {
    // Every property of the pen and brush written (as undo keeps them) and read into a fresh
    // partition: untouched state pens and ones edited to the plain pen's and brush's defaults,
    // which a rule of those defaults would leave out and the fresh partition would then miss.
    TVektPartition* source = LoadPlan();
    Panel.SetEditMode(true);
    TVelmarVektPanel blank;
    LoadDocument(blank, PartitionPlan());
    TVektPartition* untouched = nullptr;
    for (TVektControl* c : DocumentControls(blank))
        if (auto* p = dynamic_cast<TVektPartition*>(c)) untouched = p;
    ASSERT_NE(untouched, nullptr);
    // Five edits are made across the pens and brushes, and edited is checked to differ from the
    // defaults.
    source->Pen()->Sub(0).SetColor(clBlack);
    source->Pen()->Sub(1).SetWidth(1);
    source->Pen()->Sub(5).SetPenStyle(psDot);
    source->Brush()->Sub(2).SetColor(clNone);
    source->Brush()->Sub(5).SetColor(clBlack);
    const std::string edited = StatePens(source);
    ASSERT_NE(edited, kDefaultStatePens);
    // Even when every property is asked for, state pens still at their own defaults write nothing.
    EXPECT_EQ(SaveAllStyles(untouched, false).find("PenNotReady"), std::string::npos)
        << "state pens at their defaults write nothing";
    for (bool binary : {false, true}) {
        for (TVektPartition* from : {untouched, source}) {
            SCOPED_TRACE(std::string(binary ? "binary, " : "text, ") +
                         (from == untouched ? "defaults" : "edited"));
            TVelmarVektPanel other;
            LoadDocument(other, PartitionPlan());
            TVektPartition* target = nullptr;
            for (TVektControl* c : DocumentControls(other))
                if (auto* p = dynamic_cast<TVektPartition*>(c)) target = p;
            ASSERT_NE(target, nullptr);
            LoadStyles(target, SaveAllStyles(from, binary));
            // In both formats, defaults read back as defaults and edits as edits, and the dotted
            // style of sub 5 survives too.
            EXPECT_EQ(StatePens(target), from == untouched ? kDefaultStatePens : edited);
            EXPECT_EQ(target->Pen()->Sub(5).PenStyle(), from == untouched ? psSolid : psDot);
        }
    }
}

} // namespace
