/*
 * Keeps settings as an ordered list of keys, each holding named text values, and moves them
 * between memory and a line-based text file. Load checks the file's type and size, reads it whole
 * and hands the text to Parse. Parse validates each line and builds keys through OpenKey; any
 * fault clears the store, records a warning and sets FKeepAside. Readers and writers find keys and
 * names with SameText and change only memory. Save turns the store into text with Serialize and
 * Escape, writes it to a private temporary file beside the target, syncs it and renames it over
 * the real file.
 */
#include "platform/SettingsStore.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/SysUtils.h"

namespace {

// Shared by every store in the process; only SetSaveProbeForTesting sets it, and only Probe calls
// it, during Save.
TSettingsStore::TSaveProbe saveProbe = nullptr;

void Probe(const char* step) {
    if (saveProbe) saveProbe(step);
}

std::string SystemReason(int error) {
    return std::strerror(error);
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when the byte there does not start
// one (overlong forms, surrogates and code points beyond U+10FFFF included).
size_t Utf8SequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    if (lead < 0x80) return 1;
    size_t length;
    uint8_t low = 0x80, high = 0xBF;
    // C0 and C1 are left out because they could only start overlong two-byte forms.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // Narrowed second-byte ranges reject the remaining overlong and out-of-range forms: after
        // E0 the next byte must be A0..BF, so E0 80 80 gives 0 while E0 A0 80 gives 3; after ED it
        // must be 80..9F, which excludes surrogates.
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        // F0 needs a second byte of 90 or more and F4 one of at most 8F, keeping four-byte forms
        // within U+10000..U+10FFFF.
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as malformed, so callers can step past the
    // returned length without reading out of range.
    if (i + length > text.size()) return 0;
    if (byte(i + 1) < low || byte(i + 1) > high) return 0;
    for (size_t k = 2; k < length; ++k)
        if (byte(i + k) < 0x80 || byte(i + k) > 0xBF) return 0;
    return length;
}

// Writes c as a backslash, an x and two lower-case hex digits; 0x1B becomes \x1b, and Unescape
// accepts either letter case.
void AppendHexEscape(std::string& out, uint8_t c) {
    static const char digits[] = "0123456789abcdef";
    out += "\\x";
    out += digits[c >> 4];
    out += digits[c & 15];
}

// Escapes what a line cannot carry as it is. Blanks at either end are escaped because the
// reader trims them; in a name, "=" ends the name and a leading "[", ";" or "#" would read as a
// group or a comment.
std::string Escape(std::string_view text, bool isName) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        uint8_t c = static_cast<uint8_t>(text[i]);
        // A one-character text is at both edges, so a lone space is written as \x20.
        bool atEdge = i == 0 || i + 1 == text.size();
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c == 0x7F || (c == ' ' && atEdge) ||
                   (isName && (c == '=' || (i == 0 && (c == '[' || c == ';' || c == '#'))))) {
            // With isName, the name a=b is written a\x3db, so Parse, which splits the line at its
            // first "=", reads the name back whole; a value keeps its "=" as it is.
            AppendHexEscape(out, c);
        } else if (c >= 0x80) {
            // Well-formed multibyte UTF-8 passes through whole. Each byte of a malformed sequence
            // is hex-escaped on its own, so the file stays valid UTF-8 for Parse.
            size_t length = Utf8SequenceLength(text, i);
            if (length == 0) {
                AppendHexEscape(out, c);
            } else {
                out.append(text.substr(i, length));
                i += length;
                continue;
            }
        } else {
            out += static_cast<char>(c);
        }
        ++i;
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Undoes Escape; nullopt for a backslash that starts no escape this format writes.
std::optional<std::string> Unescape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            out += text[i];
            continue;
        }
        // A backslash as the last character has nothing to escape and fails.
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'x': {
            // Both hex digits must lie inside the text: \x4 at the very end leaves i + 2 equal to
            // the size and fails.
            if (i + 2 >= text.size()) return std::nullopt;
            int high = HexDigit(text[i + 1]), low = HexDigit(text[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            // Any byte value 0..255 can come back, including the bytes Escape wrote for malformed
            // UTF-8, so the round trip restores the exact bytes.
            out += static_cast<char>(high * 16 + low);
            i += 2;
            break;
        }
        default: return std::nullopt;
        }
    }
    return out;
}

