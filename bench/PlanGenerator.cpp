/*
 * Generates a fixed synthetic floor plan and renders it three ways: as vector-panel controls,
 * straight onto a canvas, and as SVG text. Generate fills a TPlan in plan pixels, in a set order:
 * the background picture, 800 rooms, 1200 walls, 1299 labels, then 100 partitions, each an outline
 * followed by its 15 zones. Build, PaintDirect and ToSvg each walk Items in that order. Build
 * scales coordinates by 1000 into document units and gathers each partition's items in a group;
 * ToSvg gathers them in an SVG <g>. Nothing random is used, so every call gives the same plan.
 */
#include "bench/PlanGenerator.h"

#include <cstdio>

#include "platform/BmpCodec.h"
#include "platform/Canvas.h"
#include "vekt/VektBase.h"
#include "vekt/VektBox.h"
#include "vekt/VektCurve.h"
#include "vekt/VektEllipse.h"
#include "vekt/VektPicture.h"
#include "vekt/VektText.h"

namespace PlanGenerator {

namespace {

// Rooms on a grid of 40 x 20 cells of 40 x 50 pixels; a partition covers 4 x 2 rooms.
constexpr int kColumns = 40, kRows = 20, kCellW = 40, kCellH = 50;
// Laid out 5 across and 3 down inside each partition.
constexpr int kZonesPerPartition = 15;

// A pale fill per room: the first part stays in 200..255, the second in 190..255 and the third in
// 170..255. For example, room 3 gives 200+21, 190+39 and 170+15, that is (221, 229, 185). Colours
// repeat as the products wrap.
TColor Tint(int i) {
    return RGB(uint8_t(200 + i * 7 % 56), uint8_t(190 + i * 13 % 66), uint8_t(170 + i * 5 % 86));
}

} // namespace

TPlan Generate() {
    TPlan plan;
    // A 400 x 250 pattern in which each 32-bit pixel has 0xFF on top, then 230..255 following x
    // modulo 26, then 235..255 following y modulo 21, then 0xF0; e.g. x 5, y 3 gives 0xFFEBEEF0.
    plan.Background = TBitmap(400, 250);
    for (int y = 0; y < 250; ++y)
        for (int x = 0; x < 400; ++x)
            plan.Background.ScanLine(y)[x] =
                0xFF000000u | uint32_t(230 + x % 26) << 16 | uint32_t(235 + y % 21) << 8 | 0xF0;
    // First in Items, so every output draws it beneath everything else.
    plan.Items.emplace_back(TItemKind::Picture, TRect(0, 0, kPageWidth, kPageHeight));
    // Rooms are numbered row by row from 0 to 799, and that number picks the tint.
    int room = 0;
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kColumns; ++c, ++room) {
            // Example: c 3, r 2 gives the cell (120, 100, 160, 150) and the room (122, 102, 158,
            // 148), inset by 2 on every side.
            TRect cell(c * kCellW, r * kCellH, (c + 1) * kCellW, (r + 1) * kCellH);
            TItem item{TItemKind::Room,
                       TRect(cell.Left + 2, cell.Top + 2, cell.Right - 2, cell.Bottom - 2)};
            item.Fill = Tint(room);
            item.Stroke = RGB(60, 60, 60);
            item.Radius = 6;
            plan.Items.push_back(item);
        }
    // Walls: a gently bowed curve along the top of every room and down its left side on odd
    // rows, 1200 in all.
    for (int i = 0; i < 1200; ++i) {
        // Indices 0..799 take every cell once for a top curve. Indices 800..1199 wrap to cells
        // 0..399, the first ten rows, which get the left-side curve.
        int cellIndex = i % (kColumns * kRows);
        int c = cellIndex % kColumns, r = cellIndex / kColumns;
        int x = c * kCellW, y = r * kCellH;
        TItem item{TItemKind::Wall};
        item.Stroke = RGB(30, 30, 30);
        // Every fourth wall (index 0, 4, 8 ...) is 3 wide; the rest are 2.
        item.PenWidth = i % 4 == 0 ? 3 : 2;
        if (i < kColumns * kRows)
            item.Curve = {{x, y + 1}, {x + 13, y - 2}, {x + 27, y + 4}, {x + kCellW, y + 1}};
        else
            item.Curve = {{x + 1, y}, {x + 4, y + 17}, {x - 2, y + 33}, {x + 1, y + kCellH}};
        // The box includes the control points too; e.g. the top curve of cell 0 gives (0, -2, 40,
        // 4), reaching above the page edge.
        TRect bounds(item.Curve[0], item.Curve[0]);
        for (const TPoint& p : item.Curve)
            bounds = TRect(std::min(bounds.Left, p.X), std::min(bounds.Top, p.Y),
                           std::max(bounds.Right, p.X), std::max(bounds.Bottom, p.Y));
        item.Rect = bounds;
        plan.Items.push_back(item);
    }
    // Labels: the room's number in its upper half, 1299 in all (one room in 8 gets two).
    for (int i = 0; i < 1299; ++i) {
        int cellIndex = i % (kColumns * kRows);
        int c = cellIndex % kColumns, r = cellIndex / kColumns;
        // Labels 0..799 sit 6 below a cell's top. Labels 800..1298 wrap to cells 0..498 and sit 30
        // below it.
        int y = r * kCellH + (i < kColumns * kRows ? 6 : 30);
        TItem item{TItemKind::Label, TRect(c * kCellW + 4, y, c * kCellW + kCellW - 4, y + 14)};
        // For example, cell 41, column 1 of row 1, is labelled "141".
        item.Text = std::to_string(100 + cellIndex);
        item.Stroke = clBlack;
        plan.Items.push_back(item);
    }
    // Partitions: an outline around 4 x 2 rooms and 15 round zones in it.
    for (int p = 0; p < (kColumns / 4) * (kRows / 2); ++p, ++plan.Partitions) {
        // Ten partitions a row and ten rows of them, 100 in all, counted in plan.Partitions; e.g.
        // p 13 starts at (480, 100).
        int px = (p % (kColumns / 4)) * 4 * kCellW, py = (p / (kColumns / 4)) * 2 * kCellH;
        TItem outline{TItemKind::Outline,
                      TRect(px + 1, py + 1, px + 4 * kCellW - 1, py + 2 * kCellH - 1)};
        outline.Stroke = RGB(0, 0, 160);
        outline.PenWidth = 2;
        outline.Partition = p;
        plan.Items.push_back(outline);
        for (int z = 0; z < kZonesPerPartition; ++z) {
            // Zone z sits at column z % 5 (30 apart) and row z / 5 (24 apart). The last, z 14,
            // spans px+128..px+142 and py+72..py+86, inside the 160 x 100 outline.
            int zx = px + 8 + (z % 5) * 30, zy = py + 24 + (z / 5) * 24;
            TItem zone{TItemKind::Zone, TRect(zx, zy, zx + 14, zy + 14)};
            // Zones 0, 3, 6, 9 and 12 are red, giving five red zones and ten green per partition.
            zone.Fill = z % 3 == 0 ? RGB(220, 40, 40) : RGB(40, 170, 60);
            zone.Stroke = RGB(20, 20, 20);
            zone.Partition = p;
            plan.Items.push_back(zone);
        }
    }
    return plan;
}

