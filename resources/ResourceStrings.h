#pragma once

// The string table: every user-interface text (Finnish) and every fixed caption the system
// shows is looked up here by id rather than written where it is used. Texts are UTF-8; the
// wire and document boundaries convert them to the single-byte code page.
enum TResStringId : int {
    // Connection and tray (program)
    rsNoConnection, // "Ei yhteyttä"

    // Kind captions of the monitored objects
    rsKindUnknown,     // "Tuntematon kohde"
    rsKindService,     // "Service"
    rsKindDepartment,  // "Department"
    rsKindLightClient, // "Light client"
    rsKindZone,        // "Silmukka"
    rsKindPartition,   // "Alue"
    rsKindPanel,       // "Paneeli"

    // Monitored objects: service status texts and refused zone and partition numbers
    rsServiceOffline,         // "offline"
    rsServiceConnected,       // "yhdistetty"
    rsZoneNumberTooHigh,      // "Yritys asettaa silmukkahakemisto > 192"
    rsZoneNumberTooLow,       // "Yritys asettaa silmukkahakemisto < 1"
    rsPartitionNumberTooHigh, // "Yritys asettaa aluehakemisto > 8"
    rsPartitionNumberTooLow,  // "Yritys asettaa aluehakemisto < 1"

    // Server link
    rsServerDisconnected, // "Palvelinyhteys poikki"

    // Settings, browser and dialog windows
    rsSettingsCaption,      // "Hälytysten valvonnan asetukset"
    rsCategoryConnection,   // "Yhteys"
    rsCategoryOperation,    // "Toiminta"
    rsCategorySounds,       // "Äänet"
    rsServerAddress,        // "Palvelimen osoite"
    rsStationIdent,         // "Aseman tunniste"
    rsEmployeeNumber,       // "Työntekijän numero"
    rsAutoStart,            // "Automaattinen käynnistys"
    rsConfirmAlarm,         // "Vahvista uusi hälytys"
    rsStopScreensaver,      // "Pysäytä näytönsäästäjä"
    rsPopupOnAlarm,         // "Ponnahdusikkuna uusista hälytyksistä"
    rsPreventExit,          // "Estä sovelluksen sulkeminen"
    rsSoundLostConnect,     // "Yhteyden kadotessa"
    rsSoundAlarmEvent,      // "Hälytyksestä"
    rsSoundLostConnectHint, // "Äänimerkki tärkeästä tapahtumasta"
    rsSoundAlarmEventHint,  // "Äänimerkki hälytystapahtumasta"
    rsNoSoundText,          // "(ei ääntä)"
    rsDefaultSoundText,     // "(oletusääni)"
    rsBrowserCaption,       // "Selain"
    rsBrowserNavigateError, // "Exception in TBrowser.Navigate: "
    rsInformationCaption,   // "Information"
    rsTaskButtonYes,        // "Kyllä"
    rsTaskButtonNo,         // "Ei"

    // Program start-up and shutdown
    rsMainCaption,             // "Hälytys valvonta"
    rsShortcutName,            // "Vartiokonsoli"
    rsConnected,               // "Yhdistetty"
    rsTraySnooze,              // "Hiljennä"
    rsTraySettings,            // "Asetukset.."
    rsTrayExit,                // "Poistu"
    rsConfirmTitle,            // "Vahvista"
    rsConfirmCloseInstruction, // "Olet sulkemassa vartiokonsolia"
    rsConfirmCloseContent,     // "Oletko varma?"

    // Self-update
    rsUpdateTitle,                // "Guard Console update"
    rsUpdateInstancesInstruction, // "One or more instances of GuardConsole.exe has failed to
                                  // terminate"
    rsUpdateInstancesContent,     // "Please close GuardConsole.exe and press "Retry" to try again"
    rsUpdateReplaceInstruction,   // "Attempt to replace GuardConsole.exe has failed"
    rsUpdateReplaceContentBefore, // "Please make sure "
    rsUpdateReplaceContentAfter,  // " is unlocked and press "Retry" to try again"

    // Alarm notification and status
    rsAlarmTitle,           // "HÄLYTYS! HÄLYTYS! HÄLYTYS!"
    rsAlarmNoConnection,    // "HÄLYTYS! EI YHTEYTTÄ!"
    rsConnectionLost,       // "Yhteys palvelimeen katkennut!"
    rsOperatorMessage,      // "Sinulle on saapunut tärkeä viesti:"
    rsPartitionArming,      // "Partition \"%s\" is now arming!"
    rsPartitionArmCanceled, // "Arming partition \"%s\" was canceled!"

    // Drawing
    rsDrawingLoadError, // "Virhe ladattaessa taustakuvaa"

