/*
 * Tests of the vector control model, each building a fresh TVektPanel, adding controls through the
 * helpers of ControlTestUtil.h, acting on them and checking the result by child names, IDs, saved
 * text, notifications or the history log. Table-driven tests make a new panel for every case, so
 * IDs and automatic names start from the same state each time. TNotifyLog catches the panel's
 * OnNotify events and TLogHistory, installed with SetHistory, records what the control model asks
 * of the history. The static TTestBox::FailCreate flag is shared by all tests, so a test that sets
 * it must clear it again before it ends.
 */
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ControlTestUtil.h"

namespace {

// Joins the children's names with "|" in index order; an unnamed child still adds its separator,
// so two unnamed boxes give "|", as the "off" naming case expects.
std::string Names(TVektControl& parent) {
    std::string names;
    for (int i = 0; i < parent.Count(); ++i)
        names += (i ? "|" : "") + parent.Controls(i)->Name();
    return names;
}

} // namespace

// The same checks run on a new panel and again after NewDocument, which must drop the added
// Scheme2 and Layer2 and leave one default scheme and one layer under their first names.
TEST(ControlPanel, NewPanelHoldsOneDefaultSchemeAndOneLayer) {
    TVektPanel panel;
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        ASSERT_EQ(panel.Schemes()->Count(), 1);
        ASSERT_EQ(panel.Layers()->Count(), 1);
        TVektCustomScheme* scheme = panel.Schemes()->Schemes(0);
        EXPECT_EQ(scheme->Name(), "Scheme1");
        EXPECT_TRUE(scheme->Default());
        EXPECT_EQ(panel.ActiveScheme(), scheme);
        EXPECT_EQ(panel.Layers()->Layers(0)->Name(), "Layer1");
        EXPECT_EQ(panel.ActiveLayer(), panel.Layers()->Layers(0));
    };
    check("new panel");
    EXPECT_FALSE(panel.Modified);
    EXPECT_EQ(panel.Schemes()->Name(), "Document");
    // The document root holds ID 1, which is why FindByID(1) gives the root itself.
    EXPECT_EQ(panel.Schemes()->ID(), 1u);
    EXPECT_EQ(panel.Layers()->Name(), "Layers");
    EXPECT_EQ(panel.Grid()->Name(), "Grid");
    EXPECT_EQ(panel.FindByID(1), panel.Schemes());

    // Given no layer, the new scheme and layer take the next numbered names, Scheme2 and Layer2.
    TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
    TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    EXPECT_EQ(Names(*panel.Schemes()), "Scheme1|Scheme2");
    EXPECT_EQ(Names(*panel.Layers()), "Layer1|Layer2");
    panel.NewDocument();
    check("after NewDocument");
}

// One page size is read and written through the root, the panel's DocWidth and DocHeight and each
// scheme, so a change made in any one of these shows in all of them.
TEST(ControlPanel, PageSizeIsMirroredByTheDocumentRoot) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    EXPECT_EQ(panel.Schemes()->Width(), 320000);
    EXPECT_EQ(scheme->Height(), 240000);
    panel.Schemes()->SetWidth(500000);
    EXPECT_EQ(panel.DocWidth(), 500000);
    panel.SetDocHeight(100000);
    EXPECT_EQ(panel.Schemes()->Height(), 100000);
    EXPECT_EQ(scheme->DocRect(), TRect(0, 0, 500000, 100000));
    scheme->SetWidth(7); // a scheme's size is the page's
    EXPECT_EQ(scheme->Width(), 500000);
    // A zero page width is raised to 1, the same floor that ControlGeometry checks for controls.
    panel.SetDocWidth(0);
    EXPECT_EQ(panel.DocWidth(), 1);
}

