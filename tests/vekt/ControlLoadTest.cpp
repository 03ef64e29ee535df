/*
 * Tests how the panel reads controls from the text form of nested object/end blocks. Each test
 * feeds text through LoadText or LoadControl and then checks the tree that was built, the IDs, and
 * the links held by clones and layers. The tests show three rules: clashing IDs are renumbered
 * while the links inside the text still find their targets, deferred references wait for the
 * outermost EndLoading, and a block that fails leaves no control behind. The fixture gives each
 * test a fresh panel.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTestUtil.h"

namespace {

class ControlLoad : public ::testing::Test {
protected:
    TVektPanel Panel;
    // Members are initialised in declaration order, so Panel is fully constructed before its
    // active scheme is read here.
    TVektCustomScheme* Scheme = Panel.ActiveScheme();
};

// Joins the name and the ID with '#', so a layer Walls with ID 0 reads "Walls#0". A null pointer
// gives "none", so a block that produced nothing still shows up in failure messages and result
// lists.
std::string Describe(TVektControl* c) {
    if (!c) return "none";
    return c->Name() + "#" + std::to_string(c->ID());
}

} // namespace

// The box made first takes ID 4, so Door's 4 clashes and Door moves to 5, the first free ID. That
// makes Mirror's 5 taken, so Mirror moves to 6. Mirror's link text "\4" must still mean Door, not
// Existing. Far links to 3, which the text never declared, so the panel's own control with that ID
// is used.
TEST_F(ControlLoad, CollidingIDsAreReplacedAndLinksStillResolve) {
    TVektBox* existing = NewBox(Panel, Scheme, 0, 0, 10, 10);
    existing->SetName("Existing");
    ASSERT_EQ(existing->ID(), 4u);

    std::vector<TVektControl*> loaded = LoadText(Panel, Scheme, R"(object Door: TVektBox
  ID = 4
  Layer = Layer1
  Width = 20000
end
object Mirror: TVektClone
  AutoSize = False
  ID = 5
  Source = \4:Door
end
object Window: TVektBox
  ID = 90
end
object Pane: TVektClone
  ID = 91
  Source = \90:Window
end
object Far: TVektClone
  ID = 92
  Source = \3:Layer1
end
)");
    ASSERT_EQ(loaded.size(), 5u);
    struct Case {
        int index;
        uint32_t id;          // after the load
        TVektControl* source; // for clones, what the link found
    } cases[] = {
        {0, 5, nullptr},              // 4 was taken: the first free ID
        {1, 6, loaded[0]},            // 5 then went to Door; its link to "4" is Door, not Existing
        {2, 90, nullptr},             // free: kept
        {3, 91, loaded[2]},           // kept IDs link as they were
        {4, 92, Panel.ActiveLayer()}, // an ID the document did not hold is the panel's
    };
    // Both the ID and the reverse lookup through FindByID are checked, so the panel's ID index
    // must follow each renumbering.
    for (const Case& c : cases) {
        TVektControl* control = loaded[c.index];
        EXPECT_EQ(control->ID(), c.id) << Describe(control);
        EXPECT_EQ(Panel.FindByID(c.id), control) << Describe(control);
        if (auto* clone = dynamic_cast<TVektClone*>(control)) {
            EXPECT_EQ(clone->Source(), c.source) << Describe(control);
        }
    }
    // The renumbering left the pre-existing control untouched in the index.
    EXPECT_EQ(Panel.FindByID(4), existing);
    // The link text names the control as it is now.
    EXPECT_EQ(static_cast<TVektClone*>(loaded[1])->PropSource()->Path(), "\\5:Door");
    // Once LoadText returns, the load is closed and no queue of pending references is left.
    EXPECT_FALSE(Panel.IsLoading());
    EXPECT_EQ(Panel.RefQueue(), nullptr);
}

// BeginLoading opens an outer load, so the load inside LoadText is nested. The names in Layer and
// Reference stay unresolved until the outer EndLoading.
TEST_F(ControlLoad, DeferredReferencesWaitForTheEndOfTheLoad) {
    TVektScheme* plan = TVektControl::New<TVektScheme>(&Panel, nullptr, Panel.Schemes());
    plan->SetName("Plan");
    TVektLayer* walls = TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers());
    walls->SetName("Walls");
    Panel.BeginLoading();
    std::vector<TVektControl*> loaded = LoadText(Panel, Scheme, R"(object Door: TVektBox
  Layer = Walls
  Reference = Plan
end
)");
    ASSERT_EQ(loaded.size(), 1u);
    TVektControl* door = loaded[0];
    EXPECT_EQ(door->Layer(), nullptr); // the outer load is still open
    EXPECT_EQ(door->ID(), 0u);         // loading gives no automatic ID or name
    // Closing the outermost load resolves the names. Walls becomes the layer, and Plan becomes the
    // scheme, whose ID is stored while the display value shows its name.
    Panel.EndLoading();
    EXPECT_EQ(door->Layer(), walls);
    EXPECT_EQ(door->PropReference()->GetValue(), plan->ID());
    EXPECT_EQ(door->PropReference()->GetDisplayValue(), "Plan");
}

TEST_F(ControlLoad, WhatABlockTurnsInto) {
    struct Case {
        const char* name;
        const char* text;
        const char* result; // the names created under the scheme and among the layers
    } cases[] = {
        {"unknown classes are skipped with their children",
         "object Odd: TVektOdd\n  Width = 5\n  object Inner: TVektBox\n  end\nend\n"
         "object Door: TVektBox\nend\n",
         "Door / Layer1"},
        {"a child block", "object G: TVektGroup\n  object Door: TVektBox\n  end\nend\n",
         "G(Door) / Layer1"},
        {"a line without a class is skipped",
         "object Nothing\n  Width = 5\nend\n"
         "object Door: TVektBox\nend\n",
         "Door / Layer1"},
        {"class names ignore case", "object Door: tvektbox\nend\n", "Door / Layer1"},
    };
    for (const Case& c : cases) {
        // Each case gets its own panel, so controls from earlier cases never appear in the tree
        // text.
        TVektPanel panel;
        LoadText(panel, panel.ActiveScheme(), c.text);
        // Walks the children depth first and writes their names separated by commas, with each
        // non-empty subtree in parentheses. For example, group G holding Door gives "G(Door)".
        std::function<std::string(TVektControl*)> tree = [&](TVektControl* parent) {
            std::string out;
            for (int i = 0; i < parent->Count(); ++i) {
                TVektControl* child = parent->Controls(i);
                out += (i ? "," : "") + child->Name();
                if (child->Count() > 0) out += "(" + tree(child) + ")";
            }
            return out;
        };
        // The scheme tree and the layer list are joined with " / ". So "Door / Layer1" means that
        // one control sits under the scheme and only the default layer exists.
        EXPECT_EQ(tree(panel.ActiveScheme()) + " / " + tree(panel.Layers()), c.result) << c.name;
        EXPECT_FALSE(panel.IsLoading()) << c.name;
    }
}

// LoadControl is called directly with no parent, one header line at a time. The Layer1 block
// repeats a used layer name, so it gives "none" and its body is skipped. Walls and Plan join the
// layer and scheme roots with no ID. A plain box with no parent is dropped.
TEST_F(ControlLoad, TopLevelBlocksJoinTheirRoots) {
    TMemoryStream stream;
    std::string text = "object Layer1: TVektLayer\n  ReadOnly = True\nend\n"
                       "object Walls: TVektLayer\nend\n"
                       "object Plan: TVektScheme\nend\n"
                       "object Loose: TVektBox\nend\n";
    stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
    // The stream is rewound after writing, so the filer reads from the first line.
    stream.SetPosition(0);
    TVektFiler filer(stream);
    std::vector<std::string> results;
    std::string line;
    while (filer.ReadLine(line))
        results.push_back(Describe(Panel.LoadControl(filer, nullptr, false, line)));
    // A layer of a used name is dropped, block and all; a control without parent too.
    EXPECT_EQ(results, (std::vector<std::string>{"none", "Walls#0", "Plan#0", "none"}));
    // "ReadOnly = True" sat in the dropped Layer1 block, so the existing layer stays writable.
    EXPECT_FALSE(Panel.ActiveLayer()->ReadOnly());
    // Two layers remain: the default one plus Walls. Likewise there are two schemes: the default
    // one plus Plan.
    EXPECT_EQ(Panel.Layers()->Count(), 2);
    EXPECT_EQ(Panel.Schemes()->Count(), 2);
    EXPECT_TRUE(Panel.Unparented().empty());
}

// Inner's "Left = wide" cannot be converted, so EVariantError escapes. Door and Inner must both be
// freed, so that neither the scheme nor the unparented list keeps them.
TEST_F(ControlLoad, AFailedBlockFreesItsControl) {
    TVektPanel panel;
    std::string text = "object Door: TVektBox\n  Width = 5\n  object Inner: TVektBox\n"
                       "    Left = wide\n  end\nend\n";
    EXPECT_THROW(LoadText(panel, panel.ActiveScheme(), text), EVariantError);
    EXPECT_EQ(panel.ActiveScheme()->Count(), 0);
    EXPECT_TRUE(panel.Unparented().empty());
    // The load that failed was the outermost one of LoadText: close it.
    panel.EndLoading();
    EXPECT_FALSE(panel.IsLoading());
    EXPECT_EQ(panel.IdPool().Ranges(), (std::vector<uint32_t>{1, 3}));
}

// The display text of a link is built from the target's current ID and name, in the form
// "\ID:Name". Renaming or renumbering the target therefore changes the text without any call on
// the clone.
TEST_F(ControlLoad, LinkTextFollowsTheTargetsName) {
    TVektBox* lamp = NewBox(Panel, Scheme, 0, 0, 10, 10);
    TVektClone* clone = TVektControl::New<TVektClone>(&Panel, Panel.ActiveLayer(), Scheme);
    clone->SetSource(lamp);
    EXPECT_EQ(clone->PropSource()->GetDisplayValue(), "\\4:Box");
    lamp->SetName("Lamp 2");
    EXPECT_EQ(clone->PropSource()->GetDisplayValue(), "\\4:Lamp 2");
    lamp->SetID(40);
    EXPECT_EQ(clone->PropSource()->GetDisplayValue(), "\\40:Lamp 2");

    // Without a panel to ask, a link is looked up in the owner's own tree.
    TVektGroup* loose = TVektControl::New<TVektGroup>(nullptr);
    TVektBox* inside = TVektControl::New<TVektBox>(nullptr, nullptr, loose);
    TVektClone* looseClone = TVektControl::New<TVektClone>(nullptr, nullptr, loose);
    inside->SetID(77);
    looseClone->PropSource()->SetPropValue("", TVariant("\\77:x"));
    EXPECT_EQ(looseClone->Source(), inside);
    // Freeing the group takes down the tree that was built without a panel.
    loose->Free();
}
