// The console end to end: the real program on a virtual X server (Xvfb) with a real tray host
// (trayer) and notification daemon (dunst) on a private session bus, against guardsim playing
// the demo site's shift. The shift is walked once; each case is a checkpoint of it, in the
// shift's order, that waits for its moment in the operator log and then probes pixels of the
// real X window, the tray, the balloons and the simulator. Nothing sleeps: every wait is for a
// log line, a file, a window or a bus name, bounded by kWait.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tools/guardsim/SimServer.h"

// Xlib last: its macros (Status, None, Bool ...) would rename the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

const std::string kConsole = GC_BINARY_DIR "/app/ui/GuardConsole";
const fs::path kSite = fs::path(GC_SOURCE_DIR) / "demo" / "site.json";
// Every wait of one checkpoint; the shift's events are a few seconds apart.
constexpr auto kWait = 15s;
// A picture follows its log line within a repaint or two; a probe waits no longer than this, so
// a wrong one fails while the shift is still at its moment.
constexpr auto kProbeWait = 5s;
constexpr int kBannerHeight = 53;
// The alarm the test adds to the shift: it comes while an operator message is open.
const std::string kAlarmDuringMessage = "Murto: Toimitalo, 2. kerros, kaytava";
// Where the shift's ground floor picture lies on its page (document units: the console centres
// a floor's picture on a page 100 000 units larger), and its size.
constexpr double kPictureW = 800000, kPictureH = 500000;
constexpr double kPageW = kPictureW + 100000, kPageH = kPictureH + 100000;

std::string Slurp(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

int Count(const std::string& text, const std::string& fragment) {
    int count = 0;
    for (size_t at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1))
        ++count;
    return count;
}

// Polls a condition that an event outside this process makes true, until it holds or the time
// is up.
bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = kWait) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A child process with extra environment, its standard output readable by line; killed and
// reaped when it goes.
class TChild {
public:
    // Standard error goes to errors when given, else nowhere.
    TChild(std::vector<std::string> argv, const std::map<std::string, std::string>& env = {},
           const fs::path& errors = {}) {
        std::map<std::string, std::string> all;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            size_t equals = entry.find('=');
            if (equals != std::string::npos)
                all[entry.substr(0, equals)] = entry.substr(equals + 1);
        }
        for (const auto& [key, value] : env)
            all[key] = value;
        std::vector<std::string> envStrings;
        for (const auto& [key, value] : all)
            envStrings.push_back(key + "=" + value);
        std::vector<char*> argp, envp;
        for (std::string& s : argv)
            argp.push_back(s.data());
        argp.push_back(nullptr);
        for (std::string& s : envStrings)
            envp.push_back(s.data());
        envp.push_back(nullptr);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        FPid = ::fork();
        if (FPid == 0) {
            ::dup2(out[1], STDOUT_FILENO);
            int sink = errors.empty() ? ::open("/dev/null", O_WRONLY)
                                      : ::open(errors.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (sink >= 0) ::dup2(sink, STDERR_FILENO);
            ::execve(argp[0], argp.data(), envp.data());
            ::_exit(127);
        }
        ::close(out[1]);
        FOut = ::fdopen(out[0], "r");
    }
    ~TChild() { Stop(SIGKILL); }
    TChild(const TChild&) = delete;
    TChild& operator=(const TChild&) = delete;

    pid_t Pid() const { return FPid; }
    // The next line of its standard output; empty at its end.
    std::string ReadLine() {
        char buffer[1024];
        if (!FOut || !std::fgets(buffer, sizeof buffer, FOut)) return {};
        std::string line = buffer;
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
            line.pop_back();
        return line;
    }
    bool Exited() {
        if (FExited) return true;
        int status = 0;
        if (FPid > 0 && ::waitpid(FPid, &status, WNOHANG) == FPid) {
            FExited = true;
            FStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        return FExited;
    }
    // Signals it, waits for its end (killing it when it takes too long); its exit code.
    int Stop(int signal = SIGTERM) {
        if (FPid > 0 && !Exited()) {
            ::kill(FPid, signal);
            if (!WaitUntil([&] { return Exited(); }, 10s)) {
                ::kill(FPid, SIGKILL);
                ::waitpid(FPid, nullptr, 0);
                FExited = true;
            }
        }
        if (FOut) std::fclose(FOut);
        FOut = nullptr;
        return FStatus;
    }

private:
    pid_t FPid = -1;
    bool FExited = false;
    int FStatus = -1;
    FILE* FOut = nullptr;
};

struct TRgb {
    int R = 0, G = 0, B = 0;
    bool operator==(const TRgb&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TRgb& c) {
    return out << "rgb(" << c.R << "," << c.G << "," << c.B << ")";
}

bool Near(TRgb a, TRgb b, int tolerance = 8) {
    return std::abs(a.R - b.R) <= tolerance && std::abs(a.G - b.G) <= tolerance &&
           std::abs(a.B - b.B) <= tolerance;
}

struct TArea {
    int X = 0, Y = 0, W = 0, H = 0;
};

// Pixels read back from the X server.
class TShot {
public:
    TShot() = default;
    TShot(std::vector<TRgb> pixels, int width, int height)
        : FPixels(std::move(pixels))
        , FWidth(width)
        , FHeight(height) {}
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    TRgb At(int x, int y) const {
        if (x < 0 || y < 0 || x >= FWidth || y >= FHeight) return {-1, -1, -1};
        return FPixels[size_t(y) * size_t(FWidth) + size_t(x)];
    }
    int CountIn(TArea a, const std::function<bool(TRgb)>& match) const {
        int n = 0;
        for (int y = a.Y; y < a.Y + a.H; ++y)
            for (int x = a.X; x < a.X + a.W; ++x)
                if (match(At(x, y))) ++n;
        return n;
    }
    // The smallest area holding every matching pixel of a; W 0 when none matches.
    TArea Bounds(TArea a, const std::function<bool(TRgb)>& match) const {
        int left = a.X + a.W, top = a.Y + a.H, right = -1, bottom = -1;
        for (int y = a.Y; y < a.Y + a.H; ++y)
            for (int x = a.X; x < a.X + a.W; ++x)
                if (match(At(x, y))) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
        if (right < 0) return {};
        return {left, top, right - left + 1, bottom - top + 1};
    }

