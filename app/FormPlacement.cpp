#include "app/FormPlacement.h"

#include <algorithm>
#include <cstdint>

namespace {

int64_t Area(const TRect& r) {
    return r.IsEmpty() ? 0 : int64_t(r.Width()) * r.Height();
}

// Squared distance between two rectangles; 0 when they touch or overlap.
int64_t Distance2(const TRect& a, const TRect& b) {
    int64_t dx = std::max<int64_t>({0, int64_t(b.Left) - a.Right, int64_t(a.Left) - b.Right});
    int64_t dy = std::max<int64_t>({0, int64_t(b.Top) - a.Bottom, int64_t(a.Top) - b.Bottom});
    return dx * dx + dy * dy;
}

bool OnSomeMonitor(std::span<const TMonitorArea> monitors, const TPoint& p) {
    return std::any_of(monitors.begin(), monitors.end(),
                       [&](const TMonitorArea& m) { return m.Monitor.Contains(p); });
}

} // namespace

int NearestMonitor(std::span<const TMonitorArea> monitors, const TRect& rect) {
    int best = -1;
    int64_t bestArea = 0;
    for (size_t i = 0; i < monitors.size(); ++i) {
        int64_t shared = Area(monitors[i].Monitor.Intersected(rect.Normalized()));
        if (shared > bestArea) {
            best = int(i);
            bestArea = shared;
        }
    }
    if (best >= 0) return best;
    // A degenerate rectangle (a point, or a zero-sized window) shares no area: go by distance.
    int64_t bestDistance = INT64_MAX;
    for (size_t i = 0; i < monitors.size(); ++i) {
        int64_t d = Distance2(monitors[i].Monitor, rect.Normalized());
        if (d < bestDistance) {
            best = int(i);
            bestDistance = d;
        }
    }
    return best;
}

TRect PlaceOnMonitor(std::span<const TMonitorArea> monitors, const TRect& requested) {
    int nearest = NearestMonitor(monitors, requested);
    if (nearest < 0) return requested;
    const TMonitorArea& m = monitors[size_t(nearest)];
    if (OnSomeMonitor(monitors, requested.TopLeft()) &&
        requested.Left <= m.Monitor.Right - kPlacementMargin &&
        requested.Top <= m.Monitor.Bottom - kPlacementMargin)
        return requested;
    int32_t width = std::clamp(requested.Width(), 0, m.Work.Width());
    int32_t height = std::clamp(requested.Height(), 0, m.Work.Height());
    // Centred within the work area itself: a monitor right of or above the first one, or a
    // panel along the top, must not push the window back onto the first monitor or under it.
    int32_t left = m.Work.Left + (m.Work.Width() - width) / 2;
    int32_t top = m.Work.Top + (m.Work.Height() - height) / 2;
    return {left, top, left + width, top + height};
}

TRect OwnerArea(std::span<const TMonitorArea> monitors, const TRect& owner,
                bool maximisedOrMinimised) {
    if (!maximisedOrMinimised) return owner;
    int nearest = NearestMonitor(monitors, owner);
    return nearest < 0 ? owner : monitors[size_t(nearest)].Work;
}

TPoint CentreOver(std::span<const TMonitorArea> monitors, const TRect& ownerArea,
                  const TSize& size) {
    int32_t left = ownerArea.Left + (ownerArea.Width() - size.Width) / 2;
    int32_t top = ownerArea.Top + (ownerArea.Height() - size.Height) / 2;
    return PlaceOnMonitor(monitors, {left, top, left + size.Width, top + size.Height}).TopLeft();
}
