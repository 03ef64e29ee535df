#include <gtest/gtest.h>

#include <acl/libacl.h>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <optional>
#include <sstream>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "platform/Shell.h"

namespace fs = std::filesystem;

namespace {

std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

// A temporary home for the desktop folders, restored afterwards.
class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "gcshellXXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        Dir = pattern;
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            Saved.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
        }
        ::setenv("XDG_DATA_HOME", (Dir / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (Dir / "config").c_str(), 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : Saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        std::error_code ignored;
        fs::remove_all(Dir, ignored);
    }

    fs::path Dir;
    std::vector<std::pair<std::string, std::optional<std::string>>> Saved;
    TLinuxShell Shell;
};

// The access list's text form, one entry a line ("group:users:rwx").
std::string AclText(const fs::path& path, acl_type_t type) {
    acl_t acl = ::acl_get_file(path.c_str(), type);
    if (!acl) return "(none)";
    char* text = ::acl_to_text(acl, nullptr);
    std::string result = text ? text : "";
    ::acl_free(text);
    ::acl_free(acl);
    return result;
}

} // namespace

TEST(DesktopExec, QuotesTheProgramSoThatNoCharacterIsTakenForSyntax) {
    struct TCase {
        const char* Name;
        const char* Program;
        const char* Arguments;
        const char* Line;
    };
    const TCase cases[] = {
        {"plain", "/opt/gc/GuardConsole", "", "\"/opt/gc/GuardConsole\""},
        {"spaces", "/home/a b/Guard Console", "", "\"/home/a b/Guard Console\""},
        {"quote, dollar and backquote escaped inside the quotes", "/x/\"$`y", "",
         "\"/x/\\\\\"\\\\$\\\\`y\""},
        {"backslash escaped twice: once for Exec, once for the string", "/x\\y", "",
         "\"/x\\\\\\\\y\""},
        {"percent is not a field code", "/x/100%", "", "\"/x/100%%\""},
        {"arguments follow as given", "/x/y", "--quiet", "\"/x/y\" --quiet"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(DesktopExecLine(c.Program, c.Arguments), c.Line) << c.Name;
}

TEST_F(ShellTest, CopyFileNeverReplacesAndKeepsTheModeBits) {
    fs::path source = Dir / "source", target = Dir / "target";
    std::ofstream(source) << "program";
    fs::permissions(source, fs::perms(0755));
    ASSERT_TRUE(Shell.CopyFile(source, target));
    EXPECT_EQ(Slurp(target), "program");
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all, fs::perms(0755));

    std::ofstream(source) << "newer";
    EXPECT_FALSE(Shell.CopyFile(source, target));
    EXPECT_EQ(Slurp(target), "program");
    EXPECT_FALSE(Shell.CopyFile(Dir / "missing", Dir / "other"));
    // No temporary file is left beside the target.
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 2);
}

