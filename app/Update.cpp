/*
 * Checks a downloaded updater file and runs the updater role. CheckUpdater reads the heads of the
 * candidate and of the running executable, and UpdaterFault with ElfFault compares them field by
 * field as ELF headers. RunAsUpdater cleans up leftovers, then calls WaitForInstances, Replace and
 * ReplaceTarget in that order. Each loop waits through the replaceable Sleep using Timings, and
 * after kAttemptsBeforeAsking failures it asks the operator through AskRetry. QuoteArgument and
 * UnquoteArgument are inverses, so a path quoted on one side comes back exactly on the other.
 */
#include "app/Update.h"

#include <chrono>
#include <thread>
#include <unistd.h>

#include "app/Main.h"
#include "resources/ResourceStrings.h"

namespace {

// ELF header fields this check reads.
constexpr unsigned char kElfClass32 = 1, kElfClass64 = 2;
constexpr unsigned char kElfLittle = 1, kElfBig = 2;
constexpr uint16_t kElfExec = 2, kElfShared = 3;
constexpr uint32_t kProgramLoad = 1;

// Reads unsigned fields of up to eight bytes in the file's byte order. For bytes 02 00 at offset
// 18 in a little-endian file, the loop takes offset 19 first (value 0), then offset 18, which
// gives 2.
class TElfReader {
public:
    TElfReader(std::string_view bytes, bool big)
        : FBytes(bytes)
        , FBig(big) {}
    // False when the field lies beyond the bytes read.
    bool Get(uint64_t offset, unsigned size, uint64_t& value) const {
        // The offset is tested first so that size() - offset cannot wrap; a field that ends
        // exactly at the last byte is accepted.
        if (offset > FBytes.size() || FBytes.size() - offset < size) return false;
        value = 0;
        for (unsigned i = 0; i < size; ++i) {
            auto byte = static_cast<unsigned char>(FBytes[offset + (FBig ? i : size - 1 - i)]);
            value = value << 8 | byte;
        }
        return true;
    }

private:
    std::string_view FBytes;
    bool FBig;
};

// offset + count * size <= limit, without overflow.
bool Fits(uint64_t offset, uint64_t count, uint64_t size, uint64_t limit) {
    // Dividing instead of multiplying keeps count * size from wrapping. For offset 64, count 3,
    // size 56 and limit 200: (200 - 64) / 56 = 2 < 3, so it is refused, since 64 + 168 = 232. A
    // zero size fits whenever the offset does.
    if (offset > limit) return false;
    if (size != 0 && count > (limit - offset) / size) return false;
    return true;
}

std::string ElfFault(const TFileHead& candidate, const TFileHead& running) {
    const std::string& bytes = candidate.Bytes;
    if (bytes.size() < 16 || bytes.compare(0, 4,
                                           "\x7f"
                                           "ELF") != 0)
        return "not an executable";
    // The machine field of the running program is read at bytes 18–19, so its head needs at least
    // 20 bytes.
    if (running.Bytes.size() < 20) return "the running program cannot be read";
    auto cls = static_cast<unsigned char>(bytes[4]);
    auto data = static_cast<unsigned char>(bytes[5]);
    // Byte 6 is the ELF identification version, which must be 1.
    if ((cls != kElfClass32 && cls != kElfClass64) || (data != kElfLittle && data != kElfBig) ||
        bytes[6] != 1)
        return "not an executable";
    // Once class and byte order match, the running head can be read with the candidate's byte
    // order.
    if (bytes[4] != running.Bytes[4] || bytes[5] != running.Bytes[5])
        return "an executable of another kind of machine";
    bool wide = cls == kElfClass64;
    TElfReader elf(bytes, data == kElfBig);
    TElfReader own(running.Bytes, data == kElfBig);
    // Fields come only from the bytes read, but every extent is checked against the whole file
    // size, which is how a cut-short download is detected.
    auto size = static_cast<uint64_t>(candidate.Size);
    uint64_t headerSize = wide ? 64 : 52;
    uint64_t type = 0, machine = 0, ownMachine = 0;
    if (size < headerSize || !elf.Get(16, 2, type) || !elf.Get(18, 2, machine)) return "truncated";
    if (!own.Get(18, 2, ownMachine) || machine != ownMachine)
        return "an executable of another kind of machine";
    // Type 3 is also accepted, as position-independent executables carry it.
    if (type != kElfExec && type != kElfShared) return "not an executable";

    uint64_t phOffset = 0, shOffset = 0, phEntry = 0, phCount = 0, shEntry = 0, shCount = 0;
    // These are the standard e_phoff, e_shoff, e_phentsize, e_phnum, e_shentsize and e_shnum
    // positions of the 64-bit and 32-bit headers.
    bool read =
        wide ? elf.Get(32, 8, phOffset) && elf.Get(40, 8, shOffset) && elf.Get(54, 2, phEntry) &&
                   elf.Get(56, 2, phCount) && elf.Get(58, 2, shEntry) && elf.Get(60, 2, shCount)
             : elf.Get(28, 4, phOffset) && elf.Get(32, 4, shOffset) && elf.Get(42, 2, phEntry) &&
                   elf.Get(44, 2, phCount) && elf.Get(46, 2, shEntry) && elf.Get(48, 2, shCount);
    if (!read) return "truncated";
    uint64_t minEntry = wide ? 56 : 32;
    // An entry smaller than a standard program header would make the offset and size reads below
    // overlap the next entry.
    if (phCount == 0 || phEntry < minEntry) return "not an executable";
    if (!Fits(phOffset, phCount, phEntry, size)) return "truncated";
    // A zero section-header offset means the file has no section table, so nothing is checked for
    // it.
    if (shOffset != 0 && !Fits(shOffset, shCount, shEntry, size)) return "truncated";
    // Every loaded segment must be in the file: a download cut short loses the last ones.
    for (uint64_t i = 0; i < phCount; ++i) {
        // Cannot wrap: the Fits check above bounded phOffset + phCount * phEntry by the file size.
        uint64_t at = phOffset + i * phEntry;
        uint64_t kind = 0, offset = 0, fileSize = 0;
        bool ok = elf.Get(at, 4, kind) &&
                  (wide ? elf.Get(at + 8, 8, offset) && elf.Get(at + 32, 8, fileSize)
                        : elf.Get(at + 4, 4, offset) && elf.Get(at + 16, 4, fileSize));
        // The headers fit in the file but lie beyond the kUpdaterHeadBytes that were read.
        if (!ok) return "its program headers lie too far into the file";
        // Fits with a count of 1 checks offset + fileSize <= size for each loaded segment.
        if (kind == kProgramLoad && !Fits(offset, 1, fileSize, size)) return "truncated";
    }
    return {};
}

// Retry or Cancel on one of the update dialogs; true for Retry.
bool AskRetry(IDialogs& dialogs, TOperatorLog& log, const std::string& instruction,
              const std::string& content) {
    std::string title = LoadResString(rsUpdateTitle);
    // The dialog is logged before it opens and again with its result, so the log records it even
    // if it is never answered.
    log.Info("dialog", {{"kind", "task"},
                        {"title", title},
                        {"instruction", instruction},
                        {"content", content},
                        {"buttons", tdbRetry | tdbCancel},
                        {"icon", tdiError}});
    int result =
        dialogs.ShowTaskDialog(title, instruction, tdbRetry | tdbCancel, tdiError, content);
    log.Info("dialog-closed", {{"kind", "task"}, {"result", result}});
    return result == trRetry;
}

} // namespace

