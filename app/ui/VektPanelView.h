#pragma once

#include <functional>
#include <map>

#include <QAbstractScrollArea>
#include <QCursor>
#include <QRegion>

#include "vekt/VektBase.h"

// The window of a document panel: a scroll area whose viewport shows the panel. The panel
// decides everything (scale, origin, what to repaint); this view hands it the viewport's size
// and the scroll bars' moves, and paints what it is asked to through the panel's back buffer,
// copying only the dirty rectangles to the screen. Mouse, wheel and key input goes to the panel's
// handlers; the cursor and hints it shows are the panel's.
//
// The panel is not owned and must outlive the view; the view attaches itself as the panel's
// window while it exists.
class TVektPanelView : public QAbstractScrollArea, private IVektPanelWindow {
public:
    explicit TVektPanelView(TVektPanel& panel, QWidget* parent = nullptr);
    ~TVektPanelView() override;

    TVektPanel& Panel() { return FPanel; }
    // Called after the view has taken its new size.
    std::function<void()> OnResized;
    // The Qt cursor of one of the panel's cursor codes (the platform's standard ones, the
    // engine's own images, the default arrow for the rest).
    static QCursor CursorFor(int code);
    // Keeps both scroll bars off whatever the panel's ranges (the view is moved by other means).
    void SetScrollBarsHidden(bool hidden);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool viewportEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // --- IVektPanelWindow ---
    void InvalidateRect(const TClientRect& rect) override;
    void InvalidateAll() override;
    void UpdateNow() override;
    void ScrollBarsChanged() override;
    void SetCursor(int cursor) override;
    void ShowHint(const std::string& text, const TClientPoint& at) override;
    void SetFocus() override;

    void SyncClientSize();
    void ForwardPress(QMouseEvent* event, TShiftState extra);
    // The Qt cursor of one of the panel's cursor codes (built once per engine image).
    QCursor CursorOf(int code);

    TVektPanel& FPanel;
    // What the panel asked to repaint and Qt has not painted yet, for UpdateNow.
    QRegion FPending;
    // Set while the view moves its scroll bars to the panel's positions: those moves are not
    // the user's scrolling.
    bool FSyncingBars = false;
    bool FBarsHidden = false;
    std::map<int, QCursor> FCursors;
};