// The updater puts a new executable in place of one that may be running: the name holds the old
// file or the new one whole, and the new one keeps what the installer gave the old one.
TEST_F(ShellTest, ReplaceFileSwapsARunningFileWholeAndKeepsItsAccess) {
    fs::path source = Dir / "new", target = Dir / "GuardConsole";
    fs::copy_file("/bin/sleep", source);
    fs::permissions(source, fs::perms(0755));
    fs::copy_file("/bin/sleep", target);
    std::ofstream(target, std::ios::app) << "old build";
    fs::permissions(target, fs::perms(0750));
    gid_t group = ::getgrnam("users") ? ::getgrnam("users")->gr_gid : ::getgid();
    bool chowned = ::chown(target.c_str(), ::getuid(), group) == 0;
    if (::getgrnam("users")) {
        ASSERT_EQ(Shell.GrantUsersFullAccess(target), "");
    }
    std::string aclBefore = AclText(target, ACL_TYPE_ACCESS);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // With an access list the group bits show its mask.
    mode_t modeBefore = info.st_mode & 07777;

    // Running: writing into it would fail with "text file busy"; replacing it must not.
    pid_t running = ::fork();
    if (running == 0) {
        ::execl(target.c_str(), "GuardConsole", "30", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ASSERT_TRUE(Shell.ReplaceFile(source, target));
    EXPECT_EQ(Slurp(target), Slurp(source));
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, modeBefore);
    EXPECT_NE(modeBefore, 0755u);
    if (chowned) {
        EXPECT_EQ(info.st_gid, group);
    }
    EXPECT_EQ(AclText(target, ACL_TYPE_ACCESS), aclBefore);
    EXPECT_EQ(::waitpid(running, nullptr, WNOHANG), 0) << "the running program was disturbed";
    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);

    // A new name gets the source's mode.
    ASSERT_TRUE(Shell.ReplaceFile(source, Dir / "fresh"));
    EXPECT_EQ(fs::status(Dir / "fresh").permissions() & fs::perms::all, fs::perms(0755));
    fs::remove(Dir / "fresh");

    // Failures leave the target as it was and nothing beside it.
    fs::create_directory(Dir / "folder");
    struct TCase {
        const char* Name;
        fs::path Source;
        std::string Target;
    };
    const TCase failures[] = {
        {"missing source", Dir / "missing", target.string()},
        {"source is a folder", Dir / "folder", target.string()},
        {"target is a folder", source, (Dir / "folder").string()},
        {"target's folder is missing", source, (Dir / "none/GuardConsole").string()},
        {"no target", source, ""},
    };
    std::string before = Slurp(target);
    for (const TCase& c : failures) {
        SCOPED_TRACE(c.Name);
        EXPECT_FALSE(Shell.ReplaceFile(c.Source, c.Target));
        EXPECT_EQ(Slurp(target), before);
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(Dir), fs::directory_iterator()), 3);
}

TEST_F(ShellTest, ReadFileHeadReadsOnlyRegularFilesNotLinks) {
    fs::path file = Dir / "file";
    std::ofstream(file) << "0123456789";
    fs::permissions(file, fs::perms(0700));
    fs::create_symlink(file, Dir / "link");
    TFileHead head = Shell.ReadFileHead(file, 4);
    EXPECT_TRUE(head.Exists);
    EXPECT_EQ(head.Size, 10);
    EXPECT_EQ(head.Mode, 0700u);
    EXPECT_EQ(head.Bytes, "0123");
    EXPECT_EQ(Shell.ReadFileHead(file, 100).Bytes, "0123456789");
    EXPECT_FALSE(Shell.ReadFileHead(Dir / "link", 4).Exists);
    EXPECT_FALSE(Shell.ReadFileHead(Dir, 4).Exists);
    EXPECT_FALSE(Shell.ReadFileHead(Dir / "missing", 4).Exists);
}

