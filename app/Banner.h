#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/Canvas.h"

// The banner strip above the plan: what it shows, and how it is painted onto any canvas. The
// logic (TMain) keeps a TBannerState; the window's view paints it with PaintBanner.

inline constexpr int32_t kBannerHeight = 53;
inline constexpr const char* kBannerFontName = "Tahoma";
// Font sizes in points, at the 96 pixels an inch the console's plans are drawn for.
inline constexpr int32_t kBannerPatternPoints = 8;
inline constexpr int32_t kBannerTextPoints = 18;
// The least room left of and right of a caption too long to centre.
inline constexpr int32_t kBannerTextMargin = 8;

inline constexpr TColor kBannerYellow = RGB(255, 255, 0);
inline constexpr TColor kBannerGreen = RGB(0, 128, 0);
inline constexpr TColor kBannerMaroon = RGB(128, 0, 0);
inline constexpr TColor kPatternConnected = RGB(153, 85, 85);
inline constexpr TColor kPatternDisconnected = RGB(85, 153, 153);

// The longest banner text and tray caption we show, in characters: a server may send an alarm
// text of any length, and neither a 53-pixel strip nor a tooltip has room for a page.
inline constexpr size_t kMaxCaptionChars = 200;

struct TBannerState {
    bool Connected = false;
    bool AlarmActive = false;
    TColor Color = kBannerYellow;
    std::string Text; // already made fit to show (ShowableText)

    bool operator==(const TBannerState&) const = default;
};

// The small text tiled over the whole banner, and its colour.
std::string BannerPatternText(const TBannerState& state);
TColor BannerPatternColor(const TBannerState& state);
// The colour of the large text: white on an alarm while connected, black otherwise.
TColor BannerTextColor(const TBannerState& state);

// Paints the whole banner of width x height pixels onto the canvas at (0, 0).
void PaintBanner(TCanvas& canvas, const TBannerState& state, int32_t width, int32_t height);

// A server text made fit for one line of the banner, a tray hint or a balloon: every control
// character (line breaks included) becomes a space, bytes that are not UTF-8 become "?", and a
// text longer than maxChars characters is cut there with "..." appended.
std::string ShowableText(std::string_view text, size_t maxChars = kMaxCaptionChars);