    // For a failure's message: the picture as a PPM file (any image viewer reads it).
    bool SavePpm(const fs::path& path) const {
        std::ofstream out(path, std::ios::binary);
        out << "P6\n" << FWidth << " " << FHeight << "\n255\n";
        for (const TRgb& c : FPixels)
            out << char(c.R) << char(c.G) << char(c.B);
        return bool(out);
    }

private:
    std::vector<TRgb> FPixels;
    int FWidth = 0, FHeight = 0;
};

// The colours the console's pictures are made of.
const TRgb kMaroon{128, 0, 0}, kYellow{255, 255, 0}, kWhite{255, 255, 255}, kBlack{0, 0, 0};
const TRgb kRed{255, 0, 0}, kGreen{0, 128, 0}, kSilver{192, 192, 192}, kMagenta{255, 0, 255};
const TRgb kDrive{120, 120, 125};
bool Lawn(TRgb c) {
    return Near(c, {140, 192, 122}, 6) || Near(c, {150, 200, 130}, 6);
}

// The X server of the test, its windows and its input.
class TX {
public:
    bool Open(const std::string& name) {
        FDisplay = XOpenDisplay(name.c_str());
        if (!FDisplay) return false;
        // Windows come and go while they are looked at; a vanished one is no reason to end.
        XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        FRoot = DefaultRootWindow(FDisplay);
        FPidAtom = XInternAtom(FDisplay, "_NET_WM_PID", False);
        if (void* xtst = ::dlopen("libXtst.so.6", RTLD_NOW)) {
            FMotion = reinterpret_cast<TMotion>(::dlsym(xtst, "XTestFakeMotionEvent"));
            FButton = reinterpret_cast<TButton>(::dlsym(xtst, "XTestFakeButtonEvent"));
            FKey = reinterpret_cast<TKey>(::dlsym(xtst, "XTestFakeKeyEvent"));
        }
        return true;
    }
    void Close() {
        if (FDisplay) XCloseDisplay(FDisplay);
        FDisplay = nullptr;
    }
    Display* D() const { return FDisplay; }

    bool HasSelectionOwner(const char* selection) {
        return XGetSelectionOwner(FDisplay, XInternAtom(FDisplay, selection, False)) != None;
    }

    // Every mapped window of the process, top-level ones and those other programs hold (a tray
    // icon lives in the tray host's window).
    std::vector<Window> WindowsOf(pid_t pid) {
        std::vector<Window> found;
        Collect(FRoot, pid, found);
        return found;
    }
    TArea Geometry(Window w) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(FDisplay, w, &attributes)) return {};
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(FDisplay, w, FRoot, 0, 0, &x, &y, &child);
        return {x, y, attributes.width, attributes.height};
    }
    Window Parent(Window w) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (XQueryTree(FDisplay, w, &root, &parent, &children, &count) && children) XFree(children);
        return parent;
    }
    std::string Title(Window w) {
        XTextProperty property{};
        std::string title;
        Atom utf8 = XInternAtom(FDisplay, "UTF8_STRING", False);
        Atom name = XInternAtom(FDisplay, "_NET_WM_NAME", False);
        if (XGetTextProperty(FDisplay, w, &property, name) && property.value) {
            title.assign(reinterpret_cast<char*>(property.value), property.nitems);
            XFree(property.value);
        }
        (void)utf8;
        return title;
    }
    // The names in a window's property that lists atoms (_NET_WM_STATE, _NET_WM_WINDOW_TYPE),
    // as the program set them: there is no window manager here to change them.
    std::vector<std::string> Atoms(Window w, const char* property) {
        std::vector<std::string> states;
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(FDisplay, w, XInternAtom(FDisplay, property, False), 0, 64, False,
                               XA_ATOM, &type, &format, &items, &after, &data) == Success &&
            data && format == 32) {
            auto* atoms = reinterpret_cast<Atom*>(data);
            for (unsigned long i = 0; i < items; ++i)
                if (char* name = XGetAtomName(FDisplay, atoms[i])) {
                    states.push_back(name);
                    XFree(name);
                }
        }
        if (data) XFree(data);
        return states;
    }
    bool OverrideRedirect(Window w) {
        XWindowAttributes attributes{};
        return XGetWindowAttributes(FDisplay, w, &attributes) && attributes.override_redirect;
    }
    // What the screen shows in the area: the real pixels, whatever window they belong to.
    TShot Grab(TArea a) {
        XSync(FDisplay, False);
        XImage* image =
            XGetImage(FDisplay, FRoot, a.X, a.Y, unsigned(a.W), unsigned(a.H), AllPlanes, ZPixmap);
        if (!image) return {};
        std::vector<TRgb> pixels(size_t(a.W) * size_t(a.H));
        for (int y = 0; y < a.H; ++y)
            for (int x = 0; x < a.W; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                pixels[size_t(y) * size_t(a.W) + size_t(x)] = {int((p >> 16) & 255),
                                                               int((p >> 8) & 255), int(p & 255)};
            }
        XDestroyImage(image);
        return TShot(std::move(pixels), a.W, a.H);
    }
    // What a window manager's close button sends.
    void AskToClose(Window w) {
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = w;
        event.xclient.message_type = XInternAtom(FDisplay, "WM_PROTOCOLS", False);
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(XInternAtom(FDisplay, "WM_DELETE_WINDOW", False));
        event.xclient.data.l[1] = CurrentTime;
        XSendEvent(FDisplay, w, False, NoEventMask, &event);
        XFlush(FDisplay);
    }
    bool CanType() const { return FMotion && FButton && FKey; }
    void Click(int x, int y, unsigned button) {
        FMotion(FDisplay, -1, x, y, 0);
        FButton(FDisplay, button, True, 0);
        FButton(FDisplay, button, False, 0);
        XFlush(FDisplay);
    }
    // Both buttons down together and up again, as an operator asks the plan to fit.
    void ClickBoth(int x, int y) {
        FMotion(FDisplay, -1, x, y, 0);
        FButton(FDisplay, 1, True, 0);
        FButton(FDisplay, 3, True, 0);
        FButton(FDisplay, 3, False, 0);
        FButton(FDisplay, 1, False, 0);
        XFlush(FDisplay);
    }
    void Press(KeySym key) {
        KeyCode code = XKeysymToKeycode(FDisplay, key);
        FKey(FDisplay, code, True, 0);
        FKey(FDisplay, code, False, 0);
        XFlush(FDisplay);
    }

