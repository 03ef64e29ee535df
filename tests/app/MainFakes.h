/*
 * Fakes of the shell, instance locks, instance channel, window, tray and dialogs that TStartup and
 * TMain call, plus a log capture and a temporary folder. Each fake answers from public fields a
 * test sets beforehand and appends what it was asked to public vectors as readable strings, so
 * assertions compare those vectors with expected lines. The shell keeps files as a path-to-content
 * map and folders as a set; its copy, rename, replace and start calls all check that map. Dialog
 * answers come from a queue, one per task dialog, and hooks let a test run code while a dialog or
 * the settings are open.
 */
#pragma once

// Fakes of the desktop that the main window's logic talks to: each records what it was asked,
// so tests drive TMain without a display.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "app/Main.h"

// A file system and desktop in memory: what the installer copied, renamed, deleted, started and
// opened to the users group.
class TFakeShell : public IShell {
public:
    // The path the program sees as its own; tests point it at the installed path or store content
    // under it in Files.
    std::string Running = "/home/op/Downloads/GuardConsole";
    std::string Common = "/var/lib";
    // A path exists only while it has content here: FileExists, CopyFile, ReadFileHead and
    // StartFile all look it up in this map.
    std::map<std::string, std::string> Files; // path -> content
    // Starts with three folders; CreateDirectory returns false for a folder already in the set,
    // since insert then reports no insertion.
    std::set<std::string> Folders = {"/var/lib", "/home/op/Downloads", "/tmp"};
    std::set<std::string> Private; // files IsPrivateFile accepts
    std::set<std::string> Shortcuts;
    std::vector<std::string> Granted;
    std::vector<std::string> Started;
    std::vector<std::string> Shortcutted;
    std::set<std::string> AutoStarts;
    bool StartFails = false;
    std::string GrantMessage;

    std::string ExecutablePath() const override { return Running; }
    std::string CommonDataFolder() const override { return Common; }
    std::string TempFolder() const override { return "/tmp/"; }
    bool FileExists(const std::string& path) const override { return Files.contains(path); }
    bool DirectoryExists(const std::string& path) const override { return Folders.contains(path); }
    bool IsPrivateFile(const std::string& path) const override { return Private.contains(path); }
    bool CreateDirectory(const std::string& path) override { return Folders.insert(path).second; }
    // Refuses when the source is missing or the target already exists; ReplaceFile is the call
    // that overwrites.
    bool CopyFile(const std::string& source, const std::string& target) override {
        if (!Files.contains(source) || Files.contains(target)) return false;
        Files[target] = Files[source];
        return true;
    }
    bool RenameFile(const std::string& from, const std::string& to) override {
        auto it = Files.find(from);
        if (it == Files.end()) return false;
        Files[to] = it->second;
        Files.erase(from);
        return true;
    }
    bool DeleteFile(const std::string& path) override { return Files.erase(path) > 0; }
    // Overwrites an existing target and keeps the source; an empty target or a missing source
    // returns false.
    bool ReplaceFile(const std::string& source, const std::string& target) override {
        if (target.empty() || !Files.contains(source)) return false;
        Files[target] = Files[source];
        return true;
    }
    // A missing file gives a default-built head; otherwise it reports presence, the full size, a
    // fixed 0755 and at most `bytes` leading characters, e.g. a 5000-byte file read with 64 gives
    // size 5000 and a 64-character head.
    TFileHead ReadFileHead(const std::string& path, size_t bytes) const override {
        auto it = Files.find(path);
        if (it == Files.end()) return {};
        return {true, static_cast<int64_t>(it->second.size()), 0755, it->second.substr(0, bytes)};
    }
    // Every attempt is recorded, failed ones too, as the path, each argument after a space, then "
    // @" and the working folder; it fails when StartFails is set or the path has no content in
    // Files.
    bool StartFile(const std::string& path, const std::vector<std::string>& arguments,
                   const std::string& workingFolder, std::string& error) override {
        std::string line = path;
        for (const std::string& argument : arguments)
            line += " " + argument;
        Started.push_back(line + " @" + workingFolder);
        if (StartFails || !Files.contains(path)) {
            error = "No such file or directory";
            return false;
        }
        return true;
    }
    // Records the path and returns GrantMessage, which is empty unless a test sets it.
    std::string GrantUsersFullAccess(const std::string& path) override {
        Granted.push_back(path);
        return GrantMessage;
    }
    // Records "name -> target" with the arguments appended directly; the name set lets a test
    // preset an existing shortcut.
    void CreateStartMenuShortcut(const std::string& target, const std::string& arguments,
                                 const std::string& name) override {
        Shortcutted.push_back(name + " -> " + target + arguments);
        Shortcuts.insert(name);
    }
    bool AutoStartExists(const std::string& name) const override {
        return AutoStarts.contains(name);
    }
    // Ignores the command and always succeeds.
    bool SetAutoStart(const std::string& name, const std::string&, bool registered) override {
        if (registered)
            AutoStarts.insert(name);
        else
            AutoStarts.erase(name);
        return true;
    }
};