// client = doc * scale / 100000 - origin. At 200 with origin (10, -20): 320000 * 200 / 100000 =
// 640, minus 10 gives 630; for y, 0 - (-20) gives 20.
TEST(ControlPanel, DocumentAndClientCoordinates) {
    TVektPanel panel;
    struct Case {
        int32_t scale;
        TPoint origin, doc, client;
    } cases[] = {
        {100, {0, 0}, {320000, 240000}, {320, 240}},
        {50, {0, 0}, {320000, 1500}, {160, 1}}, // 0.75 rounds to 1
        {200, {10, -20}, {320000, 0}, {630, 20}},
    };
    for (const Case& c : cases) {
        panel.SetScale(c.scale);
        panel.SetOrigin(c.origin);
        EXPECT_EQ(panel.DocToClient(c.doc), c.client) << c.scale;
    }
    // The scale is held within 1..50000: 0 becomes 1 and 60000 becomes 50000.
    panel.SetScale(0);
    EXPECT_EQ(panel.Scale(), 1);
    panel.SetScale(60000);
    EXPECT_EQ(panel.Scale(), 50000);
    panel.SetScale(200);
    panel.SetOrigin({10, 0});
    // ClientToDoc reverses the mapping: (630 + 10) * 100000 / 200 = 320000.
    EXPECT_EQ(panel.ClientToDoc({630, 0}), TPoint(320000, 0));
}

// Each case saves a 30000 x 40000 box at (1000, 2000) under the scheme; the lines in defaults are
// written even when nothing was changed, Layer and ID among them.
TEST(ControlText, OnlyValuesOffTheirDefaultsAreWritten) {
    const std::vector<std::string> defaults = {
        "object Box: TVektBox", "  Height = 40000", "  ID = 4",        "  Layer = Layer1",
        "  Left = 1000",        "  Top = 2000",     "  Width = 30000", "end"};
    struct Case {
        const char* name;
        std::function<void(TVektControl&)> change;
        size_t at; // where the lines go among the default ones (names are in order)
        std::vector<std::string> lines;
    } cases[] = {
        {"defaults", [](TVektControl&) {}, 0, {}},
        {"tag", [](TVektControl& c) { c.SetTag(3); }, 5, {"  Tag = 3"}},
        {"hint",
         [](TVektControl& c) {
             // Hint is found by name and cast to its list type; a string list saves as a bracketed
             // list of quoted lines, as the expected text shows.
             static_cast<TStrListProp*>(c.Props().ByName("Hint"))->SetText("Ovi");
         },
         2,
         {"  Hint = (", "    'Ovi' )"}},
        {"show hint off",
         [](TVektControl& c) {
             static_cast<TBoolProp*>(c.Props().ByName("ShowHint"))->SetValue(false);
         },
         5,
         {"  ShowHint = False"}},
        {"not selectable",
         [](TVektControl& c) { c.SetSelectable(false); },
         5,
         {"  Selectable = False"}},
        {"transparent", [](TVektControl& c) { c.SetTransparency(40); }, 6, {"  Transparency = 40"}},
        {"reference",
         [](TVektControl& c) { c.PropReference()->SetValue(2); },
         5,
         {"  Reference = 2"}},
        {"user data",
         [](TVektControl& c) {
             // SetValueByName stores one name=value entry, which is saved as the quoted line
             // 'a=b'.
             static_cast<TStrListProp*>(c.Props().ByName("UserData"))->SetValueByName("a", "b");
         },
         6,
         {"  UserData = (", "    'a=b' )"}},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 1000, 2000, 30000, 40000);
        c.change(*box);
        std::vector<std::string> lines = defaults;
        // Properties are written sorted by name, so Tag goes at index 5, after Left (4) and before
        // Top.
        lines.insert(lines.begin() + static_cast<long>(c.at), c.lines.begin(), c.lines.end());
        std::string expected;
        // Every saved line ends in CRLF.
        for (const std::string& line : lines)
            expected += line + "\r\n";
        EXPECT_EQ(SaveText(*box), expected) << c.name;
    }
}

