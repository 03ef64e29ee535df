// TVektPanel's view: page size, scale and AutoZoom, the scroll origin with the window's scroll
// bars, and the conversions between document units and client pixels.
#include <algorithm>
#include <cstdint>
#include <limits>

#include "vekt/VektBase.h"

namespace {

// a / b rounded to the nearest integer, halves away from zero (b > 0).
int64_t RoundDiv(int64_t a, int64_t b) {
    // Adding half the divisor before the integer division rounds the quotient. The negative branch
    // mirrors this, so -7/2 gives -4 just as 7/2 gives 4, where (a + b/2)/b alone would give -3.
    return a >= 0 ? (a + b / 2) / b : -((-a + b / 2) / b);
}

} // namespace

// --- Conversions ---

int64_t TVektPanel::Scaled(int32_t units) const {
    // 64 bits: at the largest scale a page of a few thousand pixels already leaves 32 bits.
    return RoundDiv(int64_t(units) * FScale, 100000);
}

// The client pixel is the scaled document coordinate minus the scroll origin, clamped to 32 bits.
// With FScale 200000, a document X of 50 becomes 100, and an origin X of 30 puts it at client X
// 70.
TClientPoint TVektPanel::DocToClient(const TDocPoint& point) const {
    return TPoint(Clamp32(Scaled(point.X) - FOrigin.X), Clamp32(Scaled(point.Y) - FOrigin.Y));
}

TClientRect TVektPanel::DocToClient(const TDocRect& rect) const {
    return TRect(DocToClient(rect.TopLeft()), DocToClient(rect.BottomRight()));
}

// This is the inverse of DocToClient. The origin is added back in 64 bits before dividing by
// FScale, and the result is rounded to the nearest document unit.
TDocPoint TVektPanel::ClientToDoc(const TClientPoint& point) const {
    auto toDoc = [this](int64_t pixels) { return Clamp32(RoundDiv(pixels * 100000, FScale)); };
    return TPoint(toDoc(int64_t(point.X) + FOrigin.X), toDoc(int64_t(point.Y) + FOrigin.Y));
}

// The whole client area is converted, from its top-left pixel to the point just past its
// bottom-right corner.
TDocRect TVektPanel::VisibleDocRect() const {
    return TRect(ClientToDoc(TPoint(0, 0)), ClientToDoc(TPoint(FClientWidth, FClientHeight)));
}

// --- Page and scale ---

void TVektPanel::SetDocWidth(int32_t value) {
    // Calls during painting are ignored. When schemes are present, the size goes to FSchemes and
    // FDocWidth is not written here.
    if (IsPainting()) return;
    if (FSchemes)
        FSchemes->SetWidth(value);
    else
        FDocWidth = value;
}

void TVektPanel::SetDocHeight(int32_t value) {
    if (IsPainting()) return;
    if (FSchemes)
        FSchemes->SetHeight(value);
    else
        FDocHeight = value;
}

void TVektPanel::DocSizeChanged() {
    UpdateScrollRanges();
    Invalidate();
}

// The scale is the smaller of the two axis ratios, so the page fits and the other axis has room to
// spare. A document of 400000×200000 gives 400 and 200; a client of 800×300 then gives min(200,
// 150) = 150. Without a window, or with either side under 1000 units, the requested value comes
// back unchanged.
int32_t TVektPanel::AutoZoomScale(int32_t requested) const {
    int64_t docWidth = FDocWidth / 1000, docHeight = FDocHeight / 1000;
    if (!FHasWindow || docWidth <= 0 || docHeight <= 0) return requested;
    return Clamp32(
        std::min(int64_t(FClientWidth) * 100 / docWidth, int64_t(FClientHeight) * 100 / docHeight));
}

// With AutoZoom on, the argument is only a fallback for AutoZoomScale. A value that is unchanged
// after the clamp sends no fnScale and causes no repaint.
void TVektPanel::SetScale(int32_t value) {
    if (IsPainting()) return;
    if (FAutoZoom) value = AutoZoomScale(value);
    value = std::clamp(value, MinScale, MaxScale);
    if (value == FScale) return;
    FScale = value;
    UpdateScrollRanges();
    Invalidate();
    DoNotify(nullptr, fnScale);
}

// Switching AutoZoom on re-runs SetScale so that the fit replaces the current scale. Switching it
// off keeps the current scale.
void TVektPanel::SetAutoZoom(bool value) {
    if (value == FAutoZoom) return;
    FAutoZoom = value;
    if (FAutoZoom) SetScale(FScale);
}

