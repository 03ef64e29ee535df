#include "app/ui/FormBase.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>

#include <algorithm>
#include <utility>

#include "platform/Exception.h"
#include "platform/qt/QtFonts.h"
#include "resources/ResourceStrings.h"

namespace {

int gDialogWindowCount = 0;
std::vector<TFormBase*> gForms;
QPointer<QWidget> gMainForm;
TTaskDialogResponder gResponder;

TRect ToRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

QRect ToQRect(const TRect& r) {
    return {r.Left, r.Top, r.Width(), r.Height()};
}

// Windows that cannot own a dialog: menus, tool tips and the like.
bool CanOwn(const QWidget* w) {
    Qt::WindowType type = w->windowType();
    return w->isWindow() && w->isVisible() && type != Qt::Popup && type != Qt::ToolTip &&
           type != Qt::SplashScreen && type != Qt::Desktop;
}

// Whether a window of the program other than `except` is shown and stays on top of others.
bool TopMostWindowOpen(const QWidget* except) {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.begin(), windows.end(), [except](const QWidget* w) {
        return w != except && CanOwn(w) && w->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    });
}

// Screens come and go (a monitor unplugged, a resolution changed): every form then re-runs the
// placement rule on its own bounds, so none is left where no monitor shows it.
void ReapplyAllBounds() {
    for (TFormBase* form : std::vector<TFormBase*>(gForms))
        if (form->isVisible()) form->SetBounds(form->geometry());
}

void WatchScreens() {
    static bool watching = false;
    if (watching || !qApp) return;
    watching = true;
    auto watch = [](QScreen* screen) {
        QObject::connect(screen, &QScreen::geometryChanged, qApp, ReapplyAllBounds);
        QObject::connect(screen, &QScreen::availableGeometryChanged, qApp, ReapplyAllBounds);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    QObject::connect(qApp, &QGuiApplication::screenAdded, qApp, watch);
    QObject::connect(qApp, &QGuiApplication::screenRemoved, qApp, ReapplyAllBounds);
}

} // namespace

// --- TFormBase ---

TFormBase::TFormBase(QWidget* owner)
    : QWidget(owner, Qt::Window) {
    if (owner) setFont(owner->font());
    gForms.push_back(this);
    WatchScreens();
}

TFormBase::~TFormBase() {
    std::erase(gForms, this);
    // Destroyed while modal (its owner went away): the loop must not wait for it.
    if (FLoop) FLoop->quit();
}

int TFormBase::DialogWindowCount() {
    return gDialogWindowCount;
}

std::vector<TMonitorArea> TFormBase::Monitors() {
    std::vector<TMonitorArea> monitors;
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        monitors.push_back({ToRect(primary->geometry()), ToRect(primary->availableGeometry())});
    for (QScreen* screen : QGuiApplication::screens())
        if (screen != primary)
            monitors.push_back({ToRect(screen->geometry()), ToRect(screen->availableGeometry())});
    return monitors;
}

void TFormBase::SetBounds(const QRect& bounds) {
    QRect placed = ToQRect(PlaceOnMonitor(Monitors(), ToRect(bounds)));
    if (placed == geometry()) return;
    setGeometry(placed);
}

void TFormBase::CentreOver(const QWidget* owner) {
    move(CentredPosition(owner, size()));
}

void TFormBase::CentreOnScreen() {
    CentreOver(nullptr);
}

int TFormBase::ShowModal() {
    return RunModal(nullptr, false);
}

