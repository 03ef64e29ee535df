/*
 * Tests TSettings against a real store file in a private temporary configuration folder. They
 * cover loading and first-run detection, which values are saved, server-supplied settings, and how
 * ApplySettings turns values into effects (start-at-logon registration, the close command, the
 * tray icon) and loaded sound images. TSession models one program start: it wires a store, a fake
 * effects recorder, a sound lookup that returns fixed bytes and counts calls, and a warning
 * collector. Destroying a session and building another over the same file models a restart. The
 * usual order is LoadSettings, then BeginEdit/EndEdit or SetServerSettings, then ApplySettings or
 * SaveSettings.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Settings.h"
#include "platform/Exception.h"
#include "platform/SoundPlayer.h"
#include "resources/ResourceSounds.h"

namespace fs = std::filesystem;

namespace {

// Records what applying the settings did outside them.
class TFakeEffects : public ISettingsEffects {
public:
    bool Registered = false;
    // Counts SetAutoStartRegistered calls, so a test can tell whether an unchanged value was
    // written again.
    int RegistrationWrites = 0;
    bool CloseEnabled = false;
    int CloseCalls = 0;
    bool TrayShown = false;

    // Reports the Registered field, so a test can flip it directly to simulate a registration
    // changed outside the program.
    bool AutoStartRegistered() const override { return Registered; }
    void SetAutoStartRegistered(bool registered) override {
        Registered = registered;
        ++RegistrationWrites;
    }
    void SetCloseCommandEnabled(bool enabled) override {
        CloseEnabled = enabled;
        ++CloseCalls;
    }
    void ShowTrayIcon() override { TrayShown = true; }
};

// The session's lookup returns these bytes for the two resource names, and tests compare against
// them to tell which name was loaded.
const std::vector<uint8_t> kNotifyImage = {'n', 'o', 't', 'i', 'f', 'y'};
const std::vector<uint8_t> kAlarmImage = {'a', 'l', 'a', 'r', 'm'};

// Copies a span into a vector so EXPECT_EQ compares contents, and an empty span equals an empty
// vector.
std::vector<uint8_t> Bytes(std::span<const uint8_t> s) {
    return {s.begin(), s.end()};
}

// Each test runs in its own configuration folder, so the store's default path is a real INI
// file that nothing else touches.
class SettingsTest : public ::testing::Test {
protected:
    // mkdtemp fills in the XXXXXX in place, so it gets pattern.data() and Dir is taken from
    // pattern afterwards. Pointing XDG_CONFIG_HOME at Dir makes DefaultPath resolve inside it, and
    // the previous value is kept for TearDown.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "appsettingsXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        const char* saved = std::getenv("XDG_CONFIG_HOME");
        HadConfigHome = saved != nullptr;
        if (saved) SavedConfigHome = saved;
        ::setenv("XDG_CONFIG_HOME", Dir.c_str(), 1);
        File = TSettingsStore::DefaultPath();
        // Confirms the default path comes from XDG_CONFIG_HOME, so no test writes outside Dir.
        ASSERT_EQ(File, (Dir / "Velmar" / "GuardConsole.conf").string());
    }
    // Restores the exact earlier state, unsetting the variable if it was unset, so later tests do
    // not inherit a deleted folder.
    void TearDown() override {
        if (HadConfigHome)
            ::setenv("XDG_CONFIG_HOME", SavedConfigHome.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    // A program start: a fresh store over the file and settings over it.
    struct TSession {
        TSettingsStore Store;
        TFakeEffects Effects;
        std::map<std::string, int> Lookups;
        std::vector<std::string> Warnings;
        TSettings Settings;

        // Members are built in declaration order, so Store, Effects, Lookups and Warnings already
        // exist when Settings receives them and the lambdas that capture this. Any other name
        // returns an empty span.
        explicit TSession(const std::string& file)
            : Store(file)
            , Settings(
                  Store, Effects,
                  [this](std::string_view name) -> std::span<const uint8_t> {
                      ++Lookups[std::string(name)];
                      if (name == "SND_NOTIFY") return kNotifyImage;
                      if (name == "SND_ALARM") return kAlarmImage;
                      return {};
                  },
                  [this](const std::string& w) { Warnings.push_back(w); }) {}
    };

    // Creates the configuration folder first, since no store may have made it yet. Binary mode
    // writes the test bytes unchanged.
    void WriteRaw(const std::string& bytes) const {
        fs::create_directories(fs::path(File).parent_path());
        std::ofstream(File, std::ios::binary) << bytes;
    }
    // Sound files sit directly in Dir, outside the configuration folder, and are deleted with it
    // in TearDown.
    std::string WriteSoundFile(const std::string& name, const std::string& bytes) const {
        std::string path = (Dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path Dir;
    std::string File;
    std::string SavedConfigHome;
    bool HadConfigHome = false;
};

TEST_F(SettingsTest, FirstRunSavesTheUsersValuesAndTheNextStartReadsThem) {
    {
        TSession first(File);
        // With no file, LoadSettings returns false, marks a first run and leaves every value at
        // its default, with LastDrawingVersion -1.
        EXPECT_FALSE(first.Settings.LoadSettings());
        EXPECT_TRUE(first.Settings.FirstRun);
        EXPECT_EQ(first.Settings.Values, TSettingsValues{});
        EXPECT_EQ(first.Settings.LastDrawingVersion, -1);

        first.Settings.BeginEdit();
        first.Settings.Values.ServerAddress = "alarm.example:4800";
        first.Settings.Values.StationIdent = "Valvomo 7 = pääte";
        // Ending the first edit saves the file, clears FirstRun, shows the tray icon and loads the
        // default alarm, as the following checks and the file's existence after the scope show.
        first.Settings.EndEdit();
        EXPECT_FALSE(first.Settings.FirstRun);
        EXPECT_TRUE(first.Effects.TrayShown);
        EXPECT_EQ(Bytes(first.Settings.AlarmSound()), kAlarmImage);
        EXPECT_TRUE(first.Warnings.empty());
    }
    ASSERT_TRUE(fs::exists(File));
    TSession next(File);
    EXPECT_TRUE(next.Settings.LoadSettings());
    EXPECT_FALSE(next.Settings.FirstRun);
    EXPECT_EQ(next.Settings.Values.ServerAddress, "alarm.example:4800");
    EXPECT_EQ(next.Settings.Values.StationIdent, "Valvomo 7 = pääte");
    // The save also records a Version entry under kProgramKey.
    EXPECT_EQ(next.Store.ReadString(kProgramKey, "Version"), "26.02.27");
}

TEST_F(SettingsTest, ServerDecidedValuesAreNotStored) {
    {
        TSession first(File);
        first.Settings.LoadSettings();
        SettingsRecord record;
        record.StationID = "42";
        record.AutoStart = record.ConfirmNewAlarm = record.StopScreensaver = true;
        record.PopupAlarms = record.PreventExit = true;
        record.AlarmSound = false;
        // SetServerSettings changes the values in memory, but the reload below expects defaults
        // apart from StationIdent. So AutoStart, popups, screensaver, exit prevention and the
        // alarm choice are not written, and neither is the lost-connect choice set to kNoSound.
        first.Settings.SetServerSettings(record);
        first.Settings.Values.SoundLostConnect = std::string(kNoSound);
        first.Settings.SaveSettings();
    }
    TSession next(File);
    ASSERT_TRUE(next.Settings.LoadSettings());
    TSettingsValues expected;
    expected.StationIdent = "42"; // the server may assign it, and it is the user's row
    EXPECT_EQ(next.Settings.Values, expected);
}

TEST_F(SettingsTest, UnreadableFilesGiveDefaultsAndAFirstRun) {
    struct TCase {
        const char* Name;
        const char* Contents; // nullptr: no file at all
        bool Warns;
    };
    // A missing or empty file gives defaults silently, while malformed contents give the same
    // defaults plus exactly one warning.
    const TCase cases[] = {
        {"missing file", nullptr, false},
        {"empty file", "", false},
        {"binary garbage", "\x01\x02\xff\xfe garbage\n", true},
        {"group without closing bracket", "[Software\\Velmar\n", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        std::error_code ignored;
        // The error_code overload keeps the first iteration from throwing when there is no file
        // yet.
        fs::remove(File, ignored);
        if (c.Contents) WriteRaw(c.Contents);
        TSession session(File);
        EXPECT_FALSE(session.Settings.LoadSettings());
        EXPECT_TRUE(session.Settings.FirstRun);
        EXPECT_EQ(session.Settings.Values, TSettingsValues{});
        EXPECT_EQ(session.Settings.LastDrawingVersion, -1);
        EXPECT_EQ(session.Warnings.size(), c.Warns ? 1u : 0u);
    }
}

TEST_F(SettingsTest, ValuesOfTheWrongTypeOrMissingKeepTheirDefaults) {
    {
        // Writes through the store directly, using the key names the loader reads, so the load
        // sees exactly these entries.
        TSettingsStore store(File);
        store.WriteString(kSettingsKey, "LastDrawingVersion", "not a number");
        store.WriteString(kSettingsKey, "erServerAddress", "10.0.0.5");
        store.Save();
    }
    TSession session(File);
    // The load succeeds because the file exists. The non-numeric LastDrawingVersion falls back to
    // -1 without failing it, and the absent StationIdent keeps its default "1".
    EXPECT_TRUE(session.Settings.LoadSettings());
    EXPECT_FALSE(session.Settings.FirstRun);
    EXPECT_EQ(session.Settings.Values.ServerAddress, "10.0.0.5");
    EXPECT_EQ(session.Settings.Values.StationIdent, "1");
    EXPECT_EQ(session.Settings.LastDrawingVersion, -1);
}

// The line's code page is set by hand in the store and survives the program's own saves.
TEST_F(SettingsTest, TheLineCodePageIsTheStoresAndOnlyAKnownOneCounts) {
    struct TCase {
        const char* Name;
        std::optional<std::string> Stored;
        TLineCodePage CodePage;
        bool Warned;
    } cases[] = {
        {"absent: 7-bit", std::nullopt, TLineCodePage::Ascii, false},
        {"1252", "1252", TLineCodePage::Windows1252, false},
        {"a code page the console does not send", "65001", TLineCodePage::Ascii, true},
        {"empty", "", TLineCodePage::Ascii, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        fs::remove(File);
        {
            TSettingsStore store(File);
            // Storing a server address makes the file non-empty, so LoadSettings returns true in
            // every case.
            store.WriteString(kSettingsKey, "erServerAddress", "10.0.0.5");
            if (c.Stored) store.WriteString(kSettingsKey, "LineCodePage", *c.Stored);
            store.Save();
        }
        {
            TSession session(File);
            ASSERT_TRUE(session.Settings.LoadSettings());
            EXPECT_EQ(session.Settings.LineCodePage, c.CodePage);
            ASSERT_EQ(session.Warnings.size(), c.Warned ? 1u : 0u);
            if (c.Warned) {
                EXPECT_EQ(session.Warnings[0], "LineCodePage \"" + *c.Stored +
                                                   "\" is not a code page the console sends; its "
                                                   "lines stay 7-bit");
            }
            // Saving and then loading in a new session shows the code page survives the program's
            // own save, including when it was never stored.
            session.Settings.SaveSettings();
        }
        TSession next(File);
        ASSERT_TRUE(next.Settings.LoadSettings());
        EXPECT_EQ(next.Settings.LineCodePage, c.CodePage);
    }
}

TEST_F(SettingsTest, SaveDrawingVersionWritesOnlyTheVersion) {
    {
        TSession first(File);
        first.Settings.LoadSettings();
        first.Settings.Values.ServerAddress = "10.1.1.1";
        first.Settings.SaveSettings();
        // Changed in memory but not saved: storing the drawing version must not carry it along.
        first.Settings.Values.ServerAddress = "10.9.9.9";
        first.Settings.LastDrawingVersion = 1234;
        first.Settings.SaveDrawingVersion();
    }
    TSession next(File);
    ASSERT_TRUE(next.Settings.LoadSettings());
    EXPECT_EQ(next.Settings.Values.ServerAddress, "10.1.1.1");
    EXPECT_EQ(next.Settings.LastDrawingVersion, 1234);
    // And saving the settings later keeps the stored version.
    next.Settings.SaveSettings();
    TSession last(File);
    ASSERT_TRUE(last.Settings.LoadSettings());
    EXPECT_EQ(last.Settings.LastDrawingVersion, 1234);
}

TEST_F(SettingsTest, AStoreThatCannotBeWrittenIsReportedAndKeepsTheValues) {
    // The folder of the file is taken by a plain file, so the save cannot create it.
    std::ofstream(Dir / "Velmar") << "in the way";
    TSession session(File);
    session.Settings.LoadSettings();
    session.Warnings.clear(); // the load already found the folder unusable
    session.Settings.Values.ServerAddress = "10.2.2.2";
    // A failed save is reported once through the warning callback, naming the blocked path,
    // instead of throwing.
    EXPECT_NO_THROW(session.Settings.SaveSettings());
    ASSERT_EQ(session.Warnings.size(), 1u);
    EXPECT_NE(session.Warnings[0].find("/Velmar"), std::string::npos) << session.Warnings[0];

    fs::remove(Dir / "Velmar");
    // Once the folder is free, even a drawing-version save writes the address kept from the failed
    // save, as the next session's load shows.
    session.Settings.SaveDrawingVersion();
    TSession next(File);
    ASSERT_TRUE(next.Settings.LoadSettings());
    EXPECT_EQ(next.Settings.Values.ServerAddress, "10.2.2.2");
}

TEST_F(SettingsTest, ServerSettingsChooseTheAlarmSound) {
    TSession session(File);
    session.Settings.LoadSettings();
    // ApplySettings is what loads the images, so AlarmSound is filled only after it.
    session.Settings.ApplySettings();
    ASSERT_EQ(Bytes(session.Settings.AlarmSound()), kAlarmImage);

    SettingsRecord record;
    record.StationID = "1";
    record.AlarmSound = false;
    session.Settings.SetServerSettings(record);
    // Turning the alarm sound off in the server record sets the choice to kNoSound immediately,
    // and the next apply empties the image.
    EXPECT_EQ(session.Settings.Values.SoundAlarmEvent, kNoSound);
    session.Settings.ApplySettings();
    EXPECT_TRUE(session.Settings.AlarmSound().empty());
    EXPECT_EQ(Bytes(session.Settings.LostConnectSound()), kNotifyImage);

    record.AlarmSound = true;
    session.Settings.SetServerSettings(record);
    session.Settings.ApplySettings();
    EXPECT_EQ(Bytes(session.Settings.AlarmSound()), kAlarmImage);
    // SND_ALARM is looked up on the first apply and again when it is re-enabled, not while it is
    // off. SND_NOTIFY is looked up once, so an unchanged choice is not loaded again.
    EXPECT_EQ(session.Lookups["SND_ALARM"], 2);
    EXPECT_EQ(session.Lookups["SND_NOTIFY"], 1);
}

TEST_F(SettingsTest, DynamicClientsModeStaysForTheSession) {
    TSession session(File);
    SettingsRecord record;
    record.StationID = "1001";
    // Once a record with ClientsMode set has arrived, later records without it do not clear
    // StationIdentIsEmployeeNumber for this session.
    for (bool mode : {false, true, false}) {
        record.ClientsMode = mode;
        session.Settings.SetServerSettings(record);
    }
    EXPECT_TRUE(session.Settings.StationIdentIsEmployeeNumber);
    EXPECT_EQ(session.Settings.Values.StationIdent, "1001");
}

TEST_F(SettingsTest, StartAtLogonIsWrittenOnlyWhenItChanges) {
    TSession session(File);
    struct TStep {
        const char* Name;
        bool AutoStart;
        bool Registered;
        int Writes;
    };
    // The registration is written only when the wanted state differs from AutoStartRegistered(),
    // so Writes rises just on the two real changes.
    const TStep steps[] = {
        {"default leaves it alone", false, false, 0},
        {"true registers", true, true, 1},
        {"true again does not rewrite", true, true, 1},
        {"false removes", false, false, 2},
    };
    for (const TStep& s : steps) {
        SCOPED_TRACE(s.Name);
        session.Settings.Values.AutoStart = s.AutoStart;
        session.Settings.ApplySettings();
        EXPECT_EQ(session.Effects.Registered, s.Registered);
        EXPECT_EQ(session.Effects.RegistrationWrites, s.Writes);
    }
    // Registered by hand meanwhile: the setting wins.
    session.Effects.Registered = true;
    // ApplySettings compares against the current registration and not a remembered one, so the
    // outside change is undone.
    session.Settings.ApplySettings();
    EXPECT_FALSE(session.Effects.Registered);
}

TEST_F(SettingsTest, PreventExitGreysTheCloseCommand) {
    TSession session(File);
    for (bool prevent : {true, false}) {
        session.Settings.Values.PreventExit = prevent;
        session.Settings.ApplySettings();
        // The close command is enabled exactly when PreventExit is off.
        EXPECT_EQ(session.Effects.CloseEnabled, !prevent);
    }
}

TEST_F(SettingsTest, SoundChoicesLoadTheirImages) {
    std::string wave = WriteSoundFile("own.wav", "RIFF-own-sound");
    struct TCase {
        const char* Name;
        std::string Choice;
        std::vector<uint8_t> Expected;
    };
    // kDefaultSound resolves to the notify resource for lost connection. kNoSound and an empty
    // value give no image, and a path gives the file's bytes verbatim, unparsed; an empty file
    // gives an empty image without an error.
    const TCase cases[] = {
        {"default sound", std::string(kDefaultSound), kNotifyImage},
        {"no sound", std::string(kNoSound), {}},
        {"empty value", "", {}},
        {"a wave file",
         wave,
         {'R', 'I', 'F', 'F', '-', 'o', 'w', 'n', '-', 's', 'o', 'u', 'n', 'd'}},
        {"an empty wave file", WriteSoundFile("empty.wav", ""), {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSession session(File);
        session.Settings.Values.SoundLostConnect = c.Choice;
        session.Settings.ApplySettings();
        EXPECT_EQ(Bytes(session.Settings.LostConnectSound()), c.Expected);
    }
}

TEST_F(SettingsTest, AnUnreadableSoundFileFailsAfterTheOtherSteps) {
    struct TCase {
        const char* Name;
        std::string Path;
    };
    std::string large = (Dir / "large.wav").string();
    {
        // Creates the empty file that resize_file then extends to one byte over
        // kMaxSoundFileBytes.
        std::ofstream(large, std::ios::binary).flush();
        fs::resize_file(large, kMaxSoundFileBytes + 1); // sparse: costs no disk
    }
    const TCase cases[] = {
        {"missing file", (Dir / "missing.wav").string()},
        {"a folder", Dir.string()},
        {"larger than any sound", large},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSession session(File);
        session.Settings.Values.SoundLostConnect = c.Path;
        session.Settings.Values.AutoStart = true;
        // The throw comes after the other steps: registration, the tray icon and the alarm image
        // are all done, and only the failing image stays empty.
        EXPECT_THROW(session.Settings.ApplySettings(), EStreamError);
        EXPECT_TRUE(session.Settings.LostConnectSound().empty());
        EXPECT_EQ(Bytes(session.Settings.AlarmSound()), kAlarmImage);
        EXPECT_TRUE(session.Effects.Registered);
        EXPECT_TRUE(session.Effects.TrayShown);

        // Still not applied: once the file is readable, the next apply loads it.
        std::string readable = WriteSoundFile("late.wav", "late");
        session.Settings.Values.SoundLostConnect = readable;
        // The failed choice was not recorded as applied, so the next apply loads it once the file
        // is readable; "late" is 4 bytes.
        EXPECT_NO_THROW(session.Settings.ApplySettings());
        EXPECT_EQ(Bytes(session.Settings.LostConnectSound()).size(), 4u);
    }
}

TEST_F(SettingsTest, ClosingTheWindowSavesEvenWhenASoundFails) {
    TSession session(File);
    ASSERT_FALSE(session.Settings.LoadSettings());
    session.Settings.BeginEdit();
    session.Settings.Values.ServerAddress = "10.3.3.3";
    session.Settings.Values.SoundLostConnect = (Dir / "missing.wav").string();
    // EndEdit saves and clears FirstRun before loading the sounds, so the missing file's
    // EFOpenError does not lose the edit, as the next session's load shows.
    EXPECT_THROW(session.Settings.EndEdit(), EFOpenError);
    EXPECT_FALSE(session.Settings.FirstRun);

    TSession next(File);
    ASSERT_TRUE(next.Settings.LoadSettings());
    EXPECT_EQ(next.Settings.Values.ServerAddress, "10.3.3.3");
}

TEST_F(SettingsTest, OnlyAChoiceChangedWhileTheWindowIsOpenReloadsItsSound) {
    {
        // Writing the file first makes the second session a normal start rather than a first run.
        TSession first(File);
        first.Settings.LoadSettings();
        first.Settings.SaveSettings();
    }
    TSession session(File);
    ASSERT_TRUE(session.Settings.LoadSettings());
    session.Settings.ApplySettings();
    ASSERT_EQ(session.Lookups["SND_ALARM"], 1);

    session.Settings.BeginEdit();
    session.Settings.EndEdit();
    // An edit that changes nothing triggers no further lookups.
    EXPECT_EQ(session.Lookups["SND_ALARM"], 1);
    EXPECT_EQ(session.Lookups["SND_NOTIFY"], 1);

    session.Settings.BeginEdit();
    session.Settings.Values.SoundAlarmEvent = std::string(kNoSound);
    // Changing only the alarm choice empties the alarm image and leaves the lost-connect image as
    // it was.
    session.Settings.EndEdit();
    EXPECT_TRUE(session.Settings.AlarmSound().empty());
    EXPECT_EQ(Bytes(session.Settings.LostConnectSound()), kNotifyImage);
}

TEST_F(SettingsTest, FreedSoundsAreLoadedAgainByTheNextApply) {
    TSession session(File);
    session.Settings.ApplySettings();
    // FreeSounds empties both images, and the next apply reloads them even though no choice
    // changed.
    session.Settings.FreeSounds();
    EXPECT_TRUE(session.Settings.AlarmSound().empty());
    EXPECT_TRUE(session.Settings.LostConnectSound().empty());
    session.Settings.ApplySettings();
    EXPECT_EQ(Bytes(session.Settings.AlarmSound()), kAlarmImage);
}

TEST_F(SettingsTest, TheProgramsOwnSoundsArePlayable) {
    TSettingsStore store(File);
    TFakeEffects effects;
    // Uses the real FindWaveResource rather than the session's fixed bytes, so the actual built-in
    // images reach the player.
    TSettings settings(store, effects, FindWaveResource);
    settings.ApplySettings();
    TSilentSoundPlayer player;
    // Each image is played through TSilentSoundPlayer, the alarm looped and lost connection once,
    // and LastError is printed if Play returns false.
    EXPECT_TRUE(player.Play(settings.AlarmSound(), TSoundRepeat::Loop)) << player.LastError();
    EXPECT_TRUE(player.Play(settings.LostConnectSound(), TSoundRepeat::Once)) << player.LastError();
}

} // namespace
