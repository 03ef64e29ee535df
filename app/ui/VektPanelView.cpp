#include "app/ui/VektPanelView.h"

#include <algorithm>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>

#include "monitor/MonitorControls.h"
#include "platform/Bitmap.h"
#include "platform/UpdateScope.h"

namespace {

QRect ToQRect(const TRect& rect) {
    return QRect(rect.Left, rect.Top, rect.Width(), rect.Height());
}

TShiftState ShiftOf(Qt::KeyboardModifiers modifiers, Qt::MouseButtons buttons) {
    TShiftState shift = 0;
    if (modifiers & Qt::ShiftModifier) shift |= ssShift;
    if (modifiers & Qt::AltModifier) shift |= ssAlt;
    if (modifiers & Qt::ControlModifier) shift |= ssCtrl;
    if (buttons & Qt::LeftButton) shift |= ssLeft;
    if (buttons & Qt::RightButton) shift |= ssRight;
    if (buttons & Qt::MiddleButton) shift |= ssMiddle;
    return shift;
}

bool ButtonOf(Qt::MouseButton qt, TMouseButton& button) {
    switch (qt) {
    case Qt::LeftButton: button = mbLeft; return true;
    case Qt::RightButton: button = mbRight; return true;
    case Qt::MiddleButton: button = mbMiddle; return true;
    default: return false;
    }
}

// The panel's key codes for the keys it and its handlers look at; 0 for the rest.
uint16_t KeyOf(int qt) {
    if ((qt >= Qt::Key_0 && qt <= Qt::Key_9) || (qt >= Qt::Key_A && qt <= Qt::Key_Z))
        return static_cast<uint16_t>(qt);
    switch (qt) {
    case Qt::Key_Backspace: return vkBack;
    case Qt::Key_Tab: return vkTab;
    case Qt::Key_Return:
    case Qt::Key_Enter: return vkReturn;
    case Qt::Key_Shift: return vkShift;
    case Qt::Key_Control: return vkControl;
    case Qt::Key_Alt: return vkMenu;
    case Qt::Key_Escape: return vkEscape;
    case Qt::Key_Space: return vkSpace;
    case Qt::Key_PageUp: return vkPrior;
    case Qt::Key_PageDown: return vkNext;
    case Qt::Key_End: return vkEnd;
    case Qt::Key_Home: return vkHome;
    case Qt::Key_Left: return vkLeft;
    case Qt::Key_Up: return vkUp;
    case Qt::Key_Right: return vkRight;
    case Qt::Key_Down: return vkDown;
    case Qt::Key_Insert: return vkInsert;
    case Qt::Key_Delete: return vkDelete;
    default: return 0;
    }
}

Qt::CursorShape StandardCursor(int code) {
    switch (code) {
    case crSizeNESW: return Qt::SizeBDiagCursor;
    case crSizeNS: return Qt::SizeVerCursor;
    case crSizeNWSE: return Qt::SizeFDiagCursor;
    case crSizeWE: return Qt::SizeHorCursor;
    case crHandPoint: return Qt::PointingHandCursor;
    case crSizeAll: return Qt::SizeAllCursor;
    case crHourGlass: return Qt::WaitCursor;
    default: return Qt::ArrowCursor;
    }
}

} // namespace

TVektPanelView::TVektPanelView(TVektPanel& panel, QWidget* parent)
    : QAbstractScrollArea(parent)
    , FPanel(panel) {
    // Every pixel is painted from the back buffer: Qt need not clear the viewport first.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAttribute(Qt::WA_NoSystemBackground);
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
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
    if (OnResized) OnResized();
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
    auto policy = [this](bool visible) {
        return visible && !FBarsHidden ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    };
    setHorizontalScrollBarPolicy(policy(FPanel.HorzScrollBar().Visible));
    setVerticalScrollBarPolicy(policy(FPanel.VertScrollBar().Visible));
    // A bar that appears or goes resizes the viewport while the bars are laid out, and that
    // resize does not always come back to us as an event: the panel must not keep the old size.
    if (viewport()->width() != FPanel.ClientWidth() ||
        viewport()->height() != FPanel.ClientHeight())
        SyncClientSize();
}

void TVektPanelView::SetScrollBarsHidden(bool hidden) {
    if (hidden == FBarsHidden) return;
    FBarsHidden = hidden;
    ScrollBarsChanged();
}

