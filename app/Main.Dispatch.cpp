// The main window's side of the server link: the registry of monitored objects, the status
// records applied to it, and the connection thread's messages by kind.
#include "app/Main.h"
#include "Shared/Source/ClientList.h"
#include "resources/ResourceStrings.h"

void TMain::InstallHooks() {
    SetFindObjectByIdHook(
        [this](int32_t id, TCustomSysObject*& object) { return FindObjectById(id, object); });
    SetPlugin(&FPlugin);
    SetClientConnectedHook([this] { return FPlugin.IsConnected(); });
    SetShowOnPlanHook([this](TVektControl& control) { ShowControlOnPlan(control); });
    SetMonitorObjectClass(mokZone, &typeid(TClientZone));
    SetMonitorObjectClass(mokPartition, &typeid(TClientPartition));
    SetMonitorObjectClass(mokLightClient, &typeid(TClientLightClient));
    // The registry never makes departments, so common partitions stay unbound in practice.
    SetMonitorObjectClass(mokCommonPartition, &typeid(TDepartment));
    SetAlarmButtonHook([this](TVektControl& button) { OnAlarmButton(button); });
    SetScreenCursorHook([this](int cursor) {
        FLog.Event(TLogLevel::Debug, "cursor", {{"code", cursor}});
        FViews.Window.SetScreenCursor(cursor);
    });
    SetDisplayStateHook([this](TVektControl& control, int32_t objectId, const std::string& state) {
        FLog.Info("plan-state", {{"control", control.ClassName()},
                                 {"name", control.Name()},
                                 {"id", objectId},
                                 {"state", state}});
    });
}

void TMain::RemoveHooks() {
    // Another main window may have installed its own since; those stay.
    if (Plugin() != &FPlugin) return;
    SetFindObjectByIdHook(nullptr);
    SetPlugin(nullptr);
    SetClientConnectedHook(nullptr);
    SetShowOnPlanHook(nullptr);
    SetAlarmButtonHook(nullptr);
    // Whatever the plan showed goes with it.
    SetScreenCursor(crDefault);
    SetScreenCursorHook(nullptr);
    SetDisplayStateHook(nullptr);
}

// ---------------------------------------------------------------------------------------------
// Messages

void TMain::ConnectionState(bool connected, const std::string& reason) {
    ServerStatusText = reason;
    FLog.Info("connection", {{"connected", connected}, {"reason", reason}});
    SetConnected(connected);
    if (connected) return;
    SetTrayHint(ShowableText(ServerStatusText));
    if (ServerStatusText.find(kEmployeeNumberNotValid) != std::string::npos &&
        !FSettings.StationIdentIsEmployeeNumber) {
        FSettings.StationIdentIsEmployeeNumber = true;
        FViews.Dialogs.RefreshSettings();
        FLog.Info("settings-caption",
                  {{"row", "station"}, {"text", LoadResString(rsEmployeeNumber)}});
    }
}

void TMain::DispatchServerEvent(TMessage& message) {
    int kind = static_cast<int>(message.LParam);
    FLog.Event(TLogLevel::Debug, "server-event", {{"kind", kind}});
    // As the message loop would: an error of one event is shown and the console carries on.
    // The record goes with the message whatever the action did.
    try {
        DispatchServerEventKind(kind, message);
    } catch (const std::exception& e) {
        ShowError(e.what());
    }
}

void TMain::DispatchServerEventKind(int kind, TMessage& message) {
    switch (kind) {
    case rcOk: SetAlarm(false, {}, false); break;
    case rcAlarm:
        if (auto parcel = TakeServerEvent<rcAlarm>(message)) SetAlarm(true, parcel->Text, false);
        break;
    case rcSilentAlarm:
        if (auto parcel = TakeServerEvent<rcSilentAlarm>(message))
            SetAlarm(true, parcel->Text, true);
        break;
    case rcSettingsChanged:
        if (auto record = TakeServerEvent<rcSettingsChanged>(message)) ApplyServerSettings(*record);
        break;
    case rcDrawingChanged: LoadDrawing(TakeServerEvent<rcDrawingChanged>(message)); break;
    case rcOperatorMessage:
        if (auto parcel = TakeServerEvent<rcOperatorMessage>(message))
            OperatorMessage(parcel->Text);
        break;
    case rcObjectStatus:
        if (auto record = TakeServerEvent<rcObjectStatus>(message)) ApplyObjectStatus(*record);
        break;
    default: break;
    }
}

void TMain::ShowError(const std::string& text) {
    FLog.Event(TLogLevel::Error, "error", {{"text", text}});
    FLog.Info("dialog", {{"kind", "information"}, {"text", text}});
    FViews.Dialogs.ShowInformationMessage(text);
    FLog.Info("dialog-closed", {{"kind", "information"}});
}

