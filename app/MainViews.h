#pragma once

#include <cstdint>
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
    // The window's close box; greyed when false.
    virtual void SetCloseEnabled(bool enabled) = 0;
    // The window has closed for good: the program's message loop ends.
    virtual void Closed() = 0;
};

enum class TTrayMenuItem { Snooze, Settings, Exit };

class ITrayView {
public:
    virtual ~ITrayView() = default;
    // Hidden until the settings are first applied.
    virtual void SetVisible(bool visible) = 0;
    // 0 disconnected, 1 connected, 2 and 3 the frames of the alarm animation.
    virtual void SetIconIndex(int index) = 0;
    virtual void SetHint(const std::string& hint) = 0;
    virtual void SetMenuItem(TTrayMenuItem item, bool visible, bool enabled) = 0;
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
    // Shows the page in the browser window, opening it when none is open.
    virtual void OpenBrowser(const std::string& url, const std::string& caption) = 0;
};

// The two messages one instance sends the others of its session.
enum class TInstanceMessage {
    Show,  // pop up the running instance
    Close, // close the running instance without asking
};

class IInstanceChannel {
public:
    virtual ~IInstanceChannel() = default;
    // Sends the message to the instance of the session, if one listens; never waits for it to
    // act on it.
    virtual void Broadcast(uint32_t sessionId, TInstanceMessage message) = 0;
};

// Session change codes of the session monitor.
constexpr int SessionLockCode = 7;
constexpr int SessionUnlockCode = 8;
