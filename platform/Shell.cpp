/*
 * Supplies Linux file and desktop services to the program. It finds the user's data, configuration
 * and temporary folders from XDG variables and the home folder. It also copies and replaces files,
 * reads file heads, starts detached programs, grants the "users" group access through POSIX ACLs,
 * and writes desktop entries for the applications menu and autostart. Files are written under a
 * temporary name in the target's folder and then renamed, so a reader never sees a half-written
 * file under the final name. Most operations report failure as false or an empty string instead of
 * raising.
 */
#include "platform/Shell.h"

#include <acl/libacl.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Only absolute values count: an unset, empty or relative variable gives an empty string, which
// callers treat as absent.
std::string AbsoluteEnv(const char* name) {
    const char* value = std::getenv(name);
    return value && value[0] == '/' ? std::string(value) : std::string();
}

std::string HomeFolder() {
    std::string home = AbsoluteEnv("HOME");
    if (!home.empty()) return home;
    // When HOME is unusable, the password entry of the real user is tried; the result is empty if
    // that entry has no absolute home.
    if (const passwd* user = ::getpwuid(::getuid()); user && user->pw_dir && user->pw_dir[0] == '/')
        return user->pw_dir;
    return {};
}

// Example: "/a//" becomes "/a", and "/" stays "/".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

// An empty path or an existing non-folder fails. A relative path stops recursing when
// ExtractFileDir returns empty. New folders get mode 0755.
bool MakeFolders(const std::string& folder) {
    if (folder.empty()) return false;
    struct stat info {};
    if (::stat(folder.c_str(), &info) == 0) return S_ISDIR(info.st_mode);
    std::string parent = ExtractFileDir(folder);
    if (!parent.empty() && parent != folder && !MakeFolders(parent)) return false;
    // EEXIST counts as success because another process may create the folder between the stat and
    // the mkdir.
    return ::mkdir(folder.c_str(), 0755) == 0 || errno == EEXIST;
}

// The string syntax of desktop entry values: backslash escapes for the backslash itself and for
// characters a line cannot hold.
std::string EscapeDesktopString(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\t': out += "\\t"; break;
        case '\r': out += "\\r"; break;
        default: out += c;
        }
    }
    return out;
}

bool WriteWhole(int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        // A write of zero bytes is treated as a failure, so the loop cannot spin forever.
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// Everything left in `in` onto `out`; false on any read or write failure.
bool CopyWhole(int in, int out) {
    char buffer[65536];
    for (;;) {
        ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return false;
        if (got == 0) return true;
        if (!WriteWhole(out, buffer, static_cast<size_t>(got))) return false;
    }
}

// Moves a finished temporary file to its name only when nothing has that name yet.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Other errors, including EEXIST for a name already taken, fail; only an unsupported flag
    // falls through.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that flag: a hard link fails on an existing name as well.
    if (::link(from.c_str(), to.c_str()) != 0) return false;
    ::unlink(from.c_str());
    return true;
}

} // namespace

std::string UserDataFolder() {
    std::string folder = AbsoluteEnv("XDG_DATA_HOME");
    // Example: with XDG_DATA_HOME unset and HOME set to "/home/u/", the result is
    // "/home/u/.local/share"; with neither usable it is empty.
    if (!folder.empty()) return WithoutTrailingSlash(folder);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : WithoutTrailingSlash(home) + "/.local/share";
}

std::string UserConfigFolder() {
    std::string folder = AbsoluteEnv("XDG_CONFIG_HOME");
    if (!folder.empty()) return WithoutTrailingSlash(folder);
    std::string home = HomeFolder();
    return home.empty() ? std::string() : WithoutTrailingSlash(home) + "/.config";
}

// Examples: "/a/b" gives "/a", "/a" gives "/", and "b" gives an empty string rather than ".".
std::string ExtractFileDir(std::string_view path) {
    size_t slash = path.rfind('/');
    if (slash == std::string_view::npos) return {};
    if (slash == 0) return "/";
    return std::string(path.substr(0, slash));
}

// Everything after the last slash: "/a/b" gives "b", and "a/" gives an empty string.
std::string ExtractFileName(std::string_view path) {
    size_t slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Quotes the program for an Exec key: inside the quotes, a double quote, backtick, dollar sign or
// backslash gets a backslash, and "%" is doubled so it is not read as a field code. The arguments
// are appended as given, with no quoting. The whole line then goes through EscapeDesktopString,
// which doubles every backslash again, so a program a$b ends up as "a\\$b" in the file.
std::string DesktopExecLine(std::string_view program, std::string_view arguments) {
    std::string line = "\"";
    for (char c : program) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') line += '\\';
        if (c == '%') line += '%';
        line += c;
    }
    line += '"';
    if (!arguments.empty()) {
        line += ' ';
        line += arguments;
    }
    return EscapeDesktopString(line);
}

