// The document panel's painting: a generated scheme of 1920 x 1080 pixels at Scale 100 with
// 5000 controls on three layers (500 groups of 4 children, 3000 plain controls). The controls
// are the basic shapes in turn: square boxes, rounded boxes and regular polygons of 3 to 8
// corners, filled with solid colours, most with a one-pixel pen and one in five with a frame
// 3 pixels wide. What is measured is the panel's walk (layer order, visibility and
// paint-rectangle tests), the shapes' outlines and fills through the raster canvas and the
// transparency buffers. Transparency mixes:
// one plain control in four at 50 %, one group in ten at 30 % around its children, the third
// layer at 20 %; a tenth of the transparent plain controls is always buffered, so an export
// (which buffers only those) still composites some.
//
// Measured: a full export paint of the page into a bitmap, a full window paint through the
// back buffer (where every transparent control is buffered), and the time from one control's
// invalidation to its pixels in the back buffer (InvalidateControl, then PaintBackBuffer of the
// dirty rectangle), taken in turn over a plain, a transparent and a grouped control. The
// ...Curves variants paint the same page with one control in six an ellipse, arc or pie instead
// of a rounded box and one in six a curve (a closed outline of lines and a cubic piece, or an
// open stroke with an arrowhead) instead of a polygon. The ...Labels variants put a room label
// (Arial, half of them on a coloured ground) and a small picture (a quarter of them through the
// picture's own cache) in those places instead.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/PlanGenerator.h"
#include "platform/Bitmap.h"
#include "platform/Canvas.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBase.h"
#include "vekt/VektBox.h"
#include "vekt/VektCaps.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektPicture.h"
#include "vekt/VektRegularPolygon.h"
#include "vekt/VektText.h"

namespace {

constexpr int kWidth = 1920, kHeight = 1080;
constexpr int kGroups = 500, kGroupChildren = 4, kPlain = 3000; // 5000 controls in all

// What fills one sixth each of the page besides boxes and polygons: nothing more, ellipses and
// curves, or labels and pictures.
enum class TMix { Shapes, Curves, Labels };

struct TScene {
    TVektPanel Panel;
    std::vector<TVektControl*> Probes; // a plain, a transparent and a grouped control
    TBitmap Picture{16, 12};