namespace {

// Converts plan pixels to document units by a factor of 1000: (122, 102, 158, 148) becomes
// (122000, 102000, 158000, 148000).
TRect Doc(const TRect& r) {
    return TRect(r.Left * 1000, r.Top * 1000, r.Right * 1000, r.Bottom * 1000);
}

} // namespace

// Items without a partition go straight into the active scheme, and partition items go into one
// TVektGroup per partition. Each coordinate, pen width and radius is multiplied by 1000.
void Build(const TPlan& plan, TVektPanel& panel) {
    panel.AutoNameNumbs = false;
    panel.SetDocWidth(kPageWidth * 1000);
    panel.SetDocHeight(kPageHeight * 1000);
    TVektLayer* layer = panel.ActiveLayer();
    TVektCustomScheme* scheme = panel.ActiveScheme();
    // One slot per partition, so an item's Partition must be below plan.Partitions.
    std::vector<TVektGroup*> groups(size_t(plan.Partitions), nullptr);
    for (const TItem& item : plan.Items) {
        TVektControl* parent = scheme;
        if (item.Partition >= 0) {
            TVektGroup*& group = groups[size_t(item.Partition)];
            // Created on the first item of its partition and parented to the scheme; later items
            // of that partition reuse it.
            if (!group) group = TVektControl::New<TVektGroup>(&panel, layer, scheme);
            parent = group;
        }
        switch (item.Kind) {
        case TItemKind::Picture: {
            auto* picture = TVektControl::New<TVektPicture>(&panel, layer, parent);
            picture->Picture()->SetGraphic(&plan.Background);
            picture->SetDocRect(Doc(item.Rect));
            break;
        }
        case TItemKind::Room:
        case TItemKind::Outline: {
            auto* box = TVektControl::New<TVektBox>(&panel, layer, parent);
            box->Brush()->SetColor(item.Fill);
            box->Pen()->SetColor(item.Stroke);
            box->Pen()->SetWidth(item.PenWidth * 1000);
            box->SetRoundness(item.Radius * 1000);
            box->SetDocRect(Doc(item.Rect));
            break;
        }
        // The curve's extent comes from its points; item.Rect is not read here.
        case TItemKind::Wall: {
            auto* curve = TVektControl::New<TVektCurve>(&panel, layer, parent);
            TPointArray points;
            for (const TPoint& p : item.Curve)
                points.push_back(TPoint(p.X * 1000, p.Y * 1000));
            // One cubic segment: start node, two control points, end node, in the order Generate
            // wrote them.
            curve->SetPointsEx(points, {ptNode, ptControl, ptControl, ptEndNode});
            curve->Pen()->SetColor(item.Stroke);
            curve->Pen()->SetWidth(item.PenWidth * 1000);
            break;
        }
        case TItemKind::Label: {
            auto* label = TVektControl::New<TVektText>(&panel, layer, parent);
            label->Font()->SetFontName("Arial");
            label->Font()->SetSize(7500);
            label->SetText(item.Text);
            label->SetDocRect(Doc(item.Rect));
            break;
        }
        case TItemKind::Zone: {
            auto* zone = TVektControl::New<TVektEllipse>(&panel, layer, parent);
            zone->Brush()->SetColor(item.Fill);
            zone->Pen()->SetColor(item.Stroke);
            zone->SetDocRect(Doc(item.Rect));
            break;
        }
        }
    }
}

