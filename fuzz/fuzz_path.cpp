// Decodes arbitrary bytes as stored path data and puts whatever is accepted through every path
// operation: bounds, flattening, hit tests at points taken from the input and a paint with caps
// onto a small raster canvas at a scale taken from the input. Refusals must be our exceptions;
// everything accepted must finish quickly without touching memory outside the arrays.
//
// Input: a 12-byte header, then the path data.
//   byte 0       bit 0: the older "Points" form, bit 1: IsSolid for it, bit 2: filled,
//                bit 3: native curves on the canvas
//   bytes 1-2    Scale in percent (1 .. 50000)
//   bytes 3-4    stroke width for the hit tests, document units
//   byte 5       pen width in pixels (0 .. 15)
//   bytes 6, 7   begin and end cap styles (as signed bytes)
//   bytes 8-9    fixed cap size in steps of 32768 document units, signed (0: follows the pen)
//   bytes 10-11  flattening curvature, as the exponent of a power of two (signed, mod 9)
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>

#include "platform/Bitmap.h"
#include "platform/Exception.h"
#include "platform/qt/QtCanvas.h"
#include "vekt/VektCaps.h"
#include "vekt/VektPath.h"
#include "vekt/VektProps.h"

namespace {

constexpr size_t kHeader = 12;
constexpr int kCanvasSize = 24;

int32_t Clamp(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

int32_t ToPixels(int32_t units, int scale) {
    return Clamp(int64_t{units} * scale / 100000);
}

void Check(bool condition) {
    if (!condition) std::abort();
}

void Paint(const TPointArray& points, const TPointTypeArray& types, const uint8_t* header) {
    static const bool installed = (InstallQtCanvasBackend(), true);
    (void)installed;
    const int scale = 1 + (header[1] | header[2] << 8) % 50000;
    TPointArray pixels(points.size());
    for (size_t i = 0; i < points.size(); ++i)
        pixels[i] = TPoint(ToPixels(points[i].X, scale), ToPixels(points[i].Y, scale));

    TBitmap surface(kCanvasSize, kCanvasSize);
    surface.Fill(0xFFFFFFFF);
    TCanvas& canvas = surface.Canvas();
    TPen pen;
    pen.Width = header[5] & 15;
    canvas.SetPen(pen);
    TBrush brush;
    brush.Color = clRed;
    canvas.SetBrush(brush);
    bool complete = false;
    if (CreatePath(canvas, pixels, types, true, true, complete, (header[0] & 8) != 0))
        canvas.StrokeAndFillPath();

    TLineCapProp begin(nullptr, "BeginCap"), end(nullptr, "EndCap");
    begin.SetCapStyle(static_cast<int8_t>(header[6]));
    end.SetCapStyle(static_cast<int8_t>(header[7]));
    // Up to 2^30 either way: huge and negative sizes come from documents too.
    const int32_t capSize = static_cast<int16_t>(header[8] | header[9] << 8) * 32768;
    for (TLineCapProp* cap : {&begin, &end}) {
        cap->SetFixedSize(capSize != 0);
        cap->SetSize(capSize);
    }
    TLineCapPen capPen;
    capPen.PixelWidth = pen.Width;
    PaintPathCaps(canvas, pixels, types, begin, end, capPen, scale);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kHeader) return 0;
    const uint8_t* header = data;
    const std::span<const uint8_t> body(data + kHeader, size - kHeader);
    TPointArray points;
    TPointTypeArray types;
    try {
        if (header[0] & 1)
            ReadPoints(body, (header[0] & 2) != 0, points, types);
        else
            ReadPathPoints(body, points, types);
    } catch (const EConvertError&) {
        return 0;
    }
    Check(points.size() == types.size());
    for (const TPointType type : types)
        Check(type <= ptControl);

    // What was read writes back to the same bytes; a count of 0 is no path, which writes
    // nothing at all.
    if (!(header[0] & 1) && points.empty()) {
        Check(WritePathPoints(points, types).empty());
    } else if (!(header[0] & 1)) {
        const std::vector<uint8_t> written = WritePathPoints(points, types);
        Check(written.size() == body.size() &&
              std::equal(written.begin(), written.end(), body.begin()));
    }

    TPathInfo info;
    GetPathInfo(points, types, info);
    TRect bounds, pointsBounds;
    const bool measured = CalcPathBounds(points, types, bounds, &info);
    if (measured && CalcPointsBounds(points, pointsBounds))
        Check(pointsBounds.Left <= bounds.Left && bounds.Right <= pointsBounds.Right &&
              pointsBounds.Top <= bounds.Top && bounds.Bottom <= pointsBounds.Bottom);

    const int width = header[3] | header[4] << 8;
    const bool filled = (header[0] & 4) != 0;
    const size_t tests = std::min<size_t>(points.size(), 2);
    for (size_t i = 0; i < tests; ++i) {
        const TPoint near(Clamp(int64_t{points[i].X} + header[3] - 128),
                          Clamp(int64_t{points[i].Y} + header[4] - 128));
        for (const TPoint& at : {points[i], near}) {
            TNearestPoint nearest;
            PointOnPath(points, types, at, width, true, filled, &nearest, &info);
            Check(nearest.Index < static_cast<int>(points.size()));
            PointOnPath(points, types, at, width, false, true, nullptr, nullptr);
        }
    }

    TPointArray flatPoints = points;
    TPointTypeArray flatTypes = types;
    // Curvatures from 1/256 to 256; the extremes only cut every curve to its depth limit,
    // which the path tests cover.
    const int exponent = static_cast<int16_t>(header[10] | header[11] << 8) % 9;
    if (FlattenPath(flatPoints, flatTypes, std::ldexp(1.0f, exponent), &info)) {
        Check(flatPoints.size() == flatTypes.size());
        for (const TPointType type : flatTypes)
            Check(type != ptControl);
    }

    Paint(points, types, header);
    return 0;
}
