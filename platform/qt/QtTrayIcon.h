#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QIcon>

#include "platform/qt/QtNotifications.h"

class QAction;
class QMenu;
class QSystemTrayIcon;
class QTimer;

// The program's icon in the notification area: an icon list of which one shows (or, while
// cycling, the next one every 250 ms), a hint, balloons and a pop-up menu. Without a tray host
// (the offscreen platform, a bare X server) it keeps its state all the same. Create and use it
// on the user-interface thread.
class TQtTrayIcon {
public:
    static constexpr int CycleIntervalMs = 250;

    explicit TQtTrayIcon(std::vector<QIcon> icons);
    ~TQtTrayIcon();
    TQtTrayIcon(const TQtTrayIcon&) = delete;
    TQtTrayIcon& operator=(const TQtTrayIcon&) = delete;

    void SetVisible(bool visible);
    bool Visible() const;
    // An index outside the list is ignored.
    void SetIconIndex(int index);
    int IconIndex() const { return FIndex; }
    void SetHint(const std::string& hint);
    // While on, every tick calls OnCycle, which sets the next index.
    void SetCycling(bool cycling);
    bool Cycling() const;

    // Appends a menu item; returns its position for SetMenuItem.
    int AddMenuItem(const std::string& caption, std::function<void()> onTriggered);
    void SetMenuItem(int item, bool visible, bool enabled);
    // A balloon through the desktop's notification service, or the tray's own message where
    // none runs; the next one replaces it.
    void ShowBalloon(const std::string& title, const std::string& text,
                     TQtNotifications::TIcon icon, int timeoutMs);
    void HideBalloon();
    // "service", "tray" or "none": where the last balloon went.
    std::string LastBalloonRoute() const { return FNotifications->LastRoute(); }

    // Opens the pop-up menu at the given global position, as a right click does.
    void PopupMenu(int x, int y);
    QMenu* Menu() const { return FMenu.get(); }

    std::function<void()> OnClick;
    std::function<void()> OnCycle;
    // The operator clicked a balloon.
    std::function<void()> OnBalloonClick;

private:
    std::vector<QIcon> FIcons;
    std::unique_ptr<QMenu> FMenu;
    std::unique_ptr<QSystemTrayIcon> FTray;
    std::unique_ptr<QTimer> FTimer;
    std::vector<QAction*> FItems;
    std::unique_ptr<TQtNotifications> FNotifications;
    int FIndex = -1;
};

// The four icons of the tray: 0 disconnected, 1 connected, 2 and 3 the alarm animation.
std::vector<QIcon> DefaultTrayIcons();
