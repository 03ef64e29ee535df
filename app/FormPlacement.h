#pragma once

#include <span>

#include "platform/Types.h"

// Where the console's windows go on the desktop. Rectangles are in desktop pixels, right and
// bottom exclusive; a window's rectangle is what the program sets as its bounds.

// One monitor: its whole area and the part left for windows (without panels and docks).
struct TMonitorArea {
    TRect Monitor;
    TRect Work;

    bool operator==(const TMonitorArea&) const = default;
};

// Margin a window must keep from the right and bottom edges of its monitor for it to stay
// where it was asked to be: less of it than this and the user could not grab the window.
inline constexpr int32_t kPlacementMargin = 100;

// The monitor a rectangle is on: the one sharing the largest area with it, or when it shares
// none, the one nearest to it; the first of equals. Returns -1 only for an empty list.
int NearestMonitor(std::span<const TMonitorArea> monitors, const TRect& rect);

// The bounds a window gets when it asks for `requested`. A window whose top-left corner is on a
// monitor and at least the margin inside the right and bottom edges of the monitor nearest to
// it stays as asked. Any other is limited to that monitor's work area and centred in it.
// Without monitors the request stands.
[[nodiscard]] TRect PlaceOnMonitor(std::span<const TMonitorArea> monitors, const TRect& requested);

// The rectangle a window is centred over: the owner's own, or its monitor's work area when the
// owner is maximised or minimised (its own rectangle then says nothing useful about where the
// user looks).
[[nodiscard]] TRect OwnerArea(std::span<const TMonitorArea> monitors, const TRect& owner,
                              bool maximisedOrMinimised);

// The top-left corner for a window of the given size centred over ownerArea, then passed
// through PlaceOnMonitor. Only the position is taken: centring moves, it never resizes.
[[nodiscard]] TPoint CentreOver(std::span<const TMonitorArea> monitors, const TRect& ownerArea,
                                const TSize& size);
