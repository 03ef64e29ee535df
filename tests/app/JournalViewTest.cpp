// The journal's view in the main window, under the offscreen platform: newest first, the kind
// and text filters, and a selected zone or partition shown on the plan.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <memory>

#include "MainFakes.h"
#include "app/ui/JournalView.h"
#include "app/ui/MainForm.h"

namespace {

// Creates one QApplication for the whole test binary, since widgets need one before any test
// builds a view; gtest calls SetUp before the first test and TearDown after the last, which
// destroys the application.
class TJournalViewEnvironment : public testing::Environment {
public:
    // The platform is set before the application exists; the last argument 0 keeps a value already
    // in the environment, so a caller can still choose another platform.
    void SetUp() override {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        FApp = std::make_unique<QApplication>(FArgc, FArgv);
    }
    void TearDown() override { FApp.reset(); }

private:
    // QApplication keeps referring to argc and argv, so they are members that live as long as the
    // application rather than locals of SetUp; the argument array ends with a null pointer, as
    // argv does.
    int FArgc = 1;
    char FName[20] = "test_journal_view";
    char* FArgv[2] = {FName, nullptr};
    std::unique_ptr<QApplication> FApp;
};
// Registering during static initialization lets gtest run the environment before any test; gtest
// owns the object from then on.
const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new TJournalViewEnvironment);

// Delivers Qt events in slices of up to 20 ms while the view is still loading, for at most 5000
// ms, and returns true only when loading ended, so a load that never finishes fails the assertion
// instead of hanging the run.
bool Loaded(const TJournalView& view) {
    QElapsedTimer timer;
    timer.start();
    while (view.Loading() && timer.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !view.Loading();
}

// Each row as "kind caption | object | state | trip".
std::vector<std::string> Rows(const TJournalView& view) {
    std::vector<std::string> rows;
    const TJournalModel& model = *view.Model();
    // Reads the model rather than the table, so each cell is the model's display text; empty cells
    // still add their separator, e.g. "Viesti |  |  | ".
    for (int row = 0; row < model.rowCount(); ++row) {
        std::string line;
        for (int column : {TJournalModel::colKind, TJournalModel::colObject,
                           TJournalModel::colState, TJournalModel::colTrip})
            line += (line.empty() ? "" : " | ") +
                    model.data(model.index(row, column)).toString().toStdString();
        rows.push_back(line);
    }
    return rows;
}

// A journal with an alarm whose two zones tripped, a partition that armed, and a message.
struct TViewRig {
    TempFolder Dir;
    std::string Path = Dir.Path + "/journal.db";
    // The journal is local and flushed before the constructor returns, so a view opened on Path
    // reads a file already written; Dir is a member, so the file outlives the journal.
    TViewRig() {
        TJournal::TOptions options;
        options.Path = Path;
        TJournal journal(options);
        auto add = [&](TJournalKind kind, std::optional<int32_t> id, std::string name,
                       std::string state, std::string text, std::optional<int32_t> trip = {}) {
            TJournalEntry entry;
            entry.Kind = kind;
            entry.ObjectId = id;
            entry.ObjectName = std::move(name);
            entry.State = std::move(state);
            entry.Text = std::move(text);
            entry.Trip = trip;
            // Only entries given a trip number also get Alarm set to 1; the others leave both
            // empty.
            if (trip) entry.Alarm = 1;
            journal.Add(std::move(entry));
        };
        // Entries are added oldest first; the expected rows list them in reverse, with the message
        // on top.
        add(TJournalKind::Zone, 13, "Ikkuna", "alarm", "", 1);
        add(TJournalKind::Zone, 12, "Ovi", "alarm", "", 2);
        add(TJournalKind::Alarm, {}, "", "loud", "Murto");
        add(TJournalKind::Partition, 11, "Toimisto", "armed", "");
        add(TJournalKind::OperatorMessage, {}, "", "", "Soita Ovi-vahdille");
        journal.Flush();
    }
};

} // namespace

