/*
 * Turns a site file's JSON into a TSimSite and its scenario into TSimEvent values, checking each
 * member and turning every fault into an ESiteError that names the file and, for list items, the
 * item. TSimSite::Load reads the file and hands its text and folder to Parse, which fills the site
 * member by member. Relative file names resolve against that folder, and file contents, inline
 * text or hex become payload bytes through ContentOf. Scenarios go through ParseScenario and
 * ParseEvent, either inline or from a separate file via LoadScenario. Helpers pack a drawing, read
 * a whole file and convert hex.
 */
#include "tools/guardsim/SimSite.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "Shared/Source/UtilityStream.h"
#include "tools/common/JsonInteger.h"

using json = nlohmann::ordered_json;

namespace {

// The folder is everything before the last slash: "a/site.json" gives "a", a bare "site.json"
// gives ".", and "/site.json" gives an empty string, so its "d.bin" later resolves to "/d.bin".
std::string FolderOf(const std::string& fileName) {
    size_t slash = fileName.rfind('/');
    return slash == std::string::npos ? std::string(".") : fileName.substr(0, slash);
}

// An empty or absolute path is kept as it is; any other is joined to baseDir, so "d.bin" under "a"
// becomes "a/d.bin".
std::string Resolve(const std::string& baseDir, const std::string& path) {
    if (path.empty() || path[0] == '/') return path;
    return baseDir + "/" + path;
}

// Every number of a site or scenario file is read here, so none is converted unchecked.
template <class T>
T Integer(const json& value, const std::string& name, T min = std::numeric_limits<T>::min(),
          T max = std::numeric_limits<T>::max()) {
    // Each fault becomes a message naming the member and the bound that was broken, e.g. "repeat":
    // 0 checked with min 1 reads "\"repeat\" must be at least 1, not 0".
    T n{};
    switch (ReadJsonInteger(value, n, min, max)) {
    case TJsonIntegerFault::None: return n;
    case TJsonIntegerFault::NotAnInteger:
        throw ESiteError("\"" + name + "\" must be an integer, not " + value.dump());
    case TJsonIntegerFault::TooSmall:
        throw ESiteError("\"" + name + "\" must be at least " + std::to_string(min) + ", not " +
                         value.dump());
    case TJsonIntegerFault::TooLarge:
        throw ESiteError("\"" + name + "\" must be at most " + std::to_string(max) + ", not " +
                         value.dump());
    }
    // Reached only for a fault value outside the four cases above.
    return n;
}

// The member's number, or fallback when the object does not give it.
template <class T>
T IntegerOf(const json& object, const std::string& name, T fallback,
            T min = std::numeric_limits<T>::min(), T max = std::numeric_limits<T>::max()) {
    // A missing member returns fallback without the range check, so a fallback outside [min, max]
    // is allowed: ParseEvent uses -1 for "at" against a minimum of 0 to mark "not given".
    return object.contains(name) ? Integer<T>(object.at(name), name, min, max) : fallback;
}

// Runs parse for one item of a list, naming the item in any error ("event 2", counted from 1).
template <class F>
auto ForItem(const char* kind, size_t index, F&& parse) {
    // The label is built only once an error is caught; index counts from 0, so the third item
    // reads " (event 3)".
    auto where = [&] { return std::string(" (") + kind + " " + std::to_string(index + 1) + ")"; };
    // Both this file's errors and the JSON library's (a missing member, a wrong type) gain the
    // label, so a fault deep inside an item still says which item it was.
    try {
        return parse();
    } catch (const ESiteError& e) {
        throw ESiteError(e.what() + where());
    } catch (const json::exception& e) {
        throw ESiteError(e.what() + where());
    }
}

// The greeting's lines: at least one, each a string; an empty greeting would answer nothing.
std::vector<std::string> GreetingOf(const json& value) {
    // A non-list or an empty list is refused before any line is read; the line number in a message
    // is lines.size() + 1 because the earlier lines are already stored.
    if (!value.is_array() || value.empty())
        throw ESiteError("\"greeting\" must be a list of one or more lines, not " + value.dump());
    std::vector<std::string> lines;
    for (const json& line : value) {
        if (!line.is_string())
            throw ESiteError("\"greeting\" line " + std::to_string(lines.size() + 1) +
                             " must be a string, not " + line.dump());
        lines.push_back(line.get<std::string>());
    }
    return lines;
}

// Settings values may be written as JSON strings, booleans or numbers; the wire carries text.
std::string SettingText(const json& value) {
    // Booleans become "True" or "False"; numbers take their JSON spelling, so 5 gives "5" and 2.5
    // gives "2.5"; arrays, objects and null are refused.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_boolean()) return value.get<bool>() ? "True" : "False";
    if (value.is_number()) return value.dump();
    throw ESiteError("a setting must be a string, a boolean or a number, not " + value.dump());
}

// The ordered JSON type keeps the file's order, so the settings come out in the order they were
// written.
std::vector<std::pair<std::string, std::string>> ParseSettings(const json& object) {
    if (!object.is_object()) throw ESiteError("\"settings\" must be an object of key and value");
    std::vector<std::pair<std::string, std::string>> settings;
    for (auto it = object.begin(); it != object.end(); ++it)
        settings.emplace_back(it.key(), SettingText(it.value()));
    return settings;
}

// A file or inline text: "path", {"file": path}, {"text": "..."} or {"hex": "..."}.
std::string ContentOf(const json& value, const std::string& baseDir) {
    // A plain string is a file name; in an object "file" is chosen over "text", and "text" over
    // "hex", when several are given.
    if (value.is_string()) return ReadWholeFile(Resolve(baseDir, value.get<std::string>()));
    if (value.is_object()) {
        if (value.contains("file"))
            return ReadWholeFile(Resolve(baseDir, value.at("file").get<std::string>()));
        if (value.contains("text")) return value.at("text").get<std::string>();
        if (value.contains("hex")) return HexToBytes(value.at("hex").get<std::string>());
    }
    throw ESiteError("expected a file name or an object with \"file\", \"text\" or \"hex\", not " +
                     value.dump());
}

// A drawing: a document to pack ("document") or a ready payload ("payload").
std::string DrawingOf(const json& value, const std::string& baseDir) {
    // "payload" is used as it is and is checked before "document"; a document, or a bare value, is
    // packed first.
    if (value.is_object() && value.contains("payload"))
        return ContentOf(value.at("payload"), baseDir);
    if (value.is_object() && value.contains("document"))
        return PackDrawing(ContentOf(value.at("document"), baseDir));
    return PackDrawing(ContentOf(value, baseDir));
}

// Names match exactly and case-sensitively, by a linear search of the ten pairs.
TSimEvent::TKind KindByName(const std::string& name) {
    using K = TSimEvent::TKind;
    static const std::pair<const char*, K> names[] = {
        {"alarm", K::Alarm},           {"alarm-end", K::AlarmEnd}, {"status", K::Status},
        {"message", K::Message},       {"settings", K::Settings},  {"drawing", K::Drawing},
        {"disconnect", K::Disconnect}, {"version", K::Version},    {"raw", K::Raw},
        {"close", K::Close},
    };
    for (const auto& [text, kind] : names)
        if (name == text) return kind;
    throw ESiteError("unknown event kind \"" + name + "\"");
}

TSimEvent ParseEvent(const json& item, const std::string& baseDir) {
    if (!item.is_object()) throw ESiteError("an event must be an object, not " + item.dump());
    TSimEvent event;
    event.Kind = KindByName(item.at("kind").get<std::string>());
    // An absent "at" gives -1; a given one must be 0 or more.
    event.At = IntegerOf<int64_t>(item, "at", -1, 0);
    if (item.contains("on")) event.On = item.at("on").get<std::string>();
    // With neither "at" nor "on" the event plays at login; with both, both are kept.
    if (event.At < 0 && event.On.empty()) event.At = 0;
    // "delay" must be 0 or more and "repeat" at least 1.
    event.Delay = IntegerOf<int64_t>(item, "delay", 0, 0);
    event.Repeat = IntegerOf<int>(item, "repeat", 1, 1);
    event.Once = item.value("once", false);
    event.Text = item.value("text", std::string());
    event.Silent = item.value("silent", false);
    // "id" may be any 32-bit value, but 0 also means "not given", which the status check below
    // relies on.
    event.Id = IntegerOf<int32_t>(item, "id", 0);
    event.Name = item.value("name", std::string());
    if (item.contains("state")) {
        event.HasState = true;
        event.State = HexToBytes(item.at("state").get<std::string>());
    }
    // "set" holds settings changes for a settings event and object field changes, kept as raw
    // JSON, for any other kind.
    if (item.contains("set")) {
        if (event.Kind == TSimEvent::TKind::Settings)
            event.SettingsSet = ParseSettings(item.at("set"));
        else
            event.Set = item.at("set");
    }
    event.Version = item.value("version", std::string());
    if (event.Kind == TSimEvent::TKind::Version && event.Version.empty())
        throw ESiteError("a \"version\" event needs \"version\"");
    // "hex" wins over "text"; with neither, at("text") throws a JSON error, which ForItem labels
    // with the event's number.
    if (event.Kind == TSimEvent::TKind::Raw) {
        if (item.contains("hex"))
            event.Bytes = HexToBytes(item.at("hex").get<std::string>());
        else
            event.Bytes = item.at("text").get<std::string>();
        event.CloseAfter = item.value("close", false);
    }
    // A drawing event without "document" or "payload" leaves DrawingPayload empty.
    if (event.Kind == TSimEvent::TKind::Drawing &&
        (item.contains("document") || item.contains("payload")))
        event.DrawingPayload = DrawingOf(item, baseDir);
    if (event.Kind == TSimEvent::TKind::Status && event.Id == 0)
        throw ESiteError("a \"status\" event needs the object's \"id\"");
    return event;
}

std::vector<TSimEvent> ParseScenario(const json& list, const std::string& baseDir) {
    // An object must carry "scenario" (at() throws otherwise); a list is used directly.
    const json& events = list.is_object() ? list.at("scenario") : list;
    if (!events.is_array()) throw ESiteError("a scenario must be a list of events");
    std::vector<TSimEvent> scenario;
    for (size_t i = 0; i < events.size(); ++i)
        scenario.push_back(ForItem("event", i, [&] { return ParseEvent(events[i], baseDir); }));
    return scenario;
}

json ParseJson(const std::string& text, const std::string& sourceName) {
    try {
        // Syntax errors are prefixed with the source name here, before Parse's own try block, so
        // they are not prefixed twice.
        return json::parse(text);
    } catch (const json::exception& e) {
        throw ESiteError(sourceName + ": " + e.what());
    }
}

} // namespace

