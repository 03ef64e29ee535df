/*
 * Exercises the task-dialog helpers and the TFormBase window base under Qt's offscreen platform.
 * Dialog tests either install a responder through TResponderScope, which answers ShowTaskDialog in
 * place of a box and records the request, or let the real QMessageBox open and answer it with
 * TWhenModal, whose callback receives the modal widget while its loop runs. TProbeDialog counts
 * CloseQuery calls and can refuse a set number of them. This lets the form tests check modal
 * results, the dialog-window count, owner links, placement and stacking. The responder is set
 * through a free function, so every scope clears it on exit and later tests reach the real box.
 */
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QWindow>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "UiTestUtil.h"
#include "app/ui/FormBase.h"
#include "platform/Exception.h"
#include "platform/qt/QtFonts.h"

// The window base and the message dialogs under Qt's offscreen platform (one screen).

namespace {

// Removes the responder however the test ends, so no other test answers dialogs by accident.
struct TResponderScope {
    // Installs the responder that ShowTaskDialog consults: it receives the full request and its
    // return value becomes the pressed button.
    explicit TResponderScope(TTaskDialogResponder responder) {
        SetTaskDialogResponder(std::move(responder));
    }
    // An empty function is installed, so a following test without a scope gets the real message
    // box.
    ~TResponderScope() { SetTaskDialogResponder({}); }
};

// A form that counts its close queries and can refuse the first few.
class TProbeDialog : public TDialogBase {
public:
    using TDialogBase::TDialogBase;
    // Counts every CloseQuery call, refused ones included.
    int Queries = 0;
    // How many of the coming close queries answer false.
    int Refusals = 0;

protected:
    // While Refusals is positive, the call decrements it and refuses. Refusals = 1 therefore
    // refuses the first query and accepts the second, so Queries ends at 2.
    bool CloseQuery() override {
        ++Queries;
        if (Refusals > 0) {
            --Refusals;
            return false;
        }
        return true;
    }
};

// The offscreen platform has one screen; SetBoundsKeepsTheFormOnTheScreen asserts it starts at the
// origin before using its size.
QRect ScreenRect() {
    return QGuiApplication::primaryScreen()->geometry();
}

} // namespace

// Each pressed button must map to the result code the table pairs with it, and a responder
// returning 0 must count as ok. The request must reach the responder with owner, texts, button
// mask and icon exactly as passed.
TEST(TaskDialog, ButtonPressedGivesItsResult) {
    struct TCase {
        const char* Name;
        int Buttons;
        int Pressed;
        int Expected;
    } cases[] = {
        {"yes of yes/no", kTaskButtonYes | kTaskButtonNo, kTaskButtonYes, 6},
        {"no of yes/no", kTaskButtonYes | kTaskButtonNo, kTaskButtonNo, 7},
        {"retry of retry/cancel", kTaskButtonRetry | kTaskButtonCancel, kTaskButtonRetry, 4},
        {"cancel of retry/cancel", kTaskButtonRetry | kTaskButtonCancel, kTaskButtonCancel, 2},
        {"close", kTaskButtonClose, kTaskButtonClose, 3},
        {"ok", kTaskButtonOk, kTaskButtonOk, 1},
        {"cancel of ok/cancel", kTaskButtonOk | kTaskButtonCancel, kTaskButtonCancel, 2},
        {"nothing pressed counts as ok", kTaskButtonOk, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Stays empty if the responder is never called, so the ASSERT_TRUE below catches a call
        // that bypassed it.
        std::optional<TTaskDialogRequest> asked;
        // Built inside the loop body, so each case installs its own responder and removes it
        // before the next case.
        TResponderScope scope([&](const TTaskDialogRequest& r) {
            asked = r;
            return c.Pressed;
        });
        // A real owner is passed, so the test can see that Owner is forwarded as given and not
        // replaced by the active window.
        QWidget owner;
        EXPECT_EQ(
            ShowTaskDialog(&owner, "Otsikko", "Ohje", c.Buttons, kTaskIconQuestion, "Sisältö"),
            c.Expected);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->Owner, &owner);
        EXPECT_EQ(asked->Title, "Otsikko");
        EXPECT_EQ(asked->Instruction, "Ohje");
        EXPECT_EQ(asked->Content, "Sisältö");
        EXPECT_EQ(asked->Buttons, c.Buttons);
        EXPECT_EQ(asked->Icon, kTaskIconQuestion);
    }
}

