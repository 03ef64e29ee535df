/*
 * Exercises TSettingsForm over a real TSettings and TSettingsStore kept in a fresh temporary
 * folder. SetUp points XDG_CONFIG_HOME at that folder before asking for the store's default path,
 * and TearDown restores the variable and deletes the folder. TFakeEffects records auto-start and
 * tray calls, and the sound lookup counts each name asked for and returns bytes only for
 * SND_ALARM. Dialogs and the sound-file chooser are replaced by scoped functions, and TWhenModal
 * drives the form once Execute's modal loop runs. Stored rereads the file through a new store to
 * see what a later start would read.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QTreeWidget>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "UiTestUtil.h"
#include "app/ui/SettingsForm.h"

namespace fs = std::filesystem;

// The settings window over the real settings and store, in a configuration folder of its own.

namespace {

class TFakeEffects : public ISettingsEffects {
public:
    // Backs both the getter and the setter, so a registration the settings make is read back on
    // the next query.
    bool Registered = false;
    bool TrayShown = false;
    bool AutoStartRegistered() const override { return Registered; }
    void SetAutoStartRegistered(bool registered) override { Registered = registered; }
    // The close-command state is not observed by these tests.
    void SetCloseCommandEnabled(bool) override {}
    void ShowTrayIcon() override { TrayShown = true; }
};

// The bytes the lookup returns for SND_ALARM; any other name gets an empty span.
const std::vector<uint8_t> kAlarmImage = {'a', 'l', 'a', 'r', 'm'};

struct TResponderScope {
    explicit TResponderScope(TTaskDialogResponder responder) {
        SetTaskDialogResponder(std::move(responder));
    }
    ~TResponderScope() { SetTaskDialogResponder({}); }
};

// Makes ChooseSoundFile call this function instead of opening a file dialog; an empty function is
// restored on exit.
struct TChooserScope {
    explicit TChooserScope(TSettingsForm::TSoundFileChooser chooser) {
        TSettingsForm::SetSoundFileChooser(std::move(chooser));
    }
    ~TChooserScope() { TSettingsForm::SetSoundFileChooser({}); }
};

class SettingsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so after the call the string names the
        // created folder.
        std::string pattern = (fs::temp_directory_path() / "settingsformXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        // The previous value is saved so TearDown can restore it, or unset the variable if there
        // was none.
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        HadConfigHome = saved != nullptr;
        if (saved) SavedConfigHome = saved;
        ::setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
        // Read after setenv, so the settings file lands inside the temporary folder.
        File = TSettingsStore::DefaultPath();
        Store = std::make_unique<TSettingsStore>(File);
        Settings = std::make_unique<TSettings>(
            *Store, Effects, [this](std::string_view name) -> std::span<const uint8_t> {
                ++Lookups[std::string(name)];
                return name == "SND_ALARM" ? std::span<const uint8_t>(kAlarmImage)
                                           : std::span<const uint8_t>();
            });
    }
    void TearDown() override {
        // Settings is destroyed before Store because it was built over a reference to *Store.
        Settings.reset();
        Store.reset();
        if (HadConfigHome)
            ::setenv("XDG_CONFIG_HOME", SavedConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    std::string WriteFile(const std::string& name, const std::string& bytes) const {
        std::string path = (Dir / name).string();
        // The temporary stream is flushed and closed at the end of this statement, before the path
        // is returned.
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    // What the store on disk holds now, read as the next start would.
    std::optional<std::string> Stored(std::string_view key, std::string_view name) const {
        // A new store loaded from the file sees only what was written to disk, not the test
        // store's memory.
        TSettingsStore fresh(File);
        fresh.Load();
        return fresh.ReadString(key, name);
    }

    fs::path Dir;
    std::string File;
    std::string SavedConfigHome;
    bool HadConfigHome = false;
    TFakeEffects Effects;
    std::map<std::string, int> Lookups;
    std::unique_ptr<TSettingsStore> Store;
    std::unique_ptr<TSettings> Settings;
};

// The sound row's editor is a plain QWidget; the combo box sits inside it.
QComboBox* SoundBox(const TSettingsForm& form, TSettingsRow row) {
    return form.RowEditor(row)->findChild<QComboBox*>();
}

} // namespace

// Checks the window title, size, frame buttons and first column width, then the order of
// categories and rows. Per row it checks the editor class, enabled state, focus policy and hint.
// Only the two text rows are editable.
TEST_F(SettingsFormTest, WindowAndGrid) {
    TSettingsForm form(*Settings);
    EXPECT_EQ(form.windowTitle().toStdString(), "Hälytysten valvonnan asetukset");
    EXPECT_EQ(form.size(), QSize(393, 427));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_FALSE(form.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(form.windowFlags().testFlag(Qt::WindowCloseButtonHint));
    EXPECT_EQ(form.Grid()->columnWidth(0), 222);

    // Categories and rows as the grid lists them, top to bottom.
    std::vector<std::string> listed;
    // Top-level items are the categories, bracketed in the list to tell them apart from rows.
    for (int i = 0; i < form.Grid()->topLevelItemCount(); ++i) {
        QTreeWidgetItem* category = form.Grid()->topLevelItem(i);
        listed.push_back("[" + category->text(0).toStdString() + "]");
        for (int j = 0; j < category->childCount(); ++j)
            listed.push_back(category->child(j)->text(0).toStdString());
    }
    const std::vector<std::string> expected = {
        "[Yhteys]",
        "Palvelimen osoite",
        "Aseman tunniste",
        "[Toiminta]",
        "Automaattinen käynnistys",
        "Vahvista uusi hälytys",
        "Pysäytä näytönsäästäjä",
        "Ponnahdusikkuna uusista hälytyksistä",
        "Estä sovelluksen sulkeminen",
        "[Äänet]",
        "Yhteyden kadotessa",
        "Hälytyksestä",
    };
    EXPECT_EQ(listed, expected);

    struct TCase {
        TSettingsRow Row;
        const char* Editor; // class of the editor
        bool Editable;
        const char* Hint;
    } cases[] = {
        {TSettingsRow::ServerAddress, "QLineEdit", true, ""},
        {TSettingsRow::StationIdent, "QLineEdit", true, ""},
        {TSettingsRow::AutoStart, "QCheckBox", false, ""},
        {TSettingsRow::ConfirmAlarm, "QCheckBox", false, ""},
        {TSettingsRow::StopScreensaver, "QCheckBox", false, ""},
        {TSettingsRow::PopupOnAlarm, "QCheckBox", false, ""},
        {TSettingsRow::PreventExit, "QCheckBox", false, ""},
        {TSettingsRow::SoundLostConnect, "QWidget", false, "Äänimerkki tärkeästä tapahtumasta"},
        {TSettingsRow::SoundAlarmEvent, "QWidget", false, "Äänimerkki hälytystapahtumasta"},
    };
    for (const TCase& c : cases) {
        QTreeWidgetItem* item = form.RowItem(c.Row);
        QWidget* editor = form.RowEditor(c.Row);
        SCOPED_TRACE(item->text(0).toStdString());
        EXPECT_STREQ(editor->metaObject()->className(), c.Editor);
        EXPECT_EQ(form.Grid()->itemWidget(item, 1), editor);
        // Greyed header and value, and no way to focus either.
        EXPECT_EQ(item->flags().testFlag(Qt::ItemIsEnabled), c.Editable);
        EXPECT_EQ(item->flags().testFlag(Qt::ItemIsSelectable), c.Editable);
        EXPECT_EQ(editor->isEnabled(), c.Editable);
        // The editor and all its descendants are checked, so a focusable child inside a disabled
        // editor is caught.
        std::vector<QWidget*> parts = {editor};
        for (QWidget* w : editor->findChildren<QWidget*>())
            parts.push_back(w);
        for (QWidget* w : parts)
            if (!c.Editable) {
                EXPECT_EQ(w->focusPolicy(), Qt::NoFocus) << w->metaObject()->className();
            }
        // The hint must be on both the header cell and the editor; rows without one have an empty
        // hint.
        EXPECT_EQ(item->toolTip(0).toStdString(), c.Hint);
        EXPECT_EQ(editor->toolTip().toStdString(), c.Hint);
    }
}

// No sound and an empty choice both show "(ei ääntä)", and the default shows "(oletusääni)". A
// file shows its path as current text without being added to the list.
TEST_F(SettingsFormTest, SoundRowsShowTheirChoicesInFinnish) {
    const std::string file = "/srv/äänet/hälytys.wav";
    struct TCase {
        const char* Name;
        std::string Choice;
        std::string Shown;
    } cases[] = {
        {"no sound", std::string(kNoSound), "(ei ääntä)"},
        {"empty is no sound", "", "(ei ääntä)"},
        {"default sound", std::string(kDefaultSound), "(oletusääni)"},
        {"a file shows its path", file, file},
    };
    TSettingsForm form(*Settings);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Settings->Values.SoundAlarmEvent = c.Choice;
        Settings->Values.SoundLostConnect = c.Choice;
        // The form shows the values again only when refreshed, so each case calls this after
        // changing them.
        form.RefreshFromValues();
        for (TSettingsRow row : {TSettingsRow::SoundLostConnect, TSettingsRow::SoundAlarmEvent}) {
            QComboBox* box = SoundBox(form, row);
            EXPECT_EQ(box->currentText().toStdString(), c.Shown);
            // The list always offers exactly the two fixed choices, in this order.
            ASSERT_EQ(box->count(), 2);
            EXPECT_EQ(box->itemText(0).toStdString(), "(ei ääntä)");
            EXPECT_EQ(box->itemData(0).toString().toStdString(), kNoSound);
            EXPECT_EQ(box->itemText(1).toStdString(), "(oletusääni)");
            EXPECT_EQ(box->itemData(1).toString().toStdString(), kDefaultSound);
        }
    }
}

TEST_F(SettingsFormTest, PickingFromTheDropDownSetsTheChoice) {
    TSettingsForm form(*Settings);
    QComboBox* box = SoundBox(form, TSettingsRow::SoundAlarmEvent);
    // Emitting activated imitates a user pick; the value stored is the item's data, not its
    // caption.
    emit box->activated(0);
    EXPECT_EQ(Settings->Values.SoundAlarmEvent, kNoSound);
    EXPECT_EQ(box->currentText().toStdString(), "(ei ääntä)");
    emit box->activated(1);
    EXPECT_EQ(Settings->Values.SoundAlarmEvent, kDefaultSound);
    // The other row still holds its default choice.
    EXPECT_EQ(Settings->Values.SoundLostConnect, kDefaultSound) << "the other row is untouched";
}

// The request's title is the row caption. A start file and its folder are given only when the
// current choice is a file, here Dir. A cancelled chooser (nullopt) leaves the choice unchanged,
// and the combo box shows whatever choice results.
TEST_F(SettingsFormTest, ChoosingASoundFile) {
    const std::string previous = WriteFile("vanha.wav", "old");
    const std::string chosen = WriteFile("uusi.wav", "RIFF new sound");
    struct TCase {
        const char* Name;
        std::string Current;
        std::optional<std::string> Answer; // nullopt: cancelled
        std::string StartFile, StartFolder;
        std::string After;
    } cases[] = {
        {"from a file: starts at it", previous, chosen, previous, Dir.string(), chosen},
        {"from the default sound: starts nowhere", std::string(kDefaultSound), chosen, "", "",
         chosen},
        {"from no sound: starts nowhere", std::string(kNoSound), chosen, "", "", chosen},
        {"cancelled: unchanged", previous, std::nullopt, previous, Dir.string(), previous},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::vector<TSoundFileRequest> requests;
        // Built inside the loop body, so each case's chooser is removed before the next case.
        TChooserScope scope([&](const TSoundFileRequest& r) {
            requests.push_back(r);
            return c.Answer;
        });
        Settings->Values.SoundAlarmEvent = c.Current;
        TSettingsForm form(*Settings);
        form.ChooseSoundFile(TSettingsRow::SoundAlarmEvent);
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].Title, "Hälytyksestä");
        EXPECT_EQ(requests[0].StartFile, c.StartFile);
        EXPECT_EQ(requests[0].StartFolder, c.StartFolder);
        EXPECT_EQ(Settings->Values.SoundAlarmEvent, c.After);
        EXPECT_EQ(SoundBox(form, TSettingsRow::SoundAlarmEvent)->currentText().toStdString(),
                  c.After);
    }
}

// Once the window closes, AlarmSound returns the chosen file's bytes rather than the SND_ALARM
// lookup bytes.
TEST_F(SettingsFormTest, AChosenFileIsTheSoundOnceTheWindowCloses) {
    const std::string chosen = WriteFile("uusi.wav", "RIFF new sound");
    Settings->LoadSettings();
    TChooserScope scope([&](const TSoundFileRequest&) { return chosen; });
    TSettingsForm form(*Settings);
    TWhenModal answer([&](QWidget*) {
        form.ChooseSoundFile(TSettingsRow::SoundAlarmEvent);
        form.close();
    });
    EXPECT_TRUE(form.Execute());
    auto sound = Settings->AlarmSound();
    EXPECT_EQ(std::string(sound.begin(), sound.end()), "RIFF new sound");
}

// On a first run, a pending edit is committed when the close box is used and Execute returns true.
// Closing clears FirstRun and shows the tray icon. The disk then holds the station, the default
// server address and the program version.
TEST_F(SettingsFormTest, EditingTheStationAndClosingStoresIt) {
    EXPECT_FALSE(Settings->LoadSettings()) << "a first run";
    TSettingsForm form(*Settings);
    TWhenModal answer([&](QWidget*) {
        auto* station = static_cast<QLineEdit*>(form.RowEditor(TSettingsRow::StationIdent));
        station->selectAll();
        station->insert("Valvomo 7"); // as typed: the edit is still pending
        form.close();                 // the close box
    });
    EXPECT_TRUE(form.Execute()) << "closing the settings window is always OK";
    EXPECT_EQ(Settings->Values.StationIdent, "Valvomo 7");
    EXPECT_FALSE(Settings->FirstRun);
    EXPECT_TRUE(Effects.TrayShown) << "closing applies";
    EXPECT_EQ(Stored(kSettingsKey, "erStationIdent"), "Valvomo 7");
    EXPECT_EQ(Stored(kSettingsKey, "erServerAddress"), "127.0.0.1");
    EXPECT_EQ(Stored(kProgramKey, "Version"), "26.02.27");
}

// The values change after the form is built but before it is shown; the editors must show them as
// they are when the window opens. Auto-start reads "off" because the fake reports no registration.
TEST_F(SettingsFormTest, TheGridShowsTheValuesAsTheyAreWhenShown) {
    TSettingsForm form(*Settings);
    // The server's settings arrive while the window is hidden.
    Settings->Values.ServerAddress = "10.0.0.5:4800";
    Settings->Values.StationIdent = "42";
    Settings->Values.PopupOnAlarm = true;
    Settings->Values.PreventExit = true;
    Settings->Values.SoundAlarmEvent = std::string(kNoSound);
    std::map<std::string, std::string> seen;
    TWhenModal answer([&](QWidget*) {
        auto text = [&](TSettingsRow r) {
            return static_cast<QLineEdit*>(form.RowEditor(r))->text().toStdString();
        };
        auto check = [&](TSettingsRow r) {
            return static_cast<QCheckBox*>(form.RowEditor(r))->isChecked() ? "on" : "off";
        };
        seen["address"] = text(TSettingsRow::ServerAddress);
        seen["station"] = text(TSettingsRow::StationIdent);
        seen["popup"] = check(TSettingsRow::PopupOnAlarm);
        seen["prevent"] = check(TSettingsRow::PreventExit);
        seen["autostart"] = check(TSettingsRow::AutoStart);
        seen["alarm"] = SoundBox(form, TSettingsRow::SoundAlarmEvent)->currentText().toStdString();
        form.close();
    });
    form.Execute();
    const std::map<std::string, std::string> expected = {
        {"address", "10.0.0.5:4800"}, {"station", "42"},       {"popup", "on"}, {"prevent", "on"},
        {"autostart", "off"},         {"alarm", "(ei ääntä)"},
    };
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(Settings->Values.ServerAddress, "10.0.0.5:4800") << "closing without edits";
}

// Saving, loading and applying settings looks SND_ALARM up once. Opening and closing the form
// without edits must not add a lookup of either sound.
TEST_F(SettingsFormTest, OpeningAndClosingWithoutChangesReloadsNoSound) {
    Settings->Values.ServerAddress = "10.0.0.5";
    Settings->SaveSettings();
    ASSERT_TRUE(Settings->LoadSettings());
    Settings->ApplySettings();
    ASSERT_EQ(Lookups["SND_ALARM"], 1);
    TSettingsForm form(*Settings);
    TWhenModal answer([&](QWidget*) { form.close(); });
    form.Execute();
    EXPECT_EQ(Lookups["SND_ALARM"], 1);
    EXPECT_EQ(Lookups["SND_NOTIFY"], 1);
}

// The lost-connection sound names a missing file. Closing reports it once with the error icon and
// the file name in the instruction. Execute still returns true, the window hides, and the edited
// address is still saved.
TEST_F(SettingsFormTest, AnUnreadableSoundFileIsReportedAndTheWindowStillCloses) {
    Settings->LoadSettings();
    Settings->Values.SoundLostConnect = (Dir / "puuttuu.wav").string();
    std::vector<TTaskDialogRequest> reported;
    TResponderScope scope([&](const TTaskDialogRequest& r) {
        reported.push_back(r);
        return kTaskButtonOk;
    });
    TSettingsForm form(*Settings);
    TWhenModal answer([&](QWidget*) {
        auto* address = static_cast<QLineEdit*>(form.RowEditor(TSettingsRow::ServerAddress));
        address->selectAll();
        address->insert("palvelin.example");
        form.close();
    });
    EXPECT_TRUE(form.Execute());
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].Icon, kTaskIconError);
    EXPECT_NE(reported[0].Instruction.find("puuttuu.wav"), std::string::npos)
        << reported[0].Instruction;
    EXPECT_EQ(Stored(kSettingsKey, "erServerAddress"), "palvelin.example")
        << "what the operator entered is saved all the same";
}

// The station row's caption follows SetStationIdentIsEmployeeNumber both ways. A flag set on
// Settings while the window is hidden is applied when Execute shows it.
TEST_F(SettingsFormTest, StationCaptionInDynamicMode) {
    TSettingsForm form(*Settings);
    QTreeWidgetItem* station = form.RowItem(TSettingsRow::StationIdent);
    EXPECT_EQ(station->text(0).toStdString(), "Aseman tunniste");
    form.SetStationIdentIsEmployeeNumber(true);
    EXPECT_EQ(station->text(0).toStdString(), "Työntekijän numero");
    form.SetStationIdentIsEmployeeNumber(false);
    EXPECT_EQ(station->text(0).toStdString(), "Aseman tunniste");
    // The server's dynamic mode, learnt while the window was hidden, shows when it opens.
    Settings->StationIdentIsEmployeeNumber = true;
    TWhenModal answer([&](QWidget*) { form.close(); });
    form.Execute();
    EXPECT_EQ(station->text(0).toStdString(), "Työntekijän numero");
}
