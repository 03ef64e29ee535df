/*
 * Qt versions of the logic's view interfaces: the tray icon, dialogs, a one-shot timer, screen
 * waking and the instance channel. Most methods pass straight through to a Qt-side helper. The
 * static_asserts keep the logic's dialog button, result and icon numbers equal to the window
 * base's, so they can be passed across without conversion. Tray menu item handles are stored in
 * FItems, indexed by TTrayMenuItem.
 */
#include "app/ui/QtMainViews.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>

#include "app/Settings.h"
#include "app/ui/Browser.h"
#include "app/ui/FormBase.h"
#include "app/ui/OperatorMessages.h"
#include "app/ui/SettingsForm.h"
#include "platform/qt/QtInstanceChannel.h"
#include "resources/ResourceStrings.h"

// The logic's dialog values are the window base's; a change on either side must show here.
static_assert(tdbYes == kTaskButtonYes && tdbNo == kTaskButtonNo && tdbRetry == kTaskButtonRetry &&
              tdbCancel == kTaskButtonCancel && tdbOk == kTaskButtonOk &&
              tdbClose == kTaskButtonClose);
// ShowTaskDialog's result goes back to the logic unchanged, so the result values must match as
// well.
static_assert(trYes == kTaskResultYes && trNo == kTaskResultNo && trRetry == kTaskResultRetry &&
              trCancel == kTaskResultCancel && trOk == kTaskResultOk &&
              trClose == kTaskResultClose);
static_assert(tdiQuestion == kTaskIconQuestion && tdiError == kTaskIconError &&
              tdiWarning == kTaskIconWarning && tdiInformation == kTaskIconInformation);

TQtTrayView::TQtTrayView()
    : FIcon(DefaultTrayIcons()) {
    // Each menu action captures a reference to the handler member, not a copy. The handler is read
    // at click time, so one assigned after construction still takes effect, and an empty one does
    // nothing.
    auto call = [](std::function<void()>& handler) {
        return [&handler] {
            if (handler) handler();
        };
    };
    // FItems is indexed by the menu item's enum value; SetMenuItem looks handles up the same way.
    FItems[static_cast<int>(TTrayMenuItem::Snooze)] =
        FIcon.AddMenuItem(LoadResString(rsTraySnooze), call(OnSnooze));
    FItems[static_cast<int>(TTrayMenuItem::Settings)] =
        FIcon.AddMenuItem(LoadResString(rsTraySettings), call(OnSettings));
    FItems[static_cast<int>(TTrayMenuItem::Exit)] =
        FIcon.AddMenuItem(LoadResString(rsTrayExit), call(OnExit));
}

void TQtTrayView::SetVisible(bool visible) {
    FIcon.SetVisible(visible);
}

void TQtTrayView::SetIconIndex(int index) {
    FIcon.SetIconIndex(index);
}

void TQtTrayView::SetHint(const std::string& hint) {
    FIcon.SetHint(hint);
}

void TQtTrayView::SetMenuItem(TTrayMenuItem item, bool visible, bool enabled) {
    FIcon.SetMenuItem(FItems[static_cast<int>(item)], visible, enabled);
}

void TQtTrayView::SetCycling(bool cycling) {
    FIcon.SetCycling(cycling);
}

void TQtTrayView::ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon,
                              int timeoutMs) {
    // The balloon icon is converted by number alone, and only Error is checked to match.
    static_assert(static_cast<int>(TBalloonIcon::Error) ==
                  static_cast<int>(TQtNotifications::TIcon::Error));
    FIcon.ShowBalloon(title, text, static_cast<TQtNotifications::TIcon>(icon), timeoutMs);
}

void TQtTrayView::HideBalloon() {
    FIcon.HideBalloon();
}

void TQtTrayView::PopupMenuAtCursor() {
    // The menu opens wherever the mouse is when this is called.
    const QPoint at = QCursor::pos();
    FIcon.PopupMenu(at.x(), at.y());
}

TQtDialogs::TQtDialogs()
    : FMessages(std::make_unique<TOperatorMessages>()) {}

TQtDialogs::~TQtDialogs() = default;

void TQtDialogs::CreateSettingsForm(TSettings& settings) {
    // The settings are kept by pointer, so they must outlive this object. FSettings is set only
    // here, together with the form, so the FSettingsForm checks guard both of them.
    FSettings = &settings;
    FSettingsForm = std::make_unique<TSettingsForm>(settings);
}

int TQtDialogs::ShowTaskDialog(const std::string& title, const std::string& instruction,
                               int buttons, int icon, const std::string& content) {
    return ::ShowTaskDialog(ActiveOwnerWindow(), title, instruction, buttons, icon, content);
}

void TQtDialogs::ShowInformationMessage(const std::string& text) {
    ::ShowInformationMessage(text);
}

void TQtDialogs::ExecuteSettings() {
    if (!FSettingsForm) return;
    // The employee-number option is pushed to the form before each opening so that the form shows
    // the current value.
    FSettingsForm->SetStationIdentIsEmployeeNumber(FSettings->StationIdentIsEmployeeNumber);
    FSettingsForm->Execute(nullptr);
}

bool TQtDialogs::SettingsVisible() const {
    return FSettingsForm && FSettingsForm->isVisible();
}

void TQtDialogs::BringSettingsToFront() {
    if (!FSettingsForm) return;
    FSettingsForm->raise();
    FSettingsForm->activateWindow();
}

void TQtDialogs::OpenBrowser(const std::string& url, const std::string& caption) {
    TBrowser::Open()->Navigate(url, caption);
}

void TQtDialogs::ShowOperatorMessage(const std::string& caption, const std::string& text,
                                     std::function<void()> onClosed) {
    FMessages->Show(caption, text, std::move(onClosed));
}

void TQtDialogs::RefreshSettings() {
    if (!FSettingsForm) return;
    // Pushes the same option again before the form reloads its values.
    FSettingsForm->SetStationIdentIsEmployeeNumber(FSettings->StationIdentIsEmployeeNumber);
    FSettingsForm->RefreshFromValues();
}

TQtTimerView::TQtTimerView()
    : FTimer(std::make_unique<QTimer>()) {
    FTimer->setSingleShot(true);
    // The timer itself is the connection's context, so the connection ends when the owned timer is
    // destroyed.
    QObject::connect(FTimer.get(), &QTimer::timeout, FTimer.get(), [this] {
        if (FOnFire) FOnFire();
    });
}

TQtTimerView::~TQtTimerView() = default;

// The timer fires once per Start. Calling Start again restarts the countdown and replaces the
// handler.
void TQtTimerView::Start(uint32_t intervalMs, std::function<void()> onFire) {
    FOnFire = std::move(onFire);
    FTimer->start(static_cast<int>(intervalMs));
}

void TQtTimerView::Stop() {
    FTimer->stop();
}

bool TQtTimerView::Active() const {
    return FTimer->isActive();
}

bool TQtScreenSaverView::WakeScreen(std::string& error) {
    return TQtScreenSaver::WakeScreen(error);
}

void TQtInstanceChannelView::Broadcast(const std::string& sessionId, TInstanceMessage message) {
    // Show sends ShowName, and every other message sends CloseName.
    TQtInstanceChannel::Send(sessionId, message == TInstanceMessage::Show ? ShowName : CloseName);
}

// Reverses Broadcast's naming. An unknown name returns false and leaves message as it was.
bool TQtInstanceChannelView::FromName(const std::string& name, TInstanceMessage& message) {
    if (name == ShowName)
        message = TInstanceMessage::Show;
    else if (name == CloseName)
        message = TInstanceMessage::Close;
    else
        return false;
    return true;
}
