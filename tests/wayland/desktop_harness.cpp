/*
 * Runs a whole desktop for a test, sway with a headless output or mutter or KWin nested in a
 * window on a virtual X server, and starts clients, presses keys and takes pictures in it. The
 * constructor does the work in order: folders, X server, compositor, socket, focus; the first step
 * to fail leaves its reason in failure and ends it there. Later calls take one of two roads: sway
 * is driven by Wayland helper programs, the nested desktops through the X server. Under root, sway
 * and its clients run as another user, so files they need must first be put within that user's
 * reach.
 */
#include "desktop_harness.h"

#include <X11/XKBlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace wayland {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Must stay the same number as in withUser's setpriv arguments, or the folders would belong to
// someone other than the processes using them.
constexpr uid_t nobodyId = 65534;

// setpriv changes user and then execs the command in its own place, so the child's process id is
// still the program's: signals reach it, and xwaylandEnvironment can compare parents. The program
// to start becomes setpriv, which is why callers pass on argv[0] of the result and not the name
// they began with.
std::vector<std::string> withUser(bool asNobody, const std::vector<std::string>& argv)
{
    if (!asNobody) return argv;
    std::vector<std::string> wrapped = {xharness::findProgram("setpriv"), "--reuid=65534", "--regid=65534",
                                        "--clear-groups"};
    wrapped.insert(wrapped.end(), argv.begin(), argv.end());
    return wrapped;
}

// The environment every process of a session starts from: the test's own,
// less what would point at another session.
std::vector<std::string> baseEnvironment(const std::string& runtime, const std::string& home)
{
    const char* replaced[] = {"XDG_RUNTIME_DIR=", "HOME=",        "DBUS_SESSION_BUS_ADDRESS=", "SWAYSOCK=",
                              "QT_QPA_PLATFORM=", "GDK_BACKEND=", "SDL_VIDEODRIVER=",          "GRIDVIEW_BACKEND="};
    std::vector<std::string> env;
    for (const std::string& entry : xharness::environmentFor("")) {
        // rfind from position 0 is a test for a prefix. The names end in '=', so "HOME=" does not
        // also drop a variable whose name merely starts with HOME.
        bool keep = std::none_of(std::begin(replaced), std::end(replaced),
                                 [&](const char* name) { return entry.rfind(name, 0) == 0; });
        if (keep) env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("HOME=" + home);
    return env;
}

// Judges by others' permission bits alone, not by owner or group: a folder needs search (0711
// passes, 0700 does not), a file needs read if wantRead is set. A path that cannot be examined
// counts as out of reach.
bool otherMayReach(const std::filesystem::path& path, bool wantRead)
{
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) return (info.st_mode & S_IXOTH) != 0;
    return !wantRead || (info.st_mode & S_IROTH) != 0;
}

// The session's user must reach its folders through those above them: make
// test keeps every scratch file in one folder of its own (mode 0700), so
// each folder above that lacks it gets others' search bit, and nothing more.
void allowTraversal(const std::filesystem::path& folder)
{
    // Starts at the parent, so the folder's own mode is left to the caller, and stops short of the
    // root.
    for (std::filesystem::path above = folder.parent_path(); !above.empty() && above != above.root_path();
         above = above.parent_path()) {
        struct stat info {};
        // The mask drops the file type but keeps the set-id and sticky bits: 0700 becomes 0701,
        // and 01770 becomes 01771.
        if (stat(above.c_str(), &info) == 0 && !(info.st_mode & S_IXOTH))
            chmod(above.c_str(), (info.st_mode & 07777) | S_IXOTH);
    }
}

}  // namespace

const char* desktopName(Desktop desktop)
{
    switch (desktop) {
    case Desktop::sway: return "sway";
    case Desktop::mutter: return "mutter";
    case Desktop::kwin: return "kwin";
    }
    // Reached only by a value outside the enumeration.
    return "?";
}

