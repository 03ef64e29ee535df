/*
 * Tests TSettingsStore, which holds typed values under backslash-separated key paths, loads and
 * saves them as a group-and-name text file, and reports load problems through Warning() rather
 * than by throwing. Each test gets a fresh temporary folder from the fixture. Tests seed the file
 * with raw bytes, load it, read values back and inspect what lands on disk. The cases cover round
 * trips, case-insensitive lookup, values of the wrong type, hand-edited files, unreadable files
 * kept aside as ".corrupt", non-regular files, failed and interrupted saves, and the default path
 * taken from the environment.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/SettingsStore.h"
#include "platform/SysUtils.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* Root = "Software\\Velmar\\GuardConsole";
// Settings lies below Root, so writing under Settings is enough for Root to exist as a key.
constexpr const char* Settings = "Software\\Velmar\\GuardConsole\\Settings";

// A private folder per test, removed afterwards.
class SettingsStoreTest : public ::testing::Test {
protected:
    // mkdtemp replaces the XXXXXX in the buffer in place, hence pattern.data(). If it fails, the
    // ASSERT ends the test. The subfolder of File is not created here: tests that save without
    // first calling WriteFile depend on Save creating it.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "settingsXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        File = (Dir / "Velmar" / "GuardConsole.conf").string();
    }
    // Owner permissions are restored first because some tests leave a folder read-only or a file
    // with no access, which would stop remove_all. The error_code overloads keep cleanup from
    // throwing.
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(Dir, fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(Dir, ignored);
    }
    void WriteFile(const std::string& bytes) const {
        fs::create_directories(fs::path(File).parent_path());
        // The stream is binary, so the bytes reach the disk without newline translation.
        std::ofstream(File, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& path) const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    fs::path Dir;
    std::string File;
};

} // namespace

TEST_F(SettingsStoreTest, EveryTypeSurvivesARoundTrip) {
    struct TText {
        const char* Case;
        std::string Name;
        std::string Value;
    };
    // These texts exercise escaping of line breaks, backslashes, NUL and invalid UTF-8, and names
    // that could be misread as a group header or a comment. Each must come back byte for byte.
    const std::vector<TText> texts = {
        {"plain", "erServerAddress", "127.0.0.1"},
        {"empty", "erStationIdent", ""},
        {"Finnish and euro", "Ääni", "Hälytys! Yhteys palvelimeen katkennut € ÅÖ"},
        {"blanks at both ends", "padded", "  station 7 \t"},
        {"line breaks", "lines", "first\r\nsecond\nthird\\n"},
        {"windows path", "erSoundAlarmEvent", "C:\\Sounds\\alarm.wav"},
        {"INI punctuation", "x=y", "[a]=b ;c #d \"q\""},
        {"name that looks like a group", "[Settings]", "v"},
        {"name that looks like a comment", ";note", "#v"},
        {"name with a space", "Guard console", "/usr/bin/GuardConsole"},
        {"malformed UTF-8 kept byte for byte", "bytes", std::string("a\xC3(\xFF\xED\xA0\x80z")},
        {"NUL inside", "nul", std::string("a\0b", 3)},
    };
    struct TInt {
        const char* Name;
        int32_t Value;
    };
    // The cases include both int32 extremes, so integer parsing must not overflow or clamp.
    const std::vector<TInt> ints = {
        {"LastDrawingVersion", -1}, {"Zero", 0}, {"Min", INT32_MIN}, {"Max", INT32_MAX}};

    TSettingsStore store(File);
    for (const TText& t : texts)
        store.WriteString(Settings, t.Name, t.Value);
    for (const TInt& i : ints)
        store.WriteInteger(Settings, i.Name, i.Value);
    store.WriteBool(Settings, "On", true);
    store.WriteBool(Settings, "Off", false);
    store.WriteString(Root, "Version", "26.02.27");
    store.Save();

    TSettingsStore back(File);
    back.Load();
    EXPECT_EQ(back.Warning(), "");
    for (const TText& t : texts)
        EXPECT_EQ(back.ReadString(Settings, t.Name), t.Value) << t.Case;
    for (const TInt& i : ints)
        EXPECT_EQ(back.ReadInteger(Settings, i.Name), i.Value) << i.Name;
    EXPECT_EQ(back.ReadBool(Settings, "On"), true);
    EXPECT_EQ(back.ReadBool(Settings, "Off"), false);
    EXPECT_EQ(back.ReadString(Root, "Version"), "26.02.27");

    // Writing what was read gives the same file: nothing drifts from save to save.
    std::string first = ReadFile(File);
    // Saving a store that was just loaded must reproduce the same bytes, so serialising is stable
    // across repeated saves.
    back.Save();
    EXPECT_EQ(ReadFile(File), first);
    // Plain values stay readable for a support engineer.
    EXPECT_NE(first.find("[Software\\Velmar\\GuardConsole\\Settings]\nerServerAddress=127.0.0.1\n"),
              std::string::npos)
        << first;
    // Masking with perms::all compares only the permission bits, which must be owner read and
    // write alone.
    EXPECT_EQ(fs::status(File).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
}

TEST_F(SettingsStoreTest, KeysAndNamesBehaveAsUnderTheCurrentUser) {
    TSettingsStore store(File);
    store.Load();
    // Loading a file that does not exist leaves the store empty and sets no warning.
    EXPECT_EQ(store.Warning(), "") << "a missing file is a first run, not a fault";
    EXPECT_FALSE(store.KeyExists(Settings));

    store.WriteInteger(Settings, "LastDrawingVersion", 12);
    store.CreateKey("Software\\Velmar\\Empty");
    store.Save();
    TSettingsStore back(File);
    back.Load();
    struct TCase {
        const char* Key;
        bool Exists;
    };
    // Parent keys exist implicitly, and comparison ignores case. Matching goes by whole
    // components, so "Software\\Velm" is not a key even though it is a text prefix. The empty key
    // made by CreateKey survives the save, and the empty path never exists.
    for (const TCase& c :
         {TCase{Settings, true}, TCase{Root, true}, TCase{"software\\VELMAR", true},
          TCase{"Software\\Velmar\\Empty", true}, TCase{"Software\\Velm", false},
          TCase{"Software\\Velmar\\GuardConsole\\Settings\\Sub", false}, TCase{"", false}})
        EXPECT_EQ(back.KeyExists(c.Key), c.Exists) << c.Key;
    // Both the key path and the value name are looked up without regard to case.
    EXPECT_EQ(back.ReadInteger("SOFTWARE\\velmar\\guardconsole\\settings", "lastdrawingversion"),
              12);

    // Rewriting in another case keeps one value under its first spelling.
    back.WriteInteger(Settings, "LASTDRAWINGVERSION", 13);
    // The write spelled in capitals updated the same value, so a single delete under the first
    // spelling removes it. A second delete finds nothing and returns false.
    EXPECT_TRUE(back.DeleteValue(Settings, "LastDrawingVersion"));
    EXPECT_FALSE(back.ValueExists(Settings, "lastDrawingVersion"));
    EXPECT_FALSE(back.DeleteValue(Settings, "LastDrawingVersion"));

    // Rejected paths are: empty, a leading or trailing separator, an empty component, a ']' that
    // would end a group header, and a line break.
    for (const char* bad : {"", "\\Software", "Software\\", "A\\\\B", "A]B", "A\nB"})
        EXPECT_THROW(back.WriteString(bad, "v", "x"), EInvalidOperation) << bad;
}

TEST_F(SettingsStoreTest, ValuesOfTheWrongTypeReadAsAbsent) {
    // The value 4294967296 is one above the uint32 range and far above the int32 range.
    WriteFile("[S]\nText=abc\nBig=4294967296\nHex=$10\nTwo=2\nBlank=\n");
    TSettingsStore store(File);
    store.Load();
    ASSERT_EQ(store.Warning(), "");
    EXPECT_EQ(store.ReadInteger("S", "Text"), std::nullopt);
    // Too large for int32, this value reads as absent rather than wrapping around.
    EXPECT_EQ(store.ReadInteger("S", "Big"), std::nullopt);
    EXPECT_EQ(store.ReadInteger("S", "Blank"), std::nullopt);
    // A leading '$' is read as hexadecimal, so $10 gives 16.
    EXPECT_EQ(store.ReadInteger("S", "Hex"), 16);
    // A value of 2 reads as true, so ReadBool accepts more than just 0 and 1.
    EXPECT_EQ(store.ReadBool("S", "Two"), true);
    EXPECT_EQ(store.ReadString("S", "Text"), "abc");
    EXPECT_EQ(store.ReadString("S", "Missing"), std::nullopt);
}

TEST_F(SettingsStoreTest, HandEditedFilesAreRead) {
    struct TCase {
        const char* Case;
        std::string Text;
    };
    // A byte order mark is skipped, CR LF line ends are accepted, and lines starting with ';' or
    // '#' are comments. Blanks around headers, names and values are trimmed. A repeated name or
    // group, matched without regard to case, is merged, and the later value wins.
    const std::vector<TCase> cases = {
        {"byte order mark", "\xEF\xBB\xBF[S]\nA=x\n"},
        {"CR LF lines, no final break", "[S]\r\nA=x"},
        {"comments and blank lines", "; c\n\n# d\n[S]\n  ; e\nA=x\n"},
        {"blanks around the equals sign", "  [S]  \n\tA \t=  x  \n"},
        {"a name twice: the later wins", "[S]\nA=old\na=x\n"},
        {"a group twice", "[S]\nA=old\n[T]\n[s]\nA=x\n"},
    };
    for (const TCase& c : cases) {
        WriteFile(c.Text);
        TSettingsStore store(File);
        store.Load();
        EXPECT_EQ(store.Warning(), "") << c.Case;
        EXPECT_EQ(store.ReadString("S", "A"), "x") << c.Case;
    }
}

TEST_F(SettingsStoreTest, AnUnreadableFileGivesDefaultsAWarningAndIsKeptAside) {
    struct TCase {
        const char* Case;
        std::string Text;
        const char* Reason;
    };
    // The bytes come from a fixed formula, so every run tests the same content.
    std::string random;
    for (int i = 0; i < 4096; ++i)
        random += static_cast<char>((i * 7919 + 13) % 251);
    const std::vector<TCase> cases = {
        {"binary zeros", std::string("[S]\nA=x\n\0\0\0", 11), "line 3: control character"},
        {"random bytes", random, "line 1: "},
        {"Latin-1 text", "[S]\nA=H\xE4lytys\n", "line 2: not UTF-8 text"},
        {"no equals sign", "[S]\nA=x\njunk\n", "line 3: neither a group"},
        {"value before any group", "A=x\n[S]\n", "line 1: value before the first group"},
        {"unclosed group", "[S\nA=x\n", "line 1: group name without"},
        {"empty group", "[]\n", "line 1: not a key path"},
        {"unknown escape", "[S]\nA=\\q\n", "line 2: malformed backslash escape"},
        {"short hex escape", "[S]\nA=\\x4\n", "line 2: malformed backslash escape"},
        {"trailing backslash", "[S]\nA=x\\\n", "line 2: malformed backslash escape"},
        {"larger than a settings file",
         "[S]\nA=" + std::string(TSettingsStore::kMaxFileBytes, 'x') + "\n", "more than"},
    };
    // Each reason is matched with find, so only the start of the message needs to agree.
    for (const TCase& c : cases) {
        WriteFile(c.Text);
        TSettingsStore store(File);
        store.Load();
        EXPECT_NE(store.Warning().find(c.Reason), std::string::npos)
            << c.Case << ": " << store.Warning();
        // The warning names the file that failed, so the user can find it.
        EXPECT_NE(store.Warning().find(File), std::string::npos) << c.Case;
        // A file that fails anywhere is ignored as a whole, even when its first lines parsed.
        EXPECT_FALSE(store.KeyExists("S")) << c.Case << ": nothing of a bad file is used";

        // Saving does not destroy what the user may still want back.
        store.WriteString(Settings, "erServerAddress", "10.0.0.1");
        // On save the unreadable file is kept unchanged beside the new one under the ".corrupt"
        // suffix, and the new file then loads cleanly.
        store.Save();
        EXPECT_EQ(ReadFile(File + ".corrupt"), c.Text) << c.Case;
        TSettingsStore back(File);
        back.Load();
        EXPECT_EQ(back.Warning(), "") << c.Case;
        EXPECT_EQ(back.ReadString(Settings, "erServerAddress"), "10.0.0.1") << c.Case;
        // Removing the kept copy lets each case check only its own.
        fs::remove(File + ".corrupt");
    }
}

TEST_F(SettingsStoreTest, SomethingElseInTheFilesPlaceGivesDefaults) {
    struct TCase {
        const char* Case;
        void (*Make)(const std::string& path);
        const char* Reason;
    };
    const TCase cases[] = {
        {"a folder", [](const std::string& p) { fs::create_directories(p); }, "not a regular file"},
        // Opening a FIFO for reading would wait for a writer forever.
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "not a regular file"},
    };
    for (const TCase& c : cases) {
        // The previous case left a folder or a FIFO at the file path, so the subfolder is made
        // fresh each time.
        fs::remove_all(Dir / "Velmar");
        fs::create_directories(Dir / "Velmar");
        c.Make(File);
        TSettingsStore store(File);
        store.Load();
        EXPECT_NE(store.Warning().find(c.Reason), std::string::npos) << c.Case;
    }
    // Root bypasses file permissions, so the denied-read case runs only for other users. Its
    // warning carries the system's error text.
    if (::geteuid() != 0) {
        fs::remove_all(Dir / "Velmar");
        WriteFile("[S]\nA=x\n");
        fs::permissions(File, fs::perms::none);
        TSettingsStore store(File);
        store.Load();
        EXPECT_NE(store.Warning().find("Permission denied"), std::string::npos) << store.Warning();
    }
}

TEST_F(SettingsStoreTest, AFailedSaveRaisesAndLeavesTheFileAsItWas) {
    WriteFile("[S]\nA=old\n");
    TSettingsStore store(File);
    store.Load();
    store.WriteString("S", "A", "new");

    if (::geteuid() != 0) {
        // With the folder read-only, Save cannot create its file and throws EFCreateError. The old
        // file is untouched and the new value stays in memory.
        fs::permissions(Dir / "Velmar", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_THROW(store.Save(), EFCreateError);
        fs::permissions(Dir / "Velmar", fs::perms::owner_all);
        EXPECT_EQ(ReadFile(File), "[S]\nA=old\n");
        EXPECT_EQ(store.ReadString("S", "A"), "new") << "the values stay for a later save";
    }
    // Root can write into a read-only folder, but not below a plain file.
    TSettingsStore blocked((Dir / "Velmar" / "GuardConsole.conf" / "x.conf").string());
    try {
        blocked.Save();
        ADD_FAILURE() << "saved below a file";
    } catch (const EFCreateError& e) {
        EXPECT_NE(std::string(e.what()).find("Not a directory"), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFile(File), "[S]\nA=old\n");
    // The folder must hold only the original file: a failed save leaves no temporary behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir / "Velmar"), fs::directory_iterator()), 1)
        << "no temporary left behind";
}

// A crash at any step of a save leaves the old file whole and readable.
TEST_F(SettingsStoreTest, ACrashDuringSaveLeavesTheOldFile) {
    const std::string old = "[Software\\Velmar\\GuardConsole\\Settings]\nerServerAddress=old\n";
    // At each named point of a save, the store calls the probe with the point's name. The child
    // leaves with status 0 exactly when it reaches the chosen step, and with status 1 if the save
    // finishes without reaching it.
    for (const char* step : {"chunk", "synced"}) {
        WriteFile(old);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The probe lambda captures nothing, so the chosen step is passed to it through a
            // static.
            static const char* crashAt;
            crashAt = step;
            TSettingsStore::SetSaveProbeForTesting([](const char* at) {
                // _exit ends the process at once, without destructors or exit handlers, as a crash
                // would.
                if (std::string_view(at) == crashAt) ::_exit(0);
            });
            TSettingsStore store(File);
            // Large enough that the first block is only part of the file.
            store.WriteString(Settings, "erServerAddress", std::string(20000, 'n'));
            store.Save();
            ::_exit(1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << step;
        // The old file must still be whole byte for byte and must load without a warning.
        EXPECT_EQ(ReadFile(File), old) << step;
        TSettingsStore store(File);
        store.Load();
        EXPECT_EQ(store.Warning(), "") << step;
        EXPECT_EQ(store.ReadString(Settings, "erServerAddress"), "old") << step;
    }
}

TEST(SettingsStorePath, FollowsTheUsersConfigFolder) {
    struct TCase {
        const char* Case;
        const char* ConfigHome; // nullptr: unset
        const char* Home;
        const char* Expected;
    };
    // An absolute XDG_CONFIG_HOME is used with any trailing slash dropped. When it is unset, empty
    // or relative, the path falls back to HOME/.config.
    const TCase cases[] = {
        {"config home set", "/cfg", "/home/u", "/cfg/Velmar/GuardConsole.conf"},
        {"trailing slash", "/cfg/", "/home/u", "/cfg/Velmar/GuardConsole.conf"},
        {"unset", nullptr, "/home/u", "/home/u/.config/Velmar/GuardConsole.conf"},
        {"empty", "", "/home/u", "/home/u/.config/Velmar/GuardConsole.conf"},
        {"relative is ignored", "cfg", "/home/u", "/home/u/.config/Velmar/GuardConsole.conf"},
    };
    std::string savedConfig = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";
    // Recording whether the variable existed tells unset apart from empty, so the original
    // environment can be put back exactly for later tests.
    bool hadConfig = std::getenv("XDG_CONFIG_HOME") != nullptr;
    std::string savedHome = std::getenv("HOME") ? std::getenv("HOME") : "";
    for (const TCase& c : cases) {
        if (c.ConfigHome)
            ::setenv("XDG_CONFIG_HOME", c.ConfigHome, 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        ::setenv("HOME", c.Home, 1);
        EXPECT_EQ(TSettingsStore::DefaultPath(), c.Expected) << c.Case;
    }
    ::setenv("HOME", savedHome.c_str(), 1);
    if (hadConfig)
        ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    else
        ::unsetenv("XDG_CONFIG_HOME");
}
