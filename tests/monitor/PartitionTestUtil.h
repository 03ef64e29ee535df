#pragma once

// A plan with partitions bound to a panel's partition objects, with the console's hooks and the
// blinker's window standing in for the program's.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "MonitorTestUtil.h"
#include "Shared/Source/Debug.h"
#include "Shared/Source/MonCommon.h"
#include "monitor/Blinker.h"
#include "monitor/VektPartition.h"
#include "vekt/VektBox.h"

// Keeps nothing: the tests step the blink phases themselves.
class TDroppingPoster : public IMessagePoster {
public:
    void Post(TMessage) override {}
};

// Two rooms side by side (10000 x 10000 units each) in one partition linked to object 10, on
// the page's own partition layer.
inline std::string PartitionPlan(const std::string& partitionClass = "TVektPartition",
                                 int32_t link = 10) {
    return "document Plan\n"
           "  object Layer1: TVektLayer\n  end\n"
           "  object Paradox partitions: TVektLayer\n  end\n"
           "  object Ground: TAreaScheme\n"
           "    object Office: " +
           partitionClass +
           "\n"
           "      Left = 1000\n      Top = 1000\n      Width = 20000\n      Height = 10000\n"
           "      Link = " +
           std::to_string(link) +
           "\n"
           "      object Room1: TVektBox\n"
           "        Width = 10000\n        Height = 10000\n      end\n"
           "      object Room2: TVektBox\n"
           "        Left = 10000\n        Width = 10000\n        Height = 10000\n      end\n"
           "    end\n"
           "  end\n"
           "end\n";
}

class PartitionFixture : public ::testing::Test {
protected:
    void SetUp() override {
        RegisterTestClasses();
        SetMonitorObjectClass(mokPartition, &typeid(TParadoxPartition));
        SetMonitorObjectClass(mokCommonPartition, &typeid(TDepartment));
        SetClientConnectedHook([this] { return Connected; });
        SetShowOnPlanHook([this](TVektControl& control) { Shown.push_back(control.Name()); });
        SetDisplayStateHook([this](TVektControl& control, int32_t id, const std::string& state) {
            Reports.push_back(control.Name() + " " + std::to_string(id) + " " + state);
        });
        TBlinkerThread::SetBlinkerWindow(std::make_shared<TDroppingPoster>());
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            for (TCustomSysObject* o : Objects)
                if (o->Id() == id) {
                    object = o;
                    return true;
                }
            return false;
        });
        AlarmPanelOwner = TCustomSysObject::Create<TParadoxPanel>();
        AlarmPanel = AlarmPanelOwner.get();
        AlarmPanel->SetId(1);
        AlarmPanel->SetConnection(PanelInContact, "");
        Objects.push_back(AlarmPanel);
        Area = AddPartition(10, "Office");
    }

    // A partition of the alarm panel, which owns it.
    TParadoxPartition* AddPartition(int32_t id, const std::string& name) {
        TParadoxPartition* partition = TCustomSysObject::Create<TParadoxPartition>().release();
        partition->SetId(id);
        partition->SetName(name);
        partition->SetPanelId(AlarmPanel->Id());
        Objects.push_back(partition);
        return partition;
    }
    void TearDown() override {
        SetFindObjectByIdHook(nullptr);
        SetClientConnectedHook(nullptr);
        SetShowOnPlanHook(nullptr);
        SetDisplayStateHook(nullptr);
        SetMonitorObjectClass(mokPartition, nullptr);
        SetMonitorObjectClass(mokCommonPartition, nullptr);
        TBlinkerThread::FreeBlinker();
        TBlinkerThread::SetBlinkerWindow(nullptr);
    }

    // Loads the plan in run mode (as the console shows it) and returns its partition.
    TVektPartition* LoadPlan(const std::string& text = PartitionPlan()) {
        LoadDocument(Panel, text);
        Panel.SetEditMode(false);
        for (TVektControl* c : DocumentControls(Panel))
            if (auto* partition = dynamic_cast<TVektPartition*>(c)) return partition;
        return nullptr;
    }

    // Every member's brush colour, or its pen colour: the colours the plan shows.
    static std::vector<TColor> BrushColors(TVektPartition* partition) {
        std::vector<TColor> colors;
        for (int i = 0; i < partition->Count(); ++i)
            colors.push_back(static_cast<TVektBox*>(partition->Controls(i))->Brush()->Color());
        return colors;
    }
    static TColor BrushColor(TVektPartition* partition) {
        std::vector<TColor> colors = BrushColors(partition);
        for (TColor c : colors)
            EXPECT_EQ(c, colors.front()) << "members disagree";
        return colors.empty() ? clNone : colors.front();
    }
    static TPenProp* MemberPen(TVektPartition* partition, int index = 0) {
        return static_cast<TVektBox*>(partition->Controls(index))->Pen();
    }

    void SetStatus(uint8_t arm, uint8_t ready) {
        Area->SetReadyStatus(ready);
        Area->SetArmStatus(arm);
    }

    bool Connected = true;
    std::vector<std::string> Shown;
    std::vector<std::string> Reports;
    // The panel owns its partitions; the plan goes first.
    std::unique_ptr<TParadoxPanel> AlarmPanelOwner;
    std::vector<TCustomSysObject*> Objects;
    TParadoxPanel* AlarmPanel = nullptr;
    TParadoxPartition* Area = nullptr;
    TVelmarVektPanel Panel;
};
