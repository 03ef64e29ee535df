#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The user's settings: values under key paths, as the program keeps them under the current
// user ("Software\Velmar\GuardConsole\Settings" and its parent). Key paths are backslash-
// separated; keys and value names compare without regard to ASCII letter case, and keep the
// case they were first written with. Parent keys exist when a key below them does.
//
// The file is INI text in UTF-8: each key a [group] named by its path, each value a
// "name=value" line. The file carries no types: a value is read by the type its reader asks
// for, and integers and booleans (0 or 1) are written as decimal text. Bytes a line cannot hold
// as they are (controls, backslashes, malformed UTF-8, blanks at either end, an "=" in a name)
// are escaped with a backslash, so any value survives a round trip.
//
// Changes stay in memory until Save, which replaces the file atomically: a crash at any point
// leaves either the old file or the new one, whole. Not thread-safe; the user-interface thread
// owns it.
class TSettingsStore {
public:
    // Settings files are a few hundred bytes; anything larger is not ours.
    static constexpr size_t kMaxFileBytes = 1024 * 1024;

    explicit TSettingsStore(std::string path);

    // $XDG_CONFIG_HOME/Velmar/GuardConsole.conf; when that variable is unset, empty or not an
    // absolute path, the .config folder in the user's home.
    static std::string DefaultPath();

    const std::string& Path() const { return FPath; }

    // Reads the file, replacing what the store held. A missing file gives an empty store. A
    // file that cannot be read or is not a settings file also gives an empty store, and Warning
    // says why (with the line where it helps); it never raises. The next Save then keeps the
    // unreadable file beside the new one as "<path>.corrupt" instead of destroying it.
    void Load();
    // Why the last Load fell back to an empty store; empty when it did not.
    const std::string& Warning() const { return FWarning; }

    bool KeyExists(std::string_view key) const;
    bool ValueExists(std::string_view key, std::string_view name) const;
    // Absent when the key or value does not exist, or the text is not of the asked type
    // (integers are 32-bit; booleans are integers, non-zero true).
    std::optional<std::string> ReadString(std::string_view key, std::string_view name) const;
    std::optional<int32_t> ReadInteger(std::string_view key, std::string_view name) const;
    std::optional<bool> ReadBool(std::string_view key, std::string_view name) const;

    // Writers create the key (and so its parents) when missing. A key path that is empty, has
    // an empty part, or holds a control character or "]" raises EInvalidOperation.
    void CreateKey(std::string_view key);
    void WriteString(std::string_view key, std::string_view name, std::string_view value);
    void WriteInteger(std::string_view key, std::string_view name, int32_t value);
    void WriteBool(std::string_view key, std::string_view name, bool value);
    // True when the value existed.
    bool DeleteValue(std::string_view key, std::string_view name);

    // Writes the whole store to the file, creating its folder when missing. Raises
    // EFCreateError or EWriteError with the path and the system's reason when it cannot; the
    // file is then as it was and the store keeps its values.
    void Save();

    // Test seam: called at each step of Save ("chunk" after every block written to the
    // temporary file, "synced" before it replaces the file), so a test can stop the process
    // there as a crash would. nullptr removes it.
    using TSaveProbe = void (*)(const char* step);
    static void SetSaveProbeForTesting(TSaveProbe probe);

private:
    struct TValue {
        std::string Name;
        std::string Text;
    };
    struct TKey {
        std::string Path;
        std::vector<TValue> Values;
    };

    const TKey* FindKey(std::string_view key) const;
    const TValue* FindValue(std::string_view key, std::string_view name) const;
    TKey& OpenKey(std::string_view key);
    void Parse(std::string_view text);
    std::string Serialize() const;

    std::string FPath;
    std::vector<TKey> FKeys;
    std::string FWarning;
    // The file on disk could not be read: keep it aside rather than overwrite it.
    bool FKeepAside = false;
};
