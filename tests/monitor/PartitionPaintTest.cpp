// A plan with a partition in every state, painted through the real raster back end: the member
// shapes show the state's brush and pen, blink phases repaint in their partner's colours, and a
// hovered partition shows through.
#include <gtest/gtest.h>

#include <string>

#include "PaintTestUtil.h"
#include "PartitionTestUtil.h"
#include "platform/Bitmap.h"

namespace {

constexpr int kCell = 20; // pixels between partitions at 100 %
constexpr int kRoom = 10; // a room's side in pixels

struct TRoom {
    int State;
    uint8_t Arm, Ready;
};

// Index i is the state i; the first one's partition has no panel, so its state is unknown.
constexpr TRoom kRooms[kPartitionStateCount] = {
    {pstUnknown, 0x01, 0x01},       {pstNotReady, 0x00, 0x00},   {pstReady, 0x00, 0x01},
    {pstReadyInMemory, 0x10, 0x01}, {pstExitDelay, 0x00, 0x03},  {pstArmed, 0x01, 0x01},
    {pstArmedInMemory, 0x11, 0x00}, {pstEntryDelay, 0x01, 0x04}, {pstAlarm, 0x21, 0x00},
};

class PartitionPaintTest : public PartitionFixture {
protected:
    void SetUp() override {
        PartitionFixture::SetUp();
        std::string text = "document Plan\n"
                           "  object Paradox partitions: TVektLayer\n  end\n"
                           "  object Ground: TAreaScheme\n";
        for (int i = 0; i < kPartitionStateCount; ++i) {
            // A panel holds eight partitions: the fixture's own is the second room's.
            if (i == 0) {
                Lone = TCustomSysObject::Create<TParadoxPartition>();
                Lone->SetId(20);
                Objects.push_back(Lone.get());
                Rooms[i] = Lone.get();
            } else {
                Rooms[i] = i == 1 ? Area : AddPartition(20 + i, "P" + std::to_string(i));
            }
            const int32_t id = Rooms[i]->Id();
            const std::string left = std::to_string(X(i) * 1000);
            const std::string top = std::to_string(Y(i) * 1000);
            text += "    object P" + std::to_string(i) +
                    ": TVektPartition\n      Link = " + std::to_string(id) +
                    "\n      Left = " + left + "\n      Top = " + top +
                    "\n      Width = 10000\n      Height = 10000\n"
                    "      object R" +
                    std::to_string(i) +
                    ": TVektBox\n        Width = 10000\n        Height = 10000\n      end\n"
                    "    end\n";
        }
        text += "  end\nend\n";
        LoadPlan(text);
        for (int i = 0; i < kPartitionStateCount; ++i) {
            Rooms[i]->SetReadyStatus(kRooms[i].Ready);
            Rooms[i]->SetArmStatus(kRooms[i].Arm);
        }
        for (int i = 0; i < kPartitionStateCount; ++i)
            Partitions[i] = dynamic_cast<TVektPartition*>(Panel.ActiveScheme()->Controls(i));
    }

    static int X(int i) { return 2 + (i % 3) * kCell; }
    static int Y(int i) { return 2 + (i / 3) * kCell; }

    // As the window shows the plan: an export would leave transparency out.
    void Paint() {
        Surface = std::make_unique<TBitmap>(3 * kCell + 2, 3 * kCell + 2);
        Surface->Fill(0xFFFFFFFF);
        Panel.PaintTo(Surface->Canvas(), TRect(0, 0, Surface->Width(), Surface->Height()),
                      TVektPanel::TPaintOptions{}, 100, TPoint(0, 0));
    }
    TColor At(int x, int y) const { return PixelToColor(Surface->ScanLine(y)[x]); }
    TColor Centre(int i) const { return At(X(i) + kRoom / 2, Y(i) + kRoom / 2); }
    TColor Edge(int i) const { return At(X(i), Y(i) + kRoom / 2); }

    std::unique_ptr<TParadoxPartition> Lone;
    TParadoxPartition* Rooms[kPartitionStateCount] = {};
    TVektPartition* Partitions[kPartitionStateCount] = {};
    std::unique_ptr<TBitmap> Surface;
};

TEST_F(PartitionPaintTest, EveryStatePaintsItsColours) {
    struct Expected {
        TColor fill, edge;
    } expected[kPartitionStateCount] = {
        {clSilver, clSilver}, // unknown: no pen
        {clGreen, clRed},     // not ready: a red frame two pixels wide
        {clGreen, clGreen},   {clRed, clRed},       {clPurple, clPurple}, {clNavy, clNavy},
        {clRed, clRed},       {clPurple, clPurple}, // entry delay shows the exit delay's colours
        {clRed, clRed},
    };
    Paint();
    for (int i = 0; i < kPartitionStateCount; ++i) {
        SCOPED_TRACE("state " + std::to_string(i));
        ASSERT_NE(Partitions[i], nullptr);
        EXPECT_EQ(Partitions[i]->State(), kRooms[i].State);
        EXPECT_EQ(Centre(i), expected[i].fill);
        EXPECT_EQ(Edge(i), expected[i].edge);
        EXPECT_EQ(At(X(i) + 1, Y(i) + kRoom / 2), expected[i].edge); // the frame's second pixel
        EXPECT_EQ(At(X(i) + kRoom, Y(i) + kRoom / 2), clWhite);      // nothing past the room
    }
}

TEST_F(PartitionPaintTest, BlinkPhasesRepaintInThePartnersColours) {
    struct Case {
        int state;
        TColor phases[3];
    } cases[] = {
        {pstExitDelay, {clPurple, clGreen, clPurple}},
        {pstEntryDelay, {clPurple, clNavy, clPurple}},
        {pstAlarm, {clRed, clNavy, clRed}}, // armed when the alarm came
    };
    for (int phase = 0; phase < 3; ++phase) {
        Paint();
        for (const Case& c : cases)
            EXPECT_EQ(Centre(c.state), c.phases[phase])
                << "state " << c.state << " phase " << phase;
        // Steady states do not blink.
        EXPECT_EQ(Centre(pstArmed), clNavy);
        for (const Case& c : cases)
            Partitions[c.state]->BlinkTick();
    }
}

TEST_F(PartitionPaintTest, AHoveredPartitionShowsThrough) {
    Partitions[pstArmed]->SetHot(true);
    Paint();
    const uint32_t hovered = Surface->ScanLine(Y(pstArmed) + kRoom / 2)[X(pstArmed) + kRoom / 2];
    // Navy lightened towards the white page.
    EXPECT_NE(PixelToColor(hovered), clNavy);
    EXPECT_NE(PixelToColor(hovered), clWhite);
    EXPECT_EQ(Centre(pstReady), clGreen);
    Partitions[pstArmed]->SetHot(false);
    Paint();
    EXPECT_EQ(Centre(pstArmed), clNavy);
}

} // namespace