// The order matters. The folders change hands before a process uses them, and the X server is up
// before startNested asks for its display name. An early return leaves later pointers null, which
// the destructor allows for.
DesktopSession::DesktopSession(const DesktopOptions& options) : settings(options)
{
    if (runtime.root().empty() || work.root().empty()) {
        failure = "no temporary folder";
        return;
    }
    // Only root can give folders away and change user, so in other cases the session runs as the
    // test's own user.
    asNobody = options.desktop == Desktop::sway && geteuid() == 0;
    // sway draws on its own headless output, so a fixed screen will do. A nested desktop's window
    // has to fit, with 64 pixels to spare: 640 x 480 at scale 2 asks for 1344x1024x24.
    const std::string size = options.desktop == Desktop::sway ? std::string("640x480x24")
                                                              : std::to_string(deviceWidth() + 64) + "x" +
                                                                    std::to_string(deviceHeight() + 64) + "x24";
    server = std::make_unique<xharness::XServer>(std::vector<std::string>{size});
    if (!server->ok()) {
        failure = "Xvfb: " + server->error();
        return;
    }
    // The convention for XDG_RUNTIME_DIR is a folder that its owner alone can enter; the chown
    // below makes the session's user that owner.
    chmod(runtime.root().c_str(), 0700);
    if (asNobody) {
        allowTraversal(runtime.root());
        allowTraversal(work.root());
        chmod(work.root().c_str(), 0755);
        if (chown(runtime.root().c_str(), nobodyId, nobodyId) != 0 ||
            chown(work.root().c_str(), nobodyId, nobodyId) != 0) {
            failure = "cannot give the session's folders to nobody";
            return;
        }
    }
    // Both starters set failure themselves, as does waitForSocket, so there is nothing to add
    // here.
    if (!(options.desktop == Desktop::sway ? startSway() : startNested())) return;
    if (!waitForSocket()) return;
    if (options.desktop != Desktop::sway) {
        Window output = outputWindow();
        if (output == None) {
            failure = std::string(desktopName(options.desktop)) + "'s output window never appeared";
            return;
        }
        // pressKey and closeFocusedWindow press keys on the X server, which hands them to the
        // window with the focus; without this the nested compositor would not get them.
        server->setInputFocus(output);
    }
}

// The output's width in device pixels. A nonzero scale120 wins over scale and counts in 120ths:
// 640 at 180 is 640 * 180 / 120 = 960. Multiplying first keeps the fraction until the end, where
// it is cut off: 641 at 150 gives 801.
int DesktopSession::deviceWidth() const
{
    return settings.scale120 ? settings.width * settings.scale120 / 120 : settings.width * settings.scale;
}

int DesktopSession::deviceHeight() const
{
    return settings.scale120 ? settings.height * settings.scale120 / 120 : settings.height * settings.scale;
}

// The compositor goes before the bus it is connected to. The X server is a member, so it is still
// there for a nested compositor while this body waits; each process gets SIGTERM and some seconds
// before it is killed.
DesktopSession::~DesktopSession()
{
    if (compositor) {
        compositor->signal(SIGTERM);
        compositor->waitForExitOrKill(10s);
    }
    if (bus) {
        bus->signal(SIGTERM);
        bus->waitForExitOrKill(5s);
    }
}

std::string DesktopSession::compositorLog() const { return compositor ? compositor->standardError() : std::string(); }

// Leaves socket empty, because sway picks the name itself and waitForSocket has to find it.
// Success here means only that the process started.
bool DesktopSession::startSway()
{
    const std::string config = work.file("sway.conf");
    {
        // The inner block closes the file, and so flushes it, before sway reads it.
        std::ofstream out(config);
        // The resolution is in device pixels and the scale divides it again: 640 x 480 at scale 2
        // is written as 1280x960, and clients see 640 x 480.
        out << "output HEADLESS-1 resolution " << settings.width * settings.scale << "x"
            << settings.height * settings.scale << " position 0 0 scale " << settings.scale << "\n"
            << (settings.xwayland ? "xwayland force\n" : "xwayland disable\n");
    }
    // Whatever the umask, the session's user must be able to read this.
    chmod(config.c_str(), 0644);
    std::vector<std::string> env = baseEnvironment(runtime.root(), work.root());
    // No display, graphics card or input device is needed: one headless output, drawn in software
    // by pixman.
    for (const char* setting :
         {"WLR_BACKENDS=headless", "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_HEADLESS_OUTPUTS=1"})
        env.emplace_back(setting);
    std::string program = xharness::findProgram("sway");
    std::vector<std::string> argv = withUser(asNobody, {program, "-c", config});
    compositor = std::make_unique<ChildProcess>(ChildProcess::Options{argv[0], argv, env, -1, work.root()});
    if (!compositor->started()) failure = "could not start sway";
    return failure.empty();
}