TEST(ControlNames, AutomaticNames) {
    struct Case {
        const char* name;
        bool autoNames, numbers;
        std::vector<std::string> steps; // "+" new box, "-N" free the Nth, "=X" new box named X
        const char* names;
    } cases[] = {
        {"numbers off", true, false, {"+", "+", "+"}, "Box|Box|Box"},
        {"numbered", true, true, {"+", "+", "+"}, "Box1|Box2|Box3"},
        {"freed number is used again", true, true, {"+", "+", "+", "-1", "+"}, "Box1|Box3|Box2"},
        {"only numbers after the base count",
         true,
         true,
         {"=Box0", "=Boxy", "=Box-3", "=Box2", "+", "+"},
         "Box0|Boxy|Box-3|Box2|Box1|Box3"},
        {"off", false, true, {"+", "+"}, "|"},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        panel.AutoNames = c.autoNames;
        panel.AutoNameNumbs = c.numbers;
        TVektCustomScheme* scheme = panel.ActiveScheme();
        for (const std::string& step : c.steps) {
            if (step == "+") {
                NewBox(panel, scheme, 0, 0, 10, 10);
            } else if (step[0] == '-') {
                // The index after "-" counts from zero, so "-1" frees Box2; the next "+" then
                // takes the freed number 2 and is added last, which gives Box1|Box3|Box2.
                scheme->Controls(std::stoi(step.substr(1)))->Free();
            } else {
                // Automatic names are off while the preset box is made, so that box carries only
                // the name given by SetName. The flag is then set back for the next step.
                panel.AutoNames = false;
                NewBox(panel, scheme, 0, 0, 10, 10)->SetName(step.substr(1));
                panel.AutoNames = c.autoNames;
            }
        }
        // In the preset case only Box2 holds a number that a new box would want: the two new boxes
        // become Box1 and then Box3, not Box2.
        EXPECT_EQ(Names(*scheme), c.names) << c.name;
    }

    // Layers and schemes are numbered whatever the settings: they are found by name.
    TVektPanel panel;
    panel.AutoNames = false;
    // With AutoNames off a layer is still numbered, and takes Layer2 because Layer1 exists.
    EXPECT_EQ(TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers())->Name(), "Layer2");
}

namespace {

// Reports its mutable Name as its class name, so one control can feed AutoName any class name.
class TNamedControl : public TVektControl {
public:
    const char* ClassName() const override { return Name; }
    const char* Name = "";
};

} // namespace

// As the cases show, the base drops "TVekt" when text follows it, otherwise a leading "T", and a
// name that does not start with "T" is kept whole.
TEST(ControlNames, BaseOfTheAutomaticName) {
    TVektPanel panel;
    TVektControlPtr control(TVektControl::New<TNamedControl>(&panel));
    struct Case {
        const char* className;
        const char* base;
    } cases[] = {
        {"TVektBox", "Box"}, {"TAreaScheme", "AreaScheme"}, {"TVekt", "Vekt"}, {"XLamp", "XLamp"}};
    for (const Case& c : cases) {
        static_cast<TNamedControl&>(*control).Name = c.className;
        // No parent and no numbering, so only the base name comes back.
        EXPECT_EQ(panel.AutoName(*control, nullptr, false), c.base) << c.className;
    }
}

TEST(ControlIds, ChangesAreCheckedAgainstThePool) {
    struct Case {
        const char* name;
        int control; // 0 or 1: which of the two boxes changes
        uint32_t setTo;
        bool fromZero;     // the box had no ID before
        uint32_t expected; // its ID afterwards
    } cases[] = {
        {"free value is taken", 0, 50, false, 50},
        {"taken value keeps the old ID", 0, 5, false, 4},
        {"zero releases", 0, 0, false, 0},
        {"taken value without an old ID gets a new one", 0, 5, true, 4},
    };
    for (const Case& c : cases) {
        TVektPanel panel; // IDs 1-3: document, scheme, layer
        TVektControl* boxes[] = {NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10),
                                 NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10)};
        ASSERT_EQ(boxes[0]->ID(), 4u);
        ASSERT_EQ(boxes[1]->ID(), 5u);
        TVektControl* box = boxes[c.control];
        // Setting box 0 to zero first releases ID 4; asking for the taken 5 then gives it the
        // smallest free ID, which is 4 again.
        if (c.fromZero) box->SetID(0);
        // The log starts only after setup, so in every case one fnID is raised, even when the
        // value asked for is refused.
        TNotifyLog log(panel);
        box->SetID(c.setTo);
        EXPECT_EQ(box->ID(), c.expected) << c.name;
        EXPECT_EQ(log.Take(), "Box:fnID") << c.name;
        if (c.expected != 0) {
            EXPECT_EQ(panel.FindByID(c.expected), box) << c.name;
        }
        EXPECT_EQ(panel.FindByID(5), boxes[1]) << c.name; // the other box keeps its own
        // Unless the box ended at 4, that ID must be free again.
        if (c.expected != 4) {
            EXPECT_EQ(panel.FindByID(4), nullptr) << c.name;
        }
    }

    // New IDs fill the smallest gap.
    TVektPanel panel;
    TVektControl* a = NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
    NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
    // Freeing the first box leaves a gap at 4 between the IDs taken by the panel and the second
    // box (5).
    a->Free();
    EXPECT_EQ(NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10)->ID(), 4u);
    // After the gap is refilled, the pool holds one range, covering IDs 1 through 5.
    EXPECT_EQ(panel.IdPool().Ranges(), (std::vector<uint32_t>{1, 5}));
}

