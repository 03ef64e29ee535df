/*
 * Shows the banner strip as a Qt widget: RepaintBanner stores the state, and paintEvent draws it
 * through a raster canvas into a bitmap that is then blitted. SetBannerVisible tells
 * OnVisibilityChanged so the layout can take or give back the strip's room.
 */
#include "app/ui/BannerView.h"

#include <QImage>
#include <QMouseEvent>
#include <QPainter>

#include "platform/Bitmap.h"
#include "platform/qt/QtCanvas.h"

TBannerView::TBannerView(QWidget* parent)
    : QWidget(parent) {
    setFixedHeight(kBannerHeight);
}

void TBannerView::SetBannerVisible(bool visible) {
    // Not isVisible: the window may be in the tray, and the strip's own state is what the
    // layout follows.
    if (parentWidget() && visible == isVisibleTo(parentWidget())) return;
    setVisible(visible);
    if (OnVisibilityChanged) OnVisibilityChanged();
}

void TBannerView::RepaintBanner(const TBannerState& state) {
    FState = state;
    update();
}

void TBannerView::SetBannerHandCursor(bool hand) {
    setCursor(hand ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void TBannerView::paintEvent(QPaintEvent*) {
    // A widget of zero size would need an empty bitmap, so nothing is painted.
    if (width() <= 0 || height() <= 0) return;
    TBitmap bitmap(width(), height());
    {
        std::unique_ptr<TCanvas> canvas = CreateQtCanvas(bitmap);
        PaintBanner(*canvas, FState, width(), height());
        canvas->Flush();
    }
    // Four bytes per pixel in RGB32, so the row stride is width * 4.
    QImage image(reinterpret_cast<const uchar*>(bitmap.Bits()), bitmap.Width(), bitmap.Height(),
                 qsizetype(bitmap.Width()) * 4, QImage::Format_RGB32);
    QPainter painter(this);
    painter.drawImage(0, 0, image);
}

void TBannerView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && OnClick) OnClick();
}