private:
    void Collect(Window w, pid_t pid, std::vector<Window>& found) {
        Window root = 0, parent = 0, *children = nullptr;
        unsigned count = 0;
        if (!XQueryTree(FDisplay, w, &root, &parent, &children, &count)) return;
        for (unsigned i = 0; i < count; ++i) {
            XWindowAttributes attributes{};
            if (!XGetWindowAttributes(FDisplay, children[i], &attributes) ||
                attributes.map_state != IsViewable)
                continue;
            if (PidOf(children[i]) == pid) found.push_back(children[i]);
            Collect(children[i], pid, found);
        }
        if (children) XFree(children);
    }
    pid_t PidOf(Window w) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        pid_t pid = 0;
        if (XGetWindowProperty(FDisplay, w, FPidAtom, 0, 1, False, XA_CARDINAL, &type, &format,
                               &items, &after, &data) == Success &&
            data && items == 1)
            pid = pid_t(*reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
        return pid;
    }

    using TMotion = int (*)(Display*, int, int, int, unsigned long);
    using TButton = int (*)(Display*, unsigned, Bool, unsigned long);
    using TKey = int (*)(Display*, unsigned, Bool, unsigned long);
    Display* FDisplay = nullptr;
    Window FRoot = 0;
    Atom FPidAtom = None;
    TMotion FMotion = nullptr;
    TButton FButton = nullptr;
    TKey FKey = nullptr;
};