int TFormBase::RunModal(QWidget* owner, bool centre) {
    if (isVisible() || FLoop) throw EInvalidOperation("Cannot make a visible window modal");
    // A modal form must not open under a window that stays on top (the browser, an operator
    // message): it then stays on top itself while it is shown.
    const Qt::WindowFlags savedFlags = windowFlags();
    const Qt::WindowModality savedModality = windowModality();
    if (TopMostWindowOpen(this)) setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowModality(Qt::ApplicationModal);

    // The owner for the while is a window-system relation only (the form stays above it): as
    // a Qt parent it would delete the form under whoever holds it should the owner be
    // destroyed first, as the main window is when the program is told to close. Set after the
    // flags, whose change makes a new native window.
    QPointer<QWindow> own;
    QPointer<QWindow> savedOwner;
    bool ownerChanged = false;
    if (owner) {
        owner->winId();
        winId();
        own = windowHandle();
        QWindow* ownerWindow = owner->windowHandle();
        if (own && ownerWindow && own->transientParent() != ownerWindow) {
            savedOwner = own->transientParent();
            own->setTransientParent(ownerWindow);
            ownerChanged = true;
        }
    }
    if (centre) CentreOver(owner);

    QPointer<TFormBase> self(this);
    QEventLoop loop;
    FLoop = &loop;
    FModalResult = mrNone;
    bool counted = FDialogWindow;
    if (counted) ++gDialogWindowCount;
    struct TRestore {
        QPointer<TFormBase>& Self;
        bool Counted;
        Qt::WindowFlags Flags;
        Qt::WindowModality Modality;
        bool OwnerChanged;
        QPointer<QWindow>& Own;
        QPointer<QWindow>& SavedOwner;
        ~TRestore() {
            if (Counted) --gDialogWindowCount;
            if (!Self) return;
            Self->FLoop = nullptr;
            Self->hide();
            if (OwnerChanged && Own) Own->setTransientParent(SavedOwner);
            Self->setWindowModality(Modality);
            if (Self->windowFlags() != Flags) Self->setWindowFlags(Flags);
        }
    } restore{self, counted, savedFlags, savedModality, ownerChanged, own, savedOwner};

    show();
    raise();
    activateWindow();
    if (FModalResult == mrNone && isVisible()) loop.exec(QEventLoop::DialogExec);
    return self ? FModalResult : mrCancel;
}

void TFormBase::SetModalResult(int result) {
    FModalResult = result;
    if (FLoop && result != mrNone && !FInCloseQuery) close();
}

void TFormBase::DropFocus() {
    QWidget* focused = QApplication::focusWidget();
    if (focused && isAncestorOf(focused)) focused->clearFocus();
    // Without an active window Qt has no focus widget; the form's own focus child is the one
    // an edit would be pending in.
    if (QWidget* child = focusWidget()) child->clearFocus();
}

void TFormBase::closeEvent(QCloseEvent* event) {
    bool modal = FLoop != nullptr;
    if (!modal && !isVisible()) {
        event->ignore();
        return;
    }
    if (modal) {
        // The close box of a modal form means cancel.
        if (FModalResult == mrNone) FModalResult = mrCancel;
        if (FModalResult != mrCancel) DropFocus();
    }
    FInCloseQuery = true;
    bool allowed = CloseQuery();
    FInCloseQuery = false;
    if (!allowed) {
        if (modal) FModalResult = mrNone;
        event->ignore();
        return;
    }
    event->accept();
    if (FLoop) FLoop->quit();
}

void TFormBase::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising hides the window spontaneously; only the program hiding it ends the dialog.
    if (event->spontaneous() || !FLoop) return;
    if (FModalResult == mrNone) FModalResult = mrCancel;
    FLoop->quit();
}

void TFormBase::UseModernFonts() {
    setFont(ModernFontStep(ModernFontStep(font(), "Segoe UI", 1), "Calibri", 2));
}

// --- TDialogBase ---

TDialogBase::TDialogBase(QWidget* owner)
    : TFormBase(owner) {}

bool TDialogBase::Execute(QWidget* owner) {
    QWidget* target = owner ? owner->window() : ActiveOwnerWindow();
    if (target == this || (target && isAncestorOf(target))) target = nullptr;
    return RunModal(target, true) == mrOk;
}

// --- Owner windows ---

QWidget* ActiveOwnerWindow() {
    QWidget* topMost = nullptr;
    QWidget* other = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (!CanOwn(w)) continue;
        if (w->windowFlags().testFlag(Qt::WindowStaysOnTopHint)) {
            if (!topMost) topMost = w;
        } else if (!other) {
            other = w;
        }
    }
    QWidget* chosen = topMost && topMost == QApplication::activeWindow() ? topMost : other;
    if (!chosen) chosen = gMainForm;
    return chosen && chosen->isVisible() ? chosen : nullptr;
}

