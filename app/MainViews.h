#pragma once

#include <cstdint>
#include <functional>
#include <string>

// What the main window's logic (TMain) asks of the desktop: its window, the tray icon, the
// dialogs and the channel between instances. The program implements these over Qt; tests give
// fakes that record what was asked. All of them are used on the user-interface thread.

// Buttons of the task dialog (any combination).
enum TTaskDialogButton : int {
    tdbOk = 1,
    tdbYes = 2,
    tdbNo = 4,
    tdbCancel = 8,
    tdbRetry = 16,
    tdbClose = 32,
};
// What the task dialog returns: the button pressed.
enum TTaskResult : int {
    trNone = 0,
    trOk = 1,
    trCancel = 2,
    trClose = 3,
    trRetry = 4,
    trYes = 6,
    trNo = 7,
};
enum TTaskDialogIcon : int {
    tdiNone = 0,
    tdiInformation = 81,
    tdiWarning = 84,
    tdiError = 98,
    tdiQuestion = 99,
    tdiAlarm = 107, // the alarm button's confirmation
};

// The main window: hidden at start, shown from the tray and hidden to it again.
class IMainWindowView {
public:
    virtual ~IMainWindowView() = default;
    // Restores the window from the tray: normal state, visible, in front of other windows.
    virtual void ShowFromTray() = 0;
    // Hides the window to the tray, its state minimised.
    virtual void HideToTray() = 0;
    virtual bool Visible() const = 0;
    // Makes the window top-most and at once not top-most again, without moving or resizing
    // it: that brings it in front of every other window.
    virtual void BringToFront() = 0;
    // The window's close box; greyed when false.
    virtual void SetCloseEnabled(bool enabled) = 0;
    // The window has closed for good: the program's message loop ends.
    virtual void Closed() = 0;
    // Enables the monitoring panel and gives it the focus, or disables it. Windows without a
    // panel ignore it.
    virtual void SetPanelActive(bool) {}
    // Places the window at 80 % of the screen, centred.
    virtual void ResizeToScreen() {}
    // Gives the monitoring panel the keyboard focus. False when it did not take it; the window
    // has then been given the focus through the system instead.
    virtual bool FocusPanel() { return true; }
    // Shows the cursor (a code of the panel's cursor set) over every window of the program
    // until another one is set; the default cursor (0) ends that.
    virtual void SetScreenCursor(int) {}
    // Called after the monitoring panel's window has changed its size; none removes it.
    virtual void SetPanelResizeHandler(std::function<void()>) {}
};

enum class TTrayMenuItem { Snooze, Settings, Exit };

enum class TBalloonIcon { None = 0, Info = 1, Warning = 2, Error = 3 };

class ITrayView {
public:
    virtual ~ITrayView() = default;
    // Hidden until the settings are first applied.
    virtual void SetVisible(bool visible) = 0;
    // 0 disconnected, 1 connected, 2 and 3 the frames of the alarm animation.
    virtual void SetIconIndex(int index) = 0;
    virtual void SetHint(const std::string& hint) = 0;
    virtual void SetMenuItem(TTrayMenuItem item, bool visible, bool enabled) = 0;
    // While on, the view asks the logic for the next icon every 250 ms (TMain::OnTrayCycle).
    virtual void SetCycling(bool cycling) = 0;
    // A balloon over the tray icon for timeoutMs; a new one replaces the one showing.
    virtual void ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon,
                             int timeoutMs) = 0;
    virtual void HideBalloon() = 0;
    // Pops the menu ("Hiljennä", "Asetukset..", "Poistu") up at the mouse.
    virtual void PopupMenuAtCursor() {}
};

class IDialogs {
public:
    virtual ~IDialogs() = default;
    // The program's message dialog over the main window; returns a TTaskResult.
    virtual int ShowTaskDialog(const std::string& title, const std::string& instruction,
                               int buttons, int icon, const std::string& content) = 0;
    virtual void ShowInformationMessage(const std::string& text) = 0;
    // Shows the settings window modally; closing it applies and saves the settings.
    virtual void ExecuteSettings() = 0;
    virtual bool SettingsVisible() const = 0;
    // Brings the application and the settings window to the front.
    virtual void BringSettingsToFront() = 0;
    // The settings changed outside the window (the server's settings, the station row's
    // caption): an open settings window shows them again.
    virtual void RefreshSettings() = 0;
    // Shows the page in the browser window, opening it when none is open.
    virtual void OpenBrowser(const std::string& url, const std::string& caption) = 0;
    // An operator message: an information window with one OK button, top-most and in front.
    // Returns at once and blocks nothing meanwhile (the tray, the snooze, new alarms); several
    // stay open side by side. onClosed runs when the operator has closed this one, never after
    // the dialogs object is gone.
    virtual void ShowOperatorMessage(const std::string& caption, const std::string& text,
                                     std::function<void()> onClosed) = 0;
};

// The banner strip above the plan. The logic decides its look (TBannerState, app/Banner.h);
// the view paints it with PaintBanner and tells when it is clicked.
struct TBannerState;
class IBannerView {
public:
    virtual ~IBannerView() = default;
    virtual void SetBannerVisible(bool visible) = 0;
    // Paint again with this state.
    virtual void RepaintBanner(const TBannerState& state) = 0;
    // The hand over a banner that opens a link; the arrow otherwise.
    virtual void SetBannerHandCursor(bool hand) = 0;
};

// The desktop's screen saver.
class IScreenSaver {
public:
    virtual ~IScreenSaver() = default;
    // Ends the screen saver (and blanking) now, so an alarm is seen on a station left idle.
    // False, and why in error, when the desktop offers no way to do it.
    virtual bool WakeScreen(std::string& error) = 0;
};

// One single-shot timer of the user-interface thread.
class ITimerView {
public:
    virtual ~ITimerView() = default;
    // (Re)starts it: onFire is called once, intervalMs from now, unless stopped before.
    virtual void Start(uint32_t intervalMs, std::function<void()> onFire) = 0;
    virtual void Stop() = 0;
    virtual bool Active() const = 0;
};

// What the notification needs of the monitoring panel. TMain's own implementation works on its
// panel and drawing; tests give a fake that records the calls.
class IMonitoringPanel {
public:
    virtual ~IMonitoringPanel() = default;
    // Back to the home scheme, as after an alarm.
    virtual void GoHome() = 0;
    // Makes the scheme holding the object's display control active and zooms it to fit. False
    // when no control shows the object.
    virtual bool ShowObject(int32_t objectId) = 0;
};

// The two messages one instance sends the others of its session.
enum class TInstanceMessage {
    Show,  // pop up the running instance
    Close, // close the running instance without asking
};

class IInstanceChannel {
public:
    virtual ~IInstanceChannel() = default;
    // Sends the message to the instance of the session (logind's id: "3", "c2"), if one
    // listens; never waits for it to act on it.
    virtual void Broadcast(const std::string& sessionId, TInstanceMessage message) = 0;
};

// Session change codes of the session monitor.
constexpr int SessionLockCode = 7;
constexpr int SessionUnlockCode = 8;