// Starts a private message bus, then mutter or KWin as a client of the X server. The bus must be
// listening first, since the compositor gets its address in the environment.
bool DesktopSession::startNested()
{
    const std::string busPath = runtime.file("bus");
    busAddress = "unix:path=" + busPath;
    std::vector<std::string> env = baseEnvironment(runtime.root(), work.root());
    std::string daemon = xharness::findProgram("dbus-daemon");
    // --nofork keeps the daemon as this very child, so the destructor's signal reaches it and
    // running() tells the truth about it.
    bus = std::make_unique<ChildProcess>(ChildProcess::Options{
        daemon, {daemon, "--session", "--nofork", "--nopidfile", "--address=" + busAddress}, env, -1, work.root()});
    auto deadline = Clock::now() + 10s;
    while (Clock::now() < deadline && bus->running() && !std::filesystem::exists(busPath))
        std::this_thread::sleep_for(10ms);
    // The loop also ends when time runs out or the daemon dies, so the socket file is what
    // decides.
    if (!std::filesystem::exists(busPath)) {
        failure = "dbus-daemon never listened: " + bus->standardError();
        return false;
    }
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress);
    env.push_back("DISPLAY=" + server->displayName());
    // Both nested compositors are told this name, so waitForSocket has only to wait for it, not to
    // search.
    socket = "gridview-test";
    std::vector<std::string> argv;
    if (settings.desktop == Desktop::mutter) {
        // Keeps settings in memory, so nothing the user has stored is read or changed.
        env.push_back("GSETTINGS_BACKEND=memory");
        // mutter takes the mode in device pixels, with the scale apart: 640 x 480 at scale 2
        // becomes 1280x960.
        env.push_back("MUTTER_DEBUG_DUMMY_MODE_SPECS=" + std::to_string(settings.width * settings.scale) + "x" +
                      std::to_string(settings.height * settings.scale));
        env.push_back("MUTTER_DEBUG_DUMMY_MONITOR_SCALES=" + std::to_string(settings.scale));
        argv = {xharness::findProgram("mutter"), "--nested", "--wayland", "--wayland-display=" + socket};
        // The two have opposite defaults: mutter starts Xwayland unless told not to, KWin only
        // when asked.
        if (!settings.xwayland) argv.emplace_back("--no-x11");
    } else {
        // KWin's binary carries a file capability the test's process may not
        // be allowed to exec with, and its own platform plugin insists on the
        // name kwin_wayland: a plain copy under that name does.
        const std::string copy = work.file("kwin_wayland");
        std::error_code error;
        std::filesystem::copy_file(xharness::findProgram("kwin_wayland"), copy, error);
        chmod(copy.c_str(), 0755);
        if (error) {
            failure = "cannot copy kwin_wayland: " + error.message();
            return false;
        }
        // Unlike mutter, KWin takes the size before scaling. Its scale may be a fraction: a
        // scale120 of 180 is passed as 1.500000.
        argv = {copy,
                "--x11-display",
                server->displayName(),
                "--width",
                std::to_string(settings.width),
                "--height",
                std::to_string(settings.height),
                "--scale",
                settings.scale120 ? std::to_string(settings.scale120 / 120.0) : std::to_string(settings.scale),
                "--socket",
                socket,
                "--no-lockscreen",
                "--no-kactivities"};
        if (settings.xwayland) argv.emplace_back("--xwayland");
    }
    compositor = std::make_unique<ChildProcess>(ChildProcess::Options{argv[0], argv, env, -1, work.root()});
    if (!compositor->started()) failure = std::string("could not start ") + desktopName(settings.desktop);
    return failure.empty();
}