TEST(ControlGeometry, WidthAndHeightNeverGoBelowOne) {
    struct Case {
        bool height;
        int32_t value, expected;
    } cases[] = {{false, 0, 1}, {false, -500, 1}, {true, 0, 1}, {false, 7, 7}};
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 4000, 4000);
        TPoint corner(4000, 4000);
        // The link point is the address of a local point at the box's bottom-right corner; it is
        // deleted again at the end of each pass, while corner is still in scope.
        box->AddLinkPoint(&corner);
        if (c.height)
            box->SetHeight(c.value);
        else
            box->SetWidth(c.value);
        // Zero and negative sizes become 1, while 7 is kept.
        EXPECT_EQ(c.height ? box->Height() : box->Width(), c.expected);
        // A link point follows from the rectangle before the change, not from the 0-wide one.
        TRect r = box->DocRect();
        EXPECT_EQ(corner, TPoint(r.Right, r.Bottom)) << c.value;
        box->DeleteLinkPoint(0);
    }
}

TEST(ControlTree, AddExtractAndOrder) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektLayer* second = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, second, scheme);
    TVektBox* a = TVektControl::New<TVektBox>(&panel, nullptr, group);
    TVektBox* b = NewBox(panel, scheme, 0, 0, 100, 100);
    EXPECT_EQ(a->Layer(), second); // a child takes its parent's layer when given none

    // Adding a control that is already a child returns its present index, 1, and adds nothing.
    EXPECT_EQ(scheme->Add(b), 1); // already a child
    // -1 means refused: a control can be added neither under its own descendant nor under itself.
    EXPECT_EQ(a->Add(group), -1); // never its own descendant
    EXPECT_EQ(group->Add(group), -1);

    // Moving from a group to a scheme restores the layer the control had.
    EXPECT_EQ(scheme->Add(a), 2);
    EXPECT_EQ(a->Parent(), scheme);
    EXPECT_EQ(a->Layer(), second);

    // Extract keeps b alive without a parent or a layer; the panel lists it in Unparented until
    // SetParent gives it a parent again.
    scheme->Extract(b);
    EXPECT_EQ(b->Parent(), nullptr);
    EXPECT_EQ(b->Layer(), nullptr);
    ASSERT_EQ(panel.Unparented().size(), 1u);
    EXPECT_EQ(panel.Unparented()[0], b);
    b->SetParent(scheme);
    EXPECT_TRUE(panel.Unparented().empty());

    TNotifyLog log(panel);
    // Order is now group, a, b; moving index 2 to index 0 brings b to the front, and the one
    // notification names the scheme, not the moved box.
    scheme->ChangeOrder(2, 0);
    EXPECT_EQ(Names(*scheme), "Box|Group|Box");
    EXPECT_EQ(scheme->Controls(0), b);
    EXPECT_EQ(log.Take(), "Scheme1:fnOrder");
    // Index 3 is past the last of the three children, so EListError is thrown.
    EXPECT_THROW(scheme->ChangeOrder(0, 3), EListError);

    uint32_t id = a->ID();
    // Delete frees a, and its ID is no longer found in the panel.
    scheme->Delete(scheme->IndexOf(a));
    EXPECT_EQ(panel.FindByID(id), nullptr);
}

