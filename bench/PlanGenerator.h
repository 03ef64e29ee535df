#pragma once

// A generated floor plan of 5000 controls on a 1600 x 1000 pixel page, kept as a list of
// drawing items so that the same plan can be built as a document, drawn straight through the
// canvas, and written as SVG for an outside renderer. The items: one background picture over
// the whole page, rooms with rounded corners, walls as cubic curves, room labels, round zones,
// and partitions (a group holding an outline and its zones).

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/Types.h"

class TCanvas;
class TVektPanel;

namespace PlanGenerator {

constexpr int kPageWidth = 1600, kPageHeight = 1000;

enum class TItemKind { Picture, Room, Wall, Label, Zone, Outline };

// Geometry in pixels at Scale 100; the document takes it times 1000.
struct TItem {
    explicit TItem(TItemKind kind, TRect rect = {})
        : Kind(kind)
        , Rect(rect) {}
    TItemKind Kind;
    TRect Rect;
    TColor Fill = clNone; // clNone: not filled
    TColor Stroke = clBlack;
    int32_t PenWidth = 1;
    int32_t Radius = 0;        // rooms: corner radius
    std::vector<TPoint> Curve; // walls: start, two controls, end (page pixels)
    std::string Text;          // labels
    int Partition = -1;        // zones and outlines: the partition group they belong to
};

struct TPlan {
    std::vector<TItem> Items; // in painting order
    TBitmap Background;
    int Partitions = 0;
    // Controls the document holds: every item plus one group per partition.
    int Controls() const { return static_cast<int>(Items.size()) + Partitions; }
};

TPlan Generate();
// Builds the plan on an empty panel's active scheme and layer.
void Build(const TPlan& plan, TVektPanel& panel);
// Draws the same primitives straight through the canvas, as the shapes would.
void PaintDirect(const TPlan& plan, TCanvas& canvas);
std::string ToSvg(const TPlan& plan);

} // namespace PlanGenerator
