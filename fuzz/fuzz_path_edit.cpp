// Builds a path from the input, well formed or not, and runs a sequence of point edits on it
// taken from the rest of the input. Whatever the path and the edits: the arrays stay parallel,
// a refused edit changes nothing, a well-formed path stays well formed and its bounds stay
// within its points.
//
// Input: a point count N (byte 0, at most 64), then N points of 3 bytes (type byte: low two bits
// the type, bit 7 a jump to the edge of the plane; then x and y steps as signed bytes, times
// 16), then edits of 6 bytes each: operation, two index bytes, a point (two signed bytes, times
// 16, relative to the first point), a threshold/selection byte.
#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "vekt/VektPathEdit.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

int32_t Step(int32_t from, uint8_t step) {
    const int64_t v = int64_t{from} + int64_t{static_cast<int8_t>(step)} * 16;
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT_MIN, INT_MAX));
}

void CheckPath(const TPointArray& points, const TPointTypeArray& types, bool wellFormed) {
    Check(points.size() == types.size());
    if (!wellFormed || points.empty()) return;
    Check(IsWellFormedPath(points, types));
    TRect bounds, pointsBounds;
    Check(CalcPathBounds(points, types, bounds));
    Check(CalcPointsBounds(points, pointsBounds));
    Check(pointsBounds.Left <= bounds.Left && bounds.Right <= pointsBounds.Right &&
          pointsBounds.Top <= bounds.Top && bounds.Bottom <= pointsBounds.Bottom);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t count = std::min<size_t>(data[0], 64);
    if (size < 1 + 3 * count) return 0;
    TPointArray points;
    TPointTypeArray types;
    TPoint at;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* p = data + 1 + 3 * i;
        if (p[0] & 0x80) {
            at = TPoint(static_cast<int8_t>(p[1]) < 0 ? INT_MIN : INT_MAX,
                        static_cast<int8_t>(p[2]) < 0 ? INT_MIN : INT_MAX);
        } else {
            at = TPoint(Step(at.X, p[1]), Step(at.Y, p[2]));
        }
        points.push_back(at);
        types.push_back(static_cast<TPointType>(p[0] & 3));
    }
    const bool wellFormed = IsWellFormedPath(points, types);
    CheckPath(points, types, wellFormed);

    for (const uint8_t* op = data + 1 + 3 * count; op + 6 <= data + size; op += 6) {
        const TPointArray beforePoints = points;
        const TPointTypeArray beforeTypes = types;
        const TPoint origin = points.empty() ? TPoint() : points[0];
        const TPoint point(Step(origin.X, op[3]), Step(origin.Y, op[4]));
        const int n = static_cast<int>(points.size());
        bool changed = false;
        switch (op[0] % 6) {
        case 0: {
            // Selection: the points whose index has its bit set in the mask bytes, repeating.
            TSelectedArray selected(points.size());
            for (size_t i = 0; i < selected.size(); ++i)
                selected[i] = (op[1 + (i / 8) % 2] >> (i % 8)) & 1;
            const TPathEditOffset offset{point, (op[5] & 1) != 0};
            const auto func = static_cast<TPathEditFunc>((op[0] / 6) % 9);
            GetEditPathCaps(points, types, selected);
            changed = EditPath(points, types, selected, func, (op[5] & 2) ? nullptr : &offset);
            break;
        }
        case 1: changed = InsertNearestPoint(points, types, point, op[5]) >= 0; break;
        case 2: {
            const int index =
                InsertPathPoint(points, types, op[1] % 70 - 2, op[2] % 70 - 2, point, op[5]);
            changed = index >= 0;
            if (changed) Check(index < static_cast<int>(points.size()));
            break;
        }
        case 3: changed = DeletePathPoint(points, types, n == 0 ? 0 : op[1] % (n + 1)); break;
        case 4: {
            int pointIndex = -1, nextIndex = -1;
            TNearestPoint nearest;
            if (FindNearestPathSegment(points, types, point, op[5] & 1, &nearest, pointIndex,
                                       nextIndex))
                Check(pointIndex >= 0 && pointIndex < n && nextIndex >= -1 && nextIndex <= n);
            break;
        }
        default: {
            // Edits with an info of another path: they must refuse, not read past the arrays.
            TPathInfo stale;
            GetPathInfo(beforePoints, beforeTypes, stale);
            if (!stale.Figures.empty()) stale.Figures.back().LastPoint += op[1] % 4;
            changed =
                InsertPathPoint(points, types, op[1] % 70, op[2] % 70, point, op[5], &stale) >= 0;
            changed = DeletePathPoint(points, types, op[2] % 70, &stale) || changed;
            break;
        }
        }
        if (!changed) Check(points == beforePoints && types == beforeTypes);
        CheckPath(points, types, wellFormed);
        if (points.size() > 4096) break;
    }
    return 0;
}
