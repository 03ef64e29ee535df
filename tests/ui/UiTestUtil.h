#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

// Helpers of the window tests. The QApplication of the suite is made by its test environment.

// Runs the event loop until done() holds or the time (ms) has passed.
inline bool UiRunUntil(const std::function<bool()>& done, int ms = 2000) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

// Acts on the next modal window from inside its modal loop, the way an operator would. Arm it
// before the call that blocks. A modal window that never appears is a test failure; one that
// is not answered in time is closed, so a broken test fails instead of hanging.
class TWhenModal {
public:
    explicit TWhenModal(std::function<void(QWidget* modal)> action, int ms = 5000)
        : FAction(std::move(action))
        , FTimer(std::make_unique<QTimer>()) {
        FClock.start();
        FTimer->setInterval(10);
        QObject::connect(FTimer.get(), &QTimer::timeout, [this, ms] { Poll(ms); });
        FTimer->start();
    }
    ~TWhenModal() {
        if (!FDone) ADD_FAILURE() << "no modal window appeared";
    }
    bool Done() const { return FDone; }

private:
    void Poll(int ms) {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible() && !FDone) {
            FDone = true;
            FTimer->stop();
            FAction(modal);
            // The action should have ended it; if not, end it late rather than hang.
            QTimer::singleShot(ms, FTimer.get(), [] {
                if (QWidget* left = QApplication::activeModalWidget()) {
                    ADD_FAILURE() << "the modal window was left open";
                    left->hide();
                }
            });
            return;
        }
        if (FClock.elapsed() > ms) {
            FTimer->stop();
            FDone = true;
            ADD_FAILURE() << "no modal window appeared within " << ms << " ms";
        }
    }

    std::function<void(QWidget*)> FAction;
    std::unique_ptr<QTimer> FTimer;
    QElapsedTimer FClock;
    bool FDone = false;
};
