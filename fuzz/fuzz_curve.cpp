// Feeds stored path data into a curve (or a linked connector) on a panel, then runs point edits,
// resizes, segment moves, turns and reroutes taken from the rest of the input, painting now and
// then. Whatever comes: the arrays stay parallel, and the control's rectangle stays the bounds of
// its points (as long as they fit in 32 bits without saturating).
//
// Input: byte 0 selects the control (bit 0: a connector linked to a box), bytes 1-2 the length L
// of the "PathPoints" value that follows (little-endian, cut to what is there), then operations
// of 6 bytes each: code, two index bytes, two signed step bytes (times 512), a flag byte.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektBox.h"
#include "vekt/VektConnector.h"
#include "vekt/VektCurve.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

TPoint Moved(TPoint p, TPoint d) {
    auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
    return TPoint(clamp(int64_t(p.X) + d.X), clamp(int64_t(p.Y) + d.Y));
}

constexpr int64_t kSafe = int64_t(1) << 29;

void CheckCurve(TVektCurve& curve) {
    TPointArray points;
    TPointTypeArray types;
    curve.GetPointsEx(points, types);
    Check(points.size() == types.size());
    Check(int(points.size()) == curve.GetPointCount());
    // A curve still being drawn has no shape of its own to fit yet.
    if (points.empty() || curve.CreatingMode()) return;
    for (const TPoint& p : points)
        if (std::abs(int64_t(p.X)) > kSafe || std::abs(int64_t(p.Y)) > kSafe) return;
    TPathInfo info;
    GetPathInfo(points, types, info);
    TRect b;
    if (!(info.IsCurve && CalcPathBounds(points, types, b, &info))) CalcPointsBounds(points, b);
    Check(b.Left == 0 && b.Top == 0);
    Check(curve.Width() == std::max(b.Right, 1));
    Check(curve.Height() == std::max(b.Bottom, 1));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool installed = [] {
        InstallQtCanvasBackend();
        return true;
    }();
    (void)installed;
    if (size < 3) return 0;
    const bool connector = data[0] & 1;
    const size_t length = std::min<size_t>(size_t(data[1]) | size_t(data[2]) << 8, size - 3);
    const std::vector<uint8_t> bytes(data + 3, data + 3 + length);
    data += 3 + length;
    size -= 3 + length;

    TVektPanel panel;
    panel.SetDocWidth(64000);
    panel.SetDocHeight(48000);
    panel.OnPropLoadError = [](TCustomProp&, const Exception&) {};
    TVektBox* box = TVektControl::New<TVektBox>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    box->SetDocRect(TRect(20000, 20000, 40000, 30000));
    TVektCurve* curve =
        connector
            ? TVektControl::New<TVektConnector>(&panel, panel.ActiveLayer(), panel.ActiveScheme())
            : TVektControl::New<TVektCurve>(&panel, panel.ActiveLayer(), panel.ActiveScheme());
    curve->PropPathPoints()->SetPropValue("", TVariant::Bytes(bytes));
    CheckCurve(*curve);
    auto* link = dynamic_cast<TVektConnector*>(curve);
    if (link) {
        link->LinkA()->SetPoint(TPoint(40000, 25000));
        link->LinkA()->SetLinkedControl(box);
        link->DoReroute();
        CheckCurve(*curve);
    }

    TBitmap surface(32, 24);
    for (size_t at = 0; at + 6 <= size && at < 6 * 64; at += 6) {
        const uint8_t* op = data + at;
        const int n = std::max(curve->GetPointCount(), 1);
        const int i = op[1] % (n + 1);
        const TPoint d(static_cast<int8_t>(op[3]) * 512, static_cast<int8_t>(op[4]) * 512);
        TPointArray points;
        TPointTypeArray types;
        curve->GetPointsEx(points, types);
        switch (op[0] % 15) {
        case 0: curve->SetPoint(i, Moved(curve->GetPoint(i), d)); break;
        case 1: curve->InsertPoint(i, d); break;
        case 2: curve->InsertCurvePoints(i, d, d.Offsetted(d.Y, 0), d.Offsetted(0, d.X)); break;
        case 3: curve->DeletePoint(i); break;
        case 4: curve->InsertNearestPoint(d); break;
        case 5: {
            TSelectedArray selected(points.size(), 0);
            for (size_t k = 0; k < selected.size(); ++k)
                selected[k] = (op[5] >> (k % 8)) & 1;
            TPathEditOffset offset{d, bool(op[5] & 1)};
            curve->EditPoints(TPathEditFunc(op[2] % 6), selected, &offset);
            break;
        }
        case 6: curve->SetIsSolid(op[5] & 1); break;
        case 7: curve->FlattenPoints(1 + op[5] % 8); break;
        case 8: {
            const TRect r = curve->DocRect();
            const TPoint extent(std::max(d.X, 1) * (op[5] % 4), std::max(d.Y, 1));
            curve->SetDocRect(TRect(r.TopLeft(), Moved(r.TopLeft(), extent)));
            break;
        }
        case 9: {
            TTranslateInfo info;
            info.Center = TPoint(d.X, d.Y);
            info.Rotate = 90 * (op[5] % 4);
            info.Mirror = op[5] & 4;
            curve->Translate(info);
            break;
        }
        case 10: {
            TPoint delta = d;
            curve->MoveEditPoint(i, delta, false, false, nullptr);
            break;
        }
        case 11: {
            const TRect r = box->DocRect();
            box->SetDocRect(TRect(Moved(r.TopLeft(), d), Moved(r.BottomRight(), d)));
            break;
        }
        case 12: panel.SetConnectorsMinGap(std::abs(d.X)); break;
        case 13: {
            TPoint delta = d;
            curve->MoveCurveSegment(i, op[2] % (n + 1), 0.5, delta);
            break;
        }
        default:
            surface.Fill(0xFFFFFFFF);
            panel.PaintTo(surface.Canvas(), TRect(0, 0, 32, 24), TVektPanel::TPaintOptions{},
                          25 << (op[5] % 4), TPoint(op[1], op[2]));
            curve->IsPointInside(op[1], op[2]);
            break;
        }
        CheckCurve(*curve);
    }
    return 0;
}