// The desktop, the simulator and the console of the whole shift.
class TShiftRig {
public:
    bool Start(std::string& error) {
        std::string pattern = (fs::temp_directory_path() / "gcshiftXXXXXX").string();
        if (!::mkdtemp(pattern.data())) return Fail(error, "no temporary folder");
        Dir = pattern;
        for (const char* sub : {"config", "data", "run", "common", "tmp"})
            fs::create_directories(Dir / sub);
        fs::permissions(Dir / "run", fs::perms::owner_all);

        FBus = std::make_unique<TChild>(std::vector<std::string>{
            "/usr/bin/dbus-daemon", "--session", "--nofork", "--print-address=1"});
        FBusAddress = FBus->ReadLine();
        if (FBusAddress.empty()) return Fail(error, "the session bus did not start");

        FXvfb = std::make_unique<TChild>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp"});
        std::string number = FXvfb->ReadLine();
        if (number.empty()) return Fail(error, "Xvfb did not start");
        Display = ":" + number;
        if (!X.Open(Display)) return Fail(error, "cannot open " + Display);

        std::map<std::string, std::string> desktop = {{"DISPLAY", Display},
                                                      {"DBUS_SESSION_BUS_ADDRESS", FBusAddress}};
        FTray = std::make_unique<TChild>(
            std::vector<std::string>{"/usr/bin/trayer", "--edge", "top", "--align", "left",
                                     "--widthtype", "pixel", "--width", "64", "--heighttype",
                                     "pixel", "--height", "28", "--SetDockType", "true",
                                     "--transparent", "false", "--tint", "0xd0d0d0"},
            desktop);
        if (!WaitUntil([&] { return X.HasSelectionOwner("_NET_SYSTEM_TRAY_S0"); }))
            return Fail(error, "trayer did not take the tray");

        // dunst hands every notification to a script, which notes summary and body.
        std::ofstream(Dir / "notified.sh") << "#!/bin/sh\nprintf '%s|%s\\n' \"$2\" \"$3\" >> '"
                                           << (Dir / "notified").string() << "'\n";
        fs::permissions(Dir / "notified.sh", fs::perms::owner_all);
        std::ofstream(Dir / "dunstrc")
            << "[global]\n    font = DejaVu Sans 8\n[note]\n"
            << "    summary = \"*\"\n    script = " << (Dir / "notified.sh").string() << "\n";
        FDunst = std::make_unique<TChild>(
            std::vector<std::string>{"/usr/bin/dunst", "-config", (Dir / "dunstrc").string()},
            desktop);
        if (!WaitUntil([&] { return HasBusName("org.freedesktop.Notifications"); }))
            return Fail(error, "dunst did not take the notification service");

        // The shift as the demo plays it, and one alarm more: it comes while the second
        // conversation's message is still open, so the operator has to deal with both at once.
        TSimSite site = TSimSite::Load(kSite.string());
        TSimEvent alarm;
        alarm.Kind = TSimEvent::TKind::Alarm;
        alarm.Session = 2;
        alarm.At = 4000;
        alarm.Text = kAlarmDuringMessage;
        site.Scenario.push_back(alarm);
        Server = std::make_unique<TSimServer>(std::move(site));
        Port = Server->Start("127.0.0.1", 0);

        ConsoleEnv = desktop;
        ConsoleEnv.insert({{"XDG_CONFIG_HOME", (Dir / "config").string()},
                           {"XDG_DATA_HOME", (Dir / "data").string()},
                           {"XDG_RUNTIME_DIR", (Dir / "run").string()},
                           {"GUARDCONSOLE_COMMON_DIR", (Dir / "common").string()},
                           {"TMPDIR", (Dir / "tmp").string()},
                           {"XDG_SESSION_ID", "5"},
                           {"QT_QPA_PLATFORM", "xcb"},
                           {"DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + (Dir / "no-bus").string()},
                           {"GUARDCONSOLE_OPERATOR_LOG", ""}});
        // Under AddressSanitizer: the web engine frees some objects through a base of another
        // size, and the X keyboard library hands strndup a keymap name without its terminating
        // NUL (legal with the length it gives): neither is ours to report, and the strict string
        // checks would end the console at its first X connection.
        const char* asan = std::getenv("ASAN_OPTIONS");
        ConsoleEnv["ASAN_OPTIONS"] = (asan && *asan ? std::string(asan) + ":" : std::string()) +
                                     "new_delete_type_mismatch=0:strict_string_checks=0";
        Console = std::make_unique<TChild>(
            std::vector<std::string>{kConsole, "--no-install", "--server",
                                     "127.0.0.1:" + std::to_string(Port), "--station", "7",
                                     "--operator-log", (Dir / "operator.log").string(), "--quiet"},
            ConsoleEnv, Dir / "console.err");
        if (!WaitForLog("\"event\":\"drawing\",\"loaded\":true"))
            return Fail(error, "the console did not load the drawing:\n" + Log());
        // The console waits in the tray; a second start opens the running one's window.
        TChild again({kConsole, "--no-install", "--quiet"}, ConsoleEnv);
        if (!WaitForLog("\"event\":\"window\",\"visible\":true"))
            return Fail(error, "the window did not open:\n" + Log());
        again.Stop();
        return true;
    }

    void Stop() {
        if (Console) Console->Stop();
        if (Server) Server->Stop();
        X.Close();
        for (auto* child : {&FDunst, &FTray, &FXvfb, &FBus})
            if (*child) (*child)->Stop();
        std::error_code ignored;
        if (!Dir.empty() && !std::getenv("GC_KEEP_E2E")) fs::remove_all(Dir, ignored);
    }

    std::string Log() const { return Slurp(Dir / "operator.log"); }
    bool WaitForLog(const std::string& fragment, int count = 1) const {
        return WaitUntil([&] { return Count(Log(), fragment) >= count; });
    }
    std::string Notified() const { return Slurp(Dir / "notified"); }

    // The console's main window on the screen: its largest window with the main caption.
    std::optional<TArea> MainWindow() {
        std::optional<TArea> best;
        for (Window w : X.WindowsOf(Console->Pid())) {
            if (X.Title(w) != "Hälytys valvonta") continue;
            TArea a = X.Geometry(w);
            if (!best || a.W * a.H > best->W * best->H) best = a;
        }
        return best;
    }
    // The console's windows, for a failure's message.
    std::string Describe() {
        std::ostringstream out;
        for (Window w : X.WindowsOf(Console->Pid())) {
            TArea a = X.Geometry(w);
            out << "[\"" << X.Title(w) << "\" " << a.W << "x" << a.H << "+" << a.X << "+" << a.Y
                << "] ";
        }
        return out.str();
    }
    // The console's windows with a caption other than the main one (the browser, dialogs).
    std::vector<Window> OtherWindows(const std::string& title) {
        std::vector<Window> found;
        for (Window w : X.WindowsOf(Console->Pid()))
            if (X.Title(w) == title) found.push_back(w);
        return found;
    }
    // The plan below the banner, and the banner, as the screen shows them now.
    TShot Plan() {
        std::optional<TArea> w = MainWindow();
        if (!w) return {};
        return X.Grab({w->X, w->Y + kBannerHeight, w->W, w->H - kBannerHeight});
    }
    TShot Banner() {
        std::optional<TArea> w = MainWindow();
        if (!w) return {};
        return X.Grab({w->X, w->Y, w->W, kBannerHeight});
    }

    // Waits until the plan shows what check accepts; the last failure's explanation otherwise.
    ::testing::AssertionResult PlanShows(const std::function<std::string(const TShot&)>& check) {
        return Shows(
            "plan", [&] { return Plan(); }, check);
    }
    ::testing::AssertionResult BannerShows(const std::function<std::string(const TShot&)>& check) {
        return Shows(
            "banner", [&] { return Banner(); }, check);
    }

    // A zone in alarm or tamper brings itself into view, zoomed in; the operator fits the plan
    // again with both buttons, and so do the probes that measure the plan by its picture.
    bool FitPlan() {
        std::optional<TArea> w = MainWindow();
        if (!w || !X.CanType()) return false;
        const int fits = Count(Log(), "\"action\":\"fit\"");
        X.ClickBoth(w->X + w->W / 2, w->Y + kBannerHeight + (w->H - kBannerHeight) / 2);
        return WaitForLog("\"action\":\"fit\"", fits + 1);
    }

    // Where the ground floor's picture lies in the plan (it is the page of the floor).
    TArea Yard(const TShot& plan) const {
        // The lawn is the picture's but for the drive along its bottom, 48 of its 500 rows:
        // its colours are found nowhere else, where greys are in every anti-aliased edge.
        TArea lawn = plan.Bounds({0, 0, plan.Width(), plan.Height()}, Lawn);
        lawn.H = int(lawn.H * kPictureH / (kPictureH - 48000) + 0.5);
        return lawn;
    }
    // A point of the ground floor's drawing (document units from the picture's corner) in the
    // plan's pixels.
    static std::pair<int, int> ToPlan(TArea yard, double x, double y) {
        return {yard.X + int(x * yard.W / kPictureW + 0.5),
                yard.Y + int(y * yard.H / kPictureH + 0.5)};
    }

    fs::path Dir;
    std::string Display;
    TX X;
    std::unique_ptr<TSimServer> Server;
    uint16_t Port = 0;
    std::map<std::string, std::string> ConsoleEnv;
    std::unique_ptr<TChild> Console;

private:
    // Waits until the grabbed picture passes check. On failure the last explanation, and the
    // last picture kept in the build folder for a look.
    ::testing::AssertionResult Shows(const char* what, const std::function<TShot()>& grab,
                                     const std::function<std::string(const TShot&)>& check) {
        std::string why, gone;
        TShot last;
        if (WaitUntil(
                [&] {
                    TShot shot = grab();
                    if (!shot.Width()) {
                        std::optional<TArea> w = MainWindow();
                        gone = w ? "cannot read the window at " + std::to_string(w->X) + "," +
                                       std::to_string(w->Y)
                                 : "no main window among " + Describe();
                        return false;
                    }
                    last = std::move(shot);
                    gone.clear();
                    why = check(last);
                    return why.empty();
                },
                kProbeWait))
            return ::testing::AssertionSuccess();
        if (why.empty())
            why = gone;
        else if (!gone.empty())
            why += "; then " + gone;
        auto failure = ::testing::AssertionFailure() << why;
        if (last.Width()) {
            fs::path picture =
                fs::path(GC_BINARY_DIR) / "tests" / "e2e" /
                (std::string("failed-") + what + "-" + std::to_string(++FFailures) + ".ppm");
            if (last.SavePpm(picture))
                failure << " (the " << what << " as seen: " << picture.string() << ")";
        }
        return failure;
    }

    bool Fail(std::string& error, const std::string& why) {
        error = why;
        return false;
    }
    bool HasBusName(const std::string& name) {
        std::string command =
            "DBUS_SESSION_BUS_ADDRESS='" + FBusAddress +
            "' dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
            "org.freedesktop.DBus.NameHasOwner string:" +
            name + " 2>/dev/null";
        FILE* out = ::popen(command.c_str(), "r");
        if (!out) return false;
        std::string reply;
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, out))
            reply += buffer;
        ::pclose(out);
        return reply.find("boolean true") != std::string::npos;
    }

    std::string FBusAddress;
    std::unique_ptr<TChild> FBus, FXvfb, FTray, FDunst;
    int FFailures = 0;
};

