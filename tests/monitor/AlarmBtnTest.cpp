// The alarm button: its look when made, the properties it keeps, what a press does in run and
// edit mode, the hover, and what a load keeps of it.
#include <gtest/gtest.h>

#include <stdexcept>

#include "MonitorTestUtil.h"
#include "monitor/VektAlarmBtn.h"
#include "platform/Canvas.h"
#include "vekt/VektBox.h"

namespace {

// Saves the panel's whole document through a filer into memory and returns the bytes as a string,
// so a test can search it for a property name or load it back with LoadDocument.
std::string SavedText(TVektPanel& panel) {
    TMemoryStream stream;
    {
        // The filer lives in its own block, so the stream's memory is read only after the filer is
        // finished with it.
        TVektFiler filer(stream);
        panel.SaveToFiler(filer, false);
    }
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

// One page with a plain layer and the buttons' layer; the button over a decorative box. Its
// texts are in the documents' code page.
const char* const kButtonPage = R"(document Plan
  object Layer1: TVektLayer
  end
  object Buttons: TVektLayer
  end
  object Hall: TAreaScheme
    object Backdrop: TTestShade
      Layer = Layer1
      Width = 200000
      Height = 200000
    end
    object Panic: TVektAlarmBtn
      Layer = Buttons
      Left = 10000
      Top = 10000
      Width = 60000
      Height = 30000
      Text = (
        'H)"
                                "\xE4t\xE4"
                                R"(')
      Snooze button = False
      Alarm text = H)"
                                "\xE4t\xE4"
                                R"(painike aula
      URL = http://127.0.0.1/aula
    end
  end
end
)";

// Each test starts with the test classes registered and the default cursor showing, and every
// cursor set through the hook is appended to Cursors; TearDown clears both hooks because the
// cursor hook captures this.
class AlarmBtnTest : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestClasses();
        SetScreenCursor(crDefault);
        SetScreenCursorHook([this](int cursor) { Cursors.push_back(cursor); });
    }
    void TearDown() override {
        SetAlarmButtonHook(nullptr);
        SetScreenCursorHook(nullptr);
        SetScreenCursor(crDefault);
    }
    // Returns the first alarm button among the document's controls in pre-order, or null when the
    // load left none; tests call it again after each load because a load replaces the document.
    TVektAlarmBtn* Button() {
        for (TVektControl* c : DocumentControls(Panel))
            if (auto* button = dynamic_cast<TVektAlarmBtn*>(c)) return button;
        return nullptr;
    }

    TVelmarVektPanel Panel;
    std::vector<int> Cursors; // every screen cursor shown, in order
};