// The updater knows itself by comparing its resolved path with the temporary folder's.
TEST_F(ShellTest, TempFolderHasItsLinksResolved) {
    fs::create_directory(Dir / "real");
    fs::create_directory_symlink(Dir / "real", Dir / "linked");
    const char* saved = std::getenv("TMPDIR");
    std::optional<std::string> restore = saved ? std::optional<std::string>(saved) : std::nullopt;
    ::setenv("TMPDIR", (Dir / "linked/").c_str(), 1);
    std::string folder = Shell.TempFolder();
    ::setenv("TMPDIR", (Dir / "gone").c_str(), 1);
    std::string missing = Shell.TempFolder();
    if (restore)
        ::setenv("TMPDIR", restore->c_str(), 1);
    else
        ::unsetenv("TMPDIR");
    char* real = ::realpath((Dir / "real").c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(folder, std::string(real) + "/");
    std::free(real);
    EXPECT_EQ(missing, (Dir / "gone").string() + "/");
}

TEST_F(ShellTest, GrantsTheUsersGroupFullAccessAndFoldersPassItOn) {
    if (!::getgrnam("users")) GTEST_SKIP() << "no users group";
    fs::path folder = Dir / "folder", file = Dir / "file";
    fs::create_directory(folder);
    std::ofstream(file) << "x";
    ASSERT_EQ(Shell.GrantUsersFullAccess(folder), "");
    ASSERT_EQ(Shell.GrantUsersFullAccess(file), "");
    EXPECT_NE(AclText(folder, ACL_TYPE_ACCESS).find("group:users:rwx"), std::string::npos);
    EXPECT_NE(AclText(folder, ACL_TYPE_DEFAULT).find("group:users:rwx"), std::string::npos);
    EXPECT_NE(AclText(file, ACL_TYPE_ACCESS).find("group:users:rwx"), std::string::npos);
    // What is made in the folder later inherits the entry.
    std::ofstream(folder / "later") << "y";
    EXPECT_NE(AclText(folder / "later", ACL_TYPE_ACCESS).find("group:users:rw"), std::string::npos);
    EXPECT_EQ(Shell.GrantUsersFullAccess(Dir / "missing").rfind("SetNamedSecurityInfo failed: ", 0),
              0u);
}

TEST_F(ShellTest, StartsAProgramDetachedInItsFolderOrSaysWhyNot) {
    fs::path script = Dir / "run me.sh";
    std::ofstream(script) << "#!/bin/sh\npwd > \"$1\"\n";
    fs::permissions(script, fs::perms(0755));
    std::string error;
    // A working folder that is gone is a failed start, not a program run somewhere else.
    EXPECT_FALSE(Shell.StartFile(script, {(Dir / "out").string()}, Dir / "data", error));
    EXPECT_EQ(error, "No such file or directory");
    fs::create_directories(Dir / "data");
    ASSERT_TRUE(Shell.StartFile(script, {(Dir / "out").string()}, Dir / "data", error)) << error;
    for (int i = 0; i < 200 && Slurp(Dir / "out").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(Dir / "out"), (Dir / "data").string() + "\n");

    EXPECT_FALSE(Shell.StartFile(Dir / "missing", {}, Dir, error));
    EXPECT_EQ(error, "No such file or directory");
}

TEST_F(ShellTest, ShortcutAndAutoStartAreDesktopEntries) {
    fs::path shortcut = Dir / "data/applications/Vartiokonsoli.desktop";
    Shell.CreateStartMenuShortcut("/opt/Guard Console/GuardConsole", "", "Vartiokonsoli");
    EXPECT_EQ(Slurp(shortcut), "[Desktop Entry]\nType=Application\nName=Vartiokonsoli\n"
                               "Comment=Vartiokonsoli\nExec=\"/opt/Guard Console/GuardConsole\"\n"
                               "Path=/opt/Guard Console\nTerminal=false\n");
    // An existing shortcut is the user's: left as it is.
    std::ofstream(shortcut) << "edited";
    Shell.CreateStartMenuShortcut("/elsewhere/GuardConsole", "", "Vartiokonsoli");
    EXPECT_EQ(Slurp(shortcut), "edited");

    EXPECT_FALSE(Shell.AutoStartExists("Guard console"));
    ASSERT_TRUE(Shell.SetAutoStart("Guard console", "/opt/g c/GuardConsole", true));
    EXPECT_TRUE(Shell.AutoStartExists("Guard console"));
    EXPECT_NE(Slurp(Dir / "config/autostart/Guard console.desktop")
                  .find("\nExec=\"/opt/g c/GuardConsole\"\n"),
              std::string::npos);
    ASSERT_TRUE(Shell.SetAutoStart("Guard console", "", false));
    EXPECT_FALSE(Shell.AutoStartExists("Guard console"));
    EXPECT_TRUE(Shell.SetAutoStart("Guard console", "", false));
}

TEST_F(ShellTest, RunsFromASharedFolderOnlyFilesOfItsOwnThatOthersCannotChange) {
    fs::path own = Dir / "own", open = Dir / "open", link = Dir / "link";
    std::ofstream(own) << "x";
    std::ofstream(open) << "x";
    fs::permissions(own, fs::perms(0775));
    fs::permissions(open, fs::perms(0777));
    fs::create_symlink(own, link);
    struct TCase {
        const char* Name;
        fs::path Path;
        bool Private;
    };
    const TCase cases[] = {
        {"own file, group may write (private user group umask)", own, true},
        {"everybody may write", open, false},
        {"a link, even to an own file", link, false},
        {"a folder", Dir, false},
        {"missing", Dir / "missing", false},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Shell.IsPrivateFile(c.Path), c.Private) << c.Name;
}
