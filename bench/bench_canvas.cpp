// The drawing layer's overhead: 10 000 filled, outlined rectangles and 10 000 short text runs
// into a 1920 x 1080 image, through TCanvas and through the same calls made directly on
// QPainter. The program ends with the two ratios of processor time (canvas / QPainter), which
// hold better than wall time on a shared machine.
#include <benchmark/benchmark.h>

#include <QFont>
#include <QImage>
#include <QPainter>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"

namespace {

// Both contenders draw into an image of this size. The count is both the number of boxes and the
// number of labels, and every items-processed counter multiplies iterations by it.
constexpr int kWidth = 1920, kHeight = 1080, kCount = 10000;
// Both sides get the same pixel size: the canvas as a TFont Height of -12, and QFont through
// setPixelSize.
constexpr int kFontPixels = 12;

// One rectangle with its own fill and outline colour, each a 24-bit value from the generator.
struct TBox {
    TRect Rect;
    TColor Fill, Line;
};

// A text run and the point it is given at. The QPainter version adds the font's ascent to this
// point.
struct TLabel {
    TPoint At;
    std::string Text;
};

// Deterministic pseudo-random placement, the same for both contenders.
uint32_t Next(uint32_t& seed) {
    // A linear congruential step modulo 2^32, where unsigned overflow wraps. The low 8 bits are
    // dropped, so results lie in 0..2^24-1. Example: seed 1 becomes 1664525 + 1013904223 =
    // 1015568748, and the call returns 1015568748 >> 8 = 3967065.
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
}

const std::vector<TBox>& Boxes() {
    // Built on the first call and then shared by every iteration and both contenders, so both draw
    // identical boxes. The generation cost falls in whichever timed loop calls it first.
    static const std::vector<TBox> boxes = [] {
        std::vector<TBox> v;
        uint32_t seed = 1;
        for (int i = 0; i < kCount; ++i) {
            // Width is 10..79 and height 10..59. The modulo leaves room for the size, so each box
            // lies inside the image. Example: with w = 79, x ranges over 0..1840, so x + w is at
            // most 1919.
            int w = 10 + int(Next(seed) % 70), h = 10 + int(Next(seed) % 50);
            int x = int(Next(seed) % (kWidth - w)), y = int(Next(seed) % (kHeight - h));
            // Braced initialisation evaluates left to right, so the fill takes its draw before the
            // outline. Masking keeps 24 bits of each.
            v.push_back({{x, y, x + w, y + h},
                         TColor(Next(seed) & 0xFFFFFF),
                         TColor(Next(seed) & 0xFFFFFF)});
        }
        return v;
    }();
    return boxes;
}

const std::vector<TLabel>& Labels() {
    static const std::vector<TLabel> labels = [] {
        // The suffix i % 97 gives numbers 0..96. Some words hold letters outside ASCII, so both
        // paths handle multibyte UTF-8.
        const char* words[] = {"Vyöhyke", "Alue", "Ovi", "Hälytys", "Käytävä", "Varasto"};
        std::vector<TLabel> v;
        uint32_t seed = 7;
        for (int i = 0; i < kCount; ++i) {
            // Starts stay at least 100 pixels from the right edge and 20 from the bottom. Seed 7
            // gives a different layout from the boxes.
            int x = int(Next(seed) % (kWidth - 100)), y = int(Next(seed) % (kHeight - 20));
            v.push_back({{x, y}, std::string(words[i % 6]) + " " + std::to_string(i % 97)});
        }
        return v;
    }();
    return labels;
}

void CanvasRectangles(benchmark::State& state) {
    TBitmap bitmap(kWidth, kHeight);
    TCanvas& canvas = bitmap.Canvas();
    for (auto _ : state) {
        for (const auto& box : Boxes()) {
            // Pen and brush are set for every box, since each box has its own colours. Changing
            // this state is part of the measured cost.
            canvas.SetPen({box.Line, 1});
            canvas.SetBrush({box.Fill, bsSolid, nullptr});
            canvas.Rectangle(box.Rect);
        }
        // Flushing inside the loop puts the canvas's completion of the pass into the measured
        // time, as p.end() does on the QPainter side.
        canvas.Flush();
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QPainterRectangles(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        // A painter is begun and ended on every iteration, so each pass pays for its setup, as the
        // canvas pass pays for its flush.
        QPainter p(&image);
        for (const auto& box : Boxes()) {
            // Pen width 0 is Qt's cosmetic one-pixel pen, the counterpart of the canvas's width 1.
            p.setPen(QPen(QColor::fromRgb(ColorToPixel(box.Line)), 0));
            p.setBrush(QColor::fromRgb(ColorToPixel(box.Fill)));
            // drawRect covers one pixel more than its size; the canvas's rectangle does not.
            p.drawRect(
                QRect(box.Rect.Left, box.Rect.Top, box.Rect.Width() - 1, box.Rect.Height() - 1));
        }
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void CanvasText(benchmark::State& state) {
    TBitmap bitmap(kWidth, kHeight);
    TCanvas& canvas = bitmap.Canvas();
    TFont font;
    font.Height = -kFontPixels;
    canvas.SetFont(font);
    // A clear brush leaves the text without a filled background, as drawText draws it.
    canvas.SetBrush({clWhite, bsClear, nullptr});
    for (auto _ : state) {
        for (const auto& label : Labels())
            canvas.TextOut(label.At.X, label.At.Y, label.Text);
        canvas.Flush();
        benchmark::DoNotOptimize(bitmap.Bits());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

void QPainterText(benchmark::State& state) {
    QImage image(kWidth, kHeight, QImage::Format_RGB32);
    QFont font("Liberation Sans");
    font.setPixelSize(kFontPixels);
    font.setStyleStrategy(QFont::NoAntialias);
    // drawText takes the baseline, so adding the ascent, measured once outside the loop, puts each
    // run's top at label.At as TextOut receives it.
    int ascent = QFontMetrics(font).ascent();
    for (auto _ : state) {
        QPainter p(&image);
        p.setFont(font);
        p.setPen(Qt::black);
        for (const auto& label : Labels())
            p.drawText(label.At.X, label.At.Y + ascent, QString::fromUtf8(label.Text));
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}

BENCHMARK(CanvasRectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterRectangles)->Unit(benchmark::kMillisecond);
BENCHMARK(CanvasText)->Unit(benchmark::kMillisecond);
BENCHMARK(QPainterText)->Unit(benchmark::kMillisecond);

// Keeps the console output unchanged while recording each benchmark's processor time for main's
// ratios.
class TRatioReporter : public benchmark::ConsoleReporter {
public:
    // Keeps each benchmark's processor time, the median when repetitions were asked for.
    void ReportRuns(const std::vector<Run>& runs) override {
        // Times are keyed by function name, so a later run of the same benchmark overwrites an
        // earlier one. All four use milliseconds, so the ratios compare like units.
        for (const auto& run : runs)
            if (run.run_type == Run::RT_Iteration ||
                (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median"))
                Times[run.run_name.function_name] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> Times;
};

} // namespace

int main(int argc, char** argv) {
    // Installed before any benchmark constructs a TBitmap.
    InstallQtCanvasBackend();
    benchmark::Initialize(&argc, argv);
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Returns 0.0 when either benchmark was filtered out or the QPainter time is zero, so the
    // printout never divides by zero. Example: 4.2 ms against 3.0 ms prints 1.40.
    auto ratio = [&](const char* ours, const char* theirs) {
        auto a = reporter.Times.find(ours), b = reporter.Times.find(theirs);
        return a != reporter.Times.end() && b != reporter.Times.end() && b->second > 0
                   ? a->second / b->second
                   : 0.0;
    };
    std::printf("canvas / QPainter: rectangles %.2f, text %.2f\n",
                ratio("CanvasRectangles", "QPainterRectangles"),
                ratio("CanvasText", "QPainterText"));
    benchmark::Shutdown();
    return 0;
}