// A text for a probe that failed: what was seen where.
std::string Saw(const std::string& what, TRgb colour, int x, int y) {
    std::ostringstream out;
    out << what << ": " << colour << " at (" << x << "," << y << ")";
    return out.str();
}

// The share of the area's pixels of a colour.
double Share(const TShot& shot, TArea a, TRgb colour, int tolerance = 8) {
    int n = shot.CountIn(a, [&](TRgb c) { return Near(c, colour, tolerance); });
    return double(n) / double(std::max(1, a.W * a.H));
}

class Shift : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Rig = new TShiftRig;
        if (!Rig->Start(StartError)) StartError = StartError.empty() ? "?" : StartError;
    }
    static void TearDownTestSuite() {
        Rig->Stop();
        delete Rig;
        Rig = nullptr;
    }
    void SetUp() override {
        if (!StartError.empty()) FAIL() << "the shift did not start: " << StartError;
    }

    // A zone's centre, by its place on the ground floor (document units from the picture's
    // corner, as demogen lays the floor out).
    static std::string ZoneFill(const TShot& plan, double x, double y, TRgb expected) {
        TArea yard = Rig->Yard(plan);
        auto [px, py] = TShiftRig::ToPlan(yard, x, y);
        TRgb seen = plan.At(px, py);
        return Near(seen, expected, 12) ? "" : Saw("zone fill", seen, px, py);
    }

    // The console's icon inside the tray host's window (trayer sits in the top left corner).
    static std::optional<TArea> TrayIcon() {
        std::optional<TArea> icon;
        for (Window w : Rig->X.WindowsOf(Rig->Console->Pid())) {
            TArea a = Rig->X.Geometry(w);
            if (a.Y < 28 && a.X < 64 && a.W <= 64 &&
                Rig->X.Parent(w) != DefaultRootWindow(Rig->X.D()))
                icon = a;
        }
        return icon;
    }

    static TShiftRig* Rig;
    static std::string StartError;
};

TShiftRig* Shift::Rig = nullptr;
std::string Shift::StartError;

// Ground-floor places (document units from the picture's corner) the probes look at.
constexpr double kFrontDoorX = 180000, kFrontDoorY = 400000;      // zone 1.01
constexpr double kReceptionWinX = 80000, kReceptionWinY = 380000; // zone 1.04
constexpr double kLoadingDoorX = 430000, kLoadingDoorY = 400000;  // zone 1.08
constexpr double kLobbyX = 240000, kLobbyY = 120000; // inside the lobby, clear of labels
constexpr double kLobbyLeftEdge = 61500;             // the lobby partition's outline