// Draws the plan in plan pixels with no scaling, in Items order, setting pen, brush or font on the
// shared canvas per item as each kind needs.
void PaintDirect(const TPlan& plan, TCanvas& canvas) {
    TFont font;
    font.Name = "Arial";
    font.Height = -10;
    for (const TItem& item : plan.Items) {
        TPen pen;
        pen.Color = item.Stroke;
        pen.Width = item.PenWidth;
        TBrush brush;
        brush.Color = item.Fill;
        // clNone means no fill: the brush goes clear so only the outline is drawn.
        brush.Style = item.Fill == clNone ? bsClear : bsSolid;
        switch (item.Kind) {
        // The 400 x 250 background is stretched over the item's rectangle, the whole page.
        case TItemKind::Picture: canvas.StretchDraw(item.Rect, plan.Background); break;
        case TItemKind::Room:
        case TItemKind::Outline:
            canvas.SetPen(pen);
            canvas.SetBrush(brush);
            if (item.Radius > 0)
                canvas.RoundRect(item.Rect, item.Radius, item.Radius);
            else
                canvas.Rectangle(item.Rect);
            break;
        case TItemKind::Wall:
            canvas.SetPen(pen);
            // The curve's four points are passed as they are: start, two controls, end.
            canvas.PolyBezier(item.Curve);
            break;
        case TItemKind::Label:
            canvas.SetFont(font);
            canvas.SetBkMode(bkTransparent);
            // The text starts at the rectangle's top-left corner; the rectangle's other edges are
            // not used.
            canvas.TextOut(item.Rect.Left, item.Rect.Top, item.Text);
            break;
        case TItemKind::Zone:
            canvas.SetPen(pen);
            canvas.SetBrush(brush);
            canvas.Ellipse(item.Rect);
            break;
        }
    }
}

namespace {

// Writes the colour's low byte first, so a TColor of 0x00A03C28 becomes "#283ca0". Eight chars
// hold the '#', six digits and the terminator.
std::string Hex(TColor color) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", unsigned(color & 0xFF),
                  unsigned(color >> 8 & 0xFF), unsigned(color >> 16 & 0xFF));
    return text;
}