    explicit TScene(TMix mix) {
        const bool withCurves = mix == TMix::Curves, withLabels = mix == TMix::Labels;
        for (int y = 0; y < Picture.Height(); ++y)
            for (int x = 0; x < Picture.Width(); ++x)
                Picture.ScanLine(y)[x] = 0xFF000000u | uint32_t(x * 16 << 16 | y * 20 << 8 | 0x80);
        Panel.SetDocWidth(kWidth * 1000);
        Panel.SetDocHeight(kHeight * 1000);
        TVektLayer* layers[] = {Panel.ActiveLayer(),
                                TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers()),
                                TVektControl::New<TVektLayer>(&Panel, nullptr, Panel.Layers())};
        layers[2]->SetTransparency(20);
        TVektCustomScheme* scheme = Panel.ActiveScheme();
        int cell = 0;
        // Cells of 24 x 18 pixels over the page, each control 30 x 24: neighbours overlap, so
        // blending has something beneath it.
        auto place = [&cell](TVektControl* c) {
            int i = cell++, x = (i % 80) * 24, y = (i / 80 % 60) * 18;
            c->SetDocRect(TRect(x * 1000, y * 1000, (x + 30) * 1000, (y + 24) * 1000));
        };
        auto fill = [&](TVektLayer* layer, TVektControl* parent, int i) -> TVektControl* {
            TColor colour = RGB(uint8_t(i * 37), uint8_t(i * 91), uint8_t(i * 53));
            int32_t pen = i % 5 == 0 ? 3000 : 1;
            if (withCurves && i % 6 == 4) {
                auto* ellipse = TVektControl::New<TVektEllipse>(&Panel, layer, parent);
                ellipse->Brush()->SetColor(i % 4 == 0 ? clNone : colour);
                ellipse->Pen()->SetWidth(pen);
                place(ellipse);
                if (i % 12 != 4) {
                    ellipse->SetBeginAngle((i % 8) * 45000);
                    ellipse->SetEndAngle(((i % 8) * 45000 + 200000) % 360000);
                }
                return ellipse;
            }
            if (withCurves && i % 6 == 5) {
                auto* curve = TVektControl::New<TVektCurve>(&Panel, layer, parent);
                curve->Brush()->SetColor(colour);
                curve->Pen()->SetWidth(pen);
                const bool closed = i % 4 != 1;
                const TPointArray points = {{0, 0},         {20000, 4000},  {30000, 0},
                                            {30000, 12000}, {22000, 24000}, {8000, 24000},
                                            {0, 12000}};
                const TPointTypeArray types = {ptNode,
                                               ptNode,
                                               ptNode,
                                               ptControl,
                                               ptControl,
                                               ptNode,
                                               closed ? ptEndNodeClose : ptEndNode};
                curve->SetPointsEx(points, types);
                if (!closed) curve->EndCap()->SetCapStyle(-1);
                place(curve);
                return curve;
            }
            if (withLabels && i % 6 == 4) {
                auto* label = TVektControl::New<TVektText>(&Panel, layer, parent);
                label->Brush()->SetColor(i % 4 == 0 ? clNone : colour);
                label->Font()->SetFontName("Arial");
                label->SetText("Huone " + std::to_string(i));
                place(label);
                return label;
            }
            if (withLabels && i % 6 == 5) {
                auto* picture = TVektControl::New<TVektPicture>(&Panel, layer, parent);
                picture->Picture()->SetGraphic(&Picture);
                if (i % 4 == 1) picture->Picture()->SetFastBuffer(true);
                place(picture);
                return picture;
            }
            if (i % 3 == 2) {
                auto* polygon = TVektControl::New<TVektRegularPolygon>(&Panel, layer, parent);
                polygon->Brush()->SetColor(colour);
                polygon->Pen()->SetWidth(pen);
                polygon->SetAngle(i % 90);
                polygon->SetSides(3 + i % 6);
                place(polygon); // after Sides, which keeps the proportions by changing Height
                return polygon;
            }
            auto* box = TVektControl::New<TVektBox>(&Panel, layer, parent);
            box->Brush()->SetColor(colour);
            box->Pen()->SetWidth(pen);
            if (i % 3 == 1) box->SetRoundness(8000);
            place(box);
            return box;
        };
        for (int g = 0; g < kGroups; ++g) {
            auto* group = TVektControl::New<TVektGroup>(&Panel, layers[0], scheme);
            for (int c = 0; c < kGroupChildren; ++c)
                fill(layers[0], group, g * kGroupChildren + c);
            if (g % 10 == 0) group->SetTransparency(30);
            if (g == kGroups / 2) Probes.push_back(group->Controls(1));
        }
        for (int i = 0; i < kPlain; ++i) {
            TVektControl* c = fill(layers[i % 3], scheme, i);
            if (i % 4 == 0) {
                c->SetTransparency(50);
                if (i % 40 == 0) c->SetTransparencyMode(tmBuffered);
            }
            if (i == 1201) Probes.push_back(c);
            if (i == 1204) Probes.push_back(c);
        }
        Panel.SetClientSize(kWidth, kHeight);
        Panel.Validate();
    }
};

template <TMix Mix>
TScene& Scene() {
    static TScene scene(Mix);
    return scene;
}

template <TMix Mix>
void ExportPaintOf(benchmark::State& state) {
    TScene& scene = Scene<Mix>();
    TBitmap out(kWidth, kHeight);
    for (auto _ : state) {
        scene.Panel.PaintTo(out.Canvas(), TRect(0, 0, kWidth, kHeight),
                            TVektPanel::TPaintOptions{.ForExport = true}, 100, TPoint(0, 0));
        benchmark::DoNotOptimize(out.ScanLine(kHeight / 2)[kWidth / 2]);
    }
    state.counters["controls/s"] =
        benchmark::Counter(double(state.iterations()) * 5000, benchmark::Counter::kIsRate);
}