// The real message box, answered by a timer from inside its modal loop.
TEST(TaskDialog, RealMessageBoxAnswers) {
    enum TAction { Click, Escape };
    struct TCase {
        const char* Name;
        int Buttons;
        TAction Action;
        QMessageBox::StandardButton Button; // the one clicked
        int Expected;
    } cases[] = {
        {"yes clicked", kTaskButtonYes | kTaskButtonNo, Click, QMessageBox::Yes, 6},
        {"no clicked", kTaskButtonYes | kTaskButtonNo, Click, QMessageBox::No, 7},
        {"a confirmation escaped is a no", kTaskButtonYes | kTaskButtonNo, Escape,
         QMessageBox::NoButton, 7},
        {"retry/cancel escaped is cancel", kTaskButtonRetry | kTaskButtonCancel, Escape,
         QMessageBox::NoButton, 2},
        {"close clicked", kTaskButtonClose, Click, QMessageBox::Close, 3},
        {"no buttons asked: one ok", 0, Click, QMessageBox::Ok, 1},
    };
    // Each case opens a real box; the callback records the button captions before acting.
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QStringList shown;
        TWhenModal answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                shown << b->text();
            if (c.Action == Click) {
                QAbstractButton* b = box->button(c.Button);
                ASSERT_NE(b, nullptr);
                b->click();
            } else {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(box, &press);
            }
        });
        EXPECT_EQ(ShowTaskDialog(nullptr, "Otsikko", "Ohje", c.Buttons, kTaskIconQuestion, ""),
                  c.Expected);
        EXPECT_TRUE(answer.Done());
        // The box must show one button per bit set in the mask, but at least one. Yes|No has two
        // bits and shows 2 buttons; a mask of 0 shows the single ok button.
        EXPECT_EQ(shown.size(), std::max(1, __builtin_popcount(unsigned(c.Buttons))));
    }
}

// Every Yes/No question of the console (closing it, cancelling an arming, the alarm button's
// confirmation) is asked in Finnish through this one dialog: its answers read in Finnish, and
// Enter on the fresh dialog is No. Other buttons keep their order's first as the default.
TEST(TaskDialog, YesNoQuestionsAnswerInFinnishAndEnterSaysNo) {
    // Only the yes/no rows pin their captions; Expected is the result after Enter on the freshly
    // opened box.
    struct TCase {
        const char* Name;
        int Buttons;
        int Icon;
        std::vector<std::string> Texts; // sorted; empty: not checked
        int Expected;                   // after Enter
    } cases[] = {
        {"the exit and disarm questions",
         kTaskButtonYes | kTaskButtonNo,
         kTaskIconQuestion,
         {"Ei", "Kyllä"},
         kTaskResultNo},
        {"the alarm button's confirmation",
         kTaskButtonYes | kTaskButtonNo,
         kTaskIconAlarmButton,
         {"Ei", "Kyllä"},
         kTaskResultNo},
        {"an update dialog's retry",
         kTaskButtonRetry | kTaskButtonCancel,
         kTaskIconError,
         {},
         kTaskResultRetry},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<std::string> texts;
        TWhenModal answer([&](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            for (QAbstractButton* b : box->buttons())
                texts.push_back(b->text().toStdString());
            // Enter goes to the focused widget, falling back to the box itself, so the box's
            // default-button handling decides the result.
            QWidget* focus = box->focusWidget() ? box->focusWidget() : box;
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(focus, &enter);
        });
        EXPECT_EQ(ShowTaskDialog(nullptr, "Vahvista", "Ohje", c.Buttons, c.Icon, "Oletko varma?"),
                  c.Expected);
        EXPECT_TRUE(answer.Done());
        if (!c.Texts.empty()) {
            // Sorted because the order of buttons() is not what is being checked here.
            std::sort(texts.begin(), texts.end());
            EXPECT_EQ(texts, c.Texts);
        }
    }
}

// Instruction and content hold markup and a newline. Each must appear verbatim in some label, and
// every label with text must use plain-text format.
TEST(TaskDialog, TextsAreShownAsTheyAreNotAsMarkup) {
    const std::string instruction = "Hälytys <b>Varasto</b> & <a href='x'>linkki</a>";
    const std::string content = "Rivi 1\n<i>Rivi 2</i>";
    QStringList texts;
    TWhenModal answer([&](QWidget* modal) {
        for (QLabel* label : modal->findChildren<QLabel*>()) {
            // Labels with no text are not checked or collected.
            if (label->text().isEmpty()) continue;
            EXPECT_EQ(label->textFormat(), Qt::PlainText) << label->text().toStdString();
            texts << label->text();
        }
        // Closing ends the modal loop; the returned code is not what this test checks.
        modal->close();
    });
    ShowTaskDialog(nullptr, "Otsikko", instruction, kTaskButtonOk, kTaskIconWarning, content);
    // An exact match, so markup that was rendered or escaped would fail here.
    EXPECT_TRUE(texts.contains(QString::fromStdString(instruction)));
    EXPECT_TRUE(texts.contains(QString::fromStdString(content)));
}

