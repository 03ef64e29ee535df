// What a partition with many member shapes costs: a state change of its partition object (the
// new colours copied into every member, the window told what to repaint), one blink step, and
// loading the plan. Each should grow with the member count, not with its square.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "Shared/Source/ParadoxCommon.h"
#include "monitor/Blinker.h"
#include "monitor/VektPartition.h"
#include "monitor/VelmarVektPanel.h"
#include "platform/Classes.h"

namespace {

class TDroppingPoster : public IMessagePoster {
public:
    void Post(TMessage) override {}
};

// A page with one partition of `members` rooms in rows of 100, bound to a partition object
// of a panel in contact, shown in a window in run mode.
struct TPlan {
    std::unique_ptr<TParadoxPanel> AlarmPanel;
    TParadoxPartition* Area = nullptr;
    std::unique_ptr<TVelmarVektPanel> Panel;
    TVektPartition* Partition = nullptr;

    static std::string Text(int members) {
        std::string text = "document Plan\n"
                           "  object Paradox partitions: TVektLayer\n  end\n"
                           "  object Ground: TAreaScheme\n"
                           "    object Office: TVektPartition\n      Link = 10\n"
                           "      Width = 1000000\n      Height = 1000000\n";
        for (int i = 0; i < members; ++i)
            text += "      object R" + std::to_string(i) +
                    ": TVektBox\n        Left = " + std::to_string((i % 100) * 3000) +
                    "\n        Top = " + std::to_string((i / 100) * 3000) +
                    "\n        Width = 2000\n        Height = 2000\n      end\n";
        return text + "    end\n  end\nend\n";
    }

    explicit TPlan(const std::string& text) {
        RegisterMonitorClasses();
        SetMonitorObjectClass(mokPartition, &typeid(TParadoxPartition));
        SetClientConnectedHook([] { return true; });
        TBlinkerThread::SetBlinkerWindow(std::make_shared<TDroppingPoster>());
        AlarmPanel = TCustomSysObject::Create<TParadoxPanel>();
        AlarmPanel->SetId(1);
        AlarmPanel->SetConnection(PanelInContact, "");
        Area = TCustomSysObject::Create<TParadoxPartition>().release(); // the panel owns it
        Area->SetId(10);
        Area->SetPanelId(1);
        Area->SetReadyStatus(0x01);
        SetFindObjectByIdHook([this](int32_t id, TCustomSysObject*& object) {
            object = id == 10 ? Area : nullptr;
            return object != nullptr;
        });
        Panel = std::make_unique<TVelmarVektPanel>();
        Panel->SetClientSize(800, 600);
        Load(text);
    }
    ~TPlan() {
        Panel.reset();
        AlarmPanel.reset();
        SetFindObjectByIdHook(nullptr);
        SetClientConnectedHook(nullptr);
        TBlinkerThread::FreeBlinker();
        TBlinkerThread::SetBlinkerWindow(nullptr);
    }
    void Load(const std::string& text) {
        TMemoryStream stream;
        stream.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
        stream.SetPosition(0);
        Panel->LoadFromStream(stream, TVektPanel::lmReplace);
        Partition = dynamic_cast<TVektPartition*>(Panel->ActiveScheme()->Controls(0));
    }
};

// Armed, disarmed, armed ...: every iteration is one state change of the partition object.
void BM_PartitionStateChange(benchmark::State& state) {
    TPlan plan(TPlan::Text(static_cast<int>(state.range(0))));
    bool armed = false;
    for (auto _ : state) {
        armed = !armed;
        plan.Area->SetArmStatus(armed ? 0x01 : 0x00);
        plan.Panel->Validate();
    }
    if (plan.Partition->State() != (armed ? pstArmed : pstReady))
        state.SkipWithError("the partition did not follow its object");
    state.SetComplexityN(state.range(0));
    state.counters["members"] = double(plan.Partition->Count());
}
BENCHMARK(BM_PartitionStateChange)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// One blink step of a partition in alarm.
void BM_PartitionBlinkTick(benchmark::State& state) {
    TPlan plan(TPlan::Text(static_cast<int>(state.range(0))));
    plan.Area->SetArmStatus(0x21);
    for (auto _ : state) {
        plan.Partition->BlinkTick();
        plan.Panel->Validate();
    }
    if (!plan.Partition->Blinking()) state.SkipWithError("the partition does not blink");
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PartitionBlinkTick)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

// Loading the plan: every member is added to a partition that colours it.
void BM_PartitionLoad(benchmark::State& state) {
    const std::string text = TPlan::Text(static_cast<int>(state.range(0)));
    TPlan plan(text);
    for (auto _ : state)
        plan.Load(text);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_PartitionLoad)
    ->Arg(1250)
    ->Arg(5000)
    ->Arg(20000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity(benchmark::oN);

} // namespace

BENCHMARK_MAIN();