bool WriteDesktopEntry(const std::string& file, const std::string& name, const std::string& exec,
                       const std::string& workingFolder) {
    if (!MakeFolders(ExtractFileDir(file))) return false;
    // name is escaped for both Name and Comment, but exec is inserted as it is, so it must already
    // be in the form DesktopExecLine produces.
    std::string text = "[Desktop Entry]\nType=Application\nName=" + EscapeDesktopString(name) +
                       "\nComment=" + EscapeDesktopString(name) + "\nExec=" + exec + "\n";
    if (!workingFolder.empty()) text += "Path=" + EscapeDesktopString(workingFolder) + "\n";
    text += "Terminal=false\n";
    // A fixed ".part" name is truncated and rewritten, then renamed over the entry, which replaces
    // any existing file.
    std::string part = file + ".part";
    int fd = ::open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    bool ok = WriteWhole(fd, text.data(), text.size());
    // close runs even after a failed write, and its own failure also counts.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(part.c_str(), file.c_str()) != 0) {
        ::unlink(part.c_str());
        return false;
    }
    return true;
}

std::string TLinuxShell::ExecutablePath() const {
    char buffer[4096];
    ssize_t size = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    // readlink adds no terminator, so the string is built from the returned length; an unreadable
    // link gives an empty string.
    if (size <= 0) return {};
    return std::string(buffer, static_cast<size_t>(size));
}

std::string TLinuxShell::CommonDataFolder() const {
    std::string folder;
    // GUARDCONSOLE_COMMON_DIR overrides everything and need not be absolute; otherwise /var/lib is
    // used when this process may write there, and else the user's data folder.
    if (const char* common = std::getenv("GUARDCONSOLE_COMMON_DIR"); common && common[0])
        folder = WithoutTrailingSlash(common);
    else if (::access("/var/lib", W_OK) == 0)
        folder = "/var/lib";
    else
        folder = UserDataFolder();
    // The running file's path has every link resolved; the installation path must too, or an
    // installed copy under a linked folder would take itself for a stranger and install again,
    // without end.
    if (char* resolved = folder.empty() ? nullptr : ::realpath(folder.c_str(), nullptr)) {
        folder = resolved;
        std::free(resolved);
    }
    // When realpath fails, for example because the folder does not exist yet, the unresolved path
    // is returned.
    return folder;
}

std::string TLinuxShell::TempFolder() const {
    std::string folder = AbsoluteEnv("TMPDIR");
    if (folder.empty()) folder = "/tmp";
    if (char* resolved = ::realpath(folder.c_str(), nullptr)) {
        folder = resolved;
        std::free(resolved);
    }
    folder = WithoutTrailingSlash(folder);
    // The result always ends in a slash: with TMPDIR unset it is "/tmp/" after links are resolved,
    // and a root folder stays "/".
    return folder == "/" ? folder : folder + "/";
}

