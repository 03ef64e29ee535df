#include "app/Banner.h"

#include <algorithm>
#include <vector>

#include "resources/ResourceStrings.h"

namespace {

// Points to the pixel height of the character (negative: em height) at 96 pixels an inch.
constexpr int32_t FontHeightForPoints(int32_t points) {
    return -((points * 96 + 36) / 72);
}

TFont BannerFont(int32_t points, bool bold, TColor color) {
    TFont font;
    font.Name = kBannerFontName;
    font.Height = FontHeightForPoints(points);
    font.Weight = bold ? kFontWeightBold : kFontWeightNormal;
    font.Color = color;
    return font;
}

// Bytes in a well-formed UTF-8 sequence starting at text[i], or 0.
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80             ? 1
                    : (lead & 0xE0) == 0xC0 ? 2
                    : (lead & 0xF0) == 0xE0 ? 3
                    : (lead & 0xF8) == 0xF0 ? 4
                                            : 0;
    if (length == 0 || text.size() - i < length) return 0;
    for (size_t k = 1; k < length; ++k)
        if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return 0;
    return length;
}

// The longest start of text, on a character boundary, that fits width pixels with an
// ellipsis after it; the text itself when it fits whole.
std::string ElidedToWidth(TCanvas& canvas, const std::string& text, int32_t width) {
    if (canvas.TextWidth(text) <= width) return text;
    static constexpr std::string_view kEllipsis = "\u2026";
    std::vector<size_t> ends; // byte offsets after each whole character
    for (size_t i = 0; i < text.size();) {
        size_t length = std::max<size_t>(1, Utf8SequenceLength(text, i));
        i = std::min(text.size(), i + length);
        ends.push_back(i);
    }
    // Widths grow with the prefix: the first prefix that does not fit is found by halving.
    size_t fits = 0, lo = 0, hi = ends.size();
    while (lo < hi) {
        size_t mid = (lo + hi) / 2;
        std::string candidate = text.substr(0, ends[mid]);
        candidate += kEllipsis;
        if (canvas.TextWidth(candidate) <= width) {
            fits = mid + 1;
            lo = mid + 1;
        } else {
            hi = mid;
        }
    }
    std::string elided = text.substr(0, fits ? ends[fits - 1] : 0);
    // A cut after a space would leave the ellipsis floating.
    while (!elided.empty() && elided.back() == ' ')
        elided.pop_back();
    return elided + std::string(kEllipsis);
}

} // namespace

std::string BannerPatternText(const TBannerState& state) {
    if (state.AlarmActive)
        return LoadResString(state.Connected ? rsAlarmTitle : rsAlarmNoConnection);
    return LoadResString(state.Connected ? rsConnected : rsNoConnection);
}

TColor BannerPatternColor(const TBannerState& state) {
    return state.Connected ? kPatternConnected : kPatternDisconnected;
}

TColor BannerTextColor(const TBannerState& state) {
    return state.AlarmActive && state.Connected ? clWhite : clBlack;
}

void PaintBanner(TCanvas& canvas, const TBannerState& state, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) return;
    int saved = canvas.SaveState();

    TPen noOutline;
    noOutline.Style = psClear;
    canvas.SetPen(noOutline);
    TBrush fill;
    fill.Color = state.Color;
    fill.Style = bsSolid;
    canvas.SetBrush(fill);
    canvas.FillRect(TRect(0, 0, width, height));

    canvas.SetBkMode(bkTransparent);
    canvas.SetTextAlign(taLeft | taTop);
    std::string pattern = BannerPatternText(state);
    canvas.SetFont(BannerFont(kBannerPatternPoints, false, BannerPatternColor(state)));
    int32_t rowHeight = canvas.TextHeight(pattern);
    int32_t step = canvas.TextWidth(pattern + " ");
    // A font without height or width would never leave its row.
    if (rowHeight > 0 && step > 0) {
        for (int32_t y = 0; y < height; y += rowHeight) {
            // Rows are staggered to the left by twice their depth; the first starts just inside.
            for (int32_t x = y == 0 ? 2 : -2 * y; x < width; x += step)
                canvas.TextOut(x, y, pattern);
        }
    }

    canvas.SetFont(BannerFont(kBannerTextPoints, true, BannerTextColor(state)));
    std::string text = state.Text;
    TSize extent = canvas.TextExtent(text);
    int32_t x = width / 2 - extent.Width / 2 - 8 + 4;
    // Centred, a long caption would lose its start, which says what and where the alarm is:
    // it starts at the left edge instead and loses its end.
    if (x < kBannerTextMargin) {
        text = ElidedToWidth(canvas, text, width - 2 * kBannerTextMargin);
        extent = canvas.TextExtent(text);
        x = kBannerTextMargin;
    }
    int32_t y = height / 2 - extent.Height / 2 - 8 + 4;
    canvas.TextOut(x, y, text);

    canvas.RestoreState(saved);
}

std::string ShowableText(std::string_view text, size_t maxChars) {
    std::string shown;
    shown.reserve(std::min(text.size(), maxChars * 4 + 3));
    size_t chars = 0;
    for (size_t i = 0; i < text.size();) {
        if (chars == maxChars) {
            shown += "...";
            break;
        }
        size_t length = Utf8SequenceLength(text, i);
        if (length == 0) {
            shown += '?';
            ++i;
        } else if (length == 1) {
            auto c = static_cast<unsigned char>(text[i]);
            shown += c < 0x20 || c == 0x7F ? ' ' : static_cast<char>(c);
            ++i;
        } else {
            // C1 controls (U+0080..U+009F) are controls too.
            bool c1 = length == 2 && static_cast<unsigned char>(text[i]) == 0xC2 &&
                      static_cast<unsigned char>(text[i + 1]) < 0xA0;
            if (c1)
                shown += ' ';
            else
                shown.append(text.substr(i, length));
            i += length;
        }
        ++chars;
    }
    return shown;
}
