// Documents: a generated drawing of 20 schemes and 100 000 controls (plain controls with their
// properties, groups with children, clones linked to a source) loaded from the text form and
// from the binary form, and written in both forms. Reported: MB/s of the document, controls per
// second, the document's size and the heap the load takes at its peak and when it is done.
// Also a document nested as deep as a load takes, its innermost group holding 20 000
// controls: a load costs each control a walk over its ancestors and no more, so it should run
// within a small factor of the flat drawing's rate per control.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <algorithm>
#include <string>

#include "vekt/VektBase.h"

namespace {

// Twenty floors of 5000 controls make the drawing's 100 000. The reported count, though, comes
// from walking the schemes, not from these constants.
constexpr int kSchemes = 20;
constexpr int kControlsPerScheme = 5000; // 500 groups of 1 + 4, 2000 plain controls, 500 clones

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

void BuildDrawing(TVektPanel& panel) {
    panel.AutoNameNumbs = false;
    TVektLayer* walls = panel.ActiveLayer();
    walls->SetName("Walls");
    // Two more layers are added to the panel's first one. The sensors cycle over all three by
    // index.
    TVektLayer* sensors = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    sensors->SetName("Sensors");
    TVektLayer* labels = TVektControl::New<TVektLayer>(&panel, nullptr, panel.Layers());
    labels->SetName("Labels");
    TVektLayer* layers[] = {walls, sensors, labels};
    for (int s = 0; s < kSchemes; ++s) {
        // The panel's first scheme serves as floor 1; every later floor gets a new scheme.
        TVektCustomScheme* scheme =
            s == 0 ? panel.ActiveScheme()
                   : TVektControl::New<TVektScheme>(&panel, nullptr, panel.Schemes());
        scheme->SetName("Floor " + std::to_string(s + 1));
        int n = 0;
        // Lays controls on a grid 100 cells wide with a 3000-unit pitch, each 2500 x 2000, in the
        // order they are placed. Example: i = 250 lands at (150000, 6000) and reaches (152500,
        // 8000).
        auto place = [&n](TVektControl* c) {
            int i = n++;
            c->SetDocRect(TRect((i % 100) * 3000, (i / 100) * 3000, (i % 100) * 3000 + 2500,
                                (i / 100) * 3000 + 2000));
        };
        std::vector<TVektControl*> sources;
        for (int g = 0; g < 500; ++g) {
            TVektGroup* group = TVektControl::New<TVektGroup>(&panel, walls, scheme);
            group->SetName("Room " + std::to_string(g));
            for (int c = 0; c < 4; ++c) {
                TVektControl* child = TVektControl::New<TVektControl>(&panel, walls, group);
                child->SetName("Wall " + std::to_string(c));
                place(child);
            }
            // Skips one cell per room for the group itself, so each room advances the grid by five
            // cells although only its four children are placed.
            ++n;
        }
        for (int c = 0; c < 2000; ++c) {
            TVektControl* control = TVektControl::New<TVektControl>(&panel, layers[c % 3], scheme);
            control->SetName("Sensor " + std::to_string(s) + "." + std::to_string(c));
            control->SetTag(c);
            place(control);
            // Every fourth sensor, 500 per floor, gets a two-part Hint and a UserData entry, so
            // the document carries property values beyond position and name.
            if (c % 4 == 0) {
                control->Props().ByName("Hint")->SetPropValue(
                    "", TVariant::Array({TVariant("Liiketunnistin " + std::to_string(c)),
                                         TVariant("Varasto")}));
                static_cast<TStrListProp*>(control->Props().ByName("UserData"))
                    ->SetValueByName("ParadoxAFM", std::to_string(c % 8 + 1));
            }
            // The first 500 sensors become sources, and each gets one clone on the labels layer.
            if (c < 500) sources.push_back(control);
        }
        for (TVektControl* source : sources) {
            TVektClone* clone = TVektControl::New<TVektClone>(&panel, labels, scheme);
            clone->SetAutoSize(false);
            clone->SetSource(source);
            place(clone);
        }
    }
}

struct TDrawing {
    std::string Text;
    std::string Binary;
    int64_t Controls = 0;
};

// SaveAsBinary is a panel setting, so it is set before each save. The stream's whole contents are
// copied into the returned string.
std::string Save(TVektPanel& panel, bool binary) {
    TMemoryStream stream;
    panel.SaveAsBinary = binary;
    TVektFiler filer(stream);
    panel.SaveToFiler(filer, false);
    return std::string(static_cast<const char*>(stream.Memory()),
                       static_cast<size_t>(stream.GetSize()));
}

// Built once on first use and shared by all benchmarks. Controls is counted by a TPassControlRec
// walk over every scheme.
const TDrawing& Drawing() {
    static TDrawing drawing = [] {
        TDrawing d;
        TVektPanel panel;
        BuildDrawing(panel);
        for (int i = 0; i < panel.Schemes()->Count(); ++i) {
            TPassControlRec pass;
            pass.Start(panel.Schemes()->Controls(i));
            while (pass.Next())
                ++d.Controls;
        }
        d.Text = Save(panel, false);
        d.Binary = Save(panel, true);
        return d;
    }();
    return drawing;
}

// kIsIterationInvariantRate multiplies the per-iteration count by the iterations and divides by
// the time, which gives controls per second.
void Report(benchmark::State& state, size_t bytes, const TDrawing& d) {
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * d.Controls);
    state.counters["controls/s"] =
        benchmark::Counter(double(d.Controls), benchmark::Counter::kIsIterationInvariantRate);
    state.counters["document MB"] = double(bytes) / 1e6;
}