bool TLinuxShell::FileExists(const std::string& path) const {
    struct stat info {};
    // stat follows links, and anything that is not a folder, such as a device, counts as a file.
    return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool TLinuxShell::DirectoryExists(const std::string& path) const {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool TLinuxShell::IsPrivateFile(const std::string& path) const {
    struct stat info {};
    // lstat is used, so a symbolic link never counts as private. Group write is allowed; only
    // write access for others is refused.
    return ::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & S_IWOTH) == 0;
}

bool TLinuxShell::CreateDirectory(const std::string& path) {
    // Creates one level only, and an existing folder counts as failure.
    return ::mkdir(path.c_str(), 0755) == 0;
}

bool TLinuxShell::CopyFile(const std::string& source, const std::string& target) {
    // An existing target is never overwritten. This check and RenameNoReplace below together cover
    // a target that appears during the copy.
    if (FileExists(target)) return false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (::fstat(in, &info) != 0) {
        ::close(in);
        return false;
    }
    // Copy to a temporary name first: an interrupted copy must never be left where the next
    // start would run it.
    std::string temp = target + ".XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = CopyWhole(in, out);
    ::close(in);
    // Only the permission bits of the source are kept; special bits, owner and group are not
    // carried over.
    ok = ok && ::fchmod(out, info.st_mode & 0777) == 0 && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    // On any failure the temporary file is removed, so no partial file is left behind.
    if (!ok || !RenameNoReplace(temp, target)) {
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

bool TLinuxShell::RenameFile(const std::string& from, const std::string& to) {
    return ::rename(from.c_str(), to.c_str()) == 0;
}

bool TLinuxShell::DeleteFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0;
}

bool TLinuxShell::ReplaceFile(const std::string& source, const std::string& target) {
    // A trailing slash would name a folder, so it is refused.
    if (target.empty() || target.back() == '/') return false;
    struct stat old {};
    bool replacing = ::stat(target.c_str(), &old) == 0;
    // Only a regular file may be replaced; a missing target makes this a plain install that takes
    // the source's mode.
    if (replacing && !S_ISREG(old.st_mode)) return false;
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    struct stat info {};
    if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(in);
        return false;
    }
    std::string temp = target + ".XXXXXX";
    int out = ::mkostemp(temp.data(), O_CLOEXEC);
    if (out < 0) {
        ::close(in);
        return false;
    }
    bool ok = CopyWhole(in, out);
    ::close(in);
    if (ok && replacing) {
        // The installer gave the file its owner, group and the users group's access; a copy
        // that lost them would lock the other users of the machine out of the new version.
        // Only a privileged process may give the file away; the group is enough otherwise.
        if (::fchown(out, old.st_uid, old.st_gid) != 0) (void)!::fchown(out, -1, old.st_gid);
    }
    // When replacing, the old file's permission bits win over the source's.
    ok = ok && ::fchmod(out, (replacing ? old.st_mode : info.st_mode) & 0777) == 0;
    if (ok && replacing) {
        acl_t acl = ::acl_get_file(target.c_str(), ACL_TYPE_ACCESS);
        // A list that says no more than the mode bits is already carried by fchmod, and a file
        // system without access lists has nothing else to copy.
        if (acl && ::acl_equiv_mode(acl, nullptr) != 0) ok = ::acl_set_fd(out, acl) == 0;
        if (acl) ::acl_free(acl);
    }
    ok = ok && ::fsync(out) == 0;
    ok = ::close(out) == 0 && ok;
    // rename swaps the target in one step, since the temporary file sits in the same folder.
    if (!ok || ::rename(temp.c_str(), target.c_str()) != 0) {
        ::unlink(temp.c_str());
        return false;
    }
    // The rename itself must survive a power cut too, or the old name could come back.
    std::string folder = ExtractFileDir(target);
    // A target with no slash lives in the current folder.
    int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

TFileHead TLinuxShell::ReadFileHead(const std::string& path, size_t bytes) const {
    TFileHead head;
    // O_NOFOLLOW makes a symbolic link fail to open, so it reports as not existing; any
    // non-regular file reports the same way.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return head;
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        head.Exists = true;
        head.Size = static_cast<int64_t>(info.st_size);
        // Mode keeps the set-id and sticky bits as well as the permissions.
        head.Mode = static_cast<uint32_t>(info.st_mode & 07777);
        // At most bytes are read, fewer if the file is shorter; a short or failed read trims Bytes
        // to what arrived, while Size still gives the full length.
        head.Bytes.resize(std::min<size_t>(bytes, static_cast<size_t>(info.st_size)));
        size_t done = 0;
        while (done < head.Bytes.size()) {
            ssize_t got = ::read(fd, head.Bytes.data() + done, head.Bytes.size() - done);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            done += static_cast<size_t>(got);
        }
        head.Bytes.resize(done);
    }
    ::close(fd);
    return head;
}

bool TLinuxShell::StartFile(const std::string& path, const std::vector<std::string>& arguments,
                            const std::string& workingFolder, std::string& error) {
    // Everything the child needs is prepared here: between fork and exec only async-signal-safe
    // calls are allowed in a threaded process.
    std::vector<std::string> strings{path};
    strings.insert(strings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    // argv points into strings, which must not change size before execv.
    for (std::string& s : strings)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    int report[2];
    // The pipe closes itself on a successful exec, so the parent reads end-of-file for success and
    // an errno value for failure.
    if (::pipe2(report, O_CLOEXEC) != 0) {
        error = std::strerror(errno);
        return false;
    }
    sigset_t none;
    sigemptyset(&none);
    // Started twice over so the program is nobody's child here: it outlives us without becoming
    // a zombie of ours, as a program started from the desktop would.
    pid_t child = ::fork();
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::setsid();
        pid_t grandchild = ::fork();
        // The intermediate process reports only its own fork failure, then exits at once so that
        // the parent's waitpid returns quickly.
        if (grandchild != 0) {
            int code = grandchild < 0 ? errno : 0;
            if (code) (void)!::write(report[1], &code, sizeof code);
            ::_exit(code ? 1 : 0);
        }
        // A failed chdir is reported like a failed exec. execv does no PATH search, so path must
        // name the file itself.
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0) {
            int code = errno;
            (void)!::write(report[1], &code, sizeof code);
            ::_exit(127);
        }
        ::execv(argv[0], argv.data());
        int code = errno;
        (void)!::write(report[1], &code, sizeof code);
        ::_exit(127);
    }
    ::close(report[1]);
    if (child < 0) {
        error = std::strerror(errno);
        ::close(report[0]);
        return false;
    }
    int status = 0;
    // This reaps the intermediate process, whose exit status is not used.
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    int code = 0;
    ssize_t got;
    // The read waits until the grandchild has exec'd or failed, because until then it holds the
    // write end open.
    do
        got = ::read(report[0], &code, sizeof code);
    while (got < 0 && errno == EINTR);
    ::close(report[0]);
    // A read of fewer than sizeof code bytes counts as success.
    if (got == static_cast<ssize_t>(sizeof code) && code != 0) {
        error = std::strerror(code);
        return false;
    }
    return true;
}

