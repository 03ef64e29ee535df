#include "app/ui/VektPanelView.h"

#include <algorithm>

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>

#include "platform/Bitmap.h"
#include "platform/UpdateScope.h"

namespace {

QRect ToQRect(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

} // namespace

TVektPanelView::TVektPanelView(TVektPanel& panel, QWidget* parent)
    : QAbstractScrollArea(parent)
    , FPanel(panel) {
    // Every pixel is painted from the back buffer: Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    // The panel decides when a bar shows (its range exceeds the client size).
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    FPanel.SetWindow(this);
    SyncClientSize();
}

TVektPanelView::~TVektPanelView() {
    if (FPanel.Window() == this) FPanel.SetWindow(nullptr);
}

void TVektPanelView::SyncClientSize() {
    FPanel.SetClientSize(viewport()->width(), viewport()->height());
}

void TVektPanelView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    SyncClientSize();
}

void TVektPanelView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    TRect bounds(0, 0, viewport()->width(), viewport()->height());
    for (const QRect& dirty : event->region()) {
        TRect area = FPanel.PaintBackBuffer(
            TRect(dirty.left(), dirty.top(), dirty.right() + 1, dirty.bottom() + 1), bounds);
        const TBitmap* back = FPanel.BackBuffer();
        if (area.IsEmpty() || !back) continue;
        // The buffer's pixels are 0x..RRGGBB, which is what RGB32 reads; no copy is made.
        QImage image(reinterpret_cast<const uchar*>(back->Bits()), back->Width(), back->Height(),
                     qsizetype(back->Width()) * 4, QImage::Format_RGB32);
        painter.drawImage(QPoint(area.Left, area.Top), image,
                          QRect(0, 0, area.Width(), area.Height()));
    }
    FPending -= event->region();
    if (FPending.isEmpty()) FPanel.Validate();
}

void TVektPanelView::scrollContentsBy(int, int) {
    if (FSyncingBars) return;
    // Only the bar that moved gives its position; the other one's Scrolled would be a no-op
    // but could pull Origin back inside a range the panel has not yet told us about.
    QScrollBar* horizontal = horizontalScrollBar();
    QScrollBar* vertical = verticalScrollBar();
    if (horizontal->value() != FPanel.HorzScrollBar().Position)
        FPanel.Scrolled(true, horizontal->value());
    if (vertical->value() != FPanel.VertScrollBar().Position)
        FPanel.Scrolled(false, vertical->value());
}

// --- IVektPanelWindow ---

void TVektPanelView::InvalidateRect(const TClientRect& rect) {
    QRect area = ToQRect(rect);
    FPending += area;
    viewport()->update(area);
}

void TVektPanelView::InvalidateAll() {
    FPending = QRegion(viewport()->rect());
    viewport()->update();
}

void TVektPanelView::UpdateNow() {
    if (!FPending.isEmpty()) viewport()->repaint(FPending);
}

void TVektPanelView::ScrollBarsChanged() {
    TFlagScope syncing(FSyncingBars);
    auto sync = [](QScrollBar* bar, const TVektPanel::TScrollBar& state, int client) {
        bar->setRange(0, std::max(0, state.Range - client));
        bar->setPageStep(client);
        bar->setSingleStep(state.Increment);
        bar->setValue(state.Position);
    };
    sync(horizontalScrollBar(), FPanel.HorzScrollBar(), FPanel.ClientWidth());
    sync(verticalScrollBar(), FPanel.VertScrollBar(), FPanel.ClientHeight());
    // Showing or hiding a bar resizes the viewport, which gives the panel its new client size
    // and so the bars their final ranges.
    setHorizontalScrollBarPolicy(FPanel.HorzScrollBar().Visible ? Qt::ScrollBarAlwaysOn
                                                                : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(FPanel.VertScrollBar().Visible ? Qt::ScrollBarAlwaysOn
                                                              : Qt::ScrollBarAlwaysOff);
    // A bar that appears or goes resizes the viewport while the bars are laid out, and that
    // resize does not always come back to us as an event: the panel must not keep the old size.
    if (viewport()->width() != FPanel.ClientWidth() ||
        viewport()->height() != FPanel.ClientHeight())
        SyncClientSize();
}

void TVektPanelView::SetCursor(int cursor) {
    // FIXME: the panel's tool cursors come from resources/ with the interaction; until then
    // every code but the default shows the cross of the drawing tools.
    viewport()->setCursor(cursor == 0 ? Qt::ArrowCursor : Qt::CrossCursor);
}

void TVektPanelView::ShowHint(const std::string& text, const TClientPoint& at) {
    if (text.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewport()->mapToGlobal(QPoint(at.X, at.Y)),
                           QString::fromStdString(text), viewport());
}