// Waits up to 30 seconds for the Wayland socket, and gives up at once if the compositor ends, so
// that its exit status and error output can go into failure.
bool DesktopSession::waitForSocket()
{
    auto deadline = Clock::now() + 30s;
    while (Clock::now() < deadline && compositor->running()) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(runtime.root(), error)) {
            const std::string name = entry.path().filename().string();
            // The lock file beside the socket, such as wayland-1.lock, starts the same way and
            // must not be taken for it. Once a name is set it is kept.
            if (socket.empty() && name.rfind("wayland-", 0) == 0 && entry.path().extension() != ".lock") socket = name;
        }
        if (!socket.empty() && std::filesystem::exists(runtime.file(socket))) {
            // The shell comes up after the socket: a client that connects
            // at once may find no seat or output yet.
            std::this_thread::sleep_for(settings.desktop == Desktop::sway ? 200ms : 1000ms);
            return true;
        }
        std::this_thread::sleep_for(20ms);
    }
    failure = std::string(desktopName(settings.desktop)) +
              " never listened: " + xharness::describe(compositor->waitForExit(0ms)) + "; " +
              compositor->standardError();
    return false;
}

// Looks through the X server's top-level windows until one is visible and at least as large as the
// output, for up to 20 seconds. Smaller helper windows are passed over. XQueryTree lists from the
// bottom up, so the last match kept is the topmost.
Window DesktopSession::outputWindow()
{
    auto deadline = Clock::now() + 20s;
    const int wantWidth = deviceWidth();
    const int wantHeight = deviceHeight();
    do {
        Window rootReturn, parent;
        Window* children = nullptr;
        unsigned int count = 0;
        Window found = None;
        if (XQueryTree(server->display(), server->root(), &rootReturn, &parent, &children, &count)) {
            for (unsigned int i = 0; i < count; ++i) {
                XWindowAttributes attributes;
                if (XGetWindowAttributes(server->display(), children[i], &attributes) &&
                    attributes.map_state == IsViewable && attributes.width >= wantWidth &&
                    attributes.height >= wantHeight)
                    found = children[i];
            }
            // Xlib allocates the list, and each round of the loop gets a new one.
            if (children) XFree(children);
        }
        if (found != None) return found;
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline);
    return None;
}

std::vector<std::string> DesktopSession::xwaylandEnvironment()
{
    // The compositor's Xwayland, whose arguments name its display and the
    // file its clients' credentials are in.
    auto deadline = Clock::now() + 20s;
    do {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            // A process may end while /proc is being read; its status then yields no lines, both
            // flags stay false and it is skipped.
            std::ifstream status(entry.path() / "status");
            std::string line;
            bool xwayland = false;
            bool child = false;
            while (std::getline(status, line)) {
                if (line.rfind("Name:", 0) == 0) xwayland = line.find("Xwayland") != std::string::npos;
                // The 5 steps over "PPid:", and atoi skips the tab after it.
                if (line.rfind("PPid:", 0) == 0) child = std::atoi(line.c_str() + 5) == compositor->pid();
            }
            if (!xwayland) continue;
            // wlroots starts it through a second fork: then its environment,
            // the compositor's, tells whose it is.
            if (!child) {
                std::ifstream environment(entry.path() / "environ");
                std::string variable;
                // Entries in environ end in NUL, not newline. The runtime folder is this session's
                // own, so a full match singles out its compositor's children.
                while (std::getline(environment, variable, '\0'))
                    child = child || variable == "XDG_RUNTIME_DIR=" + runtime.root();
            }
            if (!child) continue;
            std::ifstream commandLine(entry.path() / "cmdline");
            std::vector<std::string> arguments;
            for (std::string argument; std::getline(commandLine, argument, '\0');) arguments.push_back(argument);
            std::vector<std::string> env;
            for (std::size_t i = 0; i < arguments.size(); ++i) {
                // The display goes to the front wherever it stood, so env[0] tells below whether
                // one was found. Arguments ":1 -auth FILE" give DISPLAY=:1, then XAUTHORITY=FILE.
                if (!arguments[i].empty() && arguments[i][0] == ':') env.insert(env.begin(), "DISPLAY=" + arguments[i]);
                if (arguments[i] == "-auth" && i + 1 < arguments.size())
                    env.push_back("XAUTHORITY=" + arguments[i + 1]);
            }
            // Without a display among the arguments the search goes on, and the next round looks
            // again.
            if (!env.empty() && env[0].rfind("DISPLAY=", 0) == 0) return env;
        }
        std::this_thread::sleep_for(50ms);
    } while (Clock::now() < deadline && compositor->running());
    return {};
}

