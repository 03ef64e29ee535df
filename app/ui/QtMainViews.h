#pragma once

#include <memory>

#include "app/MainViews.h"
#include "platform/qt/QtTrayIcon.h"

class TOperatorMessages;
class TSettings;
class TSettingsForm;
class QTimer;
class QWidget;

// The main window logic's tray over the Qt tray icon, with its menu "Hiljennä", "Asetukset..",
// "Poistu".
class TQtTrayView : public ITrayView {
public:
    TQtTrayView();

    void SetVisible(bool visible) override;
    void SetIconIndex(int index) override;
    void SetHint(const std::string& hint) override;
    void SetMenuItem(TTrayMenuItem item, bool visible, bool enabled) override;
    void SetCycling(bool cycling) override;
    void ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon,
                     int timeoutMs) override;
    void HideBalloon() override;
    void PopupMenuAtCursor() override;

    TQtTrayIcon& Icon() { return FIcon; }
    // The menu items' handlers; set before the menu is used.
    std::function<void()> OnSnooze, OnSettings, OnExit;

private:
    TQtTrayIcon FIcon;
    int FItems[3] = {};
};

// The dialogs of the window base, the settings window and the browser window.
class TQtDialogs : public IDialogs {
public:
    TQtDialogs();
    ~TQtDialogs() override;

    // The settings window exists once the settings do; until then there is none to show.
    void CreateSettingsForm(TSettings& settings);
    TSettingsForm* SettingsForm() const { return FSettingsForm.get(); }

    int ShowTaskDialog(const std::string& title, const std::string& instruction, int buttons,
                       int icon, const std::string& content) override;
    void ShowInformationMessage(const std::string& text) override;
    void ExecuteSettings() override;
    bool SettingsVisible() const override;
    void BringSettingsToFront() override;
    void OpenBrowser(const std::string& url, const std::string& caption) override;
    void ShowOperatorMessage(const std::string& caption, const std::string& text,
                             std::function<void()> onClosed) override;
    void RefreshSettings() override;
    TOperatorMessages& OperatorMessages() { return *FMessages; }

private:
    TSettings* FSettings = nullptr;
    std::unique_ptr<TSettingsForm> FSettingsForm;
    std::unique_ptr<TOperatorMessages> FMessages;
};

// Messages to the session's running instance over its local socket.
class TQtInstanceChannelView : public IInstanceChannel {
public:
    static constexpr const char* ShowName = "VMGuardConsole";
    static constexpr const char* CloseName = "VMGuardConsoleClose";

    void Broadcast(const std::string& sessionId, TInstanceMessage message) override;
    // The message of a received name; false for a name that is none of ours.
    static bool FromName(const std::string& name, TInstanceMessage& message);
};

// A single-shot timer on Qt's event loop.
class TQtTimerView : public ITimerView {
public:
    TQtTimerView();
    ~TQtTimerView() override;
    void Start(uint32_t intervalMs, std::function<void()> onFire) override;
    void Stop() override;
    bool Active() const override;

private:
    std::unique_ptr<QTimer> FTimer;
    std::function<void()> FOnFire;
};

// The desktop's screen saver over its D-Bus service.
class TQtScreenSaverView : public IScreenSaver {
public:
    bool WakeScreen(std::string& error) override;
};