    // Zone control on the plans: display state names, then the state texts of its hint
    rsZoneUnknown,            // "Tuntematon"
    rsZoneOpen,               // "Avaa"
    rsZoneTamper,             // "Sabotaasi"
    rsZoneClosed,             // "Suljettuna"
    rsZoneBypassed,           // "Ohitettu"
    rsZoneAlarm,              // "Hälytys"
    rsZoneUnknown2,           // "Tuntematon 2"
    rsZoneTamperEol,          // "Kansisuoja (EOL lyhyt)"
    rsZoneAlarmInMemory,      // "Hälytys muistissa"
    rsZoneEntryDelay,         // "Sisääntuloviive"
    rsZoneIntellizoneDelay,   // "Älysilmukkaviive"
    rsZoneShutDown,           // "Sammutus"
    rsZoneTransmissionDelay,  // "Lähetysviive"
    rsZoneSupervisionTrouble, // "Valvontaongelma"
    rsZoneBypassUntil,        // "kunnes:"
    rsZoneBypassReason,       // "Ohituksen syy:"

    // Light-client control on the plans: the state texts of its hint
    rsLightClientNotInUse,  // "Ei käytössä"
    rsLightClientTriggered, // "Laukaisu"
    rsLightClientAlarm,     // "Hälytys"

    // Partition display states
    rsPartitionUnknown,       // "Tuntematon"
    rsPartitionNotReady,      // "Ei valmis"
    rsPartitionReady,         // "Valmis"
    rsPartitionReadyInMemory, // "Valmis, hälytys muistissa"
    rsPartitionExitDelay,     // "Poistumisviive"
    rsPartitionArmed,         // "Viritetty"
    rsPartitionArmedInMemory, // "Viritetty, hälytys muistissa"
    rsPartitionEntryDelay,    // "Sisääntuloviive"
    rsPartitionAlarm,         // "Hälytys"

    // Operator commands on the plan
    rsAlarmConfirmTitle,       // "Varoitus!"
    rsAlarmConfirmInstruction, // "Olet aiheuttamassa hälytyksen!"
    rsDisarmInstruction,       // "Olet perumassa Alueen \"%s\" virityksen"

    // Event journal and the outage summary
    rsOutageNothingChanged,          // "Yhteyskatkon aikana ei muuttunut mitään"
    rsOutageOneChanged,              // "Yhteyskatkon aikana muuttui 1 kohde"
    rsOutageManyChanged,             // "Yhteyskatkon aikana muuttui %d kohdetta"
    rsOutageMoreChanges,             // "…ja %d muuta"
    rsStateAlarm,                    // "hälytys"
    rsStateTamper,                   // "sabotaasi"
    rsStateBypassed,                 // "ohitettu"
    rsStateOpen,                     // "auki"
    rsStateClosed,                   // "kiinni"
    rsStateArmed,                    // "viritetty"
    rsStateArmedMemory,              // "viritetty, hälytysmuisti"
    rsStateExitDelay,                // "poistumisviive"
    rsStateEntryDelay,               // "tuloviive"
    rsStateReady,                    // "valmis"
    rsStateReadyMemory,              // "valmis, hälytysmuisti"
    rsStateNotReady,                 // "ei valmis"
    rsStateNew,                      // "uusi"
    rsStateGone,                     // "poistunut"
    rsJournalFault,                  // "Tapahtumapäiväkirja ei ole käytössä: "
    rsJournalCaption,                // "Tapahtumapäiväkirja"
    rsJournalAllKinds,               // "Kaikki tapahtumat"
    rsJournalFilterHint,             // "Suodata tekstillä"
    rsJournalColumnTime,             // "Aika"
    rsJournalColumnKind,             // "Tapahtuma"
    rsJournalColumnObject,           // "Kohde"
    rsJournalColumnState,            // "Tila"
    rsJournalColumnText,             // "Teksti"
    rsJournalColumnTrip,             // "Laukeamisjärjestys"
    rsJournalKindAlarm,              // "Hälytys"
    rsJournalKindAlarmSnoozed,       // "Hälytys hiljennetty"
    rsJournalKindAlarmEnded,         // "Hälytys päättyi"
    rsJournalKindZone,               // "Silmukka"
    rsJournalKindPartition,          // "Alue"
    rsJournalKindArming,             // "Viritys alkoi"
    rsJournalKindArmingCanceled,     // "Viritys peruttiin"
    rsJournalKindOperatorMessage,    // "Viesti"
    rsJournalKindConnectionLost,     // "Yhteys katkesi"
    rsJournalKindConnectionReturned, // "Yhteys palasi"
    rsJournalKindDrawing,            // "Pohjakuva"
    rsJournalKindCommand,            // "Käyttäjän komento"
    rsJournalKindOutage,             // "Yhteyskatkon yhteenveto"
    rsJournalKindOutageChange,       // "Muuttui katkon aikana"
    rsJournalKindGap,                // "Merkintöjä puuttuu"
    rsJournalUnreadable,             // "Tapahtumapäiväkirjaa ei voi lukea: "
    rsStateLoud,                     // "äänellinen"
    rsStateSilent,                   // "hiljainen"

    // The plan editor's creation tool: why a press draws nothing
    rsCreateNoScheme,    // "Näkymä puuttuu"
    rsCreateNoLayer,     // "Taso on oltava"
    rsCreateLockedLayer, // "Näkymättämälle tai käytöstä poistetulle tasolle ei voi luoda
                         // ohjauksia"

    rsStringCount
};

const char* LoadResString(TResStringId id);
