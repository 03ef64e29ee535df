#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/ConnectThread.h"
#include "platform/SettingsStore.h"

// Where the settings live in the store, and the version text the program leaves beside them.
inline constexpr std::string_view kProgramKey = "Software\\Velmar\\GuardConsole";
inline constexpr std::string_view kSettingsKey = "Software\\Velmar\\GuardConsole\\Settings";
inline constexpr std::string_view kSettingsVersion = "26.02.27";

// The two sound choices besides a wave file's full path, as the rows hold them.
inline constexpr std::string_view kNoSound = "(no sound)";
inline constexpr std::string_view kDefaultSound = "(default sound)";

// A sound file chosen by the user is read whole into memory; a sound of an alarm console lasts
// seconds, so anything past this is not a sound and is refused rather than loaded.
constexpr int64_t kMaxSoundFileBytes = 32 * 1024 * 1024;

// The values of the settings rows. Only ServerAddress and StationIdent are the user's and kept
// in the store; the rest are decided by the server at every login and only mirrored here, so
// after a restart they hold these defaults until its settings arrive.
struct TSettingsValues {
    std::string ServerAddress = "127.0.0.1";
    std::string StationIdent = "1";
    bool AutoStart = false;
    bool ConfirmAlarm = false;
    bool StopScreensaver = false;
    bool PopupOnAlarm = false;
    bool PreventExit = false;
    // kNoSound, kDefaultSound or a wave file's full path.
    std::string SoundLostConnect = std::string(kDefaultSound);
    std::string SoundAlarmEvent = std::string(kDefaultSound);

    bool operator==(const TSettingsValues&) const = default;
};

// What applying the settings changes outside them: the start at logon, the main window's close
// command and the tray icon. The program implements it over its windows and the desktop; tests
// record the calls.
class ISettingsEffects {
public:
    virtual ~ISettingsEffects() = default;
    // Whether the program is registered to start at logon.
    virtual bool AutoStartRegistered() const = 0;
    // Registers the running executable to start at logon, or removes the registration.
    virtual void SetAutoStartRegistered(bool registered) = 0;
    virtual void SetCloseCommandEnabled(bool enabled) = 0;
    virtual void ShowTrayIcon() = 0;
};

// The persisted settings and the two sounds they choose. Lives on the user-interface thread; the
// settings window shows and edits Values, the main window applies the server's settings to them.
class TSettings {
public:
    // Reports why the store fell back to defaults or could not be saved; the program shows it in
    // its log, the settings themselves carry on with what they hold.
    using TWarningHandler = std::function<void(const std::string& warning)>;
    // Finds a wave resource of the program by name; an empty span when there is none.
    using TResourceLookup = std::function<std::span<const uint8_t>(std::string_view name)>;

    TSettings(TSettingsStore& store, ISettingsEffects& effects, TResourceLookup resources,
              TWarningHandler onWarning = {});

    TSettingsValues Values;
    // The settings key did not exist when the settings were loaded.
    bool FirstRun = false;
    // Version of the drawing in the cache file; -1 while unknown.
    int32_t LastDrawingVersion = -1;
    // The server runs its clients in dynamic mode: the station identifier row is then the
    // operator's employee number. Once set it stays set for the session.
    bool StationIdentIsEmployeeNumber = false;
    // How many days the event journal keeps; set by hand in the store ("JournalRetentionDays"
    // under the settings key), not in the window. Values below 1 read as the default.
    int JournalRetentionDays = 90;
    // What the console's command lines carry: 7-bit text, or Windows-1252 for a server known to
    // read it. Set by hand in the store ("LineCodePage" = "1252" under the settings key); any
    // other value keeps the 7-bit line.
    TLineCodePage LineCodePage = TLineCodePage::Ascii;

    // Reads the store and takes the user's values from it. Returns whether the settings key
    // existed; FirstRun is the opposite.
    bool LoadSettings();
    // Writes the version and the user's values, then saves the store. A store that cannot be
    // written is reported to the warning handler and keeps its values for the next save.
    void SaveSettings();
    // Writes LastDrawingVersion alone (the other values in the store stay as they were saved).
    void SaveDrawingVersion();

    // Puts the values into effect: loads the sounds whose choice changed, registers or removes
    // the start at logon, enables the close command unless exit is prevented, shows the tray
    // icon. A sound file that cannot be read leaves that sound empty and raises its file error,
    // but only after every other step has been done.
    void ApplySettings();

    // Sets the rows the server decides from its settings message (the station identifier too:
    // the server may assign it). The caller then saves and applies.
    void SetServerSettings(const SettingsRecord& record);

    // Called when the settings window is shown: from now on only a change of a sound choice
    // reloads its sound.
    void BeginEdit();
    // Called when the settings window closes: applies and saves, and ends the first run. The
    // values are saved even when applying raised, and the error is raised afterwards.
    void EndEdit();

    void FreeSounds();
    // Whole wave file images; empty when there is no sound.
    std::span<const uint8_t> LostConnectSound() const { return FLostConnectSound; }
    std::span<const uint8_t> AlarmSound() const { return FAlarmSound; }

private:
    void ApplySound(const std::string& choice, std::string& applied, std::vector<uint8_t>& sound,
                    std::string_view resource);
    void Warn(const std::string& warning) const;
    void Save();

    TSettingsStore& FStore;
    ISettingsEffects& FEffects;
    TResourceLookup FResources;
    TWarningHandler FOnWarning;

    std::string FAppliedLostConnect;
    std::string FAppliedAlarm;
    std::vector<uint8_t> FLostConnectSound;
    std::vector<uint8_t> FAlarmSound;
};