template <TMix Mix>
void WindowPaintOf(benchmark::State& state) {
    TScene& scene = Scene<Mix>();
    TRect all(0, 0, kWidth, kHeight);
    for (auto _ : state) {
        TRect area = scene.Panel.PaintBackBuffer(all, all);
        benchmark::DoNotOptimize(area);
        benchmark::DoNotOptimize(scene.Panel.BackBuffer()->ScanLine(kHeight / 2)[kWidth / 2]);
    }
}

void InvalidateToPixels(benchmark::State& state) {
    TScene& scene = Scene<TMix::Shapes>();
    TRect all(0, 0, kWidth, kHeight);
    size_t next = 0;
    for (auto _ : state) {
        TVektControl* control = scene.Probes[next++ % scene.Probes.size()];
        control->Invalidate();
        TRect area = scene.Panel.PaintBackBuffer(scene.Panel.UpdateRect(), all);
        benchmark::DoNotOptimize(scene.Panel.BackBuffer()->ScanLine(0)[0]);
        scene.Panel.Validate();
        benchmark::DoNotOptimize(area);
    }
}

void ExportPaint(benchmark::State& state) {
    ExportPaintOf<TMix::Shapes>(state);
}
void WindowPaint(benchmark::State& state) {
    WindowPaintOf<TMix::Shapes>(state);
}
void ExportPaintCurves(benchmark::State& state) {
    ExportPaintOf<TMix::Curves>(state);
}
void WindowPaintCurves(benchmark::State& state) {
    WindowPaintOf<TMix::Curves>(state);
}
void ExportPaintLabels(benchmark::State& state) {
    ExportPaintOf<TMix::Labels>(state);
}
void WindowPaintLabels(benchmark::State& state) {
    WindowPaintOf<TMix::Labels>(state);
}

// The generated floor plan (rooms, walls, labels, zones, partition outlines, a background
// picture) at 1600 x 1000: the engine's full export paint against the same primitives drawn
// straight through the canvas, which is the floor the engine's overhead is measured from.
struct TPlanScene {
    PlanGenerator::TPlan Plan = PlanGenerator::Generate();
    TVektPanel Panel;
    TPlanScene() {
        PlanGenerator::Build(Plan, Panel);
        Panel.SetClientSize(PlanGenerator::kPageWidth, PlanGenerator::kPageHeight);
        Panel.Validate();
    }
};

TPlanScene& PlanScene() {
    static TPlanScene scene;
    return scene;
}

void ExportPaintPlan(benchmark::State& state) {
    TPlanScene& scene = PlanScene();
    TBitmap out(PlanGenerator::kPageWidth, PlanGenerator::kPageHeight);
    for (auto _ : state) {
        out.Fill(0xFFFFFFFFu);
        scene.Panel.PaintTo(out.Canvas(),
                            TRect(0, 0, PlanGenerator::kPageWidth, PlanGenerator::kPageHeight),
                            TVektPanel::TPaintOptions{.ForExport = true}, 100, TPoint(0, 0));
        benchmark::DoNotOptimize(out.ScanLine(PlanGenerator::kPageHeight / 2)[100]);
    }
    state.counters["controls"] = scene.Plan.Controls();
}

void DirectPaintPlan(benchmark::State& state) {
    TPlanScene& scene = PlanScene();
    TBitmap out(PlanGenerator::kPageWidth, PlanGenerator::kPageHeight);
    for (auto _ : state) {
        out.Fill(0xFFFFFFFFu);
        PlanGenerator::PaintDirect(scene.Plan, out.Canvas());
        out.Canvas().Flush();
        benchmark::DoNotOptimize(out.ScanLine(PlanGenerator::kPageHeight / 2)[100]);
    }
}

} // namespace

BENCHMARK(ExportPaintPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(DirectPaintPlan)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportPaintCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowPaintCurves)->Unit(benchmark::kMillisecond);
BENCHMARK(ExportPaintLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(WindowPaintLabels)->Unit(benchmark::kMillisecond);
BENCHMARK(InvalidateToPixels)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    InstallQtCanvasBackend();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