TEST(ControlTree, MovesBetweenPanels) {
    TVektPanel from, to;
    TVektGroup* group =
        TVektControl::New<TVektGroup>(&from, from.ActiveLayer(), from.ActiveScheme());
    TVektBox* child = NewBox(from, group, 0, 0, 100, 100);
    TVektBox* stay = NewBox(to, to.ActiveScheme(), 0, 0, 100, 100);
    ASSERT_EQ(group->ID(), 4u);
    ASSERT_EQ(child->ID(), 5u);
    ASSERT_EQ(stay->ID(), 4u);
    // The group is selected in the old panel, so the move must also remove it from that panel's
    // selection.
    from.Select(group);

    auto history = std::make_unique<TLogHistory>();
    TLogHistory& log = *history;
    // The target panel's history is installed before the move, so it logs what the move asks of
    // it.
    to.SetHistory(std::move(history));
    to.ActiveScheme()->Add(group);

    EXPECT_EQ(group->Panel(), &to);
    EXPECT_EQ(child->Panel(), &to);
    EXPECT_EQ(from.SelectedCount(), 0);
    EXPECT_EQ(group->ID(), 5u); // 4 was taken there, and then 5 was
    EXPECT_EQ(child->ID(), 6u);
    EXPECT_EQ(from.FindByID(4), nullptr);
    EXPECT_EQ(from.FindByID(5), nullptr);
    EXPECT_EQ(to.FindByID(5), group);
    EXPECT_EQ(to.FindByID(6), child);
    EXPECT_EQ(to.FindByID(4), stay);
    // No layer of the old panel stays behind.
    EXPECT_EQ(group->Layer(), nullptr);
    EXPECT_EQ(child->Layer(), nullptr);
    // The moved child's property history is now the new panel's history.
    EXPECT_EQ(child->Props().History(), static_cast<IPropHistory*>(&log));
    // The whole moved subtree is logged as one creation group for the group alone, with nothing
    // logged for its child.
    EXPECT_EQ(log.Log,
              (std::vector<std::string>{"begin TControlCreateHistoryGroup <TVektGroup>", "end"}));
    // Clearing the old panel after the move, then changing the moved child, checks that the child
    // kept no tie to the old panel.
    from.NewDocument(); // the old panel's layers go; the moved controls do not care
    child->SetLeft(10);
}

TEST(ControlNotify, WhatThePanelHearsAndRaises) {
    struct Case {
        const char* name;
        std::function<void(TVektPanel&, TVektBox&)> action;
        const char* events;
    } cases[] = {
        {"move", [](TVektPanel&, TVektBox& b) { b.SetLeft(50); }, "Box:fnRect"},
        {"bracket sends one rectangle change",
         [](TVektPanel&, TVektBox& b) {
             // Inside the bracket the name change is raised at once, under the new name, while the
             // two rectangle changes come as one fnRect at EndUpdate.
             b.BeginUpdate();
             b.SetLeft(50);
             b.SetWidth(70);
             b.SetName("Door");
             b.EndUpdate();
         },
         "Door:fnName Door:fnRect"},
        // A box sizes itself to 1 x 1 before it has a name.
        {"create", [](TVektPanel& p, TVektBox&) { NewBox(p, p.ActiveScheme(), 0, 0, 5, 5); },
         ":fnParent Scheme1:fnOrder :fnRect :fnRect Box:fnName Box:fnCreated Box:fnRect"},
        {"unparented controls are not raised, except their end",
         [](TVektPanel& p, TVektBox&) {
             // Made with no parent or layer, the box raises nothing when moved; freeing it raises
             // only fnDestroyed.
             TVektBox* loose = TVektControl::New<TVektBox>(&p);
             loose->SetLeft(5);
             loose->Free();
         },
         "Box:fnDestroyed"},
        {"selection", [](TVektPanel& p, TVektBox& b) { p.Select(&b); }, "Box:fnSelect"},
        {"active layer", [](TVektPanel& p, TVektBox&) { p.SetActiveLayer(nullptr); }, "-:fnLayers"},
    };
    for (const Case& c : cases) {
        TVektPanel panel;
        TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
        TNotifyLog log(panel);
        c.action(panel, *box);
        EXPECT_EQ(log.Take(), c.events) << c.name;
    }
}