// Returns the first path that bars the session's user, the file itself and then its folders from
// the inside out, or an empty string if none does or the session runs as the test's user.
std::string DesktopSession::unreadableBySessionUser(const std::string& path) const
{
    if (!asNobody) return {};
    std::filesystem::path file = std::filesystem::absolute(path);
    if (!otherMayReach(file, true)) return file.string();
    for (std::filesystem::path folder = file.parent_path(); !folder.empty() && folder != folder.root_path();
         folder = folder.parent_path())
        if (!otherMayReach(folder, false)) return folder.string();
    return {};
}

// Opens a folder and the entries directly in it to the session's user. Entries get 0644, which on
// a folder takes the search bit away, so call this before reachableProgram makes its own folder
// there, not after.
void DesktopSession::share(const std::string& folder) const
{
    if (asNobody) allowTraversal(folder);
    chmod(folder.c_str(), 0755);
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) chmod(entry.path().c_str(), 0644);
}

// Gives a path from which the session's user can run the program: the program's own if that is
// within reach, else a copy in sharedFolder. The gridview-*.so modules beside it are copied too,
// so that the copy has them next to it as well.
std::string DesktopSession::reachableProgram(const std::string& program, const std::string& sharedFolder) const
{
    if (unreadableBySessionUser(program).empty()) return program;
    namespace fs = std::filesystem;
    const fs::path source = fs::absolute(program);
    const fs::path into = fs::path(sharedFolder) / "program";
    std::error_code error;
    fs::create_directories(into, error);
    chmod(into.c_str(), 0755);
    for (const auto& entry : fs::directory_iterator(source.parent_path(), error)) {
        const std::string name = entry.path().filename().string();
        const bool isModule = name.starts_with("gridview-") && name.ends_with(".so");
        if (entry.path() != source && !isModule) continue;
        // Overwriting lets a second call with the same folder replace the copies from the first.
        fs::copy_file(entry.path(), into / name, fs::copy_options::overwrite_existing, error);
        chmod((into / name).c_str(), 0755);
    }
    return (into / source.filename()).string();
}

std::vector<std::string> DesktopSession::clientEnvironment() const
{
    std::vector<std::string> env = baseEnvironment(runtime.root(), work.root());
    env.push_back("WAYLAND_DISPLAY=" + socket);
    // This is the outer X server, not the compositor's Xwayland; to use the latter, pass
    // xwaylandEnvironment's entries to launch as extra.
    env.push_back("DISPLAY=" + server->displayName());
    return env;
}