// For a\\\"b (three backslashes and a quote) the run gives one backslash plus a literal quote:
// a\"b.
std::string UnquoteArgument(std::string_view argument) {
    std::string out;
    size_t i = 0;
    while (i < argument.size()) {
        if (argument[i] == '\\') {
            size_t run = argument.find_first_not_of('\\', i);
            if (run == std::string_view::npos) run = argument.size();
            size_t count = run - i;
            if (run < argument.size() && argument[run] == '"') {
                out.append(count / 2, '\\');
                // An odd run escapes the quote; an even one leaves it to toggle the quoting.
                if (count % 2 == 1) {
                    out += '"';
                    i = run + 1;
                } else {
                    i = run;
                }
            } else {
                out.append(count, '\\');
                i = run;
            }
        } else if (argument[i] == '"') {
            ++i;
        } else {
            out += argument[i++];
        }
    }
    return out;
}

// For a\" the result is "a\\\"": the backslash before the quote is doubled and the quote escaped,
// and UnquoteArgument turns it back into a\".
std::string QuoteArgument(std::string_view argument) {
    std::string out = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
        } else {
            // Backslashes before a quote are read as escapes: double them, and escape the quote.
            if (c == '"') out.append(backslashes + 1, '\\');
            backslashes = 0;
        }
        out += c;
    }
    // ... and so are those before the closing quote.
    out.append(backslashes, '\\');
    out += '"';
    return out;
}