void TVektPanel::ZoomTo(int32_t scale, const TDocRect* docRect) {
    // The point to keep, in pixels of the document at the old scale.
    int64_t x, y;
    if (docRect) {
        x = Scaled(Clamp32((int64_t(docRect->Left) + docRect->Right) / 2));
        y = Scaled(Clamp32((int64_t(docRect->Top) + docRect->Bottom) / 2));
    } else {
        x = int64_t(FClientWidth) / 2 + FOrigin.X;
        y = int64_t(FClientHeight) / 2 + FOrigin.Y;
    }
    // Taken before the new scale limits Origin to the new ranges: the move starts from here.
    TPoint origin = FOrigin;
    int32_t oldScale = FScale;
    // SetScale can refuse or clamp the request. When the scale ends up the same, nothing moves.
    SetScale(scale);
    if (FScale == oldScale) return;
    // A point x pixels into the page becomes x*new/old pixels, so the origin grows by the
    // difference. For example, x = 500 at a doubled scale becomes 1000, and the origin moves by
    // 500, which keeps that point where it was on screen.
    SetOrigin(TPoint(Clamp32(origin.X + RoundDiv(x * FScale, oldScale) - x),
                     Clamp32(origin.Y + RoundDiv(y * FScale, oldScale) - y)));
    Invalidate();
}

void TVektPanel::CenterDocument() {
    // The origin is set to half the difference between the page and the client. When the page is
    // smaller the origin goes negative and centres the page, and UpdateScrollPositions leaves it
    // there because that bar is hidden.
    SetOrigin(TPoint(Clamp32((Scaled(FDocWidth) - FClientWidth) / 2),
                     Clamp32((Scaled(FDocHeight) - FClientHeight) / 2)));
}

// --- Window and scrolling ---

void TVektPanel::SetClientSize(int32_t width, int32_t height) {
    // The first call always gets through, even with an unchanged size such as 0×0, because it is
    // the call that sets FHasWindow.
    bool first = !FHasWindow;
    width = std::max(width, 0);
    height = std::max(height, 0);
    if (!first && width == FClientWidth && height == FClientHeight) return;
    FHasWindow = true;
    FClientWidth = width;
    FClientHeight = height;
    if (FAutoZoom) SetScale(FScale);
    UpdateScrollRanges();
    Invalidate();
}

void TVektPanel::SetOrigin(const TPoint& origin) {
    if (origin == FOrigin) return;
    FOrigin = origin;
    UpdateScrollRanges();
    Invalidate();
}

void TVektPanel::SetHorzExtraSpace(int32_t value) {
    value = std::max(value, 0);
    if (value == FHorzExtraSpace) return;
    FHorzExtraSpace = value;
    UpdateScrollRanges();
    Invalidate();
}

void TVektPanel::SetVertExtraSpace(int32_t value) {
    value = std::max(value, 0);
    if (value == FVertExtraSpace) return;
    FVertExtraSpace = value;
    UpdateScrollRanges();
    Invalidate();
}

void TVektPanel::UpdateScrollRanges() {
    if (IsPainting() || !FHasWindow) return;
    // The range is the page plus the extra space on both sides, never less than the client, and
    // the bar shows only when the range exceeds the client. Page 1000, extra 50 and client 800
    // give a range of 1100 and a visible bar.
    auto range = [](TScrollBar& bar, int64_t scaled, int32_t extra, int32_t client) {
        bar.Range = Clamp32(std::max(scaled + 2 * int64_t(extra), int64_t(client)));
        bar.Visible = bar.Range > client;
    };
    range(FHorzScrollBar, Scaled(FDocWidth), FHorzExtraSpace, FClientWidth);
    range(FVertScrollBar, Scaled(FDocHeight), FVertExtraSpace, FClientHeight);
    // A bar whose range changed moves its position back inside.
    UpdateScrollPositions();
}

void TVektPanel::UpdateScrollPositions() {
    if (IsPainting() || !FHasWindow) return;
    auto position = [](TScrollBar& bar, int32_t& origin, int32_t extra, int32_t client) {
        if (!bar.Visible) {
            // Without a bar the page is smaller than the window; Origin may centre it.
            bar.Position = 0;
            return;
        }
        // The position is origin + extra, kept between 0 and Range - client. With extra 50, range
        // 1100 and client 800, an origin of 400 is pulled back to 250.
        int64_t pos = std::clamp<int64_t>(int64_t(origin) + extra, 0, int64_t(bar.Range) - client);
        bar.Position = Clamp32(pos);
        origin = Clamp32(pos - extra);
    };
    position(FHorzScrollBar, FOrigin.X, FHorzExtraSpace, FClientWidth);
    position(FVertScrollBar, FOrigin.Y, FVertExtraSpace, FClientHeight);
    if (FWindow) FWindow->ScrollBarsChanged();
    TDocRect visible = VisibleDocRect();
    if (visible != FLastVisibleDocRect) {
        FLastVisibleDocRect = visible;
        DoNotify(nullptr, fnPan);
    }
}

// This inverts the mapping in UpdateScrollPositions, so position 0 shows the extra space before
// the page.
void TVektPanel::Scrolled(bool horizontal, int32_t position) {
    TPoint origin = FOrigin;
    if (horizontal)
        origin.X = Clamp32(int64_t(position) - FHorzExtraSpace);
    else
        origin.Y = Clamp32(int64_t(position) - FVertExtraSpace);
    SetOrigin(origin);
}

// --- Settings ---

bool TVektPanel::ShowGrid() const {
    return FGrid && FGrid->Visible();
}

void TVektPanel::SetShowGrid(bool value) {
    if (!FGrid || FGrid->Visible() == value) return;
    FGrid->SetVisible(value);
    Invalidate();
}