TEST(ControlNotify, SubscribersHearTheControl) {
    TVektPanel panel;
    TVektBox* box = NewBox(panel, panel.ActiveScheme(), 0, 0, 10, 10);
    std::vector<std::string> heard;
    // The listener lives on the stack and outlasts the box, which is freed before the test ends.
    TNotifyLink listener(&panel);
    listener.OnNotify = [&](TNotifyLink&, TNotifyLink&, const TNotifyInfo& info) {
        if (info.Kind == nkControlNotify)
            heard.push_back(NotifyName(info.Notify));
        else if (info.Kind == nkPropChanged)
            heard.push_back("changed " + info.Prop->Name());
        else if (info.Kind == nkDestroy)
            heard.push_back("destroy");
    };
    // A subscriber gets the control's fnRect before the property change of Top, and then the
    // destroy notice when the box is freed.
    box->GetNotifyLink().Subscribe(listener);
    box->SetTop(3);
    box->Free();
    EXPECT_EQ(heard, (std::vector<std::string>{"fnRect", "changed Top", "destroy"}));
}

TEST(ControlHistory, TheControlModelDrivesTheHistorySeam) {
    TVektPanel panel;
    auto owned = std::make_unique<TLogHistory>();
    TLogHistory& history = *owned;
    panel.SetHistory(std::move(owned));
    TVektCustomScheme* scheme = panel.ActiveScheme();

    // Each creation logs an order action and then one creation group, begun and ended, as the
    // expected log shows.
    TTestBox* a = TVektControl::New<TTestBox>(&panel, panel.ActiveLayer(), scheme);
    TTestBox* b = TVektControl::New<TTestBox>(&panel, panel.ActiveLayer(), scheme);
    // The move logs the property change of Left and then a document rectangle action for the box.
    a->SetLeft(10);
    scheme->ChangeOrder(1, 0);
    b->Free();
    // A creation that throws cancels its creation group and then logs a destroy group.
    TTestBox::FailCreate = true;
    EXPECT_THROW(TVektControl::New<TTestBox>(&panel, panel.ActiveLayer(), scheme),
                 std::runtime_error);
    // FailCreate is static, so it is cleared at once to keep later creations in this and other
    // tests from failing.
    TTestBox::FailCreate = false;
    history.Log.push_back("--");
    // Emptying the document logs only "clear", and no destroy group for box a, which is still in
    // the scheme.
    panel.EmptyDocument();

    EXPECT_EQ(history.Log, (std::vector<std::string>{
                               "record TOrderHistoryAction <TTestBox>",
                               "begin TControlCreateHistoryGroup <TTestBox>",
                               "end",
                               "record TOrderHistoryAction <TTestBox>",
                               "begin TControlCreateHistoryGroup <TTestBox>",
                               "end",
                               "prop Left", // the creation itself records no property changes
                               "record TDocRectHistoryAction <TTestBox>",
                               "record TOrderHistoryAction <TTestBox>",
                               "begin TControlDestroyHistoryGroup <TTestBox>",
                               "end",
                               "record TOrderHistoryAction <TTestBox>",
                               "begin TControlCreateHistoryGroup <TTestBox>",
                               "cancel",
                               "begin TControlDestroyHistoryGroup <TTestBox>",
                               "end",
                               "--",
                               "clear",
                           }));
    // Every action begun was ended or cancelled, and recording was never left disabled.
    EXPECT_EQ(history.Open, 0);
    EXPECT_EQ(history.Disabled, 0);
}

TEST(ControlSelection, OnlySelectableChildrenOfSchemes) {
    TVektPanel panel;
    TVektCustomScheme* scheme = panel.ActiveScheme();
    TVektGroup* group = TVektControl::New<TVektGroup>(&panel, panel.ActiveLayer(), scheme);
    TVektBox* nested = NewBox(panel, group, 0, 0, 10, 10);
    TVektBox* box = NewBox(panel, scheme, 0, 0, 10, 10);
    // The nested box is not a child of a scheme, so it cannot be selected; Select returns true
    // only when the selection changes.
    EXPECT_FALSE(panel.Select(nested));
    EXPECT_TRUE(panel.Select(box));
    EXPECT_FALSE(panel.Select(box));
    // Making a selected control unselectable also removes it from the selection.
    box->SetSelectable(false);
    EXPECT_FALSE(box->IsSelected());
    EXPECT_FALSE(panel.Select(box));
    box->SetSelectable(true);
    panel.Select(box);
    panel.Select(group);
    // Hiding the active layer clears the selection and makes the group on that layer unselectable.
    panel.ActiveLayer()->SetVisible(false);
    EXPECT_EQ(panel.SelectedCount(), 0);
    EXPECT_FALSE(group->IsSelectable());
}

