#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class QSystemTrayIcon;

// Balloons through the desktop's notification service (org.freedesktop.Notifications on the
// session bus), with the tray icon's own message as the fallback where no service runs. One
// balloon shows at a time: a new one replaces it. Use it on the user-interface thread.
class TQtNotifications {
public:
    enum class TIcon { None, Info, Warning, Error };

    // fallback shows the message when the service is missing or refuses; it may be null.
    explicit TQtNotifications(QSystemTrayIcon* fallback);
    ~TQtNotifications();
    TQtNotifications(const TQtNotifications&) = delete;
    TQtNotifications& operator=(const TQtNotifications&) = delete;

    // Never waits for the bus: the service's answer arrives later. While a balloon's answer is
    // awaited the next one is held back, then sent to replace it, so a balloon is never left
    // behind by a newer one whose number was not known yet.
    void Show(const std::string& title, const std::string& text, TIcon icon, int timeoutMs);
    // Removes the balloon showing on either route. A balloon whose number the service has not
    // told yet is closed as soon as it does; a balloon shown after this call is not.
    void Hide();
    // Whether the service is on the bus now.
    static bool ServiceAvailable();

    // The operator clicked the balloon.
    std::function<void()> OnClick;
    // How the last balloon went out: "service", "tray" or "none"; for the log.
    std::string LastRoute() const { return FLastRoute; }

private:
    struct TPrivate;
    struct TBalloon {
        std::string Title, Text;
        TIcon Icon = TIcon::None;
        int TimeoutMs = 0;
    };

    void Notify(const TBalloon& balloon);
    void Answered(const TBalloon& balloon, bool failed, uint32_t id);
    void ShowOnTray(const TBalloon& balloon);
    void ClearTray();
    void Close(uint32_t id);

    TPrivate* FPrivate;
    QSystemTrayIcon* FFallback;
    std::string FLastRoute = "none";
    // The service's number of the balloon showing; 0 when none is known.
    uint32_t FShownId = 0;
    // A Notify call awaits its answer. When its balloon has been hidden or replaced by one on
    // the tray meanwhile, it is closed as soon as it has its number and never goes to the tray.
    bool FAwaiting = false;
    bool FDropAwaited = false;
    // The balloon to send once the awaited answer is in.
    std::optional<TBalloon> FHeldBack;
    // The tray's own message is up.
    bool FTrayShowing = false;
};

// The desktop's screen saver (org.freedesktop.ScreenSaver on the session bus).
class TQtScreenSaver {
public:
    // Ends the screen saver and counts as user activity, so a blanked screen lights up. False,
    // and why in error, when no screen saver service is on the bus.
    static bool WakeScreen(std::string& error);
};
