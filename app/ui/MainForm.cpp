#include "app/ui/MainForm.h"

#include <QEvent>
#include <QTimer>

#include "resources/ResourceStrings.h"

namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 412;

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : TFormBase(parent)
    , FBanner(new TBannerView(this)) {
    FBanner->setGeometry(0, 0, kClientWidth, kBannerHeight);
    setWindowTitle(QString::fromUtf8(LoadResString(rsMainCaption)));
    resize(kClientWidth, kClientHeight);
    // The smallest window is 600 x 450 with its frame; Qt sizes the client area, and the frame
    // around a 584 x 412 client makes up the rest.
    setMinimumSize(kClientWidth, kClientHeight);
    ApplyFlags();
    CentreOnScreen();
    SetMainFormWindow(this);
}

TMainForm::~TMainForm() {
    SetMainFormWindow(nullptr);
}

void TMainForm::ApplyFlags() {
    Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                            Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint;
    if (FCloseEnabled) flags |= Qt::WindowCloseButtonHint;
    bool visible = isVisible();
    setWindowFlags(flags);
    // Changing the flags hides a shown window; show it again as it was.
    if (visible) show();
}

void TMainForm::ShowFromTray() {
    setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    show();
    raise();
    activateWindow();
}

void TMainForm::BringToFront() {
    // Top-most for a moment lifts it over every window, even under window managers that refuse
    // a plain raise from a program the operator is not using.
    bool visible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    if (visible) show();
    setWindowFlag(Qt::WindowStaysOnTopHint, false);
    if (visible) show();
    raise();
    activateWindow();
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    TFormBase::resizeEvent(event);
    FBanner->setGeometry(0, 0, width(), kBannerHeight);
}

void TMainForm::HideToTray() {
    hide();
    setWindowState(windowState() | Qt::WindowMinimized);
}

void TMainForm::SetCloseEnabled(bool enabled) {
    if (enabled == FCloseEnabled) return;
    FCloseEnabled = enabled;
    ApplyFlags();
}

void TMainForm::Closed() {
    FClosed = true;
    hide();
    if (OnClosed) OnClosed();
}

bool TMainForm::CloseQuery() {
    // The logic closes the window through Closed when its query agrees; a refused close leaves
    // everything as it was.
    if (FClosed) return true;
    return OnCloseRequest && OnCloseRequest();
}

void TMainForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange && isMinimized() && isVisible()) {
        // Hiding inside the state change confuses some window managers: after it.
        QTimer::singleShot(0, this, [this] {
            if (OnMinimized) OnMinimized();
        });
    }
}