TEST(ControlRegistry, ClassesAreFoundByNameIgnoringCase) {
    std::vector<std::string> names;
    for (const TVektControlClass* cls : RegisteredControlClasses())
        names.push_back(cls->ClassName);
    // Only the first six classes in registry order are compared, whatever other classes are
    // registered after them.
    names.resize(6);
    EXPECT_EQ(names, (std::vector<std::string>{"TVektLayer", "TVektScheme", "TVektControl",
                                               "TVektServiceControl", "TVektGroup", "TVektClone"}));
    // Lookup by name ignores case.
    EXPECT_EQ(FindControlClass("tvektGROUP"), &ControlClassOf<TVektGroup>());
    EXPECT_EQ(FindControlClass("TVektOdd"), nullptr);
    RegisterControlClass(ControlClassOf<TTestBox>());
    size_t count = RegisteredControlClasses().size();
    // Registering a class a second time leaves the count unchanged.
    RegisterControlClass(ControlClassOf<TTestBox>());
    EXPECT_EQ(RegisteredControlClasses().size(), count);
    TVektPanel panel;
    TVektControlPtr made(TVektControl::NewOfClass(*FindControlClass("tvektbox"), &panel));
    EXPECT_STREQ(made->ClassName(), "TVektBox");
}

// Under the sanitizers this is the leak and lifetime check of the whole structure.
TEST(ControlTree, TearsDownATreeOfEveryStructuralClass) {
    // Declared outside the block, so it outlives both panels and is checked after they are gone.
    TVektControlPtr survivor;
    {
        TVektPanel other;
        TVektPanel panel; // goes first, with the source of a link from the other panel
        TVektCustomScheme* scheme = panel.ActiveScheme();
        TVektLayer* top = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
        TVektScheme* page2 = TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
        TVektGroup* outer = TVektControl::New<TVektGroup>(&panel, top, scheme);
        TVektGroup* inner = TVektControl::New<TVektGroup>(&panel, top, outer);
        TVektBox* box = NewBox(panel, inner, 100, 100, 1000, 1000);
        NewBox(panel, outer, 5000, 0, 1000, 1000);
        // The clone on the second scheme links to a box deep in the first scheme's nested groups.
        TVektClone* clone = TVektControl::New<TVektClone>(&panel, top, page2);
        clone->SetSource(box);
        TVektClone* remote =
            TVektControl::New<TVektClone>(&other, other.ActiveLayer(), other.ActiveScheme());
        remote->SetSource(box); // a link into another panel
        TVektControl::New<TVektServiceControl>(&panel, nullptr, scheme);
        TPoint linked(100, 100);
        // A link point is added and deleted again, so teardown runs through that path too, with no
        // point left behind.
        box->AddLinkPoint(&linked);
        box->DeleteLinkPoint(0);
        panel.Select(outer);
        // One control stays with its holder, with children and a layer of the panel.
        survivor.reset(TVektControl::New<TVektGroup>(&panel, top));
        NewBox(panel, survivor.get(), 0, 0, 10, 10);
        ASSERT_EQ(panel.Unparented().size(), 1u);
        ASSERT_EQ(remote->Source(), box);
    }
    // After both panels are gone the held group has no panel or layer, neither has its child, and
    // it can still be changed.
    EXPECT_EQ(survivor->Panel(), nullptr);
    EXPECT_EQ(survivor->Layer(), nullptr);
    EXPECT_EQ(survivor->Controls(0)->Panel(), nullptr);
    survivor->SetLeft(5);
}

