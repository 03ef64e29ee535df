/*
 * Tests the link-like properties against a fake document. TLinkProp builds paths, resolves them by
 * control ID, follows remapped IDs during a deferred load and lets go when its target is freed.
 * TLayerProp picks a control's layer by name, and TSchemeRefProp takes IDs, number strings and
 * scheme names. TLinkPointProp keeps its point in the target's LinkPoints list. TLinkDocument
 * gives the tests a panel with one scheme holding a box and a connector, with a Width property on
 * the box and a deferred LinkA on the connector.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "FakeDocument.h"
#include "PropText.h"

namespace {

// Members are built in declaration order, so Scheme exists before its children are added. The
// properties made with new are handed to the lists of Box and Owner at construction.
struct TLinkDocument {
    TFakePanel Panel{"Plan Panel"};
    TFakeControl& Scheme = Panel.AddRoot(1, "Scheme1");
    // The box's name holds a backslash and a control character, which Path leaves out.
    TFakeControl& Box = Scheme.AddChild(5, "Bo\\x\x01");
    TFakeControl& Owner = Scheme.AddChild(6, "Connector");
    TIntProp* BoxWidth = new TIntProp(&Box.Props, "Width");
    // propDeferredLoad: a path read by a load is not resolved until the reference list is applied.
    TLinkProp* Link = new TLinkProp(&Owner.Props, "LinkA", propDeferredLoad);
};

} // namespace

TEST(LinkProp, PathsNameTheTargetAndItsPanel) {
    TLinkDocument d;
    // An unlinked property has an empty path.
    EXPECT_EQ(d.Link->Path(), "");
    d.Link->SetLinkedControl(&d.Box);
    EXPECT_EQ(d.Link->Path(), "\\5:Box"); // "\" and control characters are dropped
    d.Link->SetLink(&d.Box, d.BoxWidth);
    // Linking a property as well adds "\Width", and GetPropValue returns the same path string.
    EXPECT_EQ(d.Link->GetPropValue(""), TVariant("\\5:Box\\Width"));
    d.Box.Rename("Door 2");
    // The path is built from the target's current name, so a rename shows at once.
    EXPECT_EQ(d.Link->Path(), "\\5:Door 2\\Width");

    // A target in another panel puts that panel's name before the path. The name holding quotes is
    // written in quotes with its own quotes doubled, while "Plain" is written bare.
    TFakePanel other{"Other \"A\""};
    TFakeControl& remote = other.AddRoot(9, "Far");
    d.Link->SetLinkedControl(&remote);
    EXPECT_EQ(d.Link->Path(), "\"Other \"\"A\"\"\"\\9:Far");
    TFakePanel plain{"Plain"};
    TFakeControl& near = plain.AddRoot(3, "Near");
    d.Link->SetLinkedControl(&near);
    EXPECT_EQ(d.Link->Path(), "Plain\\3:Near");
    d.Link->SetLinkedControl(nullptr);
}

// Only the number between the leading backslash and the colon selects the control, so
// "\5:Anything" finds the box. A missing property, unknown or non-numeric ID, missing backslash,
// unknown panel or empty path links nothing.
TEST(LinkProp, ResolvesPathsByID) {
    TLinkDocument d;
    // This control is not reachable from the panel, yet a link owned by its child finds it by ID
    // through the owner's own tree.
    TFakeControl detached(&d.Panel, 42, "Detached"); // not reachable through the panel
    TFakeControl& inTree = detached.AddChild(43, "Child");
    TLinkProp* fromDetached = new TLinkProp(&inTree.Props, "Source");
    struct Case {
        const char* path;
        TLinkProp* link;
        IPropControl* control;
        bool withProp;
    } cases[] = {
        {"\\5:Anything", d.Link, &d.Box, false},
        {"\\5:Box\\Width", d.Link, &d.Box, true},
        {"\\5:Box\\Nope", d.Link, nullptr, false},
        {"\\77:Missing", d.Link, nullptr, false},
        {"\\x:Bad", d.Link, nullptr, false},
        {"5:NoSlash", d.Link, nullptr, false},
        {"\"Elsewhere\"\\5:Box", d.Link, nullptr, false},  // no panel of that name
        {"\\42:Detached", fromDetached, &detached, false}, // the owner's own tree
        {"", d.Link, nullptr, false},
    };
    for (const Case& c : cases) {
        // Each case first links to Owner, so a failing path is seen to clear an existing link
        // rather than leave it.
        c.link->SetLinkedControl(&d.Owner);
        c.link->SetPropValue("", TVariant(c.path));
        EXPECT_EQ(c.link->LinkedControl(), c.control) << c.path;
        EXPECT_EQ(c.link->LinkedProp() != nullptr, c.withProp) << c.path;
    }

    // While the hook answers "Elsewhere" with d.Panel, the quoted panel prefix resolves and ID 5
    // finds the box. The hook is removed at once so later tests see no such panel.
    SetFindPanelHook([&](const std::string& name) -> IPropPanel* {
        return name == "Elsewhere" ? &d.Panel : nullptr;
    });
    d.Link->SetPropValue("", TVariant("\"Elsewhere\"\\5:Box"));
    SetFindPanelHook(nullptr);
    EXPECT_EQ(d.Link->LinkedControl(), &d.Box);
    d.Link->SetLinkedControl(nullptr);
}

TEST(LinkProp, FollowsReplacedIDsWhileALoadResolves) {
    TLinkDocument d;
    TFakeControl& moved = d.Scheme.AddChild(12, "Moved");
    TPropRefList refs;
    // Through refs the path is only stored, so the link stays empty until Apply.
    LoadText(d.Owner.Props, "LinkA = \\7:Moved\r\n", &refs);
    EXPECT_EQ(d.Link->LinkedControl(), nullptr); // deferred
    refs.MapId(7, 12);                           // document ID 7 was taken and became 12
    refs.Apply();
    EXPECT_EQ(d.Link->LinkedControl(), &moved);

    // ID 5 is marked kept, so the saved 5 still resolves to the box despite the mapping below.
    refs.KeptIds().Use(5);
    refs.MapId(5, 12); // a kept ID wins over a later replacement of the same number
    LoadText(d.Owner.Props, "LinkA = \\5:Box\r\n", &refs);
    refs.Apply();
    EXPECT_EQ(d.Link->LinkedControl(), &d.Box);
    d.Link->SetLinkedControl(nullptr);
}

TEST(LinkProp, ATargetGoingAwayUnlinksThroughTheProtocol) {
    TLinkDocument d;
    TFakeHistory history;
    // With a history attached, the unlink caused by freeing the target is recorded as an undoable
    // change.
    d.Owner.Props.SetHistory(&history);
    std::vector<std::string> heard;
    d.Link->OnLinkNotify = [&](TLinkProp& link, const TNotifyInfo& info) {
        heard.push_back(std::to_string(info.Kind) + (link.LinkedControl() ? " linked" : ""));
    };
    TFakeControl& doomed = d.Scheme.AddChild(8, "Doomed");
    d.Link->SetLinkedControl(&doomed);
    // Cleared so that only what freeing the target causes is counted; the rename must not be
    // recorded.
    history.Recorded.clear();
    doomed.Rename("Renamed");
    EXPECT_EQ(d.Link->Path(), "\\8:Renamed");
    d.Scheme.Children.pop_back(); // frees the target
    EXPECT_EQ(d.Link->LinkedControl(), nullptr);
    EXPECT_EQ(d.Link->Path(), "");
    // Exactly one history action, for LinkA.
    EXPECT_EQ(history.Recorded, (std::vector<std::string>{"TPropHistoryAction:LinkA"}));
    // Two notifications: the first arrives while the link is still set, the second after it was
    // cleared.
    EXPECT_EQ(heard, (std::vector<std::string>{"4 linked", "1"}));
    // history is destroyed before d, so the list is detached from it first.
    d.Owner.Props.SetHistory(nullptr);
}

TEST(LayerProp, NamesTheControlsLayer) {
    TFakePanel panel;
    TFakeControl& layer1 = panel.AddRoot(1, "Layer1");
    TFakeControl& layer2 = panel.AddRoot(2, "Layer2");
    panel.Layers = {&layer1, &layer2};
    TFakeControl& box = panel.AddRoot(3, "Box");
    box.Layer = &layer1;
    auto* layer = new TLayerProp(&box.Props, "Layer", propDeferredLoad);
    std::vector<std::string> changed;
    box.Props.Callbacks().OnPropChanged = [&](TCustomProp& p) {
        changed.push_back(p.GetDisplayValue());
    };
    // The value is the name of the box's current layer.
    EXPECT_EQ(layer->GetPropValue(""), TVariant("Layer1"));
    layer->SetPropValue("", TVariant("Layer2"));
    layer->SetPropValue("", TVariant("layer1")); // names compare with case: no such layer
    layer->SetPropValue("", TVariant("Layer2")); // already there: no change to report
    layer->SetPropValue("", TVariant(""));       // no layer is named so
    EXPECT_EQ(box.Layer, &layer2);
    // Only the move to Layer2 is reported; the refused and unchanged sets report nothing.
    EXPECT_EQ(changed, (std::vector<std::string>{"Layer2"}));
    // A control outside every layer is already where an empty name puts it.
    box.Layer = nullptr;
    layer->SetPropValue("", TVariant(""));
    EXPECT_EQ(changed.size(), 1u);
    layer->SetPropValue("", TVariant("Layer1"));
    EXPECT_EQ(box.Layer, &layer1);
    EXPECT_EQ(changed, (std::vector<std::string>{"Layer2", "Layer1"}));
    std::vector<TEnumItem> items;
    // The items follow panel.Layers in order, each carrying its layer control as Object.
    layer->GetEnumList(items);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].Name, "Layer2");
    EXPECT_EQ(items[1].Object, &layer2);
}

TEST(SchemeRefProp, TakesIDsNumbersAndNames) {
    TFakePanel panel;
    TFakeControl& scheme1 = panel.AddRoot(3, "Scheme1");
    TFakeControl& scheme2 = panel.AddRoot(9, "Scheme2");
    panel.Schemes = {&scheme1, &scheme2};
    TFakeControl& box = scheme1.AddChild(4, "Box");
    auto* ref = new TSchemeRefProp(&box.Props, "Reference");
    struct Case {
        TVariant value;
        uint32_t id;
    } cases[] = {
        {TVariant(9), 9},         {TVariant::LongWord(3), 3}, {TVariant("9"), 9},
        {TVariant("Scheme1"), 3}, {TVariant("scheme2"), 0}, // names compare with case
        {TVariant("Scheme2"), 9}, {TVariant(""), 0},          {TVariant("Nowhere"), 0},
    };
    for (const Case& c : cases) {
        ref->SetPropValue("", c.value);
        EXPECT_EQ(ref->GetValue(), c.id) << c.value.AsString();
    }
    ref->SetValue(9);
    EXPECT_EQ(ref->GetDisplayValue(), "Scheme2");
    // Asks the panel to show the scheme of the current ID; the fake panel records it in Jumped.
    ref->JumpToScheme();
    EXPECT_EQ(panel.Jumped, &scheme2);
    std::vector<TEnumItem> items;
    ref->GetEnumList(items);
    // Three items: an empty first entry for no reference, then the two schemes in order.
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].Name, "");
    EXPECT_EQ(items[2].Object, &scheme2);
}

TEST(LinkPointProp, KeepsItsPointInTheTargetsLinkPoints) {
    TPropList loose;
    try {
        // Made on a list with no control, the constructor throws and the list is left with no
        // entry.
        new TLinkPointProp(&loose, "LinkA");
        ADD_FAILURE() << "created on a list without a control";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "Can't create link prop");
    }
    EXPECT_EQ(loose.Count(), 0);

    TLinkDocument d;
    auto* a = new TLinkPointProp(&d.Owner.Props, "LinkB");
    TFakeControl& other = d.Scheme.AddChild(7, "Other");
    a->SetPoint(TPoint(1000, 2000));
    a->SetLinkedControl(&d.Box);
    // Linking puts the address of the property's point into the target's LinkPoints; linking
    // elsewhere moves it there.
    EXPECT_EQ(d.Box.LinkPoints, (std::vector<TPoint*>{a->PointRef()}));
    a->SetLinkedControl(&other);
    EXPECT_TRUE(d.Box.LinkPoints.empty());
    EXPECT_EQ(other.LinkPoints.size(), 1u);
    d.Owner.Props.Delete(d.Owner.Props.IndexOf(a)); // the property goes: so does its point
    EXPECT_TRUE(other.LinkPoints.empty());

    auto* b = new TLinkPointProp(&d.Owner.Props, "LinkC");
    TFakeControl& doomed = d.Scheme.AddChild(8, "Doomed");
    b->SetLinkedControl(&doomed);
    d.Scheme.Children.pop_back(); // the target goes: the link lets go
    EXPECT_EQ(b->LinkedControl(), nullptr);
    // Once the target is freed, the link is empty and its point is back at (0, 0).
    EXPECT_EQ(b->Point(), TPoint(0, 0));
}