TEST_F(Shift, OpensWithThePlanFittedOnItsPictureAndTheIconInTheTray) {
    EXPECT_TRUE(Rig->PlanShows([](const TShot& plan) -> std::string {
        TArea yard = Rig->Yard(plan);
        if (yard.W == 0) return "the yard picture is not on the plan";
        std::ostringstream why;
        // The page (the picture and a margin round it) is centred and as large as fits.
        int left = yard.X, right = plan.Width() - yard.X - yard.W;
        int top = yard.Y, bottom = plan.Height() - yard.Y - yard.H;
        double aspect = double(yard.W) / yard.H;
        if (std::min({left, right, top, bottom}) < 0)
            why << "the picture is cut: margins " << left << " " << right << " " << top << " "
                << bottom;
        else if (std::abs(left - right) > 40 || std::abs(top - bottom) > 80)
            why << "not centred: margins " << left << " " << right << " " << top << " " << bottom;
        else if (std::abs(aspect - kPictureW / kPictureH) > 0.03)
            why << "the picture is out of shape: " << yard.W << "x" << yard.H;
        // Fitted: on one axis the page (the picture and its margin) leaves the 50 pixels the
        // console keeps free, and a little for rounding to a whole percentage.
        else if (std::min(plan.Width() - yard.W * kPageW / kPictureW,
                          plan.Height() - yard.H * kPageH / kPictureH) > 70)
            why << "not fitted: the picture is " << yard.W << "x" << yard.H << " in "
                << plan.Width() << "x" << plan.Height();
        // The picture's parts where demogen drew them: drive at the bottom, lawn above it,
        // and the walls of the building on top of the picture.
        auto [driveX, driveY] = TShiftRig::ToPlan(yard, 20000, 480000);
        auto [lawnX, lawnY] = TShiftRig::ToPlan(yard, 20000, 250000);
        auto [wallX, wallY] = TShiftRig::ToPlan(yard, 60000, 250000);
        if (why.str().empty() && !Near(plan.At(driveX, driveY), kDrive, 6))
            why << Saw("the drive", plan.At(driveX, driveY), driveX, driveY);
        if (why.str().empty() && !Lawn(plan.At(lawnX, lawnY)))
            why << Saw("the lawn", plan.At(lawnX, lawnY), lawnX, lawnY);
        if (why.str().empty() && plan.CountIn({wallX - 3, wallY - 3, 7, 7}, [](TRgb c) {
                return Near(c, {60, 60, 60}, 20);
            }) == 0)
            why << Saw("no wall", plan.At(wallX, wallY), wallX, wallY);
        return why.str();
    }));

    // Connected and quiet: the banner strip is not shown.
    EXPECT_TRUE(Rig->BannerShows([](const TShot& banner) -> std::string {
        TArea all{0, 0, banner.Width(), banner.Height()};
        if (Share(banner, all, kYellow) > 0.01 || Share(banner, all, kMaroon) > 0.01)
            return "a banner is shown while connected";
        return "";
    }));

    // The icon lives in trayer's window, and it is drawn there.
    std::optional<TArea> icon = TrayIcon();
    ASSERT_TRUE(icon) << "no tray icon inside the tray host";
    TShot pixels = Rig->X.Grab(*icon);
    EXPECT_GT(pixels.CountIn({0, 0, icon->W, icon->H},
                             [](TRgb c) {
                                 return !Near(c, {0xd0, 0xd0, 0xd0}, 4);
                             }),
              icon->W * icon->H / 10)
        << "the tray icon is not drawn";
}

TEST_F(Shift, ZonesAndThePartitionFollowTheFrontDoor) {
    ASSERT_TRUE(Rig->WaitForLog("\"id\":101", 1));
    // The lobby is not ready while its front door is open: the door's zone is red, the
    // partition's outline has its not-ready pen (red).
    EXPECT_TRUE(Rig->PlanShows([](const TShot& plan) {
        std::string why = ZoneFill(plan, kFrontDoorX, kFrontDoorY, kRed);
        if (!why.empty()) return why;
        TArea yard = Rig->Yard(plan);
        auto [x, y] = TShiftRig::ToPlan(yard, kLobbyLeftEdge, kLobbyY);
        bool pen = plan.CountIn({x - 2, y - 2, 5, 5},
                                [](TRgb c) { return c.R > c.G + 60 && c.R > c.B + 60; }) > 0;
        return pen ? std::string() : Saw("no not-ready pen", plan.At(x, y), x, y);
    }));
    // Closed again: green, and the lobby ready (green brush under its transparency).
    EXPECT_TRUE(Rig->PlanShows([](const TShot& plan) {
        std::string why = ZoneFill(plan, kFrontDoorX, kFrontDoorY, kGreen);
        if (!why.empty()) return why;
        auto [x, y] = TShiftRig::ToPlan(Rig->Yard(plan), kLobbyX, kLobbyY);
        TRgb c = plan.At(x, y);
        return c.G > c.R + 30 && c.G > c.B + 30 ? std::string() : Saw("lobby not ready", c, x, y);
    }));
}

TEST_F(Shift, ThePartitionShowsItsExitDelayThenArmed) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"arming\""));
    auto lobby = [](const std::function<bool(TRgb)>& match, const char* what) {
        return [=](const TShot& plan) {
            auto [x, y] = TShiftRig::ToPlan(Rig->Yard(plan), kLobbyX, kLobbyY);
            return match(plan.At(x, y)) ? std::string() : Saw(what, plan.At(x, y), x, y);
        };
    };
    // Exit delay: purple, whose red and blue are alike and above its green.
    EXPECT_TRUE(Rig->PlanShows(
        lobby([](TRgb c) { return std::abs(c.R - c.B) < 30 && c.R > c.G + 30; }, "no exit delay")));
    // Armed: navy.
    EXPECT_TRUE(Rig->PlanShows(
        lobby([](TRgb c) { return c.B > c.R + 40 && c.B > c.G + 40; }, "not armed")));
}

TEST_F(Shift, ATamperedZoneBlinksThenShowsItsBypass) {
    ASSERT_TRUE(Rig->WaitForLog("\"id\":104,\"state\":\"Sabotaasi\""));
    ASSERT_TRUE(Rig->FitPlan());
    // Tamper blinks red and green: both are seen.
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kReceptionWinX, kReceptionWinY, kRed); }));
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kReceptionWinX, kReceptionWinY, kGreen); }));
    EXPECT_TRUE(Rig->PlanShows([](const TShot& plan) {
        return ZoneFill(plan, kReceptionWinX, kReceptionWinY, {255, 255, 0});
    }));
}

