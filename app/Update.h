#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/MainViews.h"
#include "app/OperatorLog.h"
#include "platform/InstanceLock.h"
#include "platform/Shell.h"

// Self-update. The connection thread downloads the new program as the updater file in the
// temporary folder; the running console starts it with its own path and closes; the updater
// (the new program in its updater role) waits for the session's console to end, puts itself in
// the console's place, and starts it there.

// Waits of the updater, in milliseconds; tests shorten them.
struct TUpdateTimings {
    uint32_t StartDelay = 500;    // before looking for the console that is closing
    uint32_t InstanceWait = 1500; // between looks for it
    uint32_t ReplaceWait = 1500;  // before each attempt to replace the executable
    uint32_t DeleteWait = 500;    // between attempts to delete a leftover
};
// Attempts of DeleteWithRetries.
inline constexpr int kDeleteAttempts = 6;
// Failed looks or replacement attempts before the operator is asked to Retry or Cancel.
inline constexpr int kAttemptsBeforeAsking = 10;

// The argument as the program meant it: a double quote toggles quoting and is dropped; a run of
// k backslashes before a quote gives k / 2 backslashes, and for odd k the quote is a literal
// one; other backslashes stay. (The system has already split the command line into arguments.)
std::string UnquoteArgument(std::string_view argument);
// The argument in double quotes, escaped so that UnquoteArgument gives it back exactly.
std::string QuoteArgument(std::string_view argument);

// Why the file at the head is not a program that this machine runs the way it runs ours: empty
// when it is one. `running` is the head of the running executable. Refused: a missing or empty
// file, one without the owner's execute bit, anything but an ELF executable of the running
// program's class, byte order and machine, and a file shorter than its own headers say
// (a download cut short).
std::string UpdaterFault(const TFileHead& candidate, const TFileHead& running);
// Bytes of a file's head that UpdaterFault needs: the ELF header and its program headers.
inline constexpr size_t kUpdaterHeadBytes = 64 * 1024;

// Why the updater at path may not be started; empty when it may. Only a file of this user may
// be, since others can write to a temporary folder, and only one that UpdaterFault accepts.
std::string CheckUpdater(const IShell& shell, const std::string& path);

enum class TDownloadVerdict { Accepted, Retry, Cancel };
// The connection thread has downloaded the updater. A file that CheckUpdater refuses is
// deleted and the operator told that the executable at target cannot be replaced; the console
// keeps running. Retry asks for another download.
TDownloadVerdict CheckDownloadedUpdater(IShell& shell, IDialogs& dialogs, TOperatorLog& log,
                                        const std::string& updaterPath, const std::string& target);

// The updater role.
class TUpdater {
public:
    TUpdater(IShell& shell, IInstanceLocks& locks, IDialogs& dialogs, TOperatorLog& log);

    // Start-up step of every process: removes the leftovers of an earlier update; when the
    // running file is the updater at updaterPath, waits for the console of the session (whose
    // instance lock is mutexName) to end, replaces the executable that arguments[0] names
    // (quoted), and starts it. True when the process must end (it was the updater).
    bool RunAsUpdater(const std::string& updaterPath, const std::string& mutexName,
                      const std::vector<std::string>& arguments);

    // Argument n (1 the first after the program) unquoted; n <= 0 the running file's path.
    // Empty when there are fewer arguments.
    std::string GetCommandLineArg(const std::vector<std::string>& arguments, int n) const;
    // True when no file is left at path.
    bool DeleteWithRetries(const std::string& path);
    // Puts the running executable in target's place. True when it is there.
    bool ReplaceTarget(const std::string& target);
    // "GuardConsole.old" in the running file's folder: where a replaced file is moved aside.
    std::string OldFileName() const;

    TUpdateTimings Timings;
    std::function<void(uint32_t milliseconds)> Sleep;

private:
    bool WaitForInstances(const std::string& mutexName);
    bool Replace(const std::string& target);

    IShell& FShell;
    IInstanceLocks& FLocks;
    IDialogs& FDialogs;
    TOperatorLog& FLog;
};