TEST(JournalView, ListsNewestFirstAndFiltersByKindAndText) {
    TViewRig rig;
    TJournalView view(rig.Path);
    ASSERT_TRUE(Loaded(view));
    // The expected texts are the view's own captions and states, not the stored kinds and state
    // words; the trip column shows the number followed by a dot.
    EXPECT_EQ(Rows(view), (std::vector<std::string>{
                              "Viesti |  |  | ",
                              "Alue | Toimisto (11) | viritetty | ",
                              "Hälytys |  | äänellinen | ",
                              "Silmukka | Ovi (12) | hälytys | 2.",
                              "Silmukka | Ikkuna (13) | hälytys | 1.",
                          }));
    EXPECT_TRUE(view.Error().isEmpty());

    struct TCase {
        const char* Name;
        // Gap stands for no kind filter: its cases select combo index 0 instead of looking up a
        // kind.
        TJournalKind Kind; // Gap: every kind
        const char* Text;
        std::vector<std::string> Rows;
    };
    // With "ovi" the zone named Ovi and the message containing Ovi both match, so these rows
    // expect the text filter to ignore case and to search names and message texts alike.
    const TCase cases[] = {
        {"zones only",
         TJournalKind::Zone,
         "",
         {"Silmukka | Ovi (12) | hälytys | 2.", "Silmukka | Ikkuna (13) | hälytys | 1."}},
        {"text in a name or a message",
         TJournalKind::Gap,
         "ovi",
         {"Viesti |  |  | ", "Silmukka | Ovi (12) | hälytys | 2."}},
        {"kind and text together",
         TJournalKind::Zone,
         "ovi",
         {"Silmukka | Ovi (12) | hälytys | 2."}},
        {"nothing matches", TJournalKind::Partition, "ovi", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Other kinds are found by their integer value stored as the combo item's data.
        int index =
            c.Kind == TJournalKind::Gap ? 0 : view.KindFilter()->findData(static_cast<int>(c.Kind));
        // Both filters are set first and then Refresh is called explicitly, so the test does not
        // depend on either change reloading by itself.
        view.TextFilter()->setText(QString::fromUtf8(c.Text));
        view.KindFilter()->setCurrentIndex(index);
        view.Refresh();
        ASSERT_TRUE(Loaded(view));
        EXPECT_EQ(Rows(view), c.Rows);
    }
}

TEST(JournalView, SelectingAZoneOrPartitionShowsItOnThePlan) {
    TViewRig rig;
    TMainForm form;
    std::vector<int32_t> shown;
    // The callback gets the object id the plan is asked to show; collecting them shows which
    // selections reach the plan.
    form.AttachJournal(rig.Path, [&](int32_t id) { shown.push_back(id); });
    TJournalView& view = *form.JournalView();
    // Closed until asked for: the plan keeps the window.
    EXPECT_TRUE(view.isHidden());
    ASSERT_TRUE(Loaded(view));
    // Message, partition, alarm, zone: only the objects go to the plan.
    for (int row : {0, 1, 2, 3})
        view.Table()->selectRow(row);
    // Rows 0 to 3 are the message, partition 11, the alarm and zone 12, newest first; only the
    // partition and the zone yield ids.
    EXPECT_EQ(shown, (std::vector<int32_t>{11, 12}));
    // New entries read in keep the operator's selection without showing it again.
    view.Refresh();
    ASSERT_TRUE(Loaded(view));
    // After a refresh the current row is still 3 and no further id is reported, so reloading does
    // not count as a new selection.
    EXPECT_EQ(view.Table()->currentIndex().row(), 3);
    EXPECT_EQ(shown.size(), 2u);
    // Detached while the vector the callback writes into is still alive.
    form.DetachJournal();
}

TEST(JournalView, AJournalThatCannotBeReadIsSaidInTheView) {
    TempFolder dir;
    // The folder exists but holds no such file: loading still ends, and the view carries an error
    // text and an empty model.
    TJournalView view(dir.Path + "/missing.db");
    ASSERT_TRUE(Loaded(view));
    EXPECT_TRUE(view.Error().startsWith(QString::fromUtf8("Tapahtumapäiväkirjaa ei voi lukea: ")))
        << view.Error().toStdString();
    EXPECT_EQ(view.Model()->rowCount(), 0);
}