std::string_view TrimBlanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Accepts a path only if it can sit between "[" and "]" on a group line: no empty part, no control
// character, DEL or "]", only well-formed UTF-8, and no space at either end.
bool ValidKeyPath(std::string_view key) {
    if (key.empty() || key.front() == '\\' || key.back() == '\\') return false;
    for (size_t i = 0; i < key.size(); ++i) {
        uint8_t c = static_cast<uint8_t>(key[i]);
        if (c < 0x20 || c == 0x7F || c == ']') return false;
        // key[i + 1] is in range because the last character is never a backslash, as checked
        // above. Two adjacent backslashes would mean an empty part.
        if (c == '\\' && key[i + 1] == '\\') return false;
        if (c >= 0x80) {
            size_t length = Utf8SequenceLength(key, i);
            if (length == 0) return false;
            i += length - 1;
        }
    }
    return key.front() != ' ' && key.back() != ' ';
}

// Owns one descriptor and closes it when it leaves scope, so every early return in Load and Save
// releases it. Close reports the close result once and leaves -1 behind, so a later Close or the
// destructor does nothing.
class TFd {
public:
    explicit TFd(int fd)
        : FFd(fd) {}
    ~TFd() { Close(); }
    TFd(const TFd&) = delete;
    TFd& operator=(const TFd&) = delete;
    int Get() const { return FFd; }
    int Close() {
        int result = FFd >= 0 ? ::close(FFd) : 0;
        FFd = -1;
        return result;
    }

private:
    int FFd;
};

// Examples: "/a/b" gives "/a", "/a" gives "/", and a name with no slash gives ".", which is its
// own parent.
std::string ParentFolder(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, private to the user like the folder it stands in for.
bool MakeFolders(const std::string& folder, int& error) {
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode)) return true;
        // An existing non-folder on the path fails with ENOTDIR and is left in place.
        error = ENOTDIR;
        return false;
    }
    std::string parent = ParentFolder(folder);
    // Parents are made first. The recursion stops where a folder is its own parent ("/" or ".") or
    // where stat finds it already present.
    if (parent != folder && !MakeFolders(parent, error)) return false;
    // EEXIST is accepted because another process may create the folder between the stat and the
    // mkdir.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        error = errno;
        return false;
    }
    return true;
}

// Parse faults carry the line so the user can find it in the file.
struct TParseError {
    // Holds "line N: reason". Parse throws it and Load catches it, turning the message into the
    // warning.
    std::string Message;
};

} // namespace

TSettingsStore::TSettingsStore(std::string path)
    : FPath(std::move(path)) {}

std::string TSettingsStore::DefaultPath() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    // A relative XDG_CONFIG_HOME is ignored, as an unset one is.
    if (config && config[0] == '/') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        std::string homeFolder = home && home[0] ? home : "";
        // An unset or empty HOME falls back to the password entry of the effective user; if no
        // home is found there either, the folder becomes "/.config".
        if (homeFolder.empty()) {
            if (passwd* entry = ::getpwuid(::geteuid()); entry && entry->pw_dir)
                homeFolder = entry->pw_dir;
        }
        folder = homeFolder + "/.config";
    }
    // Trailing slashes are dropped so "/cfg/" and "/cfg" give the same path; a lone "/" is kept.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder + "/Velmar/GuardConsole.conf";
}

void TSettingsStore::SetSaveProbeForTesting(TSaveProbe probe) {
    saveProbe = probe;
}

