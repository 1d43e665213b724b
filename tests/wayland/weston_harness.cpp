/*
 * Starts a weston process in a temporary runtime folder, hands out the environments its clients
 * need, and looks for an expected page in pictures of its output. The constructor returns once
 * weston's socket exists or a failure text is set, so callers check ok() before anything else.
 * screenshot() decodes a PNG into a Capture, findPage() searches that for the page at a
 * whole-number scale, and waitForPage() repeats both through a callback, which lets other
 * compositors' sessions use the same search. Failed screenshots and searches come back as nullopt
 * with the reason in why.
 */
#include "weston_harness.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace wayland {

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

}  // namespace

Weston::Weston(const WestonOptions& options, const std::string& x11Display) : settings(options)
{
    if (runtime.root().empty() || shots.root().empty()) {
        failure = "no temporary folder";
        return;
    }
    // The XDG base directory rules want the runtime folder open to its owner alone.
    chmod(runtime.root().c_str(), 0700);
    std::vector<std::string> env = xharness::environmentFor(options.backend == "x11" ? x11Display : "");
    env.push_back("XDG_RUNTIME_DIR=" + runtime.root());
    std::string program = xharness::findProgram("weston");
    std::vector<std::string> argv = {program,
                                     "--backend=" + options.backend + "-backend.so",
                                     "--socket=" + socket,
                                     "--width=" + std::to_string(options.width),
                                     "--height=" + std::to_string(options.height),
                                     "--scale=" + std::to_string(options.scale),
                                     "--use-pixman",
                                     "--debug",
                                     "--idle-time=0",
                                     "--no-config"};
    if (!options.shell.empty()) argv.push_back("--shell=" + options.shell);
    if (options.xwayland) argv.emplace_back("--xwayland");
    compositor = std::make_unique<ChildProcess>(ChildProcess::Options{program, argv, env, -1, runtime.root()});
    if (!compositor->started()) {
        failure = "could not start weston";
        return;
    }
    // The socket exists once the compositor listens; the shell comes up
    // after it, and a screenshot works only once the shell is there.
    const std::string socketPath = runtime.file(socket);
    auto deadline = Clock::now() + 30s;
    // A weston that dies early ends the wait at once instead of using up the 30 s.
    while (Clock::now() < deadline && compositor->running() && !std::filesystem::exists(socketPath))
        std::this_thread::sleep_for(20ms);
    // The socket decides, not how the loop ended, so an early exit and a timeout share this
    // message; the wait of 0 ms only picks up a status that is already there.
    if (!std::filesystem::exists(socketPath))
        failure = "weston never listened: " + xharness::describe(compositor->waitForExit(0ms)) + "; " +
                  compositor->standardError();
}

// Runs before the members are destroyed, so the runtime folder still exists while weston shuts
// down.
Weston::~Weston() { stop(); }

// SIGTERM lets weston close down by itself, within 10 s. The process object is kept, so running()
// can still be asked afterwards.
void Weston::stop()
{
    if (!compositor) return;
    compositor->signal(SIGTERM);
    compositor->waitForExitOrKill(10s);
}

void Weston::kill()
{
    if (!compositor) return;
    compositor->signal(SIGKILL);
    compositor->waitForExit(10s);
}

std::vector<std::string> Weston::clientEnvironment() const
{
    std::vector<std::string> env = xharness::environmentFor("");
    env.push_back("XDG_RUNTIME_DIR=" + runtime.root());
    env.push_back("WAYLAND_DISPLAY=" + socket);
    return env;
}

std::vector<std::string> Weston::xwaylandEnvironment() const
{
    // weston picks the display itself and says which in its log.
    const std::string said = "xserver listening on display ";
    auto deadline = Clock::now() + 10s;
    // The log is read at least once and afresh on each round, since the line may come well after
    // the socket. From "xserver listening on display :1" followed by a line end, the client gets
    // DISPLAY=:1.
    do {
        const std::string log = compositor ? compositor->standardError() : std::string();
        if (auto at = log.find(said); at != std::string::npos) {
            const auto start = at + said.size();
            std::vector<std::string> env = clientEnvironment();
            env.push_back("DISPLAY=" + log.substr(start, log.find_first_of(" \n", start) - start));
            return env;
        }
        std::this_thread::sleep_for(20ms);
    } while (Clock::now() < deadline);
    return {};
}

