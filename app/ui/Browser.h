#pragma once

#include <string>

#include "app/ui/FormBase.h"

class QWebEngineView;

// The browser window: shows the web page an alarm links to. There is at most one; Open creates
// it on demand and it deletes itself when closed (also by Escape or Ctrl+W), so the pointer
// Instance returns is only good until the window closes.
class TBrowser : public TFormBase {
public:
    // The window, or null when none is open.
    static TBrowser* Instance();
    // The window, created when none is open: centred on the primary screen, half its width and
    // four fifths of its height. An open window keeps the size and place the operator gave it.
    static TBrowser* Open();

    // Sets the caption and loads url; restores the window when minimised and shows it. A
    // failure is shown to the operator in an error message, never raised.
    void Navigate(const std::string& url, const std::string& caption);

    QWebEngineView* View() const { return FView; }
    bool IsLoading() const { return FLoading; }

protected:
    bool CloseQuery() override;

private:
    TBrowser();
    ~TBrowser() override;

    QWebEngineView* FView = nullptr;
    bool FLoading = false;
};

// Prepares the process for the web view; call first in main(), before the application object
// exists. The web engine refuses to start its sandbox as root, so for root (and only root) the
// sandbox is turned off.
void PrepareBrowserEnvironment();