void TSettingsStore::Load() {
    // Every Load starts clean, so a warning or keep-aside mark from an earlier Load does not carry
    // over.
    FKeys.clear();
    FWarning.clear();
    FKeepAside = false;
    // fail clears FKeys again because Parse may have added keys before it threw.
    auto fail = [&](const std::string& why) {
        FKeys.clear();
        FWarning = Format("Settings file %s was not read, defaults are used: %s", FPath.c_str(),
                          why.c_str());
        FKeepAside = true;
    };
    // Non-blocking, so a FIFO put in the file's place cannot hang the program here.
    TFd fd(::open(FPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.Get() < 0) {
        // A missing file is the normal first start: an empty store, no warning and nothing to keep
        // aside.
        if (errno != ENOENT) fail(SystemReason(errno));
        return;
    }
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return fail(SystemReason(errno));
    // Anything but a regular file is refused before reading, so the reads below act on a plain
    // file.
    if (!S_ISREG(info.st_mode)) return fail("not a regular file");
    // st_size is checked first so an oversized file fails without being read; the read loop still
    // enforces the limit because the size may change meanwhile.
    if (static_cast<uint64_t>(info.st_size) > kMaxFileBytes)
        return fail(Format("%lld bytes, more than a settings file holds",
                           static_cast<long long>(info.st_size)));
    // Read at most one byte past the limit, in case the file grows meanwhile.
    std::string text(kMaxFileBytes + 1, '\0');
    size_t length = 0;
    while (length < text.size()) {
        ssize_t got = ::read(fd.Get(), text.data() + length, text.size() - length);
        // An interrupted read is simply retried.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return fail(SystemReason(errno));
        if (got == 0) break;
        length += static_cast<size_t>(got);
    }
    // Getting kMaxFileBytes + 1 bytes means the file grew past the limit while it was being read.
    if (length > kMaxFileBytes) return fail("more than a settings file holds");
    text.resize(length);
    try {
        // Parse checks each key path before calling OpenKey, so OpenKey does not raise during
        // loading; parse faults arrive as TParseError.
        Parse(text);
    } catch (const TParseError& e) {
        fail(e.Message);
    }
}

void TSettingsStore::Parse(std::string_view text) {
    // A leading UTF-8 byte-order mark is skipped, so files saved by editors that add one still
    // load.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    TKey* current = nullptr;
    int lineNo = 0;
    while (!text.empty()) {
        ++lineNo;
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line needs no newline, and a final newline adds no empty line because the loop
        // ends on empty text.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        auto error = [&](const char* what) {
            throw TParseError{Format("line %d: %s", lineNo, what)};
        };
        for (size_t i = 0; i < line.size(); ++i) {
            uint8_t c = static_cast<uint8_t>(line[i]);
            // The raw line is checked before trimming, and tab is the only control character
            // allowed. error throws, so a length of 0 never reaches the i += length - 1 below.
            if (c < 0x20 && c != '\t') error("control character");
            if (c >= 0x80) {
                size_t length = Utf8SequenceLength(line, i);
                if (length == 0) error("not UTF-8 text");
                i += length - 1;
            }
        }
        line = TrimBlanks(line);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            if (line.back() != ']') error("group name without a closing \"]\"");
            // The path is taken exactly as written between the brackets, so ValidKeyPath rejects
            // an empty group name or blanks just inside the brackets.
            std::string_view path = line.substr(1, line.size() - 2);
            if (!ValidKeyPath(path)) error("not a key path");
            // current is renewed on each group line, because OpenKey may append to FKeys and move
            // earlier keys. A repeated group adds to the key it first named.
            current = &OpenKey(path);
            continue;
        }
        // The first "=" splits the line: a name never holds a raw "=", since Escape writes it as
        // \x3d, while a value may.
        size_t equals = line.find('=');
        if (equals == std::string_view::npos) error("neither a group nor a \"name=value\" line");
        if (!current) error("value before the first group");
        std::optional<std::string> name = Unescape(TrimBlanks(line.substr(0, equals)));
        std::optional<std::string> value = Unescape(TrimBlanks(line.substr(equals + 1)));
        if (!name || !value) error("malformed backslash escape");
        auto found = std::find_if(current->Values.begin(), current->Values.end(),
                                  [&](const TValue& v) { return SameText(v.Name, *name); });
        // A name given twice (a hand edit): the later line holds, as it would have overwritten.
        if (found != current->Values.end())
            found->Text = std::move(*value);
        else
            current->Values.push_back({std::move(*name), std::move(*value)});
    }
}

