#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/FormPlacement.h"

class QPoint;
class QWidget;

// The operator messages of the server on the screen: one message window each, over every other
// window and in front when it comes, blocking nothing (the tray, the snooze and the next alarm
// go on while it is open). A newer message never hides an older one: each goes where it covers
// none of those still open, so every message can be read until its own OK. The front one has
// the keyboard, so Enter answers that one only; when it closes, the next one comes to the
// front. Use it on the user-interface thread.
class TOperatorMessages {
public:
    TOperatorMessages();
    // The windows still open go without calling their handlers.
    ~TOperatorMessages();
    TOperatorMessages(const TOperatorMessages&) = delete;
    TOperatorMessages& operator=(const TOperatorMessages&) = delete;

    // Shows the message (an information icon and one OK button) and returns at once; onClosed
    // runs once the operator has closed it.
    void Show(const std::string& caption, const std::string& text, std::function<void()> onClosed);
    // The open message windows, the front one last.
    std::vector<QWidget*> Windows() const;

private:
    struct TOpen;
    class TActivationWatch;

    // Where a window about to show goes: see StackedMessagePlace.
    QPoint Place(const QWidget& window, const QWidget* owner) const;
    void Activated(QWidget* window);
    void Closed(uint64_t id);

    std::vector<TOpen> FOpen; // the front one last
    std::unique_ptr<TActivationWatch> FWatch;
};

// Where a new message window goes (its frame's top-left corner) for a frame of `size`, given
// the frames of the open ones (the front one last) and `gap` pixels to keep between them: at
// `centred` when that covers none of them, else right below or right above one of them, in
// line with its left edge and wholly on the work area the centred place is on. When every
// such place is taken, one step down and right from the front window (and kept on a monitor),
// so that at least the older ones' captions and left edges stay in view.
[[nodiscard]] TPoint StackedMessagePlace(std::span<const TMonitorArea> monitors, TPoint centred,
                                         TSize size, std::span<const TRect> open, int32_t gap);
