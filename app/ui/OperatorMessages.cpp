/*
 * Shows the server's operator messages as separate windows and keeps them from covering each
 * other. Show creates each window through CreateMessageWindow, passing Place as its placement
 * callback and Closed as its close callback, then appends the window to FOpen. An event filter
 * moves whichever message window is activated to the end of FOpen, so the vector stays ordered
 * with the front window last. Place collects the frames of the other visible windows and passes
 * them to StackedMessagePlace, which works on plain rectangles and monitors. Closed drops the
 * entry, runs its handler, then activates the frontmost window still visible.
 */
#include "app/ui/OperatorMessages.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cstdint>

#include "app/ui/FormBase.h"

namespace {

// Between two stacked message windows.
constexpr int32_t kStackGap = 8;
// The step of the cascade once the screen is full: about a caption's height, so each older
// caption stays in view.
constexpr int32_t kCascadeStep = 32;

// Right and bottom are one past the last pixel: a QRect at (10, 20) of 100 x 50 becomes {10, 20,
// 110, 70}.
TRect ToRect(const QRect& r) {
    return {r.x(), r.y(), r.x() + r.width(), r.y() + r.height()};
}

// r lies wholly inside area exactly when their intersection is r itself.
bool Inside(const TRect& area, const TRect& r) {
    return area.Intersected(r) == r;
}

} // namespace

// Worked case with gap 8: one open frame {100, 100, 400, 300} and a 300 x 200 window centred over
// it. The place below is then {100, 308, 400, 508}; if that lies on the work area and covers
// nothing, (100, 308) is returned.
TPoint StackedMessagePlace(std::span<const TMonitorArea> monitors, TPoint centred, TSize size,
                           std::span<const TRect> open, int32_t gap) {
    auto at = [&](int32_t x, int32_t y) { return TRect{x, y, x + size.Width, y + size.Height}; };
    auto clear = [&](const TRect& r) {
        return std::none_of(open.begin(), open.end(),
                            [&](const TRect& o) { return o.Intersects(r); });
    };
    const TRect first = at(centred.X, centred.Y);
    // The centred place is returned without checking it against any work area.
    if (open.empty() || clear(first)) return centred;
    // A negative monitor makes fits accept any rectangle, so the search then only avoids overlaps.
    const int monitor = NearestMonitor(monitors, first);
    auto fits = [&](const TRect& r) {
        return monitor < 0 || Inside(monitors[size_t(monitor)].Work, r);
    };
    // The open frames are tried from the back window to the front one, each first below and then
    // above.
    for (const TRect& o : open)
        for (const TRect& r : {at(o.Left, o.Bottom + gap), at(o.Left, o.Top - gap - size.Height)})
            if (fits(r) && clear(r)) return {r.Left, r.Top};

    // open.back() is the front window, so the cascade goes 32 pixels down and right from it.
    const TRect stepped = at(open.back().Left + kCascadeStep, open.back().Top + kCascadeStep);
    if (fits(stepped)) return {stepped.Left, stepped.Top};
    // Past the end of the work area: the cascade starts again at its top-left corner, on the
    // first corner no open window has.
    if (monitor >= 0) {
        const TRect& work = monitors[size_t(monitor)].Work;
        // Steps diagonally from the work area's top-left corner, for example (0, 0), (32, 32),
        // (64, 64) and so on. It stops at the first step that leaves the area and skips any corner
        // an open frame already starts at.
        for (int32_t k = 0;; ++k) {
            const TRect r = at(work.Left + k * kCascadeStep, work.Top + k * kCascadeStep);
            if (!fits(r)) break;
            if (std::none_of(open.begin(), open.end(),
                             [&](const TRect& o) { return o.Left == r.Left && o.Top == r.Top; }))
                return {r.Left, r.Top};
        }
    }
    return centred;
}

// The QPointer reads as null once the window is destroyed, so every loop over FOpen skips windows
// that are already gone.
struct TOperatorMessages::TOpen {
    QPointer<QWidget> Window;
    uint64_t Id = 0;
    std::function<void()> OnClosed;
};

// Follows which message window the operator brought forward last.
class TOperatorMessages::TActivationWatch : public QObject {
public:
    explicit TActivationWatch(TOperatorMessages& owner)
        : FOwner(owner) {}
    // The filter is installed only on message windows in Show, so watched is always a widget.
    // Returning false lets the activation go on as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::WindowActivate)
            FOwner.Activated(static_cast<QWidget*>(watched));
        return false;
    }

