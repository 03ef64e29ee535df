#pragma once

#include <cstdint>
#include <functional>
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

    // Never waits for the bus: the service's answer arrives later.
    void Show(const std::string& title, const std::string& text, TIcon icon, int timeoutMs);
    void Hide();
    // Whether the service is on the bus now.
    static bool ServiceAvailable();

    // The operator clicked the balloon.
    std::function<void()> OnClick;
    // How the last balloon went out: "service", "tray" or "none"; for the log.
    std::string LastRoute() const { return FLastRoute; }

private:
    struct TPrivate;
    TPrivate* FPrivate;
    QSystemTrayIcon* FFallback;
    std::string FLastRoute = "none";
    uint32_t FShownId = 0;
};

// The desktop's screen saver (org.freedesktop.ScreenSaver on the session bus).
class TQtScreenSaver {
public:
    // Ends the screen saver and counts as user activity, so a blanked screen lights up. False,
    // and why in error, when no screen saver service is on the bus.
    static bool WakeScreen(std::string& error);
};