TEST_F(Shift, AnAlarmTurnsTheBannerAndOpensItsInstructions) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"alarm\",\"active\":true"));
    // The browser window fetched the alarm's page from the simulator.
    EXPECT_TRUE(WaitUntil([] {
        auto requests = Rig->Server->PageRequests();
        return std::find(requests.begin(), requests.end(), "GET /ohjeet/murto.html 200") !=
               requests.end();
    })) << "the instructions were not fetched";
    std::vector<Window> browser;
    EXPECT_TRUE(WaitUntil([&] {
        browser = Rig->OtherWindows("Murto: Toimitalo, 1. kerros, lastausovi");
        return !browser.empty();
    })) << "no browser window with the alarm's caption";
    // The operator reads it and closes it.
    for (Window w : browser)
        Rig->X.AskToClose(w);
    EXPECT_TRUE(WaitUntil([] {
        return Rig->OtherWindows("Murto: Toimitalo, 1. kerros, lastausovi").empty();
    })) << "the browser did not close";

    // The banner: maroon, the caption in white on its left part.
    EXPECT_TRUE(Rig->BannerShows([](const TShot& banner) -> std::string {
        TArea all{0, 0, banner.Width(), banner.Height()};
        double maroon = Share(banner, all, kMaroon, 12);
        if (maroon < 0.5) return "the banner is not maroon: " + std::to_string(maroon);
        int text = banner.CountIn({0, 0, banner.Width() / 2, banner.Height()},
                                  [](TRgb c) { return Near(c, kWhite, 30); });
        if (text < 200) return "no white caption: " + std::to_string(text) + " pixels";
        return "";
    }));
}

TEST_F(Shift, TheTrayMenuSnoozesTheAlarm) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"alarm\",\"active\":true"));
    if (!Rig->X.CanType()) GTEST_SKIP() << "no XTEST: the tray menu cannot be clicked";
    std::optional<TArea> icon = TrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    auto menus = [] {
        std::vector<Window> found;
        for (Window w : Rig->X.WindowsOf(Rig->Console->Pid()))
            if (Rig->X.OverrideRedirect(w) && Rig->X.Geometry(w).H > 20) found.push_back(w);
        return found;
    };
    Rig->X.Click(icon->X + icon->W / 2, icon->Y + icon->H / 2, 3);
    ASSERT_TRUE(WaitUntil([&] { return !menus().empty(); })) << "the tray menu did not open";
    // Its first item is the snooze, shown while an alarm is on.
    Rig->X.Press(XK_Down);
    Rig->X.Press(XK_Return);
    EXPECT_TRUE(Rig->WaitForLog("\"event\":\"snooze\",\"snoozed\":true"));
    EXPECT_TRUE(Rig->WaitForLog("\"event\":\"tray-cycling\",\"on\":false"));
}

TEST_F(Shift, TheAlarmZoneBlinksAndKeepsItsMemory) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"alarm\",\"active\":true"));
    ASSERT_TRUE(Rig->WaitForLog("\"id\":108,\"state\":\"Hälytys\""));
    ASSERT_TRUE(Rig->FitPlan());
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kLoadingDoorX, kLoadingDoorY, kRed); }));
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kLoadingDoorX, kLoadingDoorY, kGreen); }));
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"alarm\",\"active\":false"));
    // The end of the alarm sends the window back to the tray; the memory's magenta is looked
    // at once the window is open again, after the lost connection.
}

TEST_F(Shift, TheOperatorMessageIsShownAndClosed) {
    ASSERT_TRUE(Rig->WaitForLog("\"kind\":\"operator-message\""));
    std::vector<Window> dialogs;
    ASSERT_TRUE(WaitUntil([&] {
        dialogs = Rig->OtherWindows("Guard Console");
        std::erase_if(dialogs, [](Window w) { return Rig->X.Geometry(w).H < 60; });
        return !dialogs.empty();
    })) << "no message window";
    if (!Rig->X.CanType()) GTEST_SKIP() << "no XTEST: the message cannot be answered";
    // The operator reads it and presses Enter for its OK.
    TArea box = Rig->X.Geometry(dialogs.front());
    Rig->X.Click(box.X + 20, box.Y + box.H / 2, 1);
    Rig->X.Press(XK_Return);
    EXPECT_TRUE(Rig->WaitForLog("\"event\":\"dialog-closed\",\"kind\":\"operator-message\""));
}

TEST_F(Shift, ALostConnectionIsABalloonThenTheYellowBanner) {
    // The end of the alarm put the window back in the tray, so the loss comes as a balloon,
    // and it reaches the desktop's notification daemon.
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"window\",\"visible\":false"));
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"connection\",\"connected\":false"));
    EXPECT_TRUE(WaitUntil([] {
        return Count(Rig->Notified(), "Yhteys palvelimeen katkennut") > 0;
    })) << "dunst saw: "
        << Rig->Notified();

    // The operator clicks the icon: the window, with the yellow banner and a dark caption.
    std::optional<TArea> icon = TrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";
    if (Rig->X.CanType())
        Rig->X.Click(icon->X + icon->W / 2, icon->Y + icon->H / 2, 1);
    else
        TChild({kConsole, "--no-install", "--quiet"}, Rig->ConsoleEnv).Stop(0);
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"window\",\"visible\":true", 2));
    EXPECT_TRUE(Rig->BannerShows([](const TShot& banner) -> std::string {
        TArea all{0, 0, banner.Width(), banner.Height()};
        double yellow = Share(banner, all, kYellow, 12);
        if (yellow < 0.5) return "the banner is not yellow: " + std::to_string(yellow);
        int text = banner.CountIn(all, [](TRgb c) { return Near(c, kBlack, 40); });
        return text > 100 ? "" : "no dark caption: " + std::to_string(text) + " pixels";
    }));
}

TEST_F(Shift, ZonesAreUnknownWhileTheConnectionIsLost) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"window\",\"visible\":true", 2));
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kFrontDoorX, kFrontDoorY, kSilver); }));
}

TEST_F(Shift, TheConnectionComesBackByItself) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"connection\",\"connected\":true", 2));
    EXPECT_TRUE(Rig->BannerShows([](const TShot& banner) -> std::string {
        TArea all{0, 0, banner.Width(), banner.Height()};
        return Share(banner, all, kYellow) < 0.01 ? "" : "the yellow banner stays";
    }));
    EXPECT_EQ(Rig->Server->SessionCount(), 2);
    // The server kept the loading door's alarm memory through the outage.
    EXPECT_TRUE(Rig->PlanShows(
        [](const TShot& plan) { return ZoneFill(plan, kLoadingDoorX, kLoadingDoorY, kMagenta); }));
}

