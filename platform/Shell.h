#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// What ReadFileHead found at a path.
struct TFileHead {
    bool Exists = false; // a regular file that could be opened for reading
    int64_t Size = 0;
    uint32_t Mode = 0; // permission bits
    std::string Bytes; // the first bytes, at most as many as asked for
};

// What the program asks of the desktop shell and the file system: its own path, the shared and
// temporary folders, file operations that report failure instead of raising (the installer
// ignores most of them), starting a program, the access list for the users group, and menu
// shortcuts. The program uses TLinuxShell; tests give TMain a fake.
class IShell {
public:
    virtual ~IShell() = default;

    // Full path of the running executable.
    virtual std::string ExecutablePath() const = 0;
    // The machine's shared program-data folder; empty when there is none.
    virtual std::string CommonDataFolder() const = 0;
    // The user's temporary folder, ending in "/".
    virtual std::string TempFolder() const = 0;

    virtual bool FileExists(const std::string& path) const = 0;
    virtual bool DirectoryExists(const std::string& path) const = 0;
    // A regular file of this user, not a link, that not everybody may change: safe to run from a
    // shared folder such as /tmp. (Group write is allowed: with private user groups it is the
    // usual umask.)
    virtual bool IsPrivateFile(const std::string& path) const = 0;
    // One level: the parent must exist.
    virtual bool CreateDirectory(const std::string& path) = 0;
    // Fails when target exists. The target appears whole or not at all, executable when the
    // source was.
    virtual bool CopyFile(const std::string& source, const std::string& target) = 0;
    virtual bool RenameFile(const std::string& from, const std::string& to) = 0;
    virtual bool DeleteFile(const std::string& path) = 0;
    // Puts a copy of source in target's place, whether or not target exists or runs: the copy is
    // written beside target under a fresh name, flushed to disk with target's mode, group and
    // access list (source's mode for a new file), and renamed over it, so target is always the
    // old file or the new one whole, never a part. False (target untouched) when it could not.
    virtual bool ReplaceFile(const std::string& source, const std::string& target) = 0;
    // Size, mode and the first `bytes` bytes of a regular file.
    virtual TFileHead ReadFileHead(const std::string& path, size_t bytes) const = 0;
    // Starts the program at path, detached from this process, with workingFolder as its current
    // folder. False (and why in error) when it could not be started.
    virtual bool StartFile(const std::string& path, const std::vector<std::string>& arguments,
                           const std::string& workingFolder, std::string& error) = 0;
    // Gives the users group full access to path (and, for a folder, to what is created in it).
    // Empty on success or when the system has no such group; otherwise the message to show.
    virtual std::string GrantUsersFullAccess(const std::string& path) = 0;
    // Creates the menu shortcut "name" starting target with arguments, unless one of that name
    // exists already. Nothing when the user has no menu folder.
    virtual void CreateStartMenuShortcut(const std::string& target, const std::string& arguments,
                                         const std::string& name) = 0;
    // Whether the entry "name" starts a program at logon.
    virtual bool AutoStartExists(const std::string& name) const = 0;
    // Creates the entry "name" that starts target at logon, or removes it. False when it could
    // not.
    virtual bool SetAutoStart(const std::string& name, const std::string& target,
                              bool registered) = 0;
};

class TLinuxShell : public IShell {
public:
    std::string ExecutablePath() const override;
    // $GUARDCONSOLE_COMMON_DIR; else /var/lib when this process may write there; else the
    // user's data folder ($XDG_DATA_HOME or ~/.local/share).
    std::string CommonDataFolder() const override;
    // $TMPDIR or /tmp, with its links resolved like the running file's path, so that the updater
    // recognises itself there.
    std::string TempFolder() const override;
    bool FileExists(const std::string& path) const override;
    bool DirectoryExists(const std::string& path) const override;
    bool IsPrivateFile(const std::string& path) const override;
    bool CreateDirectory(const std::string& path) override;
    bool CopyFile(const std::string& source, const std::string& target) override;
    bool RenameFile(const std::string& from, const std::string& to) override;
    bool DeleteFile(const std::string& path) override;
    bool ReplaceFile(const std::string& source, const std::string& target) override;
    TFileHead ReadFileHead(const std::string& path, size_t bytes) const override;
    bool StartFile(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, std::string& error) override;
    // A POSIX access list for the group "users": the mode bits and that group with read, write
    // and execute; a folder gets the same as its default list, so what is made in it inherits it.
    std::string GrantUsersFullAccess(const std::string& path) override;
    // A desktop entry "<name>.desktop" in the user's applications folder.
    void CreateStartMenuShortcut(const std::string& target, const std::string& arguments,
                                 const std::string& name) override;
    // A desktop entry "<name>.desktop" in the user's autostart folder ($XDG_CONFIG_HOME/autostart).
    bool AutoStartExists(const std::string& name) const override;
    bool SetAutoStart(const std::string& name, const std::string& target, bool registered) override;
};

// $XDG_DATA_HOME, or ~/.local/share when it is unset, empty or not absolute; empty without a home.
std::string UserDataFolder();
// $XDG_CONFIG_HOME, or ~/.config likewise.
std::string UserConfigFolder();
// The folder part of path, without its trailing "/" ("/a/b" for "/a/b/c"); empty without one.
std::string ExtractFileDir(std::string_view path);
// What follows the last "/".
std::string ExtractFileName(std::string_view path);

// The text of an Exec key of a desktop entry that runs program with arguments (already in Exec
// syntax): the program quoted so that spaces and reserved characters pass intact, and escaped
// for the key's own string syntax.
std::string DesktopExecLine(std::string_view program, std::string_view arguments);
// Writes a desktop entry of an application whole (a temporary file renamed into place), creating
// its folder when missing. False when it could not.
bool WriteDesktopEntry(const std::string& file, const std::string& name, const std::string& exec,
                       const std::string& workingFolder);
