// The light client on a plan: its looks and hint from the client's flags, blinking while
// triggered, the detail text, edit mode, and the pixels it paints.
#include <gtest/gtest.h>

#include "DisplayTestUtil.h"
#include "PaintTestUtil.h"
#include "platform/Bitmap.h"

namespace {

// One light-client control linked to object 20; tests find it by the name "Valo", which they give
// to object 20 before loading.
const char* kOneLight = R"(document Plan
  object Light-clients: TVektLayer
  end
  object Ground: TAreaScheme
    object L: TVektLightClient
      Link = 20
    end
  end
end
)";

class LightClientTest : public DisplayControlTest {
protected:
    // The object is added before Load so the link finds id 20 while the document loads; the result
    // is null if no control ends up named "Valo".
    TVektLightClient* LoadOneLight(uint8_t flags) {
        ClientObject = AddLightClient(20, "Valo", flags);
        Load(kOneLight);
        return Control<TVektLightClient>("Valo");
    }
    // Kept so a test can change the object's flags and watch the control follow without a reload.
    TLightClient* ClientObject = nullptr;
};

// Each case sets new flags on the object and the control follows at once. Not in use gives a
// silver fill whatever the connection, yet an alarm still reddens the frame; triggered blinks and
// drops the red frame even in alarm.
TEST_F(LightClientTest, FlagsChooseColoursHintAndBlinking) {
    struct Case {
        const char* name;
        uint8_t flags;
        TColor brush;
        TColor pen;
        const char* hint;
        bool blinks;
    } cases[] = {
        {"connected", 0x02, clGreen, clBlack, "Valo (Yhdistetty)", false},
        {"not connected", 0x01, clYellow, clBlack, "Valo (Ei yhteyttä)", false},
        {"alarm while connected: red frame", 0x06, clGreen, clRed, "Valo (Hälytys)", false},
        {"alarm while not connected", 0x04, clYellow, clRed, "Valo (Hälytys, Ei yhteyttä)", false},
        {"triggered blinks", 0x0A, clGreen, clBlack, "Valo (Laukaisu)", true},
        {"triggered while not connected", 0x08, clYellow, clBlack, "Valo (Laukaisu, Ei yhteyttä)",
         true},
        {"triggered in alarm: no red frame", 0x0E, clGreen, clBlack, "Valo (Laukaisu)", true},
        {"not in use", 0x12, clSilver, clBlack, "Valo (Ei käytössä)", false},
        {"not in use wins over alarm", 0x16, clSilver, clRed, "Valo (Ei käytössä)", false},
        {"not in use nor connected", 0x10, clSilver, clBlack, "Valo (Ei käytössä, Ei yhteyttä)",
         false},
        {"no flags: nothing known", 0x00, clSilver, clBlack, "Valo (Ei yhteyttä)", false},
    };
    TVektLightClient* light = LoadOneLight(0x01);
    ASSERT_NE(light, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientObject->SetStatusFlags(c.flags);
        EXPECT_EQ(light->StatusFlags(), c.flags);
        // AlarmFrame is false on entering every case, also after a blinking one, because the two
        // toggles below put it back.
        EXPECT_FALSE(light->AlarmFrame());
        EXPECT_EQ(light->BrushColor(), c.brush);
        EXPECT_EQ(light->PenColor(), c.pen);
        EXPECT_EQ(light->Hint(), c.hint);
        EXPECT_EQ(light->Blinking(), c.blinks);
        EXPECT_EQ(Blinking(), c.blinks ? 1 : 0);
        // One toggle shows the red phase and a second returns to the steady one, so the next case
        // starts steady.
        if (c.blinks) {
            light->ToggleFrame();
            EXPECT_EQ(light->BrushColor(), clRed);
            light->ToggleFrame();
        }
    }
}

TEST_F(LightClientTest, TriggeredBlinksRedThroughTheBlinkerUntilItEnds) {
    TVektLightClient* light = LoadOneLight(lcfConnected | lcfTriggered);
    ASSERT_NE(light, nullptr);
    ASSERT_EQ(Blinking(), 1);
    // Waits up to a second for the blinker's post and hands it back to the blinker, which toggles
    // the control into its red phase.
    ASSERT_TRUE(DeliverNextBlink());
    EXPECT_TRUE(light->AlarmFrame());
    EXPECT_EQ(light->BrushColor(), clRed);

    // Ending in the red phase goes back to the steady colour.
    ClientObject->SetStatusFlags(lcfConnected);
    EXPECT_FALSE(light->AlarmFrame());
    EXPECT_EQ(light->BrushColor(), clGreen);
    EXPECT_EQ(Blinking(), 0);

    ClientObject->SetStatusFlags(lcfConnected | lcfTriggered);
    EXPECT_EQ(Blinking(), 1);
    // Freeing the control while it blinks takes its entry out of the blinker.
    light->Free();
    EXPECT_EQ(Blinking(), 0);
}

TEST_F(LightClientTest, DetailTextTakesOverTheHintWhileThereIsOne) {
    TVektLightClient* light = LoadOneLight(lcfConnected);
    ASSERT_NE(light, nullptr);
    // The detail text replaces the state words inside the parentheses.
    ClientObject->SetDetailText("Akku heikko");
    EXPECT_EQ(light->Hint(), "Valo (Akku heikko)");
    // Regression: the detail stayed in the hint after it was cleared while the flags held.
    ClientObject->SetDetailText("");
    EXPECT_EQ(light->Hint(), "Valo (Yhdistetty)");
}