TEST_F(Shift, ANewDrawingVersionReplacesThePlan) {
    ASSERT_TRUE(Rig->WaitForLog("\"version\":2"));
    // The new version adds a red label in the staff room, at the lower right of the building.
    EXPECT_TRUE(Rig->PlanShows([](const TShot& plan) {
        TArea yard = Rig->Yard(plan);
        auto [x0, y0] = TShiftRig::ToPlan(yard, 570000, 375000);
        auto [x1, y1] = TShiftRig::ToPlan(yard, 730000, 405000);
        int red = plan.CountIn({x0, y0, x1 - x0, y1 - y0},
                               [](TRgb c) { return c.R > 110 && c.G < 60 && c.B < 60; });
        return red > 10 ? std::string() : "no label of the new version: " + std::to_string(red);
    }));
}

TEST_F(Shift, TheOperatorLogTellsTheShiftInOrder) {
    ASSERT_TRUE(Rig->WaitForLog("\"event\":\"connection\",\"connected\":true", 2));
    // The message of the second conversation closes the shift.
    ASSERT_TRUE(Rig->WaitForLog("Yhteys valvontapalveluun palautui."));
    const std::string log = Rig->Log();
    const char* const expected[] = {
        "\"event\":\"connection\",\"connected\":true",
        "\"event\":\"drawing\",\"loaded\":true,\"source\":\"server\",\"schemes\":3,\"version\":1",
        "\"event\":\"window\",\"visible\":true",
        "\"event\":\"arming\",\"id\":11,\"name\":\"Aula\"",
        "\"event\":\"alarm\",\"active\":true,\"silent\":false,\"text\":\"Murto: Toimitalo, 1. "
        "kerros, lastausovi=http://127.0.0.1:",
        "\"event\":\"browser\",\"url\":\"http://127.0.0.1:",
        "\"event\":\"snooze\",\"snoozed\":true",
        "\"event\":\"alarm\",\"active\":false",
        "\"event\":\"window\",\"visible\":false",
        "\"kind\":\"operator-message\",\"title\":\"Guard Console\",\"text\":\"Vartija tarkasti",
        "\"event\":\"drawing\",\"loaded\":true,\"source\":\"server\",\"schemes\":3,\"version\":2",
        "\"event\":\"connection\",\"connected\":false",
        "\"event\":\"balloon\",\"title\":\"Guard Console\"",
        "\"event\":\"window\",\"visible\":true",
        "\"event\":\"connection\",\"connected\":true",
        "\"kind\":\"operator-message\",\"title\":\"Guard Console\",\"text\":\"Yhteys "
        "valvontapalveluun palautui.\"",
    };
    size_t at = 0;
    for (const char* step : expected) {
        size_t found = log.find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing after byte " << at << ": " << step;
        at = found + 1;
    }
    EXPECT_EQ(Count(log, "\"event\":\"error\""), 0) << log;
}

// The second conversation's message is left open, and an alarm comes: the message is a
// top-most window, and neither it nor the alarm keeps the tray from the operator, who opens the
// window from the icon and silences the alarm from its menu.
TEST_F(Shift, AnOpenMessageStaysOnTopAndLeavesTheTrayToTheOperator) {
    ASSERT_TRUE(Rig->WaitForLog("Yhteys valvontapalveluun palautui."));
    std::vector<Window> messages;
    ASSERT_TRUE(WaitUntil([&] {
        messages = Rig->OtherWindows("Guard Console");
        std::erase_if(messages, [](Window w) { return Rig->X.Geometry(w).H < 60; });
        return !messages.empty();
    })) << "no message window among "
        << Rig->Describe();
    for (Window w : messages) {
        std::vector<std::string> states = Rig->X.Atoms(w, "_NET_WM_STATE");
        bool above = std::find(states.begin(), states.end(), "_NET_WM_STATE_ABOVE") != states.end();
        EXPECT_TRUE(above) << "the message window is not top-most: "
                           << ::testing::PrintToString(states);
    }
    ASSERT_TRUE(Rig->WaitForLog("\"text\":\"" + kAlarmDuringMessage + "\""));
    EXPECT_EQ(Count(Rig->Log(), "\"event\":\"dialog-closed\",\"kind\":\"operator-message\""), 1)
        << "the second message is no longer open";
    if (!Rig->X.CanType()) GTEST_SKIP() << "no XTEST: the tray cannot be clicked";
    std::optional<TArea> icon = TrayIcon();
    ASSERT_TRUE(icon) << "no tray icon";

    const std::string shown = "\"event\":\"window\",\"visible\":true";
    const int shownBefore = Count(Rig->Log(), shown);
    Rig->X.Click(icon->X + icon->W / 2, icon->Y + icon->H / 2, 1);
    EXPECT_TRUE(Rig->WaitForLog(shown, shownBefore + 1)) << "the icon's click did not arrive";

    // The menu is the pop-up window the click brings: the icon itself is one as well, and
    // its hint may come up.
    auto popups = [] {
        std::vector<Window> found;
        for (Window w : Rig->X.WindowsOf(Rig->Console->Pid())) {
            std::vector<std::string> types = Rig->X.Atoms(w, "_NET_WM_WINDOW_TYPE");
            if (Rig->X.OverrideRedirect(w) &&
                std::find(types.begin(), types.end(), "_NET_WM_WINDOW_TYPE_TOOLTIP") == types.end())
                found.push_back(w);
        }
        return found;
    };
    const std::vector<Window> before = popups();
    Rig->X.Click(icon->X + icon->W / 2, icon->Y + icon->H / 2, 3);
    ASSERT_TRUE(WaitUntil([&] {
        for (Window w : popups())
            if (std::find(before.begin(), before.end(), w) == before.end()) return true;
        return false;
    })) << "the tray menu did not open";
    Rig->X.Press(XK_Down);
    Rig->X.Press(XK_Return);
    EXPECT_TRUE(Rig->WaitForLog("\"event\":\"snooze\",\"snoozed\":true", 2))
        << "the alarm was not silenced";
}

} // namespace