// ShowInformationMessage takes no owner. The request must name the shown, active window as owner
// and carry the "Information" title, a single ok button and the information icon.
TEST(TaskDialog, InformationMessageHasOneOkOverTheActiveWindow) {
    QWidget window;
    window.show();
    std::optional<TTaskDialogRequest> asked;
    TResponderScope scope([&](const TTaskDialogRequest& r) {
        asked = r;
        return kTaskButtonOk;
    });
    ShowInformationMessage("Oikeuksia ei voitu asettaa");
    ASSERT_TRUE(asked);
    EXPECT_EQ(asked->Owner, &window);
    EXPECT_EQ(asked->Title, "Information");
    EXPECT_EQ(asked->Instruction, "Oikeuksia ei voitu asettaa");
    EXPECT_EQ(asked->Buttons, kTaskButtonOk);
    EXPECT_EQ(asked->Icon, kTaskIconInformation);
}

// Execute returns true only for mrOk; yes is a separate result. The close box and hiding while
// modal both end with mrCancel. The dialog counts toward DialogWindowCount only while it is modal
// with SetDialogWindow(true).
TEST(FormBase, ExecuteResultAndTheDialogCount) {
    struct TCase {
        const char* Name;
        bool DialogWindow;
        std::function<void(TFormBase&)> End;
        bool Expected;
        int Result;
    } cases[] = {
        {"ok", true, [](TFormBase& f) { f.SetModalResult(mrOk); }, true, mrOk},
        {"cancel", true, [](TFormBase& f) { f.SetModalResult(mrCancel); }, false, mrCancel},
        {"yes is not ok", false, [](TFormBase& f) { f.SetModalResult(mrYes); }, false, mrYes},
        {"the close box is cancel", true, [](TFormBase& f) { f.close(); }, false, mrCancel},
        {"hidden while modal is cancel", false, [](TFormBase& f) { f.hide(); }, false, mrCancel},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TProbeDialog dialog;
        dialog.SetDialogWindow(c.DialogWindow);
        int countInside = -1;
        bool modalInside = false;
        // Reads the count and modal state from inside the loop, then ends the dialog in the way
        // the case prescribes.
        TWhenModal answer([&](QWidget* modal) {
            EXPECT_EQ(modal, &dialog);
            countInside = TFormBase::DialogWindowCount();
            modalInside = dialog.IsShownModally();
            c.End(dialog);
        });
        // Zero both before and after Execute, so every exit path shown must undo the increment.
        EXPECT_EQ(TFormBase::DialogWindowCount(), 0);
        EXPECT_EQ(dialog.Execute(), c.Expected);
        EXPECT_EQ(dialog.ModalResult(), c.Result);
        EXPECT_EQ(countInside, c.DialogWindow ? 1 : 0);
        EXPECT_TRUE(modalInside);
        EXPECT_EQ(TFormBase::DialogWindowCount(), 0);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(dialog.IsShownModally());
    }
}

// The first SetModalResult(mrOk) triggers a refused CloseQuery: the result drops back to mrNone
// and the dialog stays visible and modal. The second SetModalResult is accepted, so Execute
// returns true after two queries.
TEST(FormBase, ARefusedCloseKeepsTheDialogOpenWithNoResult) {
    TProbeDialog dialog;
    dialog.Refusals = 1;
    int resultAfterRefusal = -1;
    bool openAfterRefusal = false;
    TWhenModal answer([&](QWidget*) {
        dialog.SetModalResult(mrOk);
        resultAfterRefusal = dialog.ModalResult();
        openAfterRefusal = dialog.isVisible() && dialog.IsShownModally();
        dialog.SetModalResult(mrOk);
    });
    EXPECT_TRUE(dialog.Execute());
    EXPECT_EQ(resultAfterRefusal, mrNone);
    EXPECT_TRUE(openAfterRefusal);
    EXPECT_EQ(dialog.Queries, 2);
}

