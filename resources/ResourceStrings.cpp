/*
 * Maps each TResStringId to its UTF-8 text through a constant array of id–text pairs, and a
 * compile-time check ties that array to the enumeration. Each entry must sit at the position of
 * its id, and the array must hold exactly rsStringCount entries. LoadResString then finds a text
 * by plain indexing, without searching, and answers an id outside the enumeration with an empty
 * text. Everything here is constant, so nothing has to be set up and no order of calls applies.
 */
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
    {rsOutageNothingChanged, "Yhteyskatkon aikana ei muuttunut mitään"},
    {rsOutageOneChanged, "Yhteyskatkon aikana muuttui 1 kohde"},
    {rsOutageManyChanged, "Yhteyskatkon aikana muuttui %d kohdetta"},
    {rsOutageMoreChanges, "…ja %d muuta"},
    {rsStateAlarm, "hälytys"},
    {rsStateTamper, "sabotaasi"},
    {rsStateBypassed, "ohitettu"},
    {rsStateOpen, "auki"},
    {rsStateClosed, "kiinni"},
    {rsStateArmed, "viritetty"},
    {rsStateArmedMemory, "viritetty, hälytysmuisti"},
    {rsStateExitDelay, "poistumisviive"},
    {rsStateEntryDelay, "tuloviive"},
    {rsStateReady, "valmis"},
    {rsStateReadyMemory, "valmis, hälytysmuisti"},
    {rsStateNotReady, "ei valmis"},
    {rsStateNew, "uusi"},
    {rsStateGone, "poistunut"},
    {rsJournalFault, "Tapahtumapäiväkirja ei ole käytössä: "},
    {rsJournalCaption, "Tapahtumapäiväkirja"},
    {rsJournalAllKinds, "Kaikki tapahtumat"},
    {rsJournalFilterHint, "Suodata tekstillä"},
    {rsJournalColumnTime, "Aika"},
    {rsJournalColumnKind, "Tapahtuma"},
    {rsJournalColumnObject, "Kohde"},
    {rsJournalColumnState, "Tila"},
    {rsJournalColumnText, "Teksti"},
    {rsJournalColumnTrip, "Laukeamisjärjestys"},
    {rsJournalKindAlarm, "Hälytys"},
    {rsJournalKindAlarmSnoozed, "Hälytys hiljennetty"},
    {rsJournalKindAlarmEnded, "Hälytys päättyi"},
    {rsJournalKindZone, "Silmukka"},
    {rsJournalKindPartition, "Alue"},
    {rsJournalKindArming, "Viritys alkoi"},
    {rsJournalKindArmingCanceled, "Viritys peruttiin"},
    {rsJournalKindOperatorMessage, "Viesti"},
    {rsJournalKindConnectionLost, "Yhteys katkesi"},
    {rsJournalKindConnectionReturned, "Yhteys palasi"},
    {rsJournalKindDrawing, "Pohjakuva"},
    {rsJournalKindCommand, "Käyttäjän komento"},
    {rsJournalKindOutage, "Yhteyskatkon yhteenveto"},
    {rsJournalKindOutageChange, "Muuttui katkon aikana"},
    {rsJournalKindGap, "Merkintöjä puuttuu"},
    {rsJournalUnreadable, "Tapahtumapäiväkirjaa ei voi lukea: "},
    {rsStateLoud, "äänellinen"},
    {rsStateSilent, "hiljainen"},
};

// Walks the pairs in order and fails on the first whose id differs from its position. For example,
// the pair at index 5 must carry rsKindZone, whose value is 5 because it is the sixth enumerator.
// Because the function is constexpr it runs in the compiler, so a mismatch shows up as a failed
// build and never as a wrong text at run time.
constexpr bool InOrder() {
    for (int i = 0; i < static_cast<int>(std::size(Table)); ++i)
        if (Table[i].first != i) return false;
    // The position checks alone cannot catch a table that covers only the start of the
    // enumeration, with ids 0 to n-1 all matching and later ids left without an entry. The length
    // must therefore equal rsStringCount, the enumerator placed after the last real id, which
    // therefore counts them.
    return std::size(Table) == rsStringCount;
}
// Adding an enumerator means adding its pair at the same place in the table, and moving one means
// moving the other.
static_assert(InOrder(), "the string table must list every id once, in enumeration order");

} // namespace

// The pointer refers to a string literal with static storage: callers may keep it for the whole
// run and must not free or change it. Format texts such as the rsOutageManyChanged one come back
// with their %d still in place, for the caller to fill.
const char* LoadResString(TResStringId id) {
    // The underlying type is int, so a cast can produce a negative id or one at or past
    // rsStringCount. rsStringCount itself also names no text. Such ids get an empty text instead
    // of a read outside the array.
    if (id < 0 || id >= rsStringCount) return "";
    // Direct indexing is correct only because InOrder proved that position id holds the pair for
    // id. For example, rsKindPartition, with value 6, reads Table[6].
    return Table[id].second;
}