void SetMainFormWindow(QWidget* window) {
    gMainForm = window;
}

QWidget* VisibleMainFormWindow() {
    return gMainForm && gMainForm->isVisible() ? gMainForm.data() : nullptr;
}

QPoint CentredPosition(const QWidget* owner, QSize size) {
    std::vector<TMonitorArea> monitors = TFormBase::Monitors();
    TRect area;
    if (owner) {
        const QWidget* window = owner->window();
        bool away = window->isMaximized() || window->isMinimized();
        area = OwnerArea(
            monitors, ToRect(window->isMinimized() ? window->normalGeometry() : window->geometry()),
            away);
    } else if (!monitors.empty()) {
        area = monitors.front().Monitor;
    }
    TPoint at = ::CentreOver(monitors, area, {size.width(), size.height()});
    return {at.X, at.Y};
}

// --- Message dialogs ---

namespace {

struct TButtonMap {
    int Button;
    QMessageBox::StandardButton Standard;
    int Result;
};
// In the order the buttons are offered.
constexpr TButtonMap kButtons[] = {
    {kTaskButtonOk, QMessageBox::Ok, kTaskResultOk},
    {kTaskButtonYes, QMessageBox::Yes, kTaskResultYes},
    {kTaskButtonNo, QMessageBox::No, kTaskResultNo},
    {kTaskButtonRetry, QMessageBox::Retry, kTaskResultRetry},
    {kTaskButtonCancel, QMessageBox::Cancel, kTaskResultCancel},
    {kTaskButtonClose, QMessageBox::Close, kTaskResultClose},
};

// The program's Yes/No questions are all asked in Finnish, so their answers are too. The other
// buttons keep the toolkit's words: the update dialogs that offer them are English and name
// their button ("press "Retry"").
constexpr std::pair<QMessageBox::StandardButton, TResStringId> kButtonTexts[] = {
    {QMessageBox::Yes, rsTaskButtonYes},
    {QMessageBox::No, rsTaskButtonNo},
};

QMessageBox::Icon IconOf(int icon) {
    switch (icon) {
    case kTaskIconInformation: return QMessageBox::Information;
    case kTaskIconWarning: return QMessageBox::Warning;
    case kTaskIconError: return QMessageBox::Critical;
    case kTaskIconQuestion: return QMessageBox::Question;
    // The alarm button asks before it raises an alarm at the server: a warning, not a question.
    case kTaskIconAlarmButton: return QMessageBox::Warning;
    default: return QMessageBox::NoIcon;
    }
}

// Texts, icon and buttons of a message box, in Finnish where the question is ours.
void SetUpMessageBox(QMessageBox& box, const TTaskDialogRequest& request) {
    box.setIcon(IconOf(request.Icon));
    box.setWindowTitle(QString::fromStdString(request.Title));
    // Alarm texts and server messages reach these dialogs: never let them be read as markup.
    box.setTextFormat(Qt::PlainText);
    box.setText(QString::fromStdString(request.Instruction));
    if (!request.Content.empty()) {
        box.setInformativeText(QString::fromStdString(request.Content));
        if (auto* label = box.findChild<QLabel*>("qt_msgbox_informativelabel"))
            label->setTextFormat(Qt::PlainText);
    }
    QMessageBox::StandardButtons buttons;
    for (const TButtonMap& b : kButtons)
        if (request.Buttons & b.Button) buttons |= b.Standard;
    if (!buttons) buttons = QMessageBox::Ok;
    box.setStandardButtons(buttons);
    for (const auto& [standard, text] : kButtonTexts)
        if (QAbstractButton* button = box.button(standard))
            button->setText(QString::fromUtf8(LoadResString(text)));
    // Every Yes/No question asks before something that cannot be taken back (closing the
    // console, cancelling an arming, raising an alarm): Enter on it must not be the Yes.
    // Otherwise the first button offered is the default.
    if (buttons.testFlag(QMessageBox::Yes) && buttons.testFlag(QMessageBox::No)) {
        box.setDefaultButton(QMessageBox::No);
    } else {
        for (const TButtonMap& b : kButtons)
            if (buttons.testFlag(b.Standard)) {
                box.setDefaultButton(b.Standard);
                break;
            }
    }
}

// The kTaskButton... value of the button that closed the box; 0 for none.
int PressedButton(const QMessageBox& box) {
    QAbstractButton* clicked = box.clickedButton();
    QMessageBox::StandardButton pressed =
        clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
    for (const TButtonMap& b : kButtons)
        if (b.Standard == pressed) return b.Button;
    return 0;
}

int RunMessageBox(const TTaskDialogRequest& request) {
    QMessageBox box(request.Owner);
    SetUpMessageBox(box, request);
    // The box holds up every other window: it must not open under one that stays on top.
    if (TopMostWindowOpen(&box)) box.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    box.exec();
    return PressedButton(box);
}

// A message box that places itself: its size is final only once it is being shown, and it
// moves before the window system maps it, so it never shows where it does not stay.
class TMessageWindow : public QMessageBox {
public:
    std::function<QPoint(const QWidget&)> Place;

protected:
    void showEvent(QShowEvent* event) override {
        QMessageBox::showEvent(event);
        if (Place) move(Place(*this));
    }
};

} // namespace