void Load(benchmark::State& state, bool binary) {
    const TDrawing& d = Drawing();
    const std::string& bytes = binary ? d.Binary : d.Text;
    size_t peak = 0, resident = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<TVektPanel>();
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        // Sampled after the input is copied into the stream, so the input bytes do not count as
        // heap taken by the load.
        size_t before = HeapInUse();
        size_t highest = before;
        // The heap is sampled at every percent of the input read.
        panel->OnProgress = [&highest](TVektPanel&, int, TVektFilerProcess) {
            highest = std::max(highest, HeapInUse());
        };
        state.ResumeTiming();
        panel->LoadFromStream(stream, TVektPanel::lmReplace);
        state.PauseTiming();
        size_t after = HeapInUse();
        // Peak is the larger of the highest sample and the final heap, less the start. Both
        // counters keep only the last iteration's values.
        peak = std::max(highest, after) - before;
        resident = after - before;
        // Destroying the panel is kept out of the timing, so the rate covers loading alone.
        panel.reset();
        state.ResumeTiming();
    }
    Report(state, bytes.size(), d);
    state.counters["peak heap MB"] = double(peak) / 1e6;
    state.counters["document heap MB"] = double(resident) / 1e6;
}

void Write(benchmark::State& state, bool binary) {
    const TDrawing& d = Drawing();
    TVektPanel panel;
    TMemoryStream stream;
    stream.WriteBuffer(d.Text.data(), static_cast<int64_t>(d.Text.size()));
    stream.SetPosition(0);
    // The text form is loaded once, untimed, and both write benchmarks save from this panel. bytes
    // keeps the size of the last output.
    panel.LoadFromStream(stream, TVektPanel::lmReplace);
    size_t bytes = 0;
    for (auto _ : state) {
        TMemoryStream out;
        panel.SaveAsBinary = binary;
        TVektFiler filer(out);
        panel.SaveToFiler(filer, false);
        bytes = static_cast<size_t>(out.GetSize());
    }
    Report(state, bytes, d);
}

// The schemes's groups nested kMaxBlockNesting deep, `leaves` controls in the innermost.
std::string NestedDocument(int leaves) {
    // The header, a layer L and the opening of scheme S. Every nested object refers to L by name.
    std::string text = "document D\r\nobject L: TVektLayer\r\nend\r\nobject S: TVektScheme\r\n";
    int groups = kMaxBlockNesting - 2; // the scheme and the leaves take a level each
    for (int i = 0; i < groups; ++i)
        text += "object G" + std::to_string(i) + ": TVektGroup\r\nLayer = L\r\n";
    // Left = i gives each leaf its own place inside the innermost group.
    for (int i = 0; i < leaves; ++i)
        text += "object C" + std::to_string(i) +
                ": TVektControl\r\nHeight = 5\r\nLayer = L\r\n"
                "Left = " +
                std::to_string(i) + "\r\nWidth = 5\r\nend\r\n";
    for (int i = 0; i < groups; ++i)
        text += "end\r\n";
    // The two ends close scheme S and then the document.
    return text + "end\r\nend\r\n";
}

void BM_LoadNested(benchmark::State& state) {
    constexpr int leaves = 20000;
    // Generated once; each iteration copies it into a new stream outside the timing.
    static const std::string bytes = NestedDocument(leaves);
    for (auto _ : state) {
        state.PauseTiming();
        auto panel = std::make_unique<TVektPanel>();
        TMemoryStream stream;
        stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
        stream.SetPosition(0);
        state.ResumeTiming();
        panel->LoadFromStream(stream, TVektPanel::lmReplace);
        state.PauseTiming();
        panel.reset();
        state.ResumeTiming();
    }
    // Counts both the leaves and the groups holding them: 20 000 + kMaxBlockNesting - 2 controls
    // per load.
    state.counters["controls/s"] = benchmark::Counter(
        double(leaves + kMaxBlockNesting - 2), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_LoadText(benchmark::State& state) {
    Load(state, false);
}
void BM_LoadBinary(benchmark::State& state) {
    Load(state, true);
}
void BM_WriteText(benchmark::State& state) {
    Write(state, false);
}
void BM_WriteBinary(benchmark::State& state) {
    Write(state, true);
}

} // namespace

// A 2-second minimum lets these long runs repeat enough times to give a steadier mean.
BENCHMARK(BM_LoadText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteText)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_WriteBinary)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LoadNested)->Unit(benchmark::kMillisecond)->MinTime(2.0);

BENCHMARK_MAIN();