std::string TLinuxShell::GrantUsersFullAccess(const std::string& path) {
    const group* users = ::getgrnam("users");
    // Without a "users" group nothing is done, and the empty string reports success.
    if (!users) return {};
    gid_t gid = users->gr_gid;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::string("SetNamedSecurityInfo failed: ") + std::strerror(errno);

    // A fresh list from the mode bits and the one group entry: named entries already on the
    // object are not merged in.
    acl_t acl = ::acl_from_mode(info.st_mode);
    acl_entry_t entry;
    acl_permset_t permissions;
    // The new entry gives the group read, write and execute, and acl_calc_mask widens the mask to
    // cover it so that the entry takes effect.
    bool built =
        acl && ::acl_create_entry(&acl, &entry) == 0 && ::acl_set_tag_type(entry, ACL_GROUP) == 0 &&
        ::acl_set_qualifier(entry, &gid) == 0 && ::acl_get_permset(entry, &permissions) == 0 &&
        ::acl_clear_perms(permissions) == 0 &&
        ::acl_add_perm(permissions, ACL_READ | ACL_WRITE | ACL_EXECUTE) == 0 &&
        ::acl_set_permset(entry, permissions) == 0 && ::acl_calc_mask(&acl) == 0;
    if (!built) {
        std::string message = std::string("SetEntriesInAcl failed: ") + std::strerror(errno);
        if (acl) ::acl_free(acl);
        return message;
    }
    std::string message;
    // Folders also get the list as their default, so files created inside inherit the group's
    // access. An empty result means both steps worked; otherwise the text gives errno's reason.
    if (::acl_set_file(path.c_str(), ACL_TYPE_ACCESS, acl) != 0 ||
        (S_ISDIR(info.st_mode) && ::acl_set_file(path.c_str(), ACL_TYPE_DEFAULT, acl) != 0))
        message = std::string("SetNamedSecurityInfo failed: ") + std::strerror(errno);
    ::acl_free(acl);
    return message;
}

void TLinuxShell::CreateStartMenuShortcut(const std::string& target, const std::string& arguments,
                                          const std::string& name) {
    std::string data = UserDataFolder();
    if (data.empty()) return;
    std::string file = data + "/applications/" + name + ".desktop";
    // An existing entry of that name is left untouched. A new entry starts the target in the
    // target's own folder, and write failures are not reported.
    if (FileExists(file)) return;
    WriteDesktopEntry(file, name, DesktopExecLine(target, arguments), ExtractFileDir(target));
}

namespace {

std::string AutoStartFile(const std::string& name) {
    std::string config = UserConfigFolder();
    // Empty when no configuration folder can be found, which both callers treat as absent.
    return config.empty() ? std::string() : config + "/autostart/" + name + ".desktop";
}

} // namespace

bool TLinuxShell::AutoStartExists(const std::string& name) const {
    std::string file = AutoStartFile(name);
    return !file.empty() && FileExists(file);
}

bool TLinuxShell::SetAutoStart(const std::string& name, const std::string& target,
                               bool registered) {
    std::string file = AutoStartFile(name);
    if (file.empty()) return false;
    // Removing an entry that does not exist still succeeds.
    if (!registered) return ::unlink(file.c_str()) == 0 || errno == ENOENT;
    // Registering rewrites the entry every time, with no working folder.
    return WriteDesktopEntry(file, name, DesktopExecLine(target, {}), {});
}