std::string UpdaterFault(const TFileHead& candidate, const TFileHead& running) {
    if (!candidate.Exists) return "missing";
    if (candidate.Size == 0) return "empty";
    // 0100 is the octal owner-execute permission bit.
    if ((candidate.Mode & 0100) == 0) return "not executable";
    return ElfFault(candidate, running);
}

// Sleep really blocks the thread by default; tests replace it.
TUpdater::TUpdater(IShell& shell, IInstanceLocks& locks, IDialogs& dialogs, TOperatorLog& log)
    : Sleep([](uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); })
    , FShell(shell)
    , FLocks(locks)
    , FDialogs(dialogs)
    , FLog(log) {}

std::string TUpdater::GetCommandLineArg(const std::vector<std::string>& arguments, int n) const {
    if (n <= 0) return FShell.ExecutablePath();
    // arguments does not include the program, so n = 1 selects arguments[0].
    if (static_cast<size_t>(n) > arguments.size()) return {};
    return UnquoteArgument(arguments[static_cast<size_t>(n) - 1]);
}

std::string TUpdater::OldFileName() const {
    return ExtractFileDir(FShell.ExecutablePath()) + "/" + std::string(kExecutableName) + ".old";
}

bool TUpdater::DeleteWithRetries(const std::string& path) {
    // With kDeleteAttempts at 6 there are six tries and five waits; a path already free counts as
    // done.
    for (int attempt = 1;; ++attempt) {
        if (!FShell.FileExists(path) || FShell.DeleteFile(path)) return true;
        if (attempt == kDeleteAttempts) break;
        Sleep(Timings.DeleteWait);
    }
    FLog.Event(TLogLevel::Warning, "update", {{"step", "delete"}, {"path", path}, {"done", false}});
    return false;
}

std::string CheckUpdater(const IShell& shell, const std::string& path) {
    if (!shell.FileExists(path)) return "missing";
    // Another user's file is refused before any of it is read.
    if (!shell.IsPrivateFile(path)) return "not a file of this user";
    return UpdaterFault(shell.ReadFileHead(path, kUpdaterHeadBytes),
                        shell.ReadFileHead(shell.ExecutablePath(), kUpdaterHeadBytes));
}

TDownloadVerdict CheckDownloadedUpdater(IShell& shell, IDialogs& dialogs, TOperatorLog& log,
                                        const std::string& updaterPath, const std::string& target) {
    std::string fault = CheckUpdater(shell, updaterPath);
    if (fault.empty()) return TDownloadVerdict::Accepted;
    // Handing over to a file that cannot run would close the console with nothing to follow it.
    log.Event(TLogLevel::Warning, "updater",
              {{"path", updaterPath}, {"started", false}, {"error", fault}});
    // The refused file is removed whether the retry is chosen or not; the result of the delete is
    // not checked.
    shell.DeleteFile(updaterPath);
    std::string content = std::string(LoadResString(rsUpdateReplaceContentBefore)) + target +
                          LoadResString(rsUpdateReplaceContentAfter);
    return AskRetry(dialogs, log, LoadResString(rsUpdateReplaceInstruction), content)
               ? TDownloadVerdict::Retry
               : TDownloadVerdict::Cancel;
}