std::unique_ptr<ChildProcess> DesktopSession::launch(const std::vector<std::string>& argv,
                                                     const std::vector<std::string>& extra) const
{
    std::vector<std::string> env = clientEnvironment();
    for (const std::string& entry : extra) {
        // The name keeps its '=', so that only the same variable is replaced; each extra must
        // therefore have the form NAME=value. If two extras share a name, the last one stays.
        const std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(env, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
        env.push_back(entry);
    }
    std::vector<std::string> command = withUser(asNobody, argv);
    return std::make_unique<ChildProcess>(ChildProcess::Options{command[0], command, env, -1, work.root()});
}

// Runs a program to its end inside the session, for 20 seconds at most. The returned text
// describes the outcome whether or not it succeeded.
std::string DesktopSession::runHelper(const std::vector<std::string>& argv, bool& succeeded) const
{
    std::vector<std::string> extra;
    std::error_code error;
    // swaymsg finds sway through SWAYSOCK, which baseEnvironment strips, so the address is taken
    // from the socket sway made in the runtime folder.
    for (const auto& entry : std::filesystem::directory_iterator(runtime.root(), error))
        if (entry.path().filename().string().rfind("sway-ipc.", 0) == 0)
            extra.push_back("SWAYSOCK=" + entry.path().string());
    auto helper = launch(argv, extra);
    auto status = helper->waitForExitOrKill(20s);
    // Only an exit of its own with code 0 counts; an end by signal does not.
    succeeded = status && status->exited && status->code == 0;
    return argv[0] + ": " + xharness::describe(status) + " " + helper->standardError();
}

// Nested desktops are read from their window on the X server, sway through grim. When there is no
// picture, why says what went wrong.
std::optional<Capture> DesktopSession::screenshot(std::string& why)
{
    if (settings.desktop != Desktop::sway) {
        Window output = outputWindow();
        if (output == None) {
            why = "no output window";
            return std::nullopt;
        }
        auto shot = server->capture(output, deviceWidth(), deviceHeight());
        if (!shot) why = "XGetImage failed";
        return shot;
    }
    // grim writes a binary PPM to its standard output: "P6 W H 255", then
    // the pixels as R G B bytes.
    std::vector<std::string> extra;
    auto grim = launch({xharness::findProgram("grim"), "-t", "ppm", "-"}, extra);
    auto status = grim->waitForExitOrKill(20s);
    if (!status || !status->exited || status->code != 0) {
        why = "grim: " + xharness::describe(status) + " " + grim->standardError();
        return std::nullopt;
    }
    const std::string picture = grim->standardOutput();
    std::istringstream header(picture);
    std::string magic;
    int width = 0;
    int height = 0;
    int maximum = 0;
    header >> magic >> width >> height >> maximum;
    // One whitespace byte parts the header from the pixels. In "P6\n640 480\n255\n" reading stops
    // at 14, so the pixels start at 15.
    const std::size_t start = static_cast<std::size_t>(header.tellg()) + 1;
    const std::size_t count = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    // The sizes start at 0, so a header that breaks off early is turned down here, before count is
    // used to allocate or to read.
    if (magic != "P6" || maximum != 255 || width <= 0 || height <= 0 || picture.size() < start + count * 3) {
        why = "grim wrote no PPM picture";
        return std::nullopt;
    }
    Capture shot{width, height, std::vector<std::uint32_t>(count)};
    const auto* bytes = reinterpret_cast<const unsigned char*>(picture.data() + start);
    // Packs three bytes into 0xRRGGBB: 0x12, 0x34, 0x56 become 0x123456.
    for (std::size_t i = 0; i < count; ++i)
        shot.pixels[i] = static_cast<std::uint32_t>(bytes[3 * i]) << 16 | bytes[3 * i + 1] << 8 | bytes[3 * i + 2];
    return shot;
}

bool DesktopSession::pressKey(const std::string& keysymName)
{
    if (settings.desktop == Desktop::sway) {
        bool succeeded = false;
        // wtype's keyboard is a new one of the seat's: it waits until
        // clients have bound it before it presses anything.
        runHelper({xharness::findProgram("wtype"), "-s", "400", "-k", keysymName}, succeeded);
        return succeeded;
    }
    // An unknown name gives NoSymbol, and the call returns false with nothing pressed.
    KeySym keysym = XStringToKeysym(keysymName.c_str());
    return keysym != NoSymbol && server->pressChord({keysym});
}

bool DesktopSession::closeFocusedWindow()
{
    if (settings.desktop == Desktop::sway) {
        bool succeeded = false;
        runHelper({xharness::findProgram("swaymsg"), "kill"}, succeeded);
        return succeeded;
    }
    // Alt+F4 goes to the nested compositor's window, and it is the compositor that asks its
    // focused client to close.
    return server->pressChord({XK_Alt_L, XK_F4});
}

}  // namespace wayland