private:
    TOperatorMessages& FOwner;
};

TOperatorMessages::TOperatorMessages()
    : FWatch(std::make_unique<TActivationWatch>(*this)) {}

TOperatorMessages::~TOperatorMessages() {
    // FOpen is emptied before any window is deleted. A Closed call made while a window is being
    // deleted therefore finds no entry and runs no handler.
    std::vector<TOpen> open = std::move(FOpen);
    FOpen.clear();
    for (TOpen& entry : open)
        delete entry.Window.data();
}

void TOperatorMessages::Show(const std::string& caption, const std::string& text,
                             std::function<void()> onClosed) {
    // Ids come from a counter shared by every instance and start at 1. The close callback finds
    // its entry by id, which stays valid however FOpen is reordered or shrunk.
    static uint64_t lastId = 0;
    const uint64_t id = ++lastId;
    TTaskDialogRequest request;
    request.Owner = VisibleMainFormWindow();
    request.Title = caption;
    request.Instruction = text;
    request.Buttons = kTaskButtonOk;
    request.Icon = kTaskIconInformation;
    // Held as a QPointer, so an owner destroyed before the window is placed reaches Place as null.
    QPointer<QWidget> owner = request.Owner;
    QWidget* window = CreateMessageWindow(
        request, [this, owner](const QWidget& self) { return Place(self, owner); },
        [this, id](int) { Closed(id); });
    // Over every other window, so a message is seen whatever the operator has open.
    window->setWindowFlag(Qt::WindowStaysOnTopHint, true);
    window->installEventFilter(FWatch.get());
    // The newest entry goes last, which makes it the front window until another one is activated.
    FOpen.push_back({window, id, std::move(onClosed)});
    window->show();
    window->raise();
    window->activateWindow();
}

std::vector<QWidget*> TOperatorMessages::Windows() const {
    std::vector<QWidget*> windows;
    for (const TOpen& entry : FOpen)
        if (entry.Window) windows.push_back(entry.Window);
    return windows;
}

QPoint TOperatorMessages::Place(const QWidget& window, const QWidget* owner) const {
    std::vector<TRect> open;
    QMargins frame;
    for (const TOpen& entry : FOpen) {
        // Skips windows that are destroyed or hidden, and the window being placed.
        if (!entry.Window || entry.Window == &window || !entry.Window->isVisible()) continue;
        const QRect outer = entry.Window->frameGeometry();
        const QRect inner = entry.Window->geometry();
        open.push_back(ToRect(outer));
        // The margins come from the last window counted. If no window is counted they stay zero,
        // but open is then empty and the centred place is used.
        frame = {inner.left() - outer.left(), inner.top() - outer.top(),
                 outer.right() - inner.right(), outer.bottom() - inner.bottom()};
    }
    // The new window has no frame yet: it will get one as thick as the others have.
    const QSize size =
        window.size() + QSize(frame.left() + frame.right(), frame.top() + frame.bottom());
    const QPoint centred = CentredPosition(owner, size);
    const TPoint at = StackedMessagePlace(TFormBase::Monitors(), {centred.x(), centred.y()},
                                          {size.width(), size.height()}, open, kStackGap);
    return {at.X, at.Y};
}

void TOperatorMessages::Activated(QWidget* window) {
    auto it = std::find_if(FOpen.begin(), FOpen.end(),
                           [&](const TOpen& entry) { return entry.Window == window; });
    // rotate moves the activated entry to the end and keeps the others in order: [A, B, C] with B
    // activated becomes [A, C, B]. A window not in FOpen is ignored.
    if (it != FOpen.end()) std::rotate(it, it + 1, FOpen.end());
}

void TOperatorMessages::Closed(uint64_t id) {
    auto it = std::find_if(FOpen.begin(), FOpen.end(),
                           [&](const TOpen& entry) { return entry.Id == id; });
    if (it == FOpen.end()) return;
    // The handler is moved out and the entry erased before the call. A handler that shows a new
    // message or otherwise changes FOpen therefore cannot invalidate this iterator.
    std::function<void()> handler = std::move(it->OnClosed);
    FOpen.erase(it);
    if (handler) handler();
    // The keyboard goes to the next message, so Enter keeps answering the one in front.
    for (auto entry = FOpen.rbegin(); entry != FOpen.rend(); ++entry)
        if (entry->Window && entry->Window->isVisible()) {
            // The loop walks from the front and stops at the first window still visible.
            entry->Window->raise();
            entry->Window->activateWindow();
            break;
        }
}