void TMain::ApplyServerSettings(const SettingsRecord& record) {
    FSettings.SetServerSettings(record);
    FSettings.SaveSettings();
    FLog.Info("settings", {{"station", FSettings.Values.StationIdent},
                           {"autoStart", FSettings.Values.AutoStart},
                           {"confirmAlarm", FSettings.Values.ConfirmAlarm},
                           {"stopScreensaver", FSettings.Values.StopScreensaver},
                           {"popupAlarms", FSettings.Values.PopupOnAlarm},
                           {"preventExit", FSettings.Values.PreventExit},
                           {"alarmSound", FSettings.Values.SoundAlarmEvent},
                           {"employeeNumber", FSettings.StationIdentIsEmployeeNumber}});
    FViews.Dialogs.RefreshSettings();
    try {
        FSettings.ApplySettings();
    } catch (const std::exception& e) {
        // A sound file that cannot be read: every other step is done, and the drawing check
        // must not wait for the operator to fix it.
        ShowError(e.what());
    }
    CheckDrawingVersion(record.DrawingVersion);
}

template <class TStep>
void TMain::RunDrawingStep(TStep step, const char* source) {
    FDrawingLoadBegun = false;
    FDrawingError.clear();
    auto report = [&](const std::string& error) {
        if (!FDrawingLoadBegun) return;
        FDrawingLoadBegun = false;
        bool loaded = FDrawing.DrawingLoaded();
        JournalNote(TJournalKind::Drawing, source, loaded ? "loaded" : "failed",
                    loaded ? std::to_string(FSettings.LastDrawingVersion) : error);
        if (loaded)
            FLog.Info("drawing", {{"loaded", true},
                                  {"source", source},
                                  {"schemes", FPanel.Schemes()->Count()},
                                  {"version", FSettings.LastDrawingVersion}});
        else
            FLog.Event(TLogLevel::Warning, "drawing",
                       {{"loaded", false}, {"source", source}, {"error", error}});
    };
    try {
        step();
    } catch (const std::exception& e) {
        report(e.what());
        throw;
    }
    report(FDrawingError);
}

void TMain::CheckDrawingVersion(int32_t version) {
    FLog.Event(TLogLevel::Debug, "drawing-version",
               {{"version", version}, {"cached", FSettings.LastDrawingVersion}});
    RunDrawingStep([&] { FDrawing.CheckDrawingVersion(version); }, "cache");
}

void TMain::LoadDrawing(std::unique_ptr<TVelmarMemoryStream> payload) {
    FLog.Event(TLogLevel::Debug, "drawing-received",
               {{"bytes", payload ? static_cast<int64_t>(payload->GetSize()) : 0}});
    RunDrawingStep([&] { FDrawing.LoadDrawing(std::move(payload)); }, "server");
}

// ---------------------------------------------------------------------------------------------
// The drawing cache's host

int32_t TMain::TDrawingHost::LastDrawingVersion() const {
    return FMain.FSettings.LastDrawingVersion;
}

void TMain::TDrawingHost::SaveDrawingVersion(int32_t version) {
    FMain.FSettings.LastDrawingVersion = version;
    FMain.FSettings.SaveDrawingVersion();
}

void TMain::TDrawingHost::LoadClients() {
    // The cache empties the panel before it asks: a load of the drawing has begun.
    if (!FMain.FDrawing.DrawingLoaded()) FMain.FDrawingLoadBegun = true;
    // Settings that did not come over a line (there is none open) have no list to ask for.
    TLineBracket bracket(FMain.FLine);
    if (!FMain.FLine.Connection.Connected()) {
        FMain.FLog.Event(TLogLevel::Debug, "clients-skipped", {{"reason", "no connection"}});
        return;
    }
    FMain.LoadClients();
}

void TMain::TDrawingHost::RequestBackground() {
    FMain.FLog.Info("drawing-request", {{"thread", FMain.FThread != nullptr}});
    if (FMain.FThread) FMain.FThread->SetBackgroundWanted(true);
}

void TMain::TDrawingHost::SetPanelActive(bool active) {
    FMain.FViews.Window.SetPanelActive(active);
}

void TMain::TDrawingHost::ResizeToScreen() {
    FMain.FViews.Window.ResizeToScreen();
}

void TMain::TDrawingHost::Log(const std::string& line) {
    FMain.FDrawingError = line;
    FMain.FLog.Event(TLogLevel::Warning, "drawing-note", {{"text", line}});
}

// ---------------------------------------------------------------------------------------------
// Registry