std::optional<Capture> Weston::screenshot(std::string& why)
{
    // Old pictures go first, because the loop below takes the first PNG it meets and must not meet
    // an earlier one.
    for (const auto& old : std::filesystem::directory_iterator(shots.root())) std::filesystem::remove(old.path());
    std::string program = xharness::findProgram("weston-screenshooter");
    ChildProcess shooter({program, {program}, clientEnvironment(), -1, shots.root()});
    auto status = shooter.waitForExitOrKill(30s);
    if (!status || !status->exited || status->code != 0) {
        why = "weston-screenshooter: " + xharness::describe(status) + " " + shooter.standardError();
        return std::nullopt;
    }
    for (const auto& file : std::filesystem::directory_iterator(shots.root())) {
        if (file.path().extension() != ".png") continue;
        e2e::Sheet picture = e2e::decodeWithImageMagick(file.path(), why);
        if (picture.pixels.empty()) return std::nullopt;
        Capture shot{picture.width, picture.height, {}};
        shot.pixels.reserve(picture.pixels.size());
        // Only the low 24 bits, the colour, are kept: findPage() compares whole values, so
        // anything in the top byte would spoil a match.
        for (std::uint32_t pixel : picture.pixels) shot.pixels.push_back(pixel & 0xFFFFFF);
        return shot;
    }
    why = "weston-screenshooter wrote no picture";
    return std::nullopt;
}

std::optional<Place> findPage(const Capture& shot, const Capture& want, int scale)
{
    const int width = want.width * scale;
    const int height = want.height * scale;
    if (shot.width < width || shot.height < height) return std::nullopt;
    // An anchor: the first pixel of the page that is not black, so most
    // candidate places fail on their first comparison.
    std::size_t first = 0;
    while (first < want.pixels.size() && want.pixels[first] == 0) ++first;
    // An all-black page has no such pixel; its first pixel serves, as the index would otherwise
    // lie past the end.
    if (first == want.pixels.size()) first = 0;
    // With a page 640 wide, index 1285 is column 5 of row 2; at scale 2 the anchor is then 10
    // across and 4 down from the page's corner.
    const int anchorX = static_cast<int>(first % static_cast<std::size_t>(want.width)) * scale;
    const int anchorY = static_cast<int>(first / static_cast<std::size_t>(want.width)) * scale;
    // Integer division maps each block back to its page pixel: at scale 2, columns 6 and 7 both
    // compare with column 3.
    auto matches = [&](int left, int top) {
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (shot.at(left + x, top + y) != want.at(x / scale, y / scale)) return false;
        return true;
    };
    // The bounds include a page touching the right or bottom edge: 640 in a 1024 wide shot allows
    // left from 0 to 384. The topmost match wins, then the leftmost.
    for (int top = 0; top + height <= shot.height; ++top)
        for (int left = 0; left + width <= shot.width; ++left)
            if (shot.at(left + anchorX, top + anchorY) == want.pixels[first] && matches(left, top))
                return Place{left, top};
    return std::nullopt;
}

std::optional<Place> waitForPage(ChildProcess& child, const Capture& want, int scale, const Screenshooter& shoot,
                                 std::string& why, Capture* shown)
{
    auto deadline = Clock::now() + 30s;
    // Ends early when the child exits, since its window is gone by then. A child still running
    // after 30 s is left running for the caller to deal with.
    while (Clock::now() < deadline && child.running()) {
        if (auto shot = shoot(why)) {
            if (auto place = findPage(*shot, want, scale)) {
                if (shown) *shown = std::move(*shot);
                return place;
            }
            why = "the page is not in the screenshot";
        }
        std::this_thread::sleep_for(50ms);
    }
    // why still holds the last round's reason here, and is wrapped with the child's state and its
    // standard error.
    why = "the page never showed: " + why + "; gridview: " + xharness::describe(child.waitForExit(0ms)) +
          ", stderr: " + child.standardError();
    return std::nullopt;
}

PatternPage writePatternPageOrEnd(const e2e::TempFolder& folder)
{
    const std::string path = folder.file("sheet.bmp");
    const e2e::Sheet sheet = e2e::patternSheet(16, 16, 3);
    if (folder.root().empty() || !e2e::writeSheet(path, sheet)) {
        std::fprintf(stderr, "cannot write a sheet\n");
        std::exit(1);
    }
    return PatternPage{path, e2e::expectedPage(sheet, path)};
}

}  // namespace wayland
