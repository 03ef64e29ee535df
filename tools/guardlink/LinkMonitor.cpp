/*
 * Turns each message the connection thread posts into one JSON line on the output stream, stamped
 * with milliseconds since the monitor was built. Handle first notes what the message counts toward
 * for Done's stop conditions, then formats it by message number and, for server events, by event
 * kind. With Clients, each login triggers a GetClients request whose decoded objects are kept in
 * FObjects, and later 207 status records are applied to the matching object. Drawing and
 * object-list payloads can be kept in files through SaveFileWhole, and a failure of these
 * exchanges prints an "error" line instead of ending the program.
 */
#include "tools/guardlink/LinkMonitor.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>

#include "Shared/Source/ClientList.h"
#include "platform/Exception.h"
#include "tools/common/ObjectFields.h"

using json = nlohmann::ordered_json;

namespace {

// Emits two lowercase digits per byte, high half first, so the byte 0xA5 becomes "a5"; a size of 0
// gives an empty string.
std::string Hex(const uint8_t* data, size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(size * 2);
    for (size_t i = 0; i < size; ++i) {
        hex.push_back(digits[data[i] >> 4]);
        hex.push_back(digits[data[i] & 15]);
    }
    return hex;
}

} // namespace

void SaveFileWhole(const std::string& fileName, const void* data, size_t size) {
    std::string part = fileName + ".part";
    FILE* file = std::fopen(part.c_str(), "wb");
    if (!file) throw Exception("cannot write " + part + ": " + std::strerror(errno));
    bool ok = std::fwrite(data, 1, size, file) == size;
    // fclose comes first in the expression, so the file is closed even when fwrite fell short;
    // with ok first, && would skip the close.
    ok = std::fclose(file) == 0 && ok;
    if (!ok || std::rename(part.c_str(), fileName.c_str()) != 0) {
        // errno is saved before remove(), which could overwrite it. The ".part" file is deleted,
        // so a failed save leaves no temporary file behind.
        int error = errno;
        std::remove(part.c_str());
        throw Exception("cannot write " + fileName + ": " + std::strerror(error));
    }
}

TLinkMonitor::TLinkMonitor(const TLinkOptions& options, TServerLine& line, TConnectThread& thread,
                           FILE* out)
    : FOptions(options)
    , FLine(line)
    , FThread(thread)
    , FOut(out) {}

TLinkMonitor::~TLinkMonitor() = default;

void TLinkMonitor::Print(json& line) {
    json out;
    // The "t" key is set first, and ordered_json keeps insertion order, so every printed line
    // starts with the time. A "t" key in line would overwrite the value but keep that first place.
    out["t"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now() - FStart)
                   .count();
    for (auto& [key, value] : line.items())
        out[key] = value;
    // The replace handler turns invalid UTF-8 in server texts into replacement characters instead
    // of throwing. The flush makes each line reach a pipe reader at once.
    std::string text = out.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fprintf(FOut, "%s\n", text.c_str());
    std::fflush(FOut);
}

void TLinkMonitor::Error(const std::string& text) {
    json line{{"msg", "error"}, {"text", text}};
    Print(line);
}

// These are the items --until accepts. Event kinds are kept as decimal text because Handle records
// server events as std::to_string of their kind.
bool TLinkMonitor::IsUntilItem(const std::string& item) {
    static const char* const items[] = {"200",       "201",          "202",         "203",
                                        "204",       "205",          "206",         "207",
                                        "connected", "disconnected", "update-ready"};
    return std::find(std::begin(items), std::end(items), item) != std::end(items);
}

bool TLinkMonitor::Done() const {
    // The message limit counts every handled message, including unknown ones. The Until items may
    // be seen in any order, and seeing one more than once does no harm.
    if (FOptions.MaxMessages > 0 && FCount >= FOptions.MaxMessages) return true;
    if (FOptions.Until.empty()) return false;
    for (const std::string& item : FOptions.Until)
        if (std::find(FSeen.begin(), FSeen.end(), item) == FSeen.end()) return false;
    return true;
}

