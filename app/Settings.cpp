#include "app/Settings.h"

#include <exception>
#include <utility>

#include "platform/Classes.h"
#include "platform/Exception.h"

namespace {

// Value names of the stored rows: the rows' own names.
constexpr std::string_view kServerAddressName = "erServerAddress";
constexpr std::string_view kStationIdentName = "erStationIdent";
constexpr std::string_view kDrawingVersionName = "LastDrawingVersion";
constexpr std::string_view kVersionName = "Version";
constexpr std::string_view kJournalRetentionName = "JournalRetentionDays";
constexpr std::string_view kLineCodePageName = "LineCodePage";

std::vector<uint8_t> ReadSoundFile(const std::string& fileName) {
    TFileStream file(fileName, fmOpenRead);
    int64_t size = file.Seek(0, TSeekOrigin::soEnd);
    if (size > kMaxSoundFileBytes)
        throw EReadError("Sound file " + fileName + " is too large (" + std::to_string(size) +
                         " bytes)");
    std::vector<uint8_t> image;
    if (size > 0) {
        image.resize(static_cast<size_t>(size));
        file.Seek(0, TSeekOrigin::soBeginning);
        int64_t got = 0;
        while (got < size) {
            int64_t n = file.Read(image.data() + got, size - got);
            if (n <= 0) break;
            got += n;
        }
        // The file shrank while we read it: keep what is there.
        image.resize(static_cast<size_t>(got));
    } else if (size < 0) {
        // A pipe or device: read it in blocks up to the same bound.
        uint8_t block[4096];
        for (;;) {
            int64_t n = file.Read(block, sizeof block);
            if (n <= 0) break;
            if (static_cast<int64_t>(image.size()) + n > kMaxSoundFileBytes)
                throw EReadError("Sound file " + fileName + " is too large");
            image.insert(image.end(), block, block + n);
        }
    }
    return image;
}

} // namespace

TSettings::TSettings(TSettingsStore& store, ISettingsEffects& effects, TResourceLookup resources,
                     TWarningHandler onWarning)
    : FStore(store)
    , FEffects(effects)
    , FResources(std::move(resources))
    , FOnWarning(std::move(onWarning)) {}

void TSettings::Warn(const std::string& warning) const {
    if (FOnWarning) FOnWarning(warning);
}

bool TSettings::LoadSettings() {
    FStore.Load();
    if (!FStore.Warning().empty()) Warn(FStore.Warning());
    bool existed = FStore.KeyExists(kSettingsKey);
    FirstRun = !existed;
    if (!existed) return false;
    if (auto v = FStore.ReadString(kSettingsKey, kServerAddressName)) Values.ServerAddress = *v;
    if (auto v = FStore.ReadString(kSettingsKey, kStationIdentName)) Values.StationIdent = *v;
    if (auto v = FStore.ReadInteger(kSettingsKey, kDrawingVersionName)) LastDrawingVersion = *v;
    if (auto v = FStore.ReadInteger(kSettingsKey, kJournalRetentionName); v && *v > 0)
        JournalRetentionDays = *v;
    if (auto v = FStore.ReadString(kSettingsKey, kLineCodePageName)) {
        if (*v == "1252")
            LineCodePage = TLineCodePage::Windows1252;
        else
            Warn(std::string(kLineCodePageName) + " \"" + *v +
                 "\" is not a code page the console sends; its lines stay 7-bit");
    }
    return true;
}

void TSettings::Save() {
    try {
        FStore.Save();
    } catch (const Exception& e) {
        // The store keeps the values: the next save writes them when the file can be written.
        Warn(e.Message());
    }
}

void TSettings::SaveSettings() {
    FStore.WriteString(kProgramKey, kVersionName, kSettingsVersion);
    FStore.WriteString(kSettingsKey, kServerAddressName, Values.ServerAddress);
    FStore.WriteString(kSettingsKey, kStationIdentName, Values.StationIdent);
    Save();
}

void TSettings::SaveDrawingVersion() {
    FStore.WriteInteger(kSettingsKey, kDrawingVersionName, LastDrawingVersion);
    Save();
}

void TSettings::ApplySound(const std::string& choice, std::string& applied,
                           std::vector<uint8_t>& sound, std::string_view resource) {
    if (choice == applied) return;
    sound.clear();
    sound.shrink_to_fit();
    if (choice == kDefaultSound) {
        std::span<const uint8_t> image =
            FResources ? FResources(resource) : std::span<const uint8_t>{};
        sound.assign(image.begin(), image.end());
    } else if (choice != kNoSound && !choice.empty()) {
        sound = ReadSoundFile(choice);
    }
    // Only a loaded choice counts as applied, so a file that failed is tried again next time.
    applied = choice;
}

void TSettings::ApplySettings() {
    // One unreadable sound file must not leave the tray icon hidden or the start at logon stale:
    // every step runs, and the first failure is raised at the end.
    std::exception_ptr failure;
    auto step = [&failure](auto&& action) {
        try {
            action();
        } catch (...) {
            if (!failure) failure = std::current_exception();
        }
    };
    step([&] {
        ApplySound(Values.SoundLostConnect, FAppliedLostConnect, FLostConnectSound, "SND_NOTIFY");
    });
    step([&] { ApplySound(Values.SoundAlarmEvent, FAppliedAlarm, FAlarmSound, "SND_ALARM"); });
    step([&] {
        if (FEffects.AutoStartRegistered() != Values.AutoStart)
            FEffects.SetAutoStartRegistered(Values.AutoStart);
    });
    step([&] { FEffects.SetCloseCommandEnabled(!Values.PreventExit); });
    step([&] { FEffects.ShowTrayIcon(); });
    if (failure) std::rethrow_exception(failure);
}

void TSettings::SetServerSettings(const SettingsRecord& record) {
    Values.StationIdent = record.StationID;
    Values.AutoStart = record.AutoStart;
    Values.ConfirmAlarm = record.ConfirmNewAlarm;
    Values.StopScreensaver = record.StopScreensaver;
    Values.PopupOnAlarm = record.PopupAlarms;
    Values.PreventExit = record.PreventExit;
    Values.SoundAlarmEvent = std::string(record.AlarmSound ? kDefaultSound : kNoSound);
    if (record.ClientsMode) StationIdentIsEmployeeNumber = true;
}

void TSettings::BeginEdit() {
    if (FirstRun) return;
    FAppliedLostConnect = Values.SoundLostConnect;
    FAppliedAlarm = Values.SoundAlarmEvent;
}

void TSettings::EndEdit() {
    std::exception_ptr failure;
    try {
        ApplySettings();
    } catch (...) {
        failure = std::current_exception();
    }
    // What the user entered is kept even when a sound could not be loaded.
    SaveSettings();
    FirstRun = false;
    if (failure) std::rethrow_exception(failure);
}

void TSettings::FreeSounds() {
    FLostConnectSound = {};
    FAlarmSound = {};
    // A later ApplySettings loads them again.
    FAppliedLostConnect.clear();
    FAppliedAlarm.clear();
}