// Locks held by other processes are named in Others; waiting for one lets its holder end.
class TFakeLocks : public IInstanceLocks {
public:
    std::set<std::string> Others;
    std::set<std::string> Own;
    std::vector<std::string> Waited;
    bool CreateFails = false;

    // CreateFails is checked first; a name held by another process or already owned returns
    // HeldElsewhere, so acquiring one name twice within a rig fails the second time.
    TAcquire Acquire(const std::string& name, std::string& error) override {
        if (CreateFails) {
            error = "cannot create the instance lock";
            return TAcquire::Failed;
        }
        if (Others.contains(name) || Own.contains(name)) return TAcquire::HeldElsewhere;
        Own.insert(name);
        return TAcquire::Acquired;
    }
    bool IsHeld(const std::string& name) override {
        return Others.contains(name) || Own.contains(name);
    }
    // Records the wait and removes the name from Others, as if the other holder had ended; Own is
    // left as it was.
    void WaitReleased(const std::string& name) override {
        Waited.push_back(name);
        Others.erase(name);
    }
};

// Records "show <session>" for Show and "close <session>" for any other message.
class TFakeChannel : public IInstanceChannel {
public:
    std::vector<std::string> Sent;
    void Broadcast(const std::string& sessionId, TInstanceMessage message) override {
        Sent.push_back((message == TInstanceMessage::Show ? "show " : "close ") + sessionId);
    }
};

// Shown is written by ShowFromTray and HideToTray and read by Visible, so a test can also set it
// directly to have the window up.
class TFakeWindow : public IMainWindowView {
public:
    bool Shown = false;
    bool CloseEnabled = true;
    bool WasClosed = false;
    void ShowFromTray() override { Shown = true; }
    void HideToTray() override { Shown = false; }
    bool Visible() const override { return Shown; }
    void BringToFront() override { ++Fronted; }
    int Fronted = 0;
    void SetCloseEnabled(bool enabled) override { CloseEnabled = enabled; }
    void Closed() override { WasClosed = true; }
    bool PanelActive = false;
    int Resized = 0;
    void SetPanelActive(bool active) override { PanelActive = active; }
    void ResizeToScreen() override { ++Resized; }
    // The plan's window: whether it takes the focus, the screen cursors shown in order, and the
    // handler its resizing calls.
    bool TakesFocus = true;
    std::vector<int> Cursors;
    std::function<void()> PanelResized;
    // Answers with TakesFocus, so a test can make the plan refuse the focus.
    bool FocusPanel() override { return TakesFocus; }
    void SetScreenCursor(int cursor) override { Cursors.push_back(cursor); }
    // Keeps the handler so a test can call PanelResized itself to play a resize.
    void SetPanelResizeHandler(std::function<void()> handler) override {
        PanelResized = std::move(handler);
    }
};