TEST(ControlPanel, DocumentRootProperties) {
    TVektPanel panel;
    TVektSchemes* root = panel.Schemes();
    TMemoryStream stream;
    std::string lines = "Version = 160\r\nConnectorsMinGap = 9000\r\nWidth = 100000\r\n"
                        "Left = 5\r\nConnectorLinkToPoint = True\r\n";
    stream.WriteBuffer(lines.data(), static_cast<int64_t>(lines.size()));
    stream.SetPosition(0);
    TVektFiler filer(stream);
    std::string line;
    // Each line read goes through the root's properties as a load would.
    while (filer.ReadLine(line))
        root->Props().LoadProp(filer, line, nullptr);
    // Version keeps 170 although 160 was read; Left stays 0 though 5 was read.
    EXPECT_EQ(root->Version(), 170); // read-only
    EXPECT_EQ(panel.ConnectorsMinGap(), 9000);
    EXPECT_EQ(panel.DocWidth(), 100000);
    EXPECT_EQ(root->Left(), 0);
    std::string text = SaveText(*root);
    // The text is cut at the first child block, leaving the root's own lines: changed values and
    // those always written, sorted by name.
    EXPECT_EQ(text.substr(0, text.find("  object")),
              "object Document: TVektSchemes\r\n  ConnectorLinkToPoint = True\r\n"
              "  ConnectorsMinGap = 9000\r\n  Height = 240000\r\n  ID = 1\r\n"
              "  Version = 170\r\n  Width = 100000\r\n");
}

TEST(ControlTree, WalkVisitsTheSubtreeInPreOrder) {
    TVektPanel panel;
    TVektGroup* a = TVektControl::New<TVektGroup>(&panel, nullptr, panel.ActiveScheme());
    a->SetName("a");
    TVektGroup* b = TVektControl::New<TVektGroup>(&panel, nullptr, a);
    b->SetName("b");
    TVektControl::New<TVektControl>(&panel, nullptr, b)->SetName("c");
    TVektControl::New<TVektControl>(&panel, nullptr, a)->SetName("d");
    TVektControl::New<TVektControl>(&panel, nullptr, panel.ActiveScheme())->SetName("outside");
    struct Case {
        const char* skip; // the control whose children are passed over
        const char* order;
    } cases[] = {{"", "a b c d"}, {"b", "a b d"}, {"a", "a"}};
    for (const Case& c : cases) {
        TPassControlRec pass;
        // Start puts the walk on a itself, so a is named first.
        pass.Start(a);
        std::string order = pass.Control->Name();
        // Passing true to Next skips the children of the current control; the walk stays inside
        // a's subtree, never reaching "outside", and ends with Control set to nullptr.
        while (pass.Next(pass.Control->Name() == c.skip))
            order += " " + pass.Control->Name();
        EXPECT_EQ(order, c.order) << c.skip;
        EXPECT_EQ(pass.Control, nullptr);
    }
}

namespace {

class TStyled : public TVektControl {
public:
    // Adds a pen and a brush property, and keeps the pen so the test can read it directly.
    void CreateProperties() override {
        TVektControl::CreateProperties();
        Pen = new TPenProp(&Props(), "Pen");
        new TBrushProp(&Props(), "Brush");
    }
    TPenProp* Pen = nullptr;
};

class TOddBrush : public TVektControl {
public:
    // Its Brush is an integer property, so its name matches a styled control's brush but its class
    // does not.
    void CreateProperties() override {
        TVektControl::CreateProperties();
        Brush = new TIntProp(&Props(), "Brush");
    }
    TIntProp* Brush = nullptr;
};

} // namespace

TEST(ControlStyle, AssignStyleCopiesPenBrushAndTransparency) {
    TVektPanel panel;
    auto* from = TVektControl::New<TStyled>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    auto* to = TVektControl::New<TStyled>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    auto* odd = TVektControl::New<TOddBrush>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    from->Pen->SetWidth(3000);
    from->Pen->SetColor(0x0000FF);
    static_cast<TBrushProp*>(from->Props().ByName("Brush"))->SetGradStyle(gsVertical);
    from->SetTransparency(30);
    // Pen width and colour, brush gradient style and transparency all come across to the other
    // styled control.
    to->AssignStyle(*from);
    EXPECT_EQ(to->Pen->Width(), 3000);
    EXPECT_EQ(to->Pen->Color(), 0x0000FF);
    EXPECT_EQ(static_cast<TBrushProp*>(to->Props().ByName("Brush"))->GradStyle(), gsVertical);
    EXPECT_EQ(to->Transparency(), 30);
    odd->Brush->SetValue(7);
    odd->AssignStyle(*from); // a Brush of another class is left alone
    EXPECT_EQ(odd->Brush->GetValue(), 7);
    // Transparency still comes across to the control whose brush was left alone.
    EXPECT_EQ(odd->Transparency(), 30);
}
