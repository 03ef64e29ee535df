#include "resources/ResourceStrings.h"

#include <array>
#include <utility>

namespace {

// Kept in the order of the enumeration; the static_assert below catches a missing entry.
constexpr std::pair<TResStringId, const char*> Table[] = {
    {rsNoConnection, "Ei yhteyttä"},

    {rsKindUnknown, "Tuntematon kohde"},
    {rsKindService, "Service"},
    {rsKindDepartment, "Department"},
    {rsKindLightClient, "Light client"},
    {rsKindZone, "Silmukka"},
    {rsKindPartition, "Alue"},
    {rsKindPanel, "Paneeli"},

    {rsServiceOffline, "offline"},
    {rsServiceConnected, "yhdistetty"},
    {rsZoneNumberTooHigh, "Yritys asettaa silmukkahakemisto > 192"},
    {rsZoneNumberTooLow, "Yritys asettaa silmukkahakemisto < 1"},
    {rsPartitionNumberTooHigh, "Yritys asettaa aluehakemisto > 8"},
    {rsPartitionNumberTooLow, "Yritys asettaa aluehakemisto < 1"},

    {rsServerDisconnected, "Palvelinyhteys poikki"},

    {rsSettingsCaption, "Hälytysten valvonnan asetukset"},
    {rsCategoryConnection, "Yhteys"},
    {rsCategoryOperation, "Toiminta"},
    {rsCategorySounds, "Äänet"},
    {rsServerAddress, "Palvelimen osoite"},
    {rsStationIdent, "Aseman tunniste"},
    {rsEmployeeNumber, "Työntekijän numero"},
    {rsAutoStart, "Automaattinen käynnistys"},
    {rsConfirmAlarm, "Vahvista uusi hälytys"},
    {rsStopScreensaver, "Pysäytä näytönsäästäjä"},
    {rsPopupOnAlarm, "Ponnahdusikkuna uusista hälytyksistä"},
    {rsPreventExit, "Estä sovelluksen sulkeminen"},
    {rsSoundLostConnect, "Yhteyden kadotessa"},
    {rsSoundAlarmEvent, "Hälytyksestä"},
    {rsSoundLostConnectHint, "Äänimerkki tärkeästä tapahtumasta"},
    {rsSoundAlarmEventHint, "Äänimerkki hälytystapahtumasta"},
    {rsNoSoundText, "(ei ääntä)"},
    {rsDefaultSoundText, "(oletusääni)"},
    {rsBrowserCaption, "Selain"},
    {rsBrowserNavigateError, "Exception in TBrowser.Navigate: "},
    {rsInformationCaption, "Information"},

    {rsMainCaption, "Hälytys valvonta"},
    {rsShortcutName, "Vartiokonsoli"},
    {rsConnected, "Yhdistetty"},
    {rsTraySnooze, "Hiljennä"},
    {rsTraySettings, "Asetukset.."},
    {rsTrayExit, "Poistu"},
    {rsConfirmTitle, "Vahvista"},
    {rsConfirmCloseInstruction, "Olet sulkemassa vartiokonsolia"},
    {rsConfirmCloseContent, "Oletko varma?"},

    {rsUpdateTitle, "Guard Console update"},
    {rsUpdateInstancesInstruction,
     "One or more instances of GuardConsole.exe has failed to terminate"},
    {rsUpdateInstancesContent, "Please close GuardConsole.exe and press \"Retry\" to try again"},
    {rsUpdateReplaceInstruction, "Attempt to replace GuardConsole.exe has failed"},
    {rsUpdateReplaceContentBefore, "Please make sure "},
    {rsUpdateReplaceContentAfter, " is unlocked and press \"Retry\" to try again"},
    {rsAlarmTitle, "HÄLYTYS! HÄLYTYS! HÄLYTYS!"},
    {rsAlarmNoConnection, "HÄLYTYS! EI YHTEYTTÄ!"},
    {rsConnectionLost, "Yhteys palvelimeen katkennut!"},
    {rsOperatorMessage, "Sinulle on saapunut tärkeä viesti:"},
    {rsPartitionArming, "Partition \"%s\" is now arming!"},
    {rsPartitionArmCanceled, "Arming partition \"%s\" was canceled!"},
    {rsDrawingLoadError, "Virhe ladattaessa taustakuvaa"},
    {rsZoneUnknown, "Tuntematon"},
    {rsZoneOpen, "Avaa"},
    {rsZoneTamper, "Sabotaasi"},
    {rsZoneClosed, "Suljettuna"},
    {rsZoneBypassed, "Ohitettu"},
    {rsZoneAlarm, "Hälytys"},
    {rsZoneUnknown2, "Tuntematon 2"},
    {rsZoneTamperEol, "Kansisuoja (EOL lyhyt)"},
    {rsZoneAlarmInMemory, "Hälytys muistissa"},
    {rsZoneEntryDelay, "Sisääntuloviive"},
    {rsZoneIntellizoneDelay, "Älysilmukkaviive"},
    {rsZoneShutDown, "Sammutus"},
    {rsZoneTransmissionDelay, "Lähetysviive"},
    {rsZoneSupervisionTrouble, "Valvontaongelma"},
    {rsZoneBypassUntil, "kunnes:"},
    {rsZoneBypassReason, "Ohituksen syy:"},
    {rsLightClientNotInUse, "Ei käytössä"},
    {rsLightClientTriggered, "Laukaisu"},
    {rsLightClientAlarm, "Hälytys"},
    {rsPartitionUnknown, "Tuntematon"},
    {rsPartitionNotReady, "Ei valmis"},
    {rsPartitionReady, "Valmis"},
    {rsPartitionReadyInMemory, "Valmis, hälytys muistissa"},
    {rsPartitionExitDelay, "Poistumisviive"},
    {rsPartitionArmed, "Viritetty"},
    {rsPartitionArmedInMemory, "Viritetty, hälytys muistissa"},
    {rsPartitionEntryDelay, "Sisääntuloviive"},
    {rsPartitionAlarm, "Hälytys"},
    {rsAlarmConfirmTitle, "Varoitus!"},
    {rsAlarmConfirmInstruction, "Olet aiheuttamassa hälytyksen!"},
    {rsDisarmInstruction, "Olet perumassa Alueen \"%s\" virityksen"},
};

constexpr bool InOrder() {
    for (int i = 0; i < static_cast<int>(std::size(Table)); ++i)
        if (Table[i].first != i) return false;
    return std::size(Table) == rsStringCount;
}
static_assert(InOrder(), "the string table must list every id once, in enumeration order");

} // namespace

const char* LoadResString(TResStringId id) {
    if (id < 0 || id >= rsStringCount) return "";
    return Table[id].second;
}