void TMain::ClearObjects() {
    FObjects.Clear();
    FServiceFour = nullptr;
}

void TMain::LoadClients() {
    // The connection thread waits in its idle wait until the registry is whole again.
    TLineBracket bracket(FLine);
    std::unique_ptr<TUtilityStream> stream;
    try {
        stream = RequestClients(FLine);
    } catch (const std::exception& e) {
        // The old registry stays: its objects still answer the plan until a list arrives.
        FLog.Event(TLogLevel::Error, "clients", {{"error", e.what()}});
        throw;
    }
    TBufferProtocol list(stream.get(), 32);
    LoadClientList(list);
}

void TMain::LoadClientList(TBufferProtocol& list) {
    list.SetPosition(0);
    // The plan's controls let go of the old objects quietly as they go and find the new ones
    // (or, after a broken list, those read before the break) when the hold ends, so a rebuild
    // that brings the same states back shows no change on the plan.
    FPanel.BeginRebind();
    try {
        ReadClientList(list);
    } catch (...) {
        FPanel.EndRebind();
        throw;
    }
    FPanel.EndRebind();
}

void TMain::ReadClientList(TBufferProtocol& list) {
    ClearObjects();
    int skipped = 0;
    auto factory = [&](const std::string& typeName) {
        auto object = ClassByTypeName(typeName);
        if (!object) ++skipped;
        return object;
    };
    auto sink = [this](std::unique_ptr<TCustomSysObject> object) {
        TCustomSysObject* added = FObjects.Add(std::move(object));
        added->AddChangeHandler<&TMain::OnObjectRemoved>(this);
        if (auto* service = dynamic_cast<TClientService*>(added); service && service->Id() == 4) {
            FServiceFour = service;
            service->AddStateHandler<&TMain::OnServiceState>(this);
        }
        if (auto* partition = dynamic_cast<TClientPartition*>(added))
            partition->AddStateHandler<&TMain::OnPartitionState>(this);
        if (dynamic_cast<TClientZone*>(added) || dynamic_cast<TClientPartition*>(added))
            added->AddStateHandler<&TMain::JournalObjectState>(this);
    };
    try {
        HomeObjectId = ReadClientListHeader(list);
        ReadClientListEntries(list, factory, sink);
    } catch (const std::exception& e) {
        FLog.Event(TLogLevel::Error, "clients",
                   {{"home", HomeObjectId},
                    {"objects", FObjects.Count()},
                    {"skipped", skipped},
                    {"error", e.what()}});
        throw;
    }
    FLog.Info("clients",
              {{"home", HomeObjectId}, {"objects", FObjects.Count()}, {"skipped", skipped}});
    JournalRebuild();
}

bool TMain::FindObjectById(int32_t id, TCustomSysObject*& object) const {
    object = FObjects.FindById(id);
    return object != nullptr;
}

void TMain::OnObjectRemoved(TCustomSysObject& object, uint8_t code) {
    // Registry objects change only by their destruction: a configuration change (they are
    // read-only, loaded once) would not be a reason to let go of an object we still own.
    if (code != SysDestroying) return;
    if (&object == FServiceFour) FServiceFour = nullptr;
    FObjects.Forget(&object);
}

void TMain::OnServiceState(TCustomSysObject&, uint8_t) {
    if (!FServiceFour || FServiceFour->Online()) return;
    FLog.Info("service-offline", {{"id", FServiceFour->Id()}});
    for (TCustomSysObject* object : FObjects.Items())
        if (auto* panel = dynamic_cast<TClientPanel*>(object)) panel->SetConnection(1, "");
}

void TMain::ApplyObjectStatus(ObjStatusRecord& record) {
    TCustomSysObject* object = FObjects.FindById(record.ObjectId);
    if (!object || !record.State) {
        FLog.Event(TLogLevel::Debug, "status-dropped", {{"id", record.ObjectId}});
        return;
    }
    // A record that does not read leaves the object as it was: its state is read back from a
    // copy inside the same bracket, so the handlers hear of one change at most.
    TBufferProtocol before(64);
    object->WriteState(before);
    object->BeginStateUpdate();
    try {
        record.State->SetPosition(0);
        object->ReadState(*record.State, record.State->GetSize());
    } catch (const std::exception& e) {
        try {
            before.SetPosition(0);
            object->ReadState(before, before.GetSize());
        } catch (const std::exception&) {
            // Its own state always reads back; nothing more to restore if it does not.
        }
        FLog.Event(TLogLevel::Warning, "status-error",
                   {{"id", record.ObjectId}, {"name", record.Name}, {"error", e.what()}});
    }
    object->EndStateUpdate();
}