// Owner at (100,80) is 500x400 and the dialog is 200x100. Centring gives x = 100 + (500-200)/2 =
// 250 and y = 80 + (400-100)/2 = 230, the expected point. The owner is the transient parent only
// during Execute and never becomes the QObject parent.
TEST(FormBase, ExecuteOwnsTheDialogByTheOwnerForTheWhileAndCentresItOverIt) {
    QWidget owner;
    owner.setGeometry(100, 80, 500, 400);
    owner.show();
    TProbeDialog dialog;
    dialog.resize(200, 100);
    QWindow* ownerInside = nullptr;
    QPoint placedAt;
    bool ownerBlocked = false;
    TWhenModal answer([&](QWidget*) {
        ownerInside = dialog.windowHandle()->transientParent();
        placedAt = dialog.pos();
        // Blocked means the dialog is the active modal widget and the owner is no longer the
        // active window.
        ownerBlocked = QApplication::activeModalWidget() == &dialog && !owner.isActiveWindow();
        dialog.SetModalResult(mrOk);
    });
    EXPECT_TRUE(dialog.Execute(&owner));
    EXPECT_EQ(ownerInside, owner.windowHandle());
    EXPECT_EQ(placedAt, QPoint(100 + 150, 80 + 150));
    EXPECT_TRUE(ownerBlocked);
    EXPECT_EQ(dialog.windowHandle()->transientParent(), nullptr);
    EXPECT_EQ(dialog.parentWidget(), nullptr) << "the owner never owns the dialog's object";
}

// The owner is deleted while it is still the dialog's transient parent. Execute must still finish
// normally and leave no transient parent behind.
TEST(FormBase, AnOwnerDestroyedUnderAnOpenDialogLeavesTheDialogToItsHolder) {
    auto* owner = new QWidget;
    owner->show();
    TProbeDialog dialog;
    TWhenModal answer([&](QWidget*) {
        delete owner;
        dialog.SetModalResult(mrOk);
    });
    EXPECT_TRUE(dialog.Execute(owner));
    EXPECT_EQ(dialog.windowHandle()->transientParent(), nullptr);
}

// While another top-most window is open, the modal dialog gains WindowStaysOnTopHint for the
// loop's duration and loses it afterwards.
TEST(FormBase, AModalFormStaysAboveAnOpenTopMostWindowWhileShown) {
    TFormBase topMost;
    topMost.setWindowFlag(Qt::WindowStaysOnTopHint, true);
    topMost.show();
    QWidget owner;
    owner.show();
    TProbeDialog dialog;
    bool onTopInside = false;
    QWindow* ownerInside = nullptr;
    TWhenModal answer([&](QWidget*) {
        onTopInside = dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint);
        // Read inside the loop, after the flag is set, so the owner link must have been kept or
        // restored across the flag change.
        ownerInside = dialog.windowHandle()->transientParent();
        dialog.SetModalResult(mrCancel);
    });
    dialog.Execute(&owner);
    EXPECT_TRUE(onTopInside);
    EXPECT_EQ(ownerInside, owner.windowHandle()) << "the owner outlives the change of flags";
    EXPECT_FALSE(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
}

// ShowModal on an already visible form throws EInvalidOperation, and the throw leaves the dialog
// count at zero.
TEST(FormBase, ShowModalOfAVisibleFormRaises) {
    TProbeDialog dialog;
    dialog.show();
    EXPECT_THROW(dialog.ShowModal(), EInvalidOperation);
    EXPECT_EQ(TFormBase::DialogWindowCount(), 0);
}