int TaskDialogResult(int pressedButton) {
    for (const TButtonMap& b : kButtons)
        if (b.Button == pressedButton) return b.Result;
    return kTaskResultOk;
}

int ShowTaskDialog(QWidget* owner, const std::string& title, const std::string& instruction,
                   int buttons, int icon, const std::string& content) {
    TTaskDialogRequest request{owner, title, instruction, content, buttons, icon};
    int pressed = gResponder ? gResponder(request) : RunMessageBox(request);
    return TaskDialogResult(pressed);
}

void ShowInformationMessage(const std::string& text) {
    ShowTaskDialog(ActiveOwnerWindow(), LoadResString(rsInformationCaption), text, kTaskButtonOk,
                   kTaskIconInformation, "");
}

QWidget* CreateMessageWindow(const TTaskDialogRequest& request,
                             std::function<QPoint(const QWidget& window)> place,
                             std::function<void(int result)> onClosed) {
    auto* box = new TMessageWindow;
    SetUpMessageBox(*box, request);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (place) {
        box->Place = std::move(place);
    } else {
        QPointer<QWidget> owner = request.Owner;
        box->Place = [owner](const QWidget& window) {
            return CentredPosition(owner, window.size());
        };
    }
    QObject::connect(box, &QDialog::finished, box, [box, onClosed = std::move(onClosed)] {
        if (onClosed) onClosed(TaskDialogResult(PressedButton(*box)));
    });
    return box;
}

void SetTaskDialogResponder(TTaskDialogResponder responder) {
    gResponder = std::move(responder);
}

// --- Modern fonts ---

bool ScreenHasFont(std::string_view face) {
    QString name = QString::fromUtf8(face.data(), qsizetype(face.size()));
    for (const QString& family : QFontDatabase::families())
        if (family.compare(name, Qt::CaseInsensitive) == 0) return true;
    // A face the desktop lacks maps to the fallback family; one with a metric-compatible
    // stand-in (Calibri) maps to that.
    return QtFonts::MapFontFamily(face) != QtFonts::MapFontFamily("");
}

QFont ModernFontStep(const QFont& font, std::string_view face, int extraPoints,
                     const std::function<bool(std::string_view)>& available) {
    QString name = QString::fromUtf8(face.data(), qsizetype(face.size()));
    QString mapped = QString::fromStdString(QtFonts::MapFontFamily(face));
    QString current = font.family();
    // A stand-in counts as the face itself (Carlito is what the desktop shows for Calibri);
    // the fallback family does not.
    bool standIn = mapped != QString::fromStdString(QtFonts::MapFontFamily(""));
    if (current.compare(name, Qt::CaseInsensitive) == 0 ||
        (standIn && current.compare(mapped, Qt::CaseInsensitive) == 0))
        return font;
    if (!available(face)) return font;
    QFont result = font;
    bool installed = QFontDatabase::families().contains(name, Qt::CaseInsensitive);
    result.setFamily(installed || !standIn ? name : mapped);
    if (font.pointSizeF() > 0) result.setPointSizeF(font.pointSizeF() + extraPoints);
    return result;
}