// With a Buttons layer present the new button goes onto it even though Layer1 is passed; without
// one it keeps Layer1. All the other defaults are the same in both cases.
TEST_F(AlarmBtnTest, AButtonMadeOnAPanelLooksLikeAButtonOnTheButtonsLayer) {
    struct Case {
        const char* Name;
        bool ButtonsLayer;
        const char* Layer; // the button's layer
    } cases[] = {
        {"panel with a buttons layer", true, "Buttons"},
        {"panel without one keeps the layer given", false, "Layer1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The document text is built per case, adding the Buttons layer only when the case asks
        // for it.
        LoadDocument(Panel, std::string("document P\n  object Layer1: TVektLayer\n  end\n") +
                                (c.ButtonsLayer ? "  object Buttons: TVektLayer\n  end\n" : "") +
                                "  object S: TAreaScheme\n  end\nend\n");
        TVektLayer* given = Panel.Layers()->FindLayer("Layer1");
        // The button is made directly, not loaded, so these checks see the defaults it gets when
        // created rather than values from a document.
        auto* button = TVektControl::New<TVektAlarmBtn>(&Panel, given, Panel.Schemes()->Schemes(0));
        ASSERT_NE(button->Layer(), nullptr);
        EXPECT_EQ(button->Layer()->Name(), c.Layer);
        EXPECT_EQ(button->Text(), "New button");
        EXPECT_FALSE(button->AutoSize());
        EXPECT_EQ(button->Pen()->PenStyle(), psSolid);
        EXPECT_EQ(button->Pen()->Color(), RGB(80, 80, 80));
        EXPECT_EQ(button->Pen()->Width(), 2000);
        EXPECT_EQ(button->Brush()->Method(), bmHatch);
        EXPECT_EQ(button->Brush()->BrushStyle(), bsSolid);
        EXPECT_EQ(button->Brush()->Color(), clSilver);
        EXPECT_EQ(button->Alignment(), TTextAlignment::Center);
        EXPECT_EQ(button->Layout(), TTextLayout::Center);
        EXPECT_EQ(button->Font()->FontName(), "Tahoma");
        // FontStyles is a bit set indexed by style, so bold alone is 1 << fsBold.
        EXPECT_EQ(button->Font()->FontStyles(), 1 << fsBold);
        EXPECT_EQ(button->Font()->Size(), 15000);
        EXPECT_EQ(button->Font()->Color(), clBtnText);
        EXPECT_FALSE(button->Grayed());
        EXPECT_FALSE(button->SnoozeButton());
        EXPECT_EQ(button->AlarmText(), "");
        EXPECT_EQ(button->URL(), "");
    }
}

TEST_F(AlarmBtnTest, KeepsItsPropertiesThroughTheDocumentButNeverGreys) {
    LoadDocument(Panel, kButtonPage);
    TVektAlarmBtn* button = Button();
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->AlarmText(), "Hätäpainike aula");
    EXPECT_EQ(button->URL(), "http://127.0.0.1/aula");
    // Grayed is requested but reads false straight away; SnoozeButton, set at the same time, does
    // survive the save below.
    button->SetSnoozeButton(true);
    button->SetGrayed(true);
    EXPECT_FALSE(button->Grayed());

    // The saved text must not contain Grayed at all.
    std::string saved = SavedText(Panel);
    EXPECT_EQ(saved.find("Grayed"), std::string::npos) << saved;
    LoadDocument(Panel, saved);
    button = Button();
    ASSERT_NE(button, nullptr);
    EXPECT_TRUE(button->SnoozeButton());
    EXPECT_EQ(button->AlarmText(), "Hätäpainike aula");
    EXPECT_EQ(button->URL(), "http://127.0.0.1/aula");
    EXPECT_EQ(button->Text(), "Hätä");

    // A document that says the button is greyed is not believed either.
    LoadDocument(Panel, std::string(kButtonPage)
                            .replace(std::string(kButtonPage).find("      URL"), 0,
                                     "      Grayed = True\n"));
    // The page above had a Grayed = True line inserted before its URL line (a zero-length replace
    // inserts); the loaded button is still not greyed.
    ASSERT_NE(Button(), nullptr);
    EXPECT_FALSE(Button()->Grayed());
}

// A button without a text cannot be seen or found: the clean-up after a load removes it, also
// when it was saved that way by this program.
TEST_F(AlarmBtnTest, AButtonWithoutTextIsRemovedWhenLoaded) {
    LoadDocument(Panel, kButtonPage);
    // The saved document still holds the button, now with an empty text; only reloading it removes
    // the button.
    Button()->SetText("");
    std::string saved = SavedText(Panel);
    LoadDocument(Panel, saved);
    EXPECT_EQ(Button(), nullptr) << saved;

    // Reloading the original page shows the removal came from the empty text, not from loading
    // itself.
    LoadDocument(Panel, kButtonPage);
    EXPECT_NE(Button(), nullptr);
}