bool TUpdater::RunAsUpdater(const std::string& updaterPath, const std::string& mutexName,
                            const std::vector<std::string>& arguments) {
    // Removes the file ReplaceTarget moved aside during the previous update, on every start.
    DeleteWithRetries(OldFileName());
    // A normal start, not the updater: a leftover updater file is removed, and false lets the
    // program go on.
    if (GetCommandLineArg(arguments, 0) != updaterPath) {
        DeleteWithRetries(updaterPath);
        return false;
    }
    std::string target = GetCommandLineArg(arguments, 1);
    FLog.Info("update",
              {{"step", "start"}, {"target", target}, {"pid", static_cast<int64_t>(::getpid())}});
    Sleep(Timings.StartDelay);
    if (!WaitForInstances(mutexName)) {
        FLog.Info("update", {{"step", "cancelled"}, {"target", target}});
        // True even when cancelled, because this process was the updater and must end.
        return true;
    }
    if (!Replace(target)) {
        FLog.Info("update", {{"step", "cancelled"}, {"target", target}});
        return true;
    }
    FShell.CreateStartMenuShortcut(target, {}, LoadResString(rsShortcutName));
    std::string error;
    bool started = FShell.StartFile(target, {}, ExtractFileDir(target), error);
    FLog.Info("update",
              {{"step", "started"}, {"target", target}, {"started", started}, {"error", error}});
    return true;
}

bool TUpdater::WaitForInstances(const std::string& mutexName) {
    int counter = 0;
    for (;;) {
        bool held = FLocks.IsHeld(mutexName);
        // The counter grows only while the lock is held. On the eleventh held look the operator is
        // asked: Retry resets it, Cancel leaves it above the limit so the loop returns false after
        // the wait.
        if (held && ++counter > kAttemptsBeforeAsking &&
            AskRetry(FDialogs, FLog, LoadResString(rsUpdateInstancesInstruction),
                     LoadResString(rsUpdateInstancesContent)))
            counter = 0;
        Sleep(Timings.InstanceWait);
        // The wait is taken even after the lock is found free, before returning.
        if (!held) return true;
        if (counter > kAttemptsBeforeAsking) return false;
    }
}

bool TUpdater::Replace(const std::string& target) {
    int counter = 0;
    for (;;) {
        // Each attempt, the first included, waits ReplaceWait first.
        Sleep(Timings.ReplaceWait);
        // On the eleventh try the question comes before the attempt; after Retry, the attempt
        // still runs in that same pass.
        if (++counter > kAttemptsBeforeAsking) {
            std::string content = std::string(LoadResString(rsUpdateReplaceContentBefore)) +
                                  target + LoadResString(rsUpdateReplaceContentAfter);
            if (!AskRetry(FDialogs, FLog, LoadResString(rsUpdateReplaceInstruction), content))
                return false;
            counter = 0;
        }
        if (ReplaceTarget(target)) {
            FLog.Info("update", {{"step", "replaced"}, {"target", target}});
            return true;
        }
    }
}

bool TUpdater::ReplaceTarget(const std::string& target) {
    std::string running = FShell.ExecutablePath();
    // The running file is this updater, so success copies the new program over the installed one.
    if (FShell.ReplaceFile(running, target)) return true;
    // Moving the old file aside frees its name when something holds on to the file itself.
    std::string old = OldFileName();
    // A missing target gives nothing to move aside, and the fallback is not tried.
    if (target.empty() || !FShell.FileExists(target) || !FShell.RenameFile(target, old))
        return false;
    if (FShell.ReplaceFile(running, target)) return true;
    // Without a new file in its place the old one must come back: an empty installation path
    // would leave the machine without a console until somebody reinstalls it.
    FShell.RenameFile(old, target);
    return false;
}