TEST_F(LightClientTest, ShowsNothingKnownWithoutTheServerOrInEditMode) {
    // The client-connected hook now reports no server, so the loaded control shows flags 0
    // although the object has them.
    Connected = false;
    TVektLightClient* light = LoadOneLight(lcfConnected | lcfTriggered);
    ASSERT_NE(light, nullptr);
    EXPECT_TRUE(light->Visible());
    EXPECT_EQ(light->StatusFlags(), 0);
    EXPECT_EQ(light->BrushColor(), clSilver);
    EXPECT_EQ(light->Hint(), ""); // the flags stayed 0: no hint was made
    EXPECT_EQ(Blinking(), 0);

    Connected = true;
    // Reads the object again now that the hook reports a server.
    light->UpdateFromObject();
    EXPECT_EQ(light->StatusFlags(), lcfConnected | lcfTriggered);
    EXPECT_EQ(Blinking(), 1);

    // Cleared first so the final check shows that switching into edit mode and out again does not
    // count as an edit.
    Panel->Modified = false;
    Panel->SetEditMode(true);
    EXPECT_TRUE(light->Visible());
    EXPECT_EQ(light->StatusFlags(), 0);
    EXPECT_EQ(Blinking(), 0);
    Panel->SetEditMode(false);
    EXPECT_EQ(light->StatusFlags(), lcfConnected | lcfTriggered);
    EXPECT_EQ(Blinking(), 1);
    EXPECT_FALSE(Panel->Modified);

    // Unbound in run mode: hidden.
    light->GetLinkProp()->SetLinkId(21);
    // Link 21 has no object, so in run mode the control is hidden and its flags are cleared.
    EXPECT_FALSE(light->Visible());
    EXPECT_EQ(light->StatusFlags(), 0);
}

TEST_F(LightClientTest, StaysSquareAndReportsWhatItShows) {
    TVektLightClient* light = LoadOneLight(lcfConnected);
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Layer()->Name(), "Light-clients");
    // Setting one side sets the other: 20000 wide gives 20000 high, then 8000 high gives 8000
    // wide.
    light->SetWidth(20000);
    EXPECT_EQ(light->Height(), 20000);
    light->SetHeight(8000);
    EXPECT_EQ(light->Width(), 8000);

    // Four flag changes and a toggle give three reports: the toggle reports nothing, and the
    // change that keeps the triggered text repeats no report.
    Reports.clear();
    ClientObject->SetStatusFlags(lcfConnected | lcfAlarm);
    ClientObject->SetStatusFlags(lcfConnected | lcfAlarm | lcfTriggered);
    light->ToggleFrame();
    ClientObject->SetStatusFlags(lcfConnected | lcfTriggered); // the same text
    ClientObject->SetStatusFlags(0);
    EXPECT_EQ(Reports,
              (std::vector<TStateReport>{
                  {"Valo", 20, "Hälytys"}, {"Valo", 20, "Laukaisu"}, {"Valo", 20, "Ei yhteyttä"}}));
    // The region fills the given rectangle: 0,0 and 19,19 are inside, 20,20 is just past its right
    // and bottom edges.
    TRegion region = light->CreateShapeRegion(TRect(0, 0, 20, 20));
    EXPECT_TRUE(region.Contains(0, 0));
    EXPECT_TRUE(region.Contains(19, 19));
    EXPECT_FALSE(region.Contains(20, 20));
}

// Reads row y through ScanLine and turns pixel x into a colour.
TColor PixelAt(const TBitmap& b, int x, int y) {
    return PixelToColor(b.ScanLine(y)[x]);
}

TEST_F(LightClientTest, PaintsASquareWithAFrameATenthOfItsWidth) {
    struct Case {
        const char* name;
        uint8_t flags;
        bool redPhase;
        TColor fill;
        TColor frame;
    } cases[] = {
        {"connected", 0x02, false, clGreen, clBlack},
        {"alarm", 0x06, false, clGreen, clRed},
        {"triggered, steady phase", 0x0A, false, clGreen, clBlack},
        {"triggered, red phase", 0x0A, true, clRed, clBlack},
        {"not connected", 0x01, false, clYellow, clBlack},
        {"not in use", 0x12, false, clSilver, clBlack},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TVektLightClient* light = LoadOneLight(c.flags);
        ASSERT_NE(light, nullptr);
        light->SetWidth(20000); // 20 pixels: a frame of 2
        if (c.redPhase) light->ToggleFrame();
        // A 24000-unit document painted into 24 pixels gives 1000 units a pixel, so the 20000-wide
        // light covers pixels 0 to 19 and its frame pixels 0, 1, 18 and 19.
        Panel->SetDocWidth(24000);
        Panel->SetDocHeight(24000);
        TBitmap page(24, 24);
        // The page starts white, so 20,20, just outside the light, stays white.
        page.Fill(0xFFFFFFFF);
        Panel->PaintTo(page.Canvas(), TRect(0, 0, 24, 24),
                       TVektPanel::TPaintOptions{.ForExport = true}, 100, TPoint(0, 0));
        EXPECT_EQ(PixelAt(page, 10, 10), c.fill);
        EXPECT_EQ(PixelAt(page, 2, 10), c.fill);
        for (auto [x, y] : {std::pair{0, 0}, {1, 1}, {19, 19}, {18, 10}, {10, 0}})
            EXPECT_EQ(PixelAt(page, x, y), c.frame) << x << "," << y;
        EXPECT_EQ(PixelAt(page, 20, 20), clWhite);
        // The panel and the objects are dropped after every case because LoadOneLight adds object
        // 20 again.
        Panel.reset();
        Objects.Clear();
    }
}

} // namespace