class TFakeTray : public ITrayView {
public:
    bool Shown = false;
    int Icon = -1;
    std::string Hint;
    // Each item keeps the last visible and enabled pair it was given; indexing an item never set
    // yields false and false.
    std::map<TTrayMenuItem, std::pair<bool, bool>> Items; // visible, enabled
    void SetVisible(bool visible) override { Shown = visible; }
    void SetIconIndex(int index) override { Icon = index; }
    void SetHint(const std::string& hint) override { Hint = hint; }
    void SetMenuItem(TTrayMenuItem item, bool visible, bool enabled) override {
        Items[item] = {visible, enabled};
    }
    bool Cycling = false;
    std::vector<std::string> Balloons; // "icon | title | text"
    bool BalloonShown = false;
    void SetCycling(bool cycling) override { Cycling = cycling; }
    void ShowBalloon(const std::string& title, const std::string& text, TBalloonIcon icon,
                     int timeoutMs) override {
        // Any other timeout fails the running test from inside the fake.
        EXPECT_EQ(timeoutMs, 60000);
        // The icon is written as its integer value.
        Balloons.push_back(std::to_string(static_cast<int>(icon)) + " | " + title + " | " + text);
        BalloonShown = true;
    }
    void HideBalloon() override { BalloonShown = false; }
    int MenuPopups = 0;
    void PopupMenuAtCursor() override { ++MenuPopups; }
};

class TFakeDialogs : public IDialogs {
public:
    // Consumed from the front, one per task dialog.
    std::deque<int> Answers;
    std::vector<std::string> Shown; // one line per dialog: kind and texts
    std::function<void()> OnSettings;
    std::function<void()> DuringTask;
    bool SettingsOpen = false;
    int SettingsFronted = 0;

    int ShowTaskDialog(const std::string& title, const std::string& instruction, int buttons,
                       int icon, const std::string& content) override {
        // Runs before the dialog is recorded, so a test can deliver an event while the dialog is
        // open.
        if (DuringTask) DuringTask();
        Shown.push_back("task " + title + " | " + instruction + " | " + content + " | " +
                        std::to_string(buttons) + " | " + std::to_string(icon));
        // An empty queue answers No.
        int answer = Answers.empty() ? trNo : Answers.front();
        if (!Answers.empty()) Answers.pop_front();
        return answer;
    }
    void ShowInformationMessage(const std::string& text) override {
        Shown.push_back("information " + text);
    }
    // Records the dialog first and then runs OnSettings inside the call, so the hook sees the
    // program as it stands while the settings are open.
    void ExecuteSettings() override {
        Shown.push_back("settings");
        if (OnSettings) OnSettings();
    }
    bool SettingsVisible() const override { return SettingsOpen; }
    void BringSettingsToFront() override { ++SettingsFronted; }
    void OpenBrowser(const std::string& url, const std::string& caption) override {
        Shown.push_back("browser " + url + " " + caption);
    }
    // The handlers of the operator messages still open, the oldest first.
    std::vector<std::function<void()>> OpenMessages;
    void ShowOperatorMessage(const std::string& caption, const std::string& text,
                             std::function<void()> onClosed) override {
        Shown.push_back("message " + caption + " | " + text);
        OpenMessages.push_back(std::move(onClosed));
    }
    // The operator answers the open message at index.
    void CloseMessage(size_t index) {
        // The handler is taken out and its entry erased before it runs, so a handler that opens
        // another message finds the list already updated; at() throws for an index past the open
        // messages.
        std::function<void()> handler = std::move(OpenMessages.at(index));
        OpenMessages.erase(OpenMessages.begin() + static_cast<std::ptrdiff_t>(index));
        if (handler) handler();
    }
    void RefreshSettings() override { ++Refreshed; }
    int Refreshed = 0;
};

// The operator log's lines, as the program writes them, without their time.
struct TLogCapture {
    TOperatorLog Log;
    std::vector<std::string> Lines;
    TLogCapture() {
        // A fixed time of "T" makes every line comparable as a plain string.
        Log.Clock = [] { return std::string("T"); };
        // Debug lets every event through to Lines unless a test lowers the level.
        Log.SetConsoleLevel(TLogLevel::Debug);
        Log.Console = [this](const std::string& line) { Lines.push_back(line); };
    }
    // Counts lines that contain the fragment, not occurrences: a line holding it twice counts
    // once.
    int Count(const std::string& fragment) const {
        return static_cast<int>(std::count_if(Lines.begin(), Lines.end(), [&](const auto& line) {
            return line.find(fragment) != std::string::npos;
        }));
    }
};

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "gcmainXXXXXX").string();
        // mkdtemp replaces the XXXXXX in place with a unique name and creates the folder; on
        // failure Path stays empty.
        if (::mkdtemp(pattern.data())) Path = pattern;
    }
    ~TempFolder() {
        // Removal errors are ignored, so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove_all(Path, ignored);
    }
    std::string Path;
};
