#pragma once

#include <QFont>
#include <QRect>
#include <QWidget>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/FormPlacement.h"

class QEventLoop;

// The window base of the console: every top-level window of the program derives from
// TFormBase, every modal one from TDialogBase. They keep windows on a monitor, centre dialogs
// over the window the operator is looking at, and count the dialog windows that are open.

// How a modal form was closed: what ShowModal returns.
enum TModalResult : int {
    mrNone = 0,
    mrOk = 1,
    mrCancel = 2,
    mrAbort = 3,
    mrRetry = 4,
    mrIgnore = 5,
    mrYes = 6,
    mrNo = 7,
};

class TFormBase : public QWidget {
public:
    // A form with an owner stays above it and is centred over it; Qt deletes it with the
    // owner, so an owned form must not also be owned by a smart pointer that outlives it.
    explicit TFormBase(QWidget* owner = nullptr);
    ~TFormBase() override;

    // The form counts as an open dialog while it is shown modally.
    bool DialogWindow() const { return FDialogWindow; }
    void SetDialogWindow(bool value) { FDialogWindow = value; }
    // How many DialogWindow forms are shown modally right now, process-wide.
    static int DialogWindowCount();

    // Sets the client rectangle in desktop pixels after the placement rule: a rectangle the
    // operator could not reach is moved onto the nearest monitor's work area. The form is left
    // alone when the result is where it already is.
    void SetBounds(const QRect& bounds);
    // Centres the form over the owner window (the desktop when null) without resizing it.
    void CentreOver(const QWidget* owner);
    // Centres the form on the primary screen.
    void CentreOnScreen();

    // Shows the form modally: every other window of the program is disabled until it closes.
    // Returns the modal result; hiding the form while it is modal counts as cancel. Raises
    // EInvalidOperation when the form is already visible.
    int ShowModal();
    bool IsShownModally() const { return FLoop != nullptr; }
    int ModalResult() const { return FModalResult; }
    // While the form is modal a result other than mrNone closes it, unless CloseQuery refuses;
    // then the result goes back to mrNone and the form stays.
    void SetModalResult(int result);

    // The modern system fonts: the form takes "Segoe UI" one point larger, then "Calibri" two
    // points larger, each only when the desktop has that face. Called by the start-up sequence.
    void UseModernFonts();

    // The monitors of the desktop as the placement rule sees them, the primary one first.
    static std::vector<TMonitorArea> Monitors();

protected:
    // Asked before the form closes; false keeps it open. Runs after a modal form with a result
    // other than cancel has dropped its focus, so a pending edit is committed by then.
    virtual bool CloseQuery() { return true; }

    void closeEvent(QCloseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    // ShowModal over owner (none: no owner), centred over it (the desktop when null) when asked.
    int RunModal(QWidget* owner, bool centre);

private:
    void DropFocus();

    bool FDialogWindow = false;
    int FModalResult = mrNone;
    QEventLoop* FLoop = nullptr;
    bool FInCloseQuery = false;
};

class TDialogBase : public TFormBase {
public:
    explicit TDialogBase(QWidget* owner = nullptr);

    // Shows the dialog modally over owner, or over ActiveOwnerWindow() when owner is null,
    // owned by that window for the while. True exactly when it closed with mrOk.
    bool Execute(QWidget* owner = nullptr);
};

// The window a dialog belongs over: the active one of the program's top-most windows, else its
// first other visible window, else the main form when it is visible; null means the desktop.
QWidget* ActiveOwnerWindow();
// The program's main window, the owner of last resort. Not owned; forgotten when destroyed.
void SetMainFormWindow(QWidget* window);
// The main window when it is shown; null while it is in the tray or there is none.
QWidget* VisibleMainFormWindow();
// The top-left corner of a window of this size centred over owner (the primary screen when
// null), kept on a monitor by the placement rule.
QPoint CentredPosition(const QWidget* owner, QSize size);

// --- Message dialogs ---

// Common buttons of ShowTaskDialog, combined with |.
inline constexpr int kTaskButtonOk = 1;
inline constexpr int kTaskButtonYes = 2;
inline constexpr int kTaskButtonNo = 4;
inline constexpr int kTaskButtonCancel = 8;
inline constexpr int kTaskButtonRetry = 16;
inline constexpr int kTaskButtonClose = 32;

// Icons of ShowTaskDialog.
inline constexpr int kTaskIconInformation = 81;
inline constexpr int kTaskIconWarning = 84;
inline constexpr int kTaskIconError = 98;        // the update dialogs
inline constexpr int kTaskIconQuestion = 99;     // exit and arming-cancel confirmations
inline constexpr int kTaskIconAlarmButton = 107; // the alarm button's confirmation

// Results of ShowTaskDialog (the button pressed).
inline constexpr int kTaskResultOk = 1;
inline constexpr int kTaskResultCancel = 2;
inline constexpr int kTaskResultClose = 3;
inline constexpr int kTaskResultRetry = 4;
inline constexpr int kTaskResultYes = 6;
inline constexpr int kTaskResultNo = 7;

// What a message dialog asks; handed to a responder instead of a person.
struct TTaskDialogRequest {
    QWidget* Owner = nullptr;
    std::string Title;
    std::string Instruction;
    std::string Content;
    int Buttons = 0;
    int Icon = 0;
};

// Shows the program's message dialog modally over owner (the desktop when null) and returns
// the result of the button pressed: OK 1, Cancel 2, Close 3, Retry 4, Yes 6, No 7. Texts are
// shown as plain text, whatever they look like. No buttons means one OK button. Yes and No read
// "Kyllä" and "Ei", and No is the default of a Yes/No question; otherwise the first button
// offered (in the order OK, Yes, No, Retry, Cancel, Close) is.
int ShowTaskDialog(QWidget* owner, const std::string& title, const std::string& instruction,
                   int buttons, int icon, const std::string& content);
// The result ShowTaskDialog returns for a pressed button (one kTaskButton... value); any
// other value gives OK.
int TaskDialogResult(int pressedButton);

// A message with one OK button over the active owner window.
void ShowInformationMessage(const std::string& text);

// The message dialog that does not wait. The window is made but not shown: the caller shows it
// and goes on, and it blocks no other window. It has no Qt parent; request.Owner only says
// what it is centred over. When it shows with its final size, place (when given) tells where
// its top-left corner goes. Once the operator has closed it, onClosed gets the result of the
// button pressed (as ShowTaskDialog returns it) and the window deletes itself; a window deleted
// before that calls nothing.
QWidget* CreateMessageWindow(const TTaskDialogRequest& request,
                             std::function<QPoint(const QWidget& window)> place,
                             std::function<void(int result)> onClosed);

// Test seam: with a responder set, ShowTaskDialog asks it which button (one kTaskButton...
// value) the operator presses instead of showing a dialog. An empty function restores the
// real dialog.
using TTaskDialogResponder = std::function<int(const TTaskDialogRequest& request)>;
void SetTaskDialogResponder(TTaskDialogResponder responder);

// --- Modern fonts ---

// Whether the desktop can show this face, by its own name or a metric-compatible stand-in.
bool ScreenHasFont(std::string_view face);
// One modern-font step: a font that is not yet `face` becomes it, extraPoints larger, when
// `available` says the desktop has it; otherwise the font is returned unchanged.
QFont ModernFontStep(const QFont& font, std::string_view face, int extraPoints,
                     const std::function<bool(std::string_view)>& available = ScreenHasFont);