void TLinkMonitor::Handle(TMessage& message) {
    // The seen items are recorded before the switch because the switch Takes the parcels out of
    // the message. For that reason the disconnect check only peeks with Get, leaving the reason
    // text for the line below.
    ++FCount;
    if (message.Msg == WM_SERVER_EVENT)
        FSeen.push_back(std::to_string(message.LParam));
    else if (message.Msg == WM_UPDATE_READY)
        FSeen.push_back("update-ready");
    else if (message.Msg == WM_CONNECTION_STATE && message.LParam == 1)
        FSeen.push_back("connected");
    else if (message.Msg == WM_CONNECTION_STATE) {
        auto* parcel = message.WParam.Get<TextParcel>();
        // A disconnect whose reason is TerminatingReason is the program's own ending, so it does
        // not satisfy "disconnected". A disconnect with no text parcel does.
        if (!parcel || parcel->Text != TerminatingReason) FSeen.push_back("disconnected");
    }
    json line;
    switch (message.Msg) {
    case WM_CONNECTION_STATE: {
        line["msg"] = "connection";
        line["connected"] = message.LParam == 1;
        if (auto parcel = message.WParam.Take<TextParcel>()) line["reason"] = parcel->Text;
        Print(line);
        // Only a successful connect triggers a fetch, and none starts once Finishing is set, so
        // the final drain after the thread stopped makes no new request.
        if (message.LParam == 1 && FOptions.Clients && !Finishing) LoadClients();
        return;
    }
    case WM_UPDATE_READY: {
        line["msg"] = "update-ready";
        line["path"] = UpdaterPath;
        FILE* file = std::fopen(UpdaterPath.c_str(), "rb");
        // The size stays -1 when the updater file cannot be opened; otherwise it is the end offset
        // found by seeking to the end.
        long size = -1;
        if (file) {
            std::fseek(file, 0, SEEK_END);
            size = std::ftell(file);
            std::fclose(file);
        }
        line["size"] = size;
        Print(line);
        return;
    }
    // Server events leave the switch and are formatted by kind below; every other message number
    // is printed as "unknown".
    case WM_SERVER_EVENT: break;
    default:
        line["msg"] = "unknown";
        line["number"] = message.Msg;
        Print(line);
        return;
    }

    int kind = static_cast<int>(message.LParam);
    line["msg"] = "event";
    line["kind"] = kind;
    switch (kind) {
    case 201:
    case 202:
    case 206:
        if (auto parcel = message.WParam.Take<TextParcel>()) {
            line["text"] = parcel->Text;
            // The operator message is printed as text only. The alarm kinds are also split into
            // caption and link.
            if (kind != rcOperatorMessage) {
                TAlarmText alarm = SplitAlarmText(parcel->Text);
                line["caption"] = alarm.Caption;
                line["link"] = alarm.Link;
            }
        }
        break;
    case 203:
        if (auto settings = message.WParam.Take<SettingsRecord>()) {
            line["settings"] = json{{"StationID", settings->StationID},
                                    {"AutoStart", settings->AutoStart},
                                    {"ConfirmNewAlarm", settings->ConfirmNewAlarm},
                                    {"StopScreensaver", settings->StopScreensaver},
                                    {"PopupAlarms", settings->PopupAlarms},
                                    {"AlarmSound", settings->AlarmSound},
                                    {"PreventExit", settings->PreventExit},
                                    {"DrawingVersion", settings->DrawingVersion},
                                    {"ClientsMode", settings->ClientsMode}};
            // Each settings event asks the thread for the drawing when a drawing file is wanted,
            // so the drawing arrives as a 204 event and is saved there.
            if (!FOptions.SaveDrawing.empty() && !Finishing) FThread.SetBackgroundWanted(true);
        }
        break;
    case 204:
        if (auto stream = message.WParam.Take<TVelmarMemoryStream>()) {
            line["size"] = stream->GetSize();
            if (!FOptions.SaveDrawing.empty()) {
                try {
                    SaveFileWhole(FOptions.SaveDrawing, stream->Memory(),
                                  static_cast<size_t>(stream->GetSize()));
                    line["saved"] = FOptions.SaveDrawing;
                } catch (const std::exception& e) {
                    // The event line goes out without "saved", followed by the error line; the
                    // return stops the line being printed a second time.
                    Print(line);
                    Error(e.what());
                    return;
                }
            }
        }
        break;
    case 207:
        if (auto record = message.WParam.Take<ObjStatusRecord>()) {
            line["id"] = record->ObjectId;
            line["name"] = record->Name;
            line["size"] = record->State->GetSize();
            line["state"] =
                Hex(record->State->Data(), static_cast<size_t>(record->State->GetSize()));
            // The hex dump of the raw record is printed whether or not the object list knows the
            // id.
            if (FOptions.Clients) ApplyStatus(*record, line);
        }
        break;
    default: break;
    }
    Print(line);
}

void TLinkMonitor::LoadClients() {
    std::unique_ptr<TUtilityStream> stream;
    try {
        // A failed request leaves FObjects as it was and prints only the error line.
        stream = RequestClients(FLine);
    } catch (const std::exception& e) {
        Error(std::string("GetClients: ") + e.what());
        return;
    }
    json line{{"msg", "clients"}};
    TBufferProtocol list(stream.get(), 32);
    // DecodeClients fills FObjects and reports the home id and any failure text. The objects
    // decoded before a failure are still listed below.
    TClientsDecode decoded = DecodeClients(list, FObjects);
    // A list too short to hold the home id has none to show; 0 would pass for a real one.
    if (decoded.Home) line["home"] = *decoded.Home;
    line["size"] = stream->GetSize();
    line["objects"] = FObjects.Count();
    if (!FOptions.SaveClients.empty()) {
        try {
            SaveFileWhole(FOptions.SaveClients, stream->Memory(),
                          static_cast<size_t>(stream->GetSize()));
            line["saved"] = FOptions.SaveClients;
        } catch (const std::exception& e) {
            Print(line);
            Error(e.what());
            return;
        }
    }
    // The "clients" summary comes before the "object" lines, and any decode failure comes after
    // them.
    Print(line);
    for (int i = 0; i < FObjects.Count(); ++i) {
        TCustomSysObject* object = FObjects.Items(i);
        json item{{"msg", "object"},
                  {"type", object->ClassTypeName()},
                  {"id", object->Id()},
                  {"name", object->Name()},
                  {"fields", DataFields(*object)},
                  {"state", StateFields(*object)}};
        Print(item);
    }
    if (!decoded.Failure.empty()) Error("GetClients: " + decoded.Failure);
}

void TLinkMonitor::ApplyStatus(ObjStatusRecord& record, json& line) {
    // A record whose id is not in the list adds nothing. If applying the state throws, the text
    // goes to "object-error" instead of "object".
    if (TCustomSysObject* object = FObjects.FindById(record.ObjectId)) {
        try {
            object->ApplyState(*record.State);
            line["object"] = StateFields(*object);
        } catch (const std::exception& e) {
            line["object-error"] = e.what();
        }
    }
}