const char* TSimEvent::KindName(TKind kind) {
    switch (kind) {
    case TKind::Alarm: return "alarm";
    case TKind::AlarmEnd: return "alarm-end";
    case TKind::Status: return "status";
    case TKind::Message: return "message";
    case TKind::Settings: return "settings";
    case TKind::Drawing: return "drawing";
    case TKind::Disconnect: return "disconnect";
    case TKind::Version: return "version";
    case TKind::Raw: return "raw";
    case TKind::Close: return "close";
    }
    // Reached only for a value outside the ten enumerators.
    return "?";
}

std::string TSimSite::VersionLine(const std::string& version) {
    // "1.0", for example, gives "GuardSim 1.0".
    return "GuardSim " + version;
}

TSimSite TSimSite::Load(const std::string& fileName) {
    return Parse(ReadWholeFile(fileName), FolderOf(fileName), fileName);
}

TSimSite TSimSite::Parse(const std::string& jsonText, const std::string& baseDir,
                         const std::string& sourceName) {
    json root = ParseJson(jsonText, sourceName);
    TSimSite site;
    try {
        if (!root.is_object()) throw ESiteError("the site must be a JSON object");
        if (root.contains("greeting")) {
            site.Greeting = GreetingOf(root.at("greeting"));
        } else {
            // Without "greeting" the reply has two lines, the second built from "version", which
            // defaults to "1.0".
            site.Greeting = {"GuardSim monitoring server ready",
                             VersionLine(root.value("version", std::string("1.0")))};
        }
        if (root.contains("settings")) site.Settings = ParseSettings(root.at("settings"));
        // Each station passes through SettingText, so a numeric identifier 1234 is stored as
        // "1234".
        if (root.contains("stations"))
            for (const json& station : root.at("stations"))
                site.Stations.push_back(SettingText(station));
        if (root.contains("drawing")) {
            site.DrawingPayload = DrawingOf(root.at("drawing"), baseDir);
            // The flag records that "drawing" was given, even when the content read is empty.
            site.HasDrawing = true;
        }
        if (root.contains("updater")) {
            site.UpdaterPayload = ContentOf(root.at("updater"), baseDir);
            site.HasUpdater = true;
        }
        // "home" defaults to 0 when absent.
        site.HomeObjectId = IntegerOf<int32_t>(root, "home", 0);
        if (root.contains("objects")) {
            const json& objects = root.at("objects");
            if (!objects.is_array()) throw ESiteError("\"objects\" must be a list of objects");
            for (size_t i = 0; i < objects.size(); ++i) {
                site.Objects.push_back(ForItem("object", i, [&] {
                    const json& item = objects[i];
                    TSimObjectEntry entry;
                    // "type" and "id" are required; a missing one raises a JSON error labelled
                    // with the object's number.
                    entry.Type = item.at("type").get<std::string>();
                    entry.Id = Integer<int32_t>(item.at("id"), "id");
                    entry.Name = item.value("name", std::string());
                    if (item.contains("fields")) entry.Fields = item.at("fields");
                    if (item.contains("record")) {
                        entry.HasRecord = true;
                        entry.Record = HexToBytes(item.at("record").get<std::string>());
                    }
                    return entry;
                }));
            }
        }
        if (root.contains("clients_payload")) {
            site.ClientsPayload = ContentOf(root.at("clients_payload"), baseDir);
            site.HasClientsPayload = true;
        }
        if (root.contains("scenario")) {
            const json& scenario = root.at("scenario");
            // A scenario file given by name resolves against the site folder, while the paths
            // inside it resolve against its own folder through LoadScenario.
            if (scenario.is_string())
                site.LoadScenario(Resolve(baseDir, scenario.get<std::string>()));
            else
                site.Scenario = ParseScenario(scenario, baseDir);
        }
    } catch (const ESiteError& e) {
        // Errors from a scenario file already carry its name, so they read "site.json: scen.json:
        // ...".
        throw ESiteError(sourceName + ": " + e.what());
    } catch (const json::exception& e) {
        throw ESiteError(sourceName + ": " + e.what());
    }
    return site;
}

