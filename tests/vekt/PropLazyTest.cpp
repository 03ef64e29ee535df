/*
 * Checks that the standard properties a control makes only on first access behave like properties
 * made with the control, both before and after they exist. TLazyFixture builds a panel with a box
 * named "Door" and a second scheme named "Upper floor". A table of TLazyCase rows gives, for each
 * lazy property, its default and changed display text, the line it saves, a way to change it and a
 * way to read it through the control. The tests first read and save at the defaults and check that
 * nothing was made. They then compare the enumerated properties with an eagerly made box, and run
 * each case through notification, a text and binary round trip, undo and redo. The last tests
 * cover accessors set to their defaults, a layer's read-only Reference and Visible on a plain
 * control.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ControlTestUtil.h"
#include "vekt/VektHistory.h"

// The standard properties that controls make on first access (Tag, Hint, ShowHint, Reference,
// UserData, Transparency, Selectable; Visible for classes that do not show themselves): until
// then they must read, enumerate, save, load, undo and notify exactly as properties made with
// the control.

namespace {

// Saves the whole panel into a memory stream and returns the raw bytes. SaveAsBinary is set back
// to false afterwards, so later saves of the same panel are text again.
std::string PanelText(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    std::unique_ptr<TVektFiler> filer = panel.CreateFiler(stream, ppSave, false);
    panel.SaveToFiler(*filer, false);
    panel.SaveAsBinary = false;
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

// Copies the bytes into a memory stream and rewinds it so the load reads from the first byte.
// lmReplace makes the panel's previous contents give way to the loaded document.
void LoadPanel(TVektPanel& panel, const std::string& bytes) {
    TMemoryStream stream;
    stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
    stream.SetPosition(0);
    panel.LoadFromStream(stream, TVektPanel::lmReplace);
}

// The index of a property in its list, or -1.
int IndexOfName(TPropList& props, const std::string& name) {
    for (int i = 0; i < props.Count(); ++i)
        if (props.Names(i) == name) return i;
    return -1;
}

// One row of the lazy-property table. Hint and UserData display "(Text)" both before and after the
// change, so for them only Line and Read show that the value moved.
struct TLazyCase {
    const char* Name;
    const char* DefaultDisplay;
    const char* ChangedDisplay;
    // What the changed property writes (a line of its text form, or its first line).
    std::function<std::string(TVektPanel& panel)> Line;
    // Changes the property away from its default.
    std::function<void(TVektPanel& panel, TVektControl& control)> Change;
    // The control's own accessor, read without going through the property list.
    std::function<std::string(TVektControl& control)> Read;
};

// The second scheme of the fixture: what Reference points at.
TVektControl* OtherScheme(TVektPanel& panel) {
    // Index 1 is the scheme the fixture adds after the panel's first. Line and Change both ask it
    // for its ID, so the expected text follows whatever ID it was given.
    return panel.Schemes()->Controls(1);
}

const std::vector<TLazyCase>& LazyCases() {
    // Built once as a function-local static and shared by every test. The lambdas capture nothing
    // and take the panel and control as arguments, so they work with each fresh fixture.
    static const std::vector<TLazyCase> cases = {
        {"Tag", "0", "7", [](TVektPanel&) { return std::string("  Tag = 7\r\n"); },
         [](TVektPanel&, TVektControl& c) { c.SetTag(7); },
         [](TVektControl& c) { return std::to_string(c.Tag()); }},
        {"Hint", "(Text)", "(Text)",
         [](TVektPanel&) { return std::string("  Hint = (\r\n    'Door contact' )\r\n"); },
         [](TVektPanel&, TVektControl& c) {
             // Hint is changed through the property list with a one-element array rather than
             // through an accessor, so the change goes through the property's own setter.
             c.Props().ByName("Hint")->SetPropValue("",
                                                    TVariant::Array({TVariant("Door contact")}));
         },
         [](TVektControl& c) { return c.Hint(); }},
        {"ShowHint", "True", "False",
         [](TVektPanel&) { return std::string("  ShowHint = False\r\n"); },
         [](TVektPanel&, TVektControl& c) {
             c.Props().ByName("ShowHint")->SetPropValue("", TVariant(false));
         },
         [](TVektControl& c) { return std::string(c.ShowHint() ? "True" : "False"); }},
        {"Reference", "", "Upper floor",
         [](TVektPanel& p) {
             return "  Reference = " + std::to_string(OtherScheme(p)->ID()) + "\r\n";
         },
         [](TVektPanel& p, TVektControl& c) { c.PropReference()->SetValue(OtherScheme(p)->ID()); },
         [](TVektControl& c) { return std::to_string(c.Reference()); }},
        {"UserData", "(Text)", "(Text)",
         [](TVektPanel&) { return std::string("  UserData = (\r\n    'ParadoxAFM=3' )\r\n"); },
         [](TVektPanel&, TVektControl& c) {
             // UserData has no typed accessor, so Change and Read both cast its listed property to
             // TStrListProp. Because Read goes through ByName, reading it makes the property.
             static_cast<TStrListProp*>(c.Props().ByName("UserData"))
                 ->SetValueByName("ParadoxAFM", "3");
         },
         [](TVektControl& c) {
             return static_cast<TStrListProp*>(c.Props().ByName("UserData"))->Text();
         }},
        {"Transparency", "0", "40",
         [](TVektPanel&) { return std::string("  Transparency = 40\r\n"); },
         [](TVektPanel&, TVektControl& c) { c.SetTransparency(40); },
         [](TVektControl& c) { return std::to_string(c.Transparency()); }},
        {"Selectable", "True", "False",
         [](TVektPanel&) { return std::string("  Selectable = False\r\n"); },
         [](TVektPanel&, TVektControl& c) { c.SetSelectable(false); },
         [](TVektControl& c) { return std::string(c.Selectable() ? "True" : "False"); }},
    };
    return cases;
}

// A box on the first scheme and a second scheme named "Upper floor" for references.
struct TLazyFixture {
    // Panel is declared before Box, so it is constructed first and destroyed last. Box points at a
    // control created inside it.
    TVektPanel Panel;
    TVektBox* Box;

    TLazyFixture() {
        // The box goes on the active scheme, not on this added one, which only serves as a
        // Reference target.
        auto* upper = TVektControl::New<TVektScheme>(&Panel, nullptr, Panel.Schemes());
        upper->SetName("Upper floor");
        Box = NewBox(Panel, Panel.ActiveScheme(), 10000, 20000, 30000, 15000);
        Box->SetName("Door");
        // Clearing history drops the setup steps, so one Undo in a test reverts exactly the change
        // that test made.
        Panel.History().Clear();
    }
    // Looks the box up by ID in another panel. The round-trip test asserts the result is not null,
    // which shows a load into an empty panel keeps the saved IDs.
    TVektControl* LoadedBox(TVektPanel& panel) { return panel.FindByID(Box->ID()); }
};

} // namespace

TEST(PropLazy, AFreshControlListsEveryStandardPropertyInNameOrder) {
    TLazyFixture f;
    std::vector<std::string> names;
    TPropList& props = f.Box->Props();
    for (int i = 0; i < props.Count(); ++i)
        names.push_back(props.Names(i));
    // TVektBox adds Brush, Pen and Roundness to the base's fifteen.
    EXPECT_EQ(names, (std::vector<std::string>{"Brush", "Height", "Hint", "ID", "Layer", "Left",
                                               "Name", "Pen", "Reference", "Roundness",
                                               "Selectable", "ShowHint", "Tag", "Top",
                                               "Transparency", "UserData", "Visible", "Width"}));
}

// Each case is read through its accessor and the panel is saved in both forms. The property's slot
// must still be unmade, show its default, and leave the box's text as before.
TEST(PropLazy, ReadingAndSavingAtTheDefaultsMakeNothing) {
    TLazyFixture f;
    std::string before = SaveText(*f.Box);
    for (const TLazyCase& c : LazyCases()) {
        SCOPED_TRACE(c.Name);
        if (std::string(c.Name) == "UserData") continue; // its reader goes through ByName
        c.Read(*f.Box);
        (void)PanelText(f.Panel, false);
        (void)PanelText(f.Panel, true);
        int i = IndexOfName(f.Box->Props(), c.Name);
        ASSERT_GE(i, 0);
        // PropIfMade gives null for a slot whose property does not exist yet. Props(i) on the next
        // line makes it, so this check has to come first.
        EXPECT_EQ(f.Box->Props().PropIfMade(i), nullptr);
        EXPECT_EQ(f.Box->Props().Props(i)->GetDisplayValue(), c.DefaultDisplay);
        // By now Props(i) has made the property, so equal text also shows that a property made at
        // its default writes nothing.
        EXPECT_EQ(SaveText(*f.Box), before) << "making it wrote something";
    }
}

TEST(PropLazy, MadeOnEnumerationTheyAnswerAsOnesMadeWithTheControl) {
    TLazyFixture f;
    // ByName on each case's name forces the second box's lazy properties into existence, giving
    // the reference to compare against.
    TVektBox* eager = NewBox(f.Panel, f.Panel.ActiveScheme(), 10000, 20000, 30000, 15000);
    for (const TLazyCase& c : LazyCases())
        ASSERT_NE(eager->Props().ByName(c.Name), nullptr);
    TPropList& lazy = f.Box->Props();
    TPropList& made = eager->Props();
    ASSERT_EQ(lazy.Count(), made.Count());
    for (int i = 0; i < lazy.Count(); ++i) {
        SCOPED_TRACE(lazy.Names(i));
        ASSERT_EQ(lazy.Names(i), made.Names(i));
        // The two boxes are different controls with different names, so their ID and Name values
        // are not compared.
        if (lazy.Names(i) == "ID" || lazy.Names(i) == "Name") continue;
        TCustomProp* a = lazy.Props(i);
        TCustomProp* b = made.Props(i);
        // Props(i) makes the property. ByName and IndexOf must then return that same object and
        // position.
        EXPECT_EQ(a, lazy.ByName(lazy.Names(i)));
        EXPECT_EQ(lazy.IndexOf(a), i);
        EXPECT_STREQ(a->ClassName(), b->ClassName());
        EXPECT_EQ(a->Style(), b->Style());
        EXPECT_EQ(a->GetDisplayValue(), b->GetDisplayValue());
        EXPECT_EQ(a->GetPropValue("").AsString(), b->GetPropValue("").AsString());
        EXPECT_EQ(lazy.IsStored(*a, ""), made.IsStored(*b, ""));
        EXPECT_EQ(a->OwnerControl(), f.Box);
    }
}

// A fresh fixture per case keeps one case's value and history out of the next.
TEST(PropLazy, EachLoadsSavesUndoesAndNotifiesAsAMadeOne) {
    for (const TLazyCase& c : LazyCases()) {
        SCOPED_TRACE(c.Name);
        TLazyFixture f;
        const std::string defaultText = SaveText(*f.Box);
        const std::string defaultRead = c.Read(*f.Box);

        std::vector<std::string> events;
        f.Panel.OnPropBeforeChanged = [&](TVektControl* control, TCustomProp& prop) {
            events.push_back("before " + control->Name() + "." + prop.Name());
        };
        f.Panel.OnPropChanged = [&](TVektControl* control, TCustomProp& prop) {
            events.push_back("changed " + control->Name() + "." + prop.Name());
        };
        c.Change(f.Panel, *f.Box);
        // Exactly one before/changed pair, in that order, naming the box and the property.
        EXPECT_EQ(events, (std::vector<std::string>{std::string("before Door.") + c.Name,
                                                    std::string("changed Door.") + c.Name}));
        // The handlers are cleared before the loads and undo below, which would otherwise add to
        // events.
        f.Panel.OnPropBeforeChanged = nullptr;
        f.Panel.OnPropChanged = nullptr;

        const std::string changedText = SaveText(*f.Box);
        EXPECT_NE(changedText.find(c.Line(f.Panel)), std::string::npos) << changedText;
        EXPECT_EQ(f.Box->Props().ByName(c.Name)->GetDisplayValue(), c.ChangedDisplay);
        const std::string changedRead = c.Read(*f.Box);
        EXPECT_NE(changedRead, defaultRead);

        // Both forms of the whole document bring the value back into a fresh control.
        const std::string document = PanelText(f.Panel, false);
        for (bool binary : {false, true}) {
            SCOPED_TRACE(binary ? "binary" : "text");
            TVektPanel copy;
            LoadPanel(copy, PanelText(f.Panel, binary));
            TVektControl* loaded = f.LoadedBox(copy);
            ASSERT_NE(loaded, nullptr);
            EXPECT_EQ(c.Read(*loaded), changedRead);
            EXPECT_EQ(SaveText(*loaded), changedText);
            EXPECT_EQ(PanelText(copy, false), document);
        }

        // Undo takes it back to the default, which is not written; redo brings it back.
        TVektPanelHistory& history = dynamic_cast<TVektPanelHistory&>(f.Panel.History());
        // A single Undo is enough because the fixture cleared history and Change records one step.
        ASSERT_TRUE(history.Undo());
        EXPECT_EQ(c.Read(*f.Box), defaultRead);
        EXPECT_EQ(f.Box->Props().ByName(c.Name)->GetDisplayValue(), c.DefaultDisplay);
        EXPECT_EQ(SaveText(*f.Box), defaultText);
        ASSERT_TRUE(history.Redo());
        EXPECT_EQ(c.Read(*f.Box), changedRead);
        EXPECT_EQ(SaveText(*f.Box), changedText);
    }
}

// Each accessor is given the value the property already has by default. That must fire no
// OnPropChanged and leave nothing to undo.
TEST(PropLazy, SettingTheDefaultThroughAnAccessorAnnouncesAndRecordsNothing) {
    TLazyFixture f;
    int changes = 0;
    f.Panel.OnPropChanged = [&](TVektControl*, TCustomProp&) { ++changes; };
    f.Box->SetTag(0);
    f.Box->SetTransparency(0);
    f.Box->SetSelectable(true);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(dynamic_cast<TVektPanelHistory&>(f.Panel.History()).CanUndo());
    f.Panel.OnPropChanged = nullptr;
}

// Layer is checked without touching Reference first: the slot is already made and read-only, and
// SetValue(5) leaves Reference at 0.
TEST(PropLazy, ALayerMakesItsReferenceLockedWithTheLayer) {
    // A class that changes such a property's style makes it with the control, so the style
    // holds however the property is reached.
    TVektPanel panel;
    TVektLayer* layer = panel.ActiveLayer();
    int reference = IndexOfName(layer->Props(), "Reference");
    ASSERT_GE(reference, 0);
    ASSERT_NE(layer->Props().PropIfMade(reference), nullptr);
    EXPECT_TRUE(layer->PropReference()->Style() & propReadOnly);
    layer->PropReference()->SetValue(5);
    EXPECT_EQ(layer->Reference(), 0u);
}

// A plain control is hidden until shown, and documents do not keep Visible: the property is made
// when the control is shown. Classes that show themselves make it as they are created.
TEST(PropLazy, VisibleIsMadeWhenAPlainControlIsShown) {
    TLazyFixture f;
    // A control of the base class starts hidden. The box and group show themselves, so their
    // Visible is made as they are created.
    auto* plain = TVektControl::New<TVektControl>(&f.Panel, nullptr, f.Panel.ActiveScheme());
    plain->SetName("Plain");
    auto* group = TVektControl::New<TVektGroup>(&f.Panel, nullptr, f.Panel.ActiveScheme());
    for (TVektControl* shown : std::initializer_list<TVektControl*>{f.Box, group}) {
        ASSERT_NE(shown->Props().PropIfMade(IndexOfName(shown->Props(), "Visible")), nullptr);
        EXPECT_TRUE(shown->Visible());
    }
    int visible = IndexOfName(plain->Props(), "Visible");
    ASSERT_GE(visible, 0);
    // Cleared here so the Undo below reverts SetVisible(true) and not the creation of the plain
    // control and the group.
    f.Panel.History().Clear();
    const std::string hiddenText = SaveText(*plain);

    std::vector<std::string> events;
    f.Panel.OnPropChanged = [&](TVektControl* control, TCustomProp& prop) {
        events.push_back(control->Name() + "." + prop.Name() + "=" + prop.GetDisplayValue());
    };
    plain->SetVisible(false); // its default: nothing happens
    EXPECT_FALSE(plain->Visible());
    // Setting the default leaves Visible unmade.
    EXPECT_EQ(plain->Props().PropIfMade(visible), nullptr);
    plain->SetVisible(true);
    EXPECT_TRUE(plain->Visible());
    // One event showing True: showing the control made the property and announced it.
    EXPECT_EQ(events, (std::vector<std::string>{"Plain.Visible=True"}));
    f.Panel.OnPropChanged = nullptr;
    // Visible is not saved, so the shown control writes the same text as when it was hidden.
    EXPECT_EQ(SaveText(*plain), hiddenText);

    TVektPanelHistory& history = dynamic_cast<TVektPanelHistory&>(f.Panel.History());
    ASSERT_TRUE(history.Undo());
    EXPECT_FALSE(plain->Visible());
    ASSERT_TRUE(history.Redo());
    EXPECT_TRUE(plain->Visible());
}
