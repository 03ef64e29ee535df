#include "app/ui/MainForm.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QPixmap>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollBar>
#include <QShortcut>
#include <QTimer>

#include "resources/ResourceStrings.h"

namespace {

constexpr int kClientWidth = 584;
constexpr int kClientHeight = 412;
// The docked journal takes this share of the window's height, at least kJournalMinHeight.
constexpr int kJournalShare = 4;
constexpr int kJournalMinHeight = 120;

// Repaints of a change come in bursts (the banner, then the plan, then a blink's first frame);
// the picture is taken once they have settled.
constexpr int kSnapshotSettleMs = 200;
// Blinking plans alternate two pictures a few times a second; a picture that comes back later
// than this is news again (the plan as it was before a lost connection, say).
constexpr qint64 kBlinkWindowMs = 2000;

} // namespace

class TMainForm::TSnapshots : public QObject {
public:
    TSnapshots(TMainForm& form, const QString& dir)
        : FForm(form)
        , FDir(dir) {
        FTimer.setSingleShot(true);
        FTimer.setInterval(kSnapshotSettleMs);
        QObject::connect(&FTimer, &QTimer::timeout, this, [this] { Take(); });
        qApp->installEventFilter(this);
        FClock.start();
    }
    ~TSnapshots() override { qApp->removeEventFilter(this); }

    int Count() const { return FCount; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Grabbing paints the widgets once more; those repaints are ours, not news.
        if (event->type() == QEvent::Paint && !FGrabbing && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == &FForm || FForm.isAncestorOf(widget)) FTimer.start();
        }
        return false;
    }

private:
    void Take() {
        if (!FForm.isVisible()) return;
        FGrabbing = true;
        QImage picture = FForm.grab().toImage();
        FGrabbing = false;
        const qint64 now = FClock.elapsed();
        if (!FRecent[0].isNull() && picture == FRecent[0]) return;
        // Back to the picture before the last, and soon: the other frame of a blink.
        if (!FRecent[1].isNull() && picture == FRecent[1] && now - FSeen[1] < kBlinkWindowMs) {
            std::swap(FRecent[0], FRecent[1]);
            FSeen[1] = FSeen[0];
            FSeen[0] = now;
            return;
        }
        FRecent[1] = FRecent[0];
        FSeen[1] = FSeen[0];
        FRecent[0] = picture;
        FSeen[0] = now;
        ++FCount;
        picture.save(QDir(FDir).filePath(QString::asprintf("%04d.png", FCount)), "PNG");
    }

    TMainForm& FForm;
    QString FDir;
    QTimer FTimer;
    bool FGrabbing = false;
    int FCount = 0;
    QElapsedTimer FClock;
    QImage FRecent[2]; // the last picture taken or seen, and the one before
    qint64 FSeen[2] = {0, 0};
};

TMainForm::TMainForm(QWidget* parent)
    : TFormBase(parent)
    , FBanner(new TBannerView(this)) {
    FBanner->setGeometry(0, 0, kClientWidth, kBannerHeight);
    FBanner->OnVisibilityChanged = [this] { LayoutPanel(); };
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
    SetScreenCursor(0);
    FSnapshots.reset();
    DetachPanel();
    SetMainFormWindow(nullptr);
}

void TMainForm::RecordSnapshots(const QString& dir) {
    QDir().mkpath(dir);
    FSnapshots = std::make_unique<TSnapshots>(*this, dir);
}

int TMainForm::SnapshotCount() const {
    return FSnapshots ? FSnapshots->Count() : 0;
}

void TMainForm::AttachPanel(TVektPanel& panel) {
    DetachPanel();
    FPanelView = new TVektPanelView(panel, this);
    FPanelView->setFrameShape(QFrame::NoFrame);
    // The plan is moved by dragging and zoomed with the wheel: bars would only take room from
    // it, and appear and vanish as the operator zooms.
    FPanelView->SetScrollBarsHidden(true);
    FPanelView->horizontalScrollBar()->setSingleStep(10);
    FPanelView->verticalScrollBar()->setSingleStep(10);
    FPanelView->horizontalScrollBar()->setTracking(true);
    FPanelView->verticalScrollBar()->setTracking(true);
    FPanelView->setEnabled(false);
    FPanelView->OnResized = [this] {
        if (FPanelResized) FPanelResized();
    };
    LayoutPanel();
    FPanelView->show();
}