// Standard base64 with '=' padding: every 3 bytes give 4 characters, and a short last group is
// padded; e.g. the single byte 0x4D gives "TQ==". The reserve is exact: 5 bytes give (5+2)/3*4 = 8
// characters.
std::string Base64(const std::vector<uint8_t>& bytes) {
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t n = uint32_t(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= uint32_t(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= bytes[i + 2];
        out += digits[n >> 18 & 63];
        out += digits[n >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[n & 63] : '=';
    }
    return out;
}

std::string Num(int32_t v) {
    return std::to_string(v);
}

// For example, (122, 102, 158, 148) gives x="122" y="102" width="36" height="46".
std::string RectAttrs(const TRect& r) {
    return "x=\"" + Num(r.Left) + "\" y=\"" + Num(r.Top) + "\" width=\"" + Num(r.Width()) +
           "\" height=\"" + Num(r.Height()) + "\"";
}

} // namespace

// Emits the plan as one SVG document in plan pixels, item by item in Items order. Items of a
// partition are wrapped in a <g> per run of equal Partition values, which Generate keeps adjacent.
std::string ToSvg(const TPlan& plan) {
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" "
                      "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
                      Num(kPageWidth) + "\" height=\"" + Num(kPageHeight) + "\">\n";
    // A white backdrop under the picture.
    svg += "<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>\n";
    // -1 means no group is open. A change of Partition closes the open group and opens a new one
    // for a partition item.
    int openPartition = -1;
    for (const TItem& item : plan.Items) {
        if (item.Partition != openPartition) {
            if (openPartition >= 0) svg += "</g>\n";
            if (item.Partition >= 0) svg += "<g>\n";
            openPartition = item.Partition;
        }
        // Shared fill and stroke attributes, with clNone written as fill none.
        std::string paint = " fill=\"" + (item.Fill == clNone ? "none" : Hex(item.Fill)) +
                            "\" stroke=\"" + Hex(item.Stroke) + "\" stroke-width=\"" +
                            Num(item.PenWidth) + "\"";
        switch (item.Kind) {
        case TItemKind::Picture:
            // The background is embedded as a BMP data URI and stretched to the rectangle, as
            // PaintDirect stretches it.
            svg += "<image " + RectAttrs(item.Rect) +
                   " preserveAspectRatio=\"none\" xlink:href=\"data:image/bmp;base64," +
                   Base64(WriteBmpFileImage(plan.Background)) + "\"/>\n";
            break;
        case TItemKind::Room:
        case TItemKind::Outline:
            // rx is half the item's radius, so 6 becomes 3.
            svg += "<rect " + RectAttrs(item.Rect) + " rx=\"" + Num(item.Radius / 2) + "\"" +
                   paint + "/>\n";
            break;
        case TItemKind::Wall: {
            const auto& c = item.Curve;
            // Moves to the first point, then draws one C segment through the two controls to the
            // last; walls are never filled.
            svg += "<path d=\"M" + Num(c[0].X) + " " + Num(c[0].Y) + "C" + Num(c[1].X) + " " +
                   Num(c[1].Y) + " " + Num(c[2].X) + " " + Num(c[2].Y) + " " + Num(c[3].X) + " " +
                   Num(c[3].Y) + "\" fill=\"none\" stroke=\"" + Hex(item.Stroke) +
                   "\" stroke-width=\"" + Num(item.PenWidth) + "\"/>\n";
            break;
        }
        case TItemKind::Label:
            // SVG places text by its baseline, so y moves 10 down from the rectangle's top to
            // match the 10-unit font.
            svg += "<text x=\"" + Num(item.Rect.Left) + "\" y=\"" + Num(item.Rect.Top + 10) +
                   "\" font-family=\"Arial\" font-size=\"10\">" + item.Text + "</text>\n";
            break;
        case TItemKind::Zone:
            // Centre and radii come from the rectangle: (488, 124, 502, 138) gives cx 495, cy 131,
            // rx 7, ry 7.
            svg += "<ellipse cx=\"" + Num((item.Rect.Left + item.Rect.Right) / 2) + "\" cy=\"" +
                   Num((item.Rect.Top + item.Rect.Bottom) / 2) + "\" rx=\"" +
                   Num(item.Rect.Width() / 2) + "\" ry=\"" + Num(item.Rect.Height() / 2) + "\"" +
                   paint + "/>\n";
            break;
        }
    }
    // Closes the group of the last partition, which the loop leaves open.
    if (openPartition >= 0) svg += "</g>\n";
    return svg + "</svg>\n";
}

} // namespace PlanGenerator