void TVektPanelView::SetCursor(int cursor) {
    viewport()->setCursor(CursorOf(cursor));
}

QCursor TVektPanelView::CursorOf(int code) {
    if (!EngineCursorImage(code)) return QCursor(StandardCursor(code));
    auto it = FCursors.find(code);
    if (it != FCursors.end()) return it->second;
    QCursor cursor = CursorFor(code);
    FCursors.emplace(code, cursor);
    return cursor;
}

QCursor TVektPanelView::CursorFor(int code) {
    const TEngineCursor* image = EngineCursorImage(code);
    if (!image) return QCursor(StandardCursor(code));
    QImage pixels(image->Width, image->Height, QImage::Format_ARGB32);
    for (int y = 0; y < image->Height; ++y)
        for (int x = 0; x < image->Width; ++x) {
            char c = image->Rows[y][x];
            pixels.setPixel(x, y, c == '#' ? 0xFF000000u : c == '.' ? 0xFFFFFFFFu : 0u);
        }
    return QCursor(QPixmap::fromImage(pixels), image->HotX, image->HotY);
}

void TVektPanelView::ShowHint(const std::string& text, const TClientPoint& at) {
    if (text.empty())
        QToolTip::hideText();
    else
        QToolTip::showText(viewport()->mapToGlobal(QPoint(at.X, at.Y)),
                           QString::fromStdString(text), viewport());
}

void TVektPanelView::SetFocus() {
    setFocus(Qt::MouseFocusReason);
}

// --- Input ---

bool TVektPanelView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        THintInfo hint;
        if (FPanel.GetHint(hint))
            QToolTip::showText(help->globalPos(), QString::fromStdString(hint.HintStr), viewport());
        else
            QToolTip::hideText();
        return true;
    }
    // The mouse left the plan: no control lies under it any more, so none keeps the hover
    // (and its cursor). A drag follows the mouse outside and keeps what it has.
    if (event->type() == QEvent::Leave && !IsDragToolMode(FPanel.ToolMode()))
        FPanel.SetMouseControl(nullptr, nullptr);
    return QAbstractScrollArea::viewportEvent(event);
}

void TVektPanelView::ForwardPress(QMouseEvent* event, TShiftState extra) {
    TMouseButton button;
    if (!ButtonOf(event->button(), button)) return;
    QPoint at = event->position().toPoint();
    FPanel.MouseDown(button, ShiftOf(event->modifiers(), event->buttons()) | extra, at.x(), at.y());
}

void TVektPanelView::mousePressEvent(QMouseEvent* event) {
    ForwardPress(event, 0);
}

void TVektPanelView::mouseDoubleClickEvent(QMouseEvent* event) {
    ForwardPress(event, ssDouble);
}

void TVektPanelView::mouseMoveEvent(QMouseEvent* event) {
    QPoint at = event->position().toPoint();
    FPanel.MouseMove(ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
}

void TVektPanelView::mouseReleaseEvent(QMouseEvent* event) {
    TMouseButton button;
    if (!ButtonOf(event->button(), button)) return;
    QPoint at = event->position().toPoint();
    FPanel.MouseUp(button, ShiftOf(event->modifiers(), event->buttons()), at.x(), at.y());
}

void TVektPanelView::wheelEvent(QWheelEvent* event) {
    QPoint at = event->position().toPoint();
    if (FPanel.MouseWheel(ShiftOf(event->modifiers(), event->buttons()), event->angleDelta().y(),
                          at.x(), at.y()))
        event->accept();
    else
        QAbstractScrollArea::wheelEvent(event);
}

void TVektPanelView::keyPressEvent(QKeyEvent* event) {
    const uint16_t code = KeyOf(event->key());
    uint16_t key = code;
    FPanel.KeyDown(key, ShiftOf(event->modifiers(), QApplication::mouseButtons()));
    // A key the handlers zeroed is theirs; keys the panel has no code for go on as they came.
    if (key != 0 || code == 0) QAbstractScrollArea::keyPressEvent(event);
}

void TVektPanelView::keyReleaseEvent(QKeyEvent* event) {
    const uint16_t code = KeyOf(event->key());
    uint16_t key = code;
    FPanel.KeyUp(key, ShiftOf(event->modifiers(), QApplication::mouseButtons()));
    // A key the handlers zeroed is theirs; keys the panel has no code for go on as they came.
    if (key != 0 || code == 0) QAbstractScrollArea::keyReleaseEvent(event);
}