// close() on a hidden form that is not modal returns false without asking CloseQuery. Once the
// form is shown, close queries once and hides it.
TEST(FormBase, AHiddenFormThatIsNotModalRefusesToClose) {
    TProbeDialog form;
    EXPECT_FALSE(form.close());
    EXPECT_EQ(form.Queries, 0);
    form.show();
    EXPECT_TRUE(form.close());
    EXPECT_EQ(form.Queries, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(FormBase, SetBoundsKeepsTheFormOnTheScreen) {
    const QRect screen = ScreenRect();
    ASSERT_EQ(screen.topLeft(), QPoint(0, 0));
    const int w = screen.width(), h = screen.height();
    // Centring uses integer halves of the leftover space: for a 300x200 form the top-left is
    // ((w-300)/2, (h-200)/2).
    const QRect centred((w - 300) / 2, (h - 200) / 2, 300, 200);
    // A request far off, or left with only 50 of 200 rows or 99 of 300 columns on screen, is
    // centred instead. One larger than the screen is limited to the screen rectangle.
    struct TCase {
        const char* Name;
        QRect Requested;
        QRect Expected;
    } cases[] = {
        {"on the screen", QRect(10, 20, 300, 200), QRect(10, 20, 300, 200)},
        {"off the screen: centred", QRect(5000, 5000, 300, 200), centred},
        {"too near the bottom: centred", QRect(10, h - 50, 300, 200), centred},
        {"too near the right: centred", QRect(w - 99, 10, 300, 200), centred},
        {"off and too large: limited", QRect(-2 * w, 0, 2 * w, 2 * h), screen},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFormBase form;
        form.SetBounds(c.Requested);
        EXPECT_EQ(form.geometry(), c.Expected);
    }
}

// ActiveOwnerWindow gives nullptr with no window open, and otherwise the active window, a top-most
// one only while it is active. It gives nullptr when the main form is set but hidden.
TEST(FormBase, ActiveOwnerWindow) {
    EXPECT_EQ(ActiveOwnerWindow(), nullptr) << "no window open: the desktop";
    QWidget normal;
    normal.show();
    EXPECT_EQ(ActiveOwnerWindow(), &normal);
    QWidget topMost(nullptr, Qt::WindowStaysOnTopHint);
    topMost.show();
    normal.activateWindow();
    // Activation is delivered through events, so the loop runs until the requested window really
    // is active.
    ASSERT_TRUE(UiRunUntil([&] { return QApplication::activeWindow() == &normal; }));
    EXPECT_EQ(ActiveOwnerWindow(), &normal) << "a top-most window that is not active";
    topMost.activateWindow();
    ASSERT_TRUE(UiRunUntil([&] { return QApplication::activeWindow() == &topMost; }));
    EXPECT_EQ(ActiveOwnerWindow(), &topMost) << "the active top-most window";
    // Both are hidden so that only the hidden main form remains to be chosen.
    normal.hide();
    topMost.hide();
    QWidget mainForm;
    SetMainFormWindow(&mainForm);
    EXPECT_EQ(ActiveOwnerWindow(), nullptr) << "a hidden main form: the desktop";
    // Cleared so that no later test sees this stack-local form as the main form.
    SetMainFormWindow(nullptr);
}

// The face the desktop shows for Calibri: its metric-compatible stand-in where there is one.
QString CalibriAsShown() {
    std::string mapped = QtFonts::MapFontFamily("Calibri");
    return QString::fromStdString(mapped == QtFonts::MapFontFamily("") ? "Calibri" : mapped);
}

// Two chained steps: first to "Segoe UI" one point larger, then to "Calibri" two points larger.
// Each applies only when its face is available and the font is not already that face. Both
// available gives 8+1+2 = 11. "SEGOE UI" skips the first step, as the face is matched regardless
// of letter case, and ends at 8+2 = 10.
TEST(FormBase, ModernFontSteps) {
    using TAvailable = std::function<bool(std::string_view)>;
    // Builds an availability test that accepts only the listed names, compared exactly.
    auto only = [](std::vector<std::string> faces) -> TAvailable {
        return [faces](std::string_view face) {
            return std::find(faces.begin(), faces.end(), face) != faces.end();
        };
    };
    struct TCase {
        const char* Name;
        QString Family;
        TAvailable Available;
        QString ExpectedFamily;
        double ExpectedPoints;
    } cases[] = {
        {"neither face: unchanged", "DejaVu Sans", only({}), "DejaVu Sans", 8},
        {"only Segoe UI: one point larger", "DejaVu Sans", only({"Segoe UI"}), "Segoe UI", 9},
        {"only Calibri: two points larger", "DejaVu Sans", only({"Calibri"}), CalibriAsShown(), 10},
        {"both: the same font takes both steps", "DejaVu Sans", only({"Segoe UI", "Calibri"}),
         CalibriAsShown(), 11},
        {"already Calibri: unchanged", CalibriAsShown(), only({"Calibri"}), CalibriAsShown(), 8},
        {"Segoe UI in other letter case: only the Calibri step", "SEGOE UI",
         only({"Segoe UI", "Calibri"}), CalibriAsShown(), 10},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QFont font(c.Family);
        font.setPointSizeF(8);
        QFont result = ModernFontStep(ModernFontStep(font, "Segoe UI", 1, c.Available), "Calibri",
                                      2, c.Available);
        EXPECT_EQ(result.family(), c.ExpectedFamily);
        EXPECT_EQ(result.pointSizeF(), c.ExpectedPoints);
    }
}

// Only the second step can apply here, so 9 points become 9+2 = 11 in the mapped family.
TEST(FormBase, UseModernFontsOnThisDesktop) {
    // The build installs Carlito as the stand-in for Calibri, and no Segoe UI.
    ASSERT_TRUE(ScreenHasFont("Calibri"));
    ASSERT_FALSE(ScreenHasFont("Segoe UI"));
    TFormBase form;
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSizeF(9);
    form.setFont(font);
    form.UseModernFonts();
    EXPECT_EQ(form.font().family(), CalibriAsShown());
    EXPECT_EQ(form.font().pointSizeF(), 11);
}