TEST_F(AlarmBtnTest, APressCallsTheProgramOnlyInRunModeWithTheHourglassShowing) {
    LoadDocument(Panel, kButtonPage);
    TVektAlarmBtn* button = Button();
    struct Case {
        const char* Name;
        bool EditMode;
        bool Hook;
        bool HookFails;
        int Calls;
        std::vector<int> Cursors;
    } cases[] = {
        {"run mode", false, true, false, 1, {crHourGlass, crHandPoint}},
        {"run mode, the hook fails", false, true, true, 1, {crHourGlass, crHandPoint}},
        {"run mode without a hook", false, false, false, 0, {crHourGlass, crHandPoint}},
        {"edit mode", true, true, false, 0, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Panel.SetEditMode(c.EditMode);
        // The hand the hover put up is what comes back.
        SetScreenCursor(crHandPoint);
        // Cursors is cleared after the hand is set, so each case's list holds only what Click
        // shows: hourglass then hand in run mode, also with no hook or a failing one, and nothing
        // in edit mode.
        Cursors.clear();
        int calls = 0;
        int cursorInHook = 0;
        // Clearing first keeps the previous case's hook, whose references point at that
        // iteration's locals, from being called.
        SetAlarmButtonHook(nullptr);
        if (c.Hook)
            SetAlarmButtonHook([&](TVektControl& pressed) {
                ++calls;
                EXPECT_EQ(&pressed, button);
                // Records the cursor while the hook runs, to show the hourglass is up during the
                // call.
                cursorInHook = ScreenCursor();
                if (c.HookFails) throw std::runtime_error("Line down");
            });
        // A failing hook's exception reaches the caller of Click, yet the expected cursors show
        // the hand is still put back.
        if (c.HookFails) {
            EXPECT_THROW(button->Click(), std::runtime_error);
        } else {
            button->Click();
        }
        EXPECT_EQ(calls, c.Calls);
        // Checked only when the hook ran; otherwise cursorInHook stays 0.
        if (c.Calls) {
            EXPECT_EQ(cursorInHook, crHourGlass);
        }
        EXPECT_EQ(Cursors, c.Cursors);
        // Every case ends with the hand showing, in edit mode because nothing changed it.
        EXPECT_EQ(ScreenCursor(), crHandPoint);
    }
}

TEST_F(AlarmBtnTest, HoverLightensTheButtonInRunModeOnly) {
    LoadDocument(Panel, kButtonPage);
    TVektAlarmBtn* button = Button();
    // 10 is the base: hot in run mode raises it by 20 to 30, leaving brings back 10, and a
    // repeated hot or leave does not add or remove another 20.
    button->SetTransparency(10);
    struct Step {
        const char* Name;
        bool EditMode;
        bool Hot;
        int Cursor;
        int32_t Transparency;
        bool Hovered;
    } steps[] = {
        {"edit mode: no hover", true, true, crDefault, 10, false},
        {"run mode: hot", false, true, crHandPoint, 30, true},
        {"run mode: hot again changes nothing", false, true, crHandPoint, 30, true},
        {"run mode: left", false, false, crHandPoint, 10, false},
        {"run mode: left again changes nothing", false, false, crHandPoint, 10, false},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.Name);
        Panel.SetEditMode(s.EditMode);
        // Checked before SetHot: crDefault in edit mode and crHandPoint in run mode, whether or
        // not the button is hot.
        EXPECT_EQ(button->GetCursor(), s.Cursor);
        button->SetHot(s.Hot);
        EXPECT_EQ(button->Transparency(), s.Transparency);
        EXPECT_EQ(button->Hovered(), s.Hovered);
    }
}

// The button means something to the operator: in run mode it is hit over the decoration
// behind it, and it answers the click and hover interfaces.
TEST_F(AlarmBtnTest, RunModeHitsTheButtonOverDecoration) {
    LoadDocument(Panel, kButtonPage);
    Panel.SetActiveScheme(Panel.Schemes()->Schemes(0));
    Panel.SetClientSize(800, 600);
    Panel.SetEditMode(false);
    // The point lies over both the button and the backdrop; the hit returns the button.
    TVektControl* hit = Panel.FindControlAt(20, 20);
    EXPECT_EQ(hit, Button());
    EXPECT_NE(QueryControl<IControlClick>(hit), nullptr);
    EXPECT_NE(QueryControl<IControlHover>(hit), nullptr);
    // The button answers clicks and hover but is not a monitoring control.
    EXPECT_EQ(QueryControl<IMonitorControl>(hit), nullptr);
    EXPECT_EQ(Panel.FindControlAt(150, 150), nullptr) << "the backdrop alone is decoration";
}

} // namespace