void TSimSite::LoadScenario(const std::string& fileName) {
    json root = ParseJson(ReadWholeFile(fileName), fileName);
    try {
        // Scenario is assigned only after the whole list parses, so on any error the previous
        // scenario stays in place.
        Scenario = ParseScenario(root, FolderOf(fileName));
    } catch (const json::exception& e) {
        throw ESiteError(fileName + ": " + e.what());
    } catch (const ESiteError& e) {
        throw ESiteError(fileName + ": " + e.what());
    }
}

std::string PackDrawing(const std::string& document) {
    try {
        TMemoryStream sections;
        // The document goes in as section 0 with its byte count as a 64-bit length.
        WriteDrawingSection(sections, 0, document.data(), static_cast<int64_t>(document.size()));
        // Writing left the position at the end; rewinding lets the compressor read the section
        // from its start.
        sections.SetPosition(0);
        TMemoryStream packed;
        CompressStream(sections, packed);
        return std::string(static_cast<const char*>(packed.Memory()),
                           static_cast<size_t>(packed.GetSize()));
    } catch (const Exception&) {
        throw ESiteError("cannot compress the drawing");
    }
}

std::string ReadWholeFile(const std::string& fileName) {
    // The deleter closes the file on every path, including the throws below.
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(fileName.c_str(), "rb"), &std::fclose);
    if (!file) throw ESiteError("cannot open \"" + fileName + "\": " + std::strerror(errno));
    // A read error must not pass for the end of the file: a folder opens like a file and then
    // reads as nothing, which would be served as an empty payload.
    std::string content;
    char buffer[65536];
    size_t got;
    // fread returns 0 both at the end and on an error; ferror below tells the two apart.
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0)
        content.append(buffer, got);
    if (std::ferror(file.get()))
        throw ESiteError("cannot read \"" + fileName + "\": " + std::strerror(errno));
    return content;
}

std::string HexToBytes(const std::string& hex) {
    std::string bytes;
    int high = -1;
    // Spaces and colons are skipped anywhere, even inside a pair: "0a:FF" and "0a ff" both give
    // the bytes 0x0a 0xff, and "0 a" gives 0x0a.
    for (char c : hex) {
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            digit = c - 'A' + 10;
        else if (c == ' ' || c == ':')
            continue;
        else
            throw ESiteError(std::string("not a hexadecimal digit: '") + c + "'");
        if (high < 0) {
            high = digit;
        } else {
            // The first digit of a pair is the high nibble: "4f" gives 4 * 16 + 15 = 79.
            bytes.push_back(static_cast<char>(high * 16 + digit));
            high = -1;
        }
    }
    // A leftover single digit is refused rather than padded.
    if (high >= 0) throw ESiteError("odd number of hexadecimal digits");
    return bytes;
}

std::string BytesToHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // Reading through unsigned char keeps bytes above 0x7f from indexing negatively; 0xff gives
    // "ff", always lower case with no separators.
    for (unsigned char b : bytes) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}
