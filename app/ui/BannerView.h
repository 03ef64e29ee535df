#pragma once

#include <functional>

#include <QWidget>

#include "app/Banner.h"
#include "app/MainViews.h"

// The banner strip as a widget: paints the logic's TBannerState with PaintBanner through the
// raster canvas, and reports clicks.
class TBannerView : public QWidget, public IBannerView {
public:
    explicit TBannerView(QWidget* parent = nullptr);

    void SetBannerVisible(bool visible) override;
    void RepaintBanner(const TBannerState& state) override;
    void SetBannerHandCursor(bool hand) override;

    const TBannerState& State() const { return FState; }
    std::function<void()> OnClick;
    // After the strip was shown or hidden: the plan below takes or gives back its room.
    std::function<void()> OnVisibilityChanged;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    TBannerState FState;
};