// Keys and values come out in the order they were first created. Key paths are written without
// escaping, because OpenKey admits only paths that a group line can carry.
std::string TSettingsStore::Serialize() const {
    std::string out = "; Settings of the guard console, written by the program.\n";
    for (const TKey& key : FKeys) {
        out += "\n[" + key.Path + "]\n";
        for (const TValue& value : key.Values)
            out += Escape(value.Name, true) + "=" + Escape(value.Text, false) + "\n";
    }
    return out;
}

// Linear search with SameText; the first matching key wins, and OpenKey never adds a second one.
const TSettingsStore::TKey* TSettingsStore::FindKey(std::string_view key) const {
    for (const TKey& k : FKeys)
        if (SameText(k.Path, key)) return &k;
    return nullptr;
}

const TSettingsStore::TValue* TSettingsStore::FindValue(std::string_view key,
                                                        std::string_view name) const {
    const TKey* k = FindKey(key);
    if (!k) return nullptr;
    for (const TValue& v : k->Values)
        if (SameText(v.Name, name)) return &v;
    return nullptr;
}

TSettingsStore::TKey& TSettingsStore::OpenKey(std::string_view key) {
    if (!ValidKeyPath(key))
        throw EInvalidOperation(
            Format("Invalid settings key \"%.*s\"", static_cast<int>(key.size()), key.data()));
    // A key found with SameText is returned with the spelling it was stored with.
    for (TKey& k : FKeys)
        if (SameText(k.Path, key)) return k;
    FKeys.push_back({std::string(key), {}});
    // The reference stays valid only until FKeys grows again.
    return FKeys.back();
}

bool TSettingsStore::KeyExists(std::string_view key) const {
    if (key.empty()) return false;
    for (const TKey& k : FKeys) {
        std::string_view path = k.Path;
        // A stored key counts when it equals key or lies below it at a backslash boundary: for key
        // A\B, both A\B and A\B\C match but A\BC does not. A parent therefore exists without a
        // group of its own.
        if (path.size() >= key.size() && SameText(path.substr(0, key.size()), key) &&
            (path.size() == key.size() || path[key.size()] == '\\'))
            return true;
    }
    return false;
}

bool TSettingsStore::ValueExists(std::string_view key, std::string_view name) const {
    return FindValue(key, name) != nullptr;
}

std::optional<std::string> TSettingsStore::ReadString(std::string_view key,
                                                      std::string_view name) const {
    const TValue* v = FindValue(key, name);
    if (!v) return std::nullopt;
    return v->Text;
}

std::optional<int32_t> TSettingsStore::ReadInteger(std::string_view key,
                                                   std::string_view name) const {
    const TValue* v = FindValue(key, name);
    int32_t value = 0;
    // Text that TryStrToInt cannot turn into an int32_t gives nullopt, the same as a missing
    // value.
    if (!v || !TryStrToInt(v->Text, value)) return std::nullopt;
    return value;
}

std::optional<bool> TSettingsStore::ReadBool(std::string_view key, std::string_view name) const {
    std::optional<int32_t> value = ReadInteger(key, name);
    if (!value) return std::nullopt;
    // Any non-zero integer is true: "2" gives true, while "x" gives nullopt.
    return *value != 0;
}

void TSettingsStore::CreateKey(std::string_view key) {
    OpenKey(key);
}

