/*
 * Wraps a QSystemTrayIcon together with its context menu, a set of icons chosen by index, a
 * repeating timer, and a TQtNotifications that uses this same tray icon as its fallback. The owner
 * reacts through OnClick, OnCycle and OnBalloonClick. The timer only calls OnCycle, so stepping
 * the icon with SetIconIndex is left to that callback. Menu items are addressed by the index that
 * AddMenuItem returned, and DefaultTrayIcons draws a four-state icon set.
 */
#include "platform/qt/QtTrayIcon.h"

#include <QAction>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>

TQtTrayIcon::TQtTrayIcon(std::vector<QIcon> icons)
    : FIcons(std::move(icons))
    , FMenu(std::make_unique<QMenu>())
    , FTray(std::make_unique<QSystemTrayIcon>())
    , FTimer(std::make_unique<QTimer>()) {
    // The menu is owned by FMenu; the tray icon only shows it.
    FTray->setContextMenu(FMenu.get());
    FTimer->setInterval(CycleIntervalMs);
    // Each connection uses its sender as context, so it ends when that object is destroyed.
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] {
        if (OnCycle) OnCycle();
    });
    QObject::connect(
        FTray.get(), &QSystemTrayIcon::activated, FTray.get(),
        [this](QSystemTrayIcon::ActivationReason reason) {
            // Single and double clicks call OnClick; context-menu and middle clicks do not.
            if ((reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) &&
                OnClick)
                OnClick();
        });
    // Created after FTray, because it keeps the tray's pointer to show messages when no
    // notification service runs.
    FNotifications = std::make_unique<TQtNotifications>(FTray.get());
    FNotifications->OnClick = [this] {
        if (OnBalloonClick) OnBalloonClick();
    };
    // Shows the first icon; with an empty icon list no icon is set.
    SetIconIndex(0);
}

TQtTrayIcon::~TQtTrayIcon() {
    // Stopped first so that no OnCycle runs while members are torn down, then hidden so the icon
    // leaves the panel.
    FTimer->stop();
    FTray->hide();
}

void TQtTrayIcon::SetVisible(bool visible) {
    FTray->setVisible(visible);
}

bool TQtTrayIcon::Visible() const {
    return FTray->isVisible();
}

void TQtTrayIcon::SetIconIndex(int index) {
    // An index out of range is ignored, and FIndex keeps its value.
    if (index < 0 || index >= static_cast<int>(FIcons.size())) return;
    FIndex = index;
    FTray->setIcon(FIcons[static_cast<size_t>(index)]);
}

void TQtTrayIcon::SetHint(const std::string& hint) {
    FTray->setToolTip(QString::fromStdString(hint));
}

void TQtTrayIcon::SetCycling(bool cycling) {
    if (cycling)
        FTimer->start();
    else
        FTimer->stop();
}

bool TQtTrayIcon::Cycling() const {
    return FTimer->isActive();
}

int TQtTrayIcon::AddMenuItem(const std::string& caption, std::function<void()> onTriggered) {
    QAction* action = FMenu->addAction(QString::fromStdString(caption));
    QObject::connect(action, &QAction::triggered, action,
                     [onTriggered = std::move(onTriggered)] { onTriggered(); });
    FItems.push_back(action);
    // Items are numbered from 0 in the order they were added, and SetMenuItem takes that number.
    return static_cast<int>(FItems.size()) - 1;
}

void TQtTrayIcon::SetMenuItem(int item, bool visible, bool enabled) {
    if (item < 0 || item >= static_cast<int>(FItems.size())) return;
    FItems[static_cast<size_t>(item)]->setVisible(visible);
    FItems[static_cast<size_t>(item)]->setEnabled(enabled);
}

void TQtTrayIcon::ShowBalloon(const std::string& title, const std::string& text,
                              TQtNotifications::TIcon icon, int timeoutMs) {
    FNotifications->Show(title, text, icon, timeoutMs);
}

void TQtTrayIcon::HideBalloon() {
    FNotifications->Hide();
}

void TQtTrayIcon::PopupMenu(int x, int y) {
    // x and y are global screen coordinates.
    FMenu->popup(QPoint(x, y));
}

std::vector<QIcon> DefaultTrayIcons() {
    // A disc in the state's colour with a mark for those who do not tell colours apart: yellow
    // crossed by a slash without a connection, plain green when connected, and during an alarm
    // an exclamation mark on two reds that alternate (the first is also the silenced alarm's).
    enum TMark { Slash, Plain, Exclamation };
    struct TRole {
        QColor Colour;
        TMark Mark;
    };
    // The order gives the indices: 0 is yellow with a slash, 1 is green, and 2 and 3 are the two
    // reds.
    const TRole roles[] = {{QColor(255, 200, 0), Slash},
                           {QColor(0, 160, 0), Plain},
                           {QColor(230, 0, 0), Exclamation},
                           {QColor(120, 0, 0), Exclamation}};
    std::vector<QIcon> icons;
    for (const TRole& role : roles) {
        QIcon icon;
        // Three sizes are drawn so the panel can pick the one nearest its own.
        for (int size : {16, 22, 32}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::black, 1));
            painter.setBrush(role.Colour);
            // Inset by 1.5 so the one-pixel outline stays inside the pixmap; at size 16 the disc
            // spans 1.5 to 14.5.
            painter.drawEllipse(QRectF(1.5, 1.5, size - 3, size - 3));
            // Marks are laid out on a 16-unit grid and scaled to the size: at 32, unit is 2 and
            // the slash runs from (8,24) to (24,8).
            qreal unit = size / 16.0;
            if (role.Mark == Slash) {
                painter.setPen(QPen(Qt::black, 2 * unit, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(QPointF(4 * unit, 12 * unit), QPointF(12 * unit, 4 * unit));
            } else if (role.Mark == Exclamation) {
                painter.setPen(QPen(Qt::white, 2 * unit, Qt::SolidLine, Qt::RoundCap));
                painter.drawLine(QPointF(8 * unit, 4 * unit), QPointF(8 * unit, 9 * unit));
                // A round-capped pen two units wide turns the point into the dot of the
                // exclamation mark.
                painter.drawPoint(QPointF(8 * unit, 12 * unit));
            }
            icon.addPixmap(pixmap);
        }
        icons.push_back(icon);
    }
    return icons;
}