void TMainForm::DetachPanel() {
    delete FPanelView;
    FPanelView = nullptr;
}

void TMainForm::AttachJournal(const std::string& journalPath,
                              std::function<void(int32_t)> showObject) {
    DetachJournal();
    FJournal = new TJournalView(journalPath, this);
    FJournal->OnShowObject = std::move(showObject);
    // Docked, floated and closed alike: the plan takes what the journal leaves.
    QObject::connect(FJournal, &QDockWidget::topLevelChanged, this, [this] { LayoutPanel(); });
    QObject::connect(FJournal, &QDockWidget::visibilityChanged, this, [this] { LayoutPanel(); });
    FJournalToggle = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_J), this);
    QObject::connect(FJournalToggle, &QShortcut::activated, this, [this] {
        if (FJournal) FJournal->setVisible(!FJournal->isVisible());
    });
    // Closed until the operator asks for it: the plan keeps the whole window it always had.
    FJournal->hide();
    LayoutPanel();
}

void TMainForm::DetachJournal() {
    delete FJournalToggle;
    FJournalToggle = nullptr;
    delete FJournal;
    FJournal = nullptr;
}

void TMainForm::LayoutPanel() {
    int journal = 0;
    if (FJournal && !FJournal->isFloating() && !FJournal->isHidden()) {
        journal = std::max(kJournalMinHeight, height() / kJournalShare);
        FJournal->setGeometry(0, height() - journal, width(), journal);
    }
    if (!FPanelView) return;
    const QSize old = FPanelView->size();
    // The strip's own state, not isVisible: a window in the tray is laid out all the same.
    const int top = FBanner->isVisibleTo(this) ? kBannerHeight : 0;
    FPanelView->setGeometry(0, top, width(), std::max(0, height() - top - journal));
    // A hidden window hears of its sizes only when it is shown, but the drawing is fitted to
    // the plan while the console waits in the tray: tell the view now, or the plan is fitted
    // to the size the window had before and shows small in a corner once it is opened.
    if (!isVisible() && FPanelView->size() != old) {
        QResizeEvent resize(FPanelView->size(), old);
        QCoreApplication::sendEvent(FPanelView, &resize);
    }
}

void TMainForm::SetPanelActive(bool active) {
    if (!FPanelView) return;
    FPanelView->setEnabled(active);
    if (active) FPanelView->setFocus();
}

bool TMainForm::FocusPanel() {
    if (!FPanelView) return false;
    FPanelView->setFocus(Qt::MouseFocusReason);
    // In a window that is not the active one Qt only notes the focus widget; that is the focus
    // the window gets when it is activated, which the press does.
    if (FPanelView->hasFocus() || focusWidget() == FPanelView) return true;
    activateWindow();
    return false;
}

void TMainForm::SetScreenCursor(int cursor) {
    if (cursor == 0) {
        if (FOverrideCursor) QApplication::restoreOverrideCursor();
        FOverrideCursor = false;
        return;
    }
    QCursor shape = TVektPanelView::CursorFor(cursor);
    if (FOverrideCursor) {
        QApplication::changeOverrideCursor(shape);
    } else {
        QApplication::setOverrideCursor(shape);
        FOverrideCursor = true;
    }
}

void TMainForm::SetPanelResizeHandler(std::function<void()> handler) {
    FPanelResized = std::move(handler);
}

void TMainForm::ResizeToScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    const QRect area = screen->geometry();
    const int w = qRound(area.width() * 0.8);
    const int h = qRound(area.height() * 0.8);
    setGeometry(area.x() + (area.width() - w) / 2, area.y() + (area.height() - h) / 2, w, h);
    if (!isVisible()) {
        FBanner->setGeometry(0, 0, width(), kBannerHeight);
        LayoutPanel();
    }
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
    LayoutPanel();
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