void TSettingsStore::WriteString(std::string_view key, std::string_view name,
                                 std::string_view value) {
    // OpenKey raises EInvalidOperation for a bad path before anything changes. An existing name
    // keeps its stored spelling and only its text is replaced.
    TKey& k = OpenKey(key);
    for (TValue& v : k.Values)
        if (SameText(v.Name, name)) {
            v.Text = value;
            return;
        }
    k.Values.push_back({std::string(name), std::string(value)});
}

void TSettingsStore::WriteInteger(std::string_view key, std::string_view name, int32_t value) {
    // Stored as decimal text so that ReadInteger reads it back.
    WriteString(key, name, IntToStr(value));
}

void TSettingsStore::WriteBool(std::string_view key, std::string_view name, bool value) {
    WriteString(key, name, value ? "1" : "0");
}

// The key itself stays even with no values left, and Serialize still writes it as an empty group.
// The key path is not validated; a path that no key has gives false.
bool TSettingsStore::DeleteValue(std::string_view key, std::string_view name) {
    for (TKey& k : FKeys)
        if (SameText(k.Path, key)) {
            auto found = std::find_if(k.Values.begin(), k.Values.end(),
                                      [&](const TValue& v) { return SameText(v.Name, name); });
            if (found == k.Values.end()) return false;
            k.Values.erase(found);
            return true;
        }
    return false;
}

void TSettingsStore::Save() {
    std::string folder = ParentFolder(FPath);
    int error = 0;
    // The folder must exist first, because the temporary file is created inside it.
    if (!MakeFolders(folder, error))
        throw EFCreateError(Format("Cannot create the settings folder %s: %s", folder.c_str(),
                                   SystemReason(error).c_str()));
    // A temporary of our own beside the file: the rename below is atomic only within one file
    // system, and a unique name keeps two saving processes from writing into the same one.
    std::string temp = FPath + ".XXXXXX";
    // mkostemp replaces the six X characters with a unique suffix and opens the new file.
    TFd fd(::mkostemp(temp.data(), O_CLOEXEC));
    if (fd.Get() < 0)
        throw EFCreateError(
            Format("Cannot create %s: %s", temp.c_str(), SystemReason(errno).c_str()));
    // fail closes and removes the temporary file before raising, so no temporary is left behind;
    // the Close is harmless if the file is already closed.
    auto fail = [&](const char* what, int code) {
        fd.Close();
        ::unlink(temp.c_str());
        throw EWriteError(
            Format("Cannot %s %s: %s", what, FPath.c_str(), SystemReason(code).c_str()));
    };
    // fchmod is not subject to the umask, so the file ends up readable and writable by its owner
    // only.
    if (::fchmod(fd.Get(), 0600) != 0) fail("write", errno);
    std::string text = Serialize();
    constexpr size_t kChunk = 4096;
    for (size_t done = 0; done < text.size();) {
        ssize_t put = ::write(fd.Get(), text.data() + done, std::min(kChunk, text.size() - done));
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) fail("write", errno);
        done += static_cast<size_t>(put);
        Probe("chunk");
    }
    // The data must be on disk before the name points at it, or a power cut could leave an
    // empty file under the real name.
    if (::fsync(fd.Get()) != 0) fail("write", errno);
    // close can report a delayed write error, so its result counts too.
    if (fd.Close() != 0) fail("write", errno);
    Probe("synced");
    // The unreadable file is moved aside only once the new content is on disk; ENOENT means it is
    // already gone and there is nothing to keep. FKeepAside is cleared only after that rename
    // succeeds, so a failed Save tries again next time.
    if (FKeepAside) {
        std::string aside = FPath + ".corrupt";
        if (::rename(FPath.c_str(), aside.c_str()) != 0 && errno != ENOENT)
            fail("keep aside the unreadable", errno);
        FKeepAside = false;
    }
    if (::rename(temp.c_str(), FPath.c_str()) != 0) fail("replace", errno);
    // Make the rename itself durable.
    TFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Failure to open or sync the folder is ignored, because the new file is already in place.
    if (dir.Get() >= 0) ::fsync(dir.Get());
}
