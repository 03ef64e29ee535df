#pragma once

#include <QImage>
#include <QString>
#include <functional>
#include <memory>
#include <string>

#include "app/MainViews.h"
#include "app/ui/BannerView.h"
#include "app/ui/FormBase.h"
#include "app/ui/JournalView.h"
#include "app/ui/VektPanelView.h"

class QShortcut;

// The main window: the plan window of the console. It starts hidden (the program lives in the
// tray), has no maximise box, and hands its close requests and minimising to the logic, which
// decides. The banner strip runs across its top; the plan panel joins it below.
class TMainForm : public TFormBase, public IMainWindowView {
public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    // The close box or the window manager's close: the logic's close query decides, and closes
    // the window through Closed when it agrees. Returns whether it closed.
    std::function<bool()> OnCloseRequest;
    // The window was minimised by the operator.
    std::function<void()> OnMinimized;
    // Closed for good: the program's loop ends.
    std::function<void()> OnClosed;

    void ShowFromTray() override;
    void HideToTray() override;
    bool Visible() const override { return isVisible(); }
    void BringToFront() override;
    void SetCloseEnabled(bool enabled) override;
    void Closed() override;
    void SetPanelActive(bool active) override;
    void ResizeToScreen() override;
    bool FocusPanel() override;
    void SetScreenCursor(int cursor) override;
    void SetPanelResizeHandler(std::function<void()> handler) override;

    // Shows the monitoring panel below the banner. The panel must stay until DetachPanel.
    void AttachPanel(TVektPanel& panel);
    void DetachPanel();
    TVektPanelView* PanelView() { return FPanelView; }

    // Docks the event journal's view along the bottom of the plan, closed at first: Ctrl+J
    // shows and hides it, and the operator may float it off the window. showObject shows a
    // selected object on the plan.
    void AttachJournal(const std::string& journalPath, std::function<void(int32_t)> showObject);
    void DetachJournal();
    TJournalView* JournalView() { return FJournal; }

    TBannerView& Banner() { return *FBanner; }
    // The plan's view while a panel is attached, else null.
    TVektPanelView* PanelView() const { return FPanelView; }

    bool CloseEnabled() const { return FCloseEnabled; }

    // From now on the window's picture is written to DIR as 0001.png, 0002.png ... whenever
    // what it shows has changed and settled: after the last repaint of a burst, once. A picture
    // equal to the last one, or to the one before it within two seconds (a blink's other
    // frame), is left out, so a blinking plan does not fill the folder. For demos and support
    // on machines without a screen.
    void RecordSnapshots(const QString& dir);
    int SnapshotCount() const;

protected:
    bool CloseQuery() override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ApplyFlags();
    void LayoutPanel();

    class TSnapshots;
    std::unique_ptr<TSnapshots> FSnapshots;
    TBannerView* FBanner; // a child: the window owns it
    TVektPanelView* FPanelView = nullptr;
    std::function<void()> FPanelResized;
    // The screen cursor is shown as the application's override cursor while set.
    bool FOverrideCursor = false;
    TJournalView* FJournal = nullptr;
    QShortcut* FJournalToggle = nullptr;
    bool FCloseEnabled = true;
    bool FClosed = false;
};
