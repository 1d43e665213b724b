// What a user of the viewer waits for and pays, measured on a private Xvfb:
// time from exec to the first correct frame, peak memory, CPU time and
// wake-ups while the page just sits there, and time from a key press or a
// close request to the process's end. Every figure is set beside the same
// figure, taken in the same run, for a floor program (plain Xlib putting a
// prepared page to a window) and for feh showing the sheet picture itself.
//
// What counts as each program's correct frame:
//   gridview, gridview-without-x11, page_floor: the 640 x 480 window holds
//     the specimen page, pixel for pixel, as the viewer's own drawing code
//     makes it on a screen in memory for the same path;
//   feh: its window holds the sheet picture, pixel for pixel; a picture
//     larger than the X screen gets a window the screen's size showing the
//     picture's centre, so that is what is compared then.
//
// Windows are found by watching the root window (SubstructureNotify: the
// CreateNotify, then the MapNotify of a window created since the exec);
// after the map the window's pixels are fetched back to back until they
// match. A frame's time is when the matching fetch was asked for, so a
// figure may be late by at most one fetch (about a millisecond at 640 x 480).
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backend_memory.h"
#include "bmp_decode.h"
#include "bmp_writer.h"
#include "grid_font.h"
#include "x_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using xharness::ChildProcess;
using xharness::XServer;

constexpr int pageWidth = 640;
constexpr int pageHeight = 480;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---------------------------------------------------------------- sheets

// Pixels 0x00RRGGBB, rows top to bottom.
struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

struct Sheet {
    std::string label;
    std::string path;
    Frame picture;         // the sheet as decoded, low 24 bits
    Frame page;            // the specimen page gridview draws for path
    std::string pageFile;  // page, raw, for the floor
};

Frame readPicture(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    auto field = [&](int at) {
        return static_cast<std::int32_t>(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 |
                                         static_cast<std::uint32_t>(bytes[at + 3]) << 24);
    };
    Frame picture;
    if (bytes.size() < 26) return picture;
    picture.width = field(18);
    picture.height = std::abs(field(22));
    picture.pixels.assign(static_cast<std::size_t>(picture.width) * picture.height, 0);
    graphics::PixelTarget target{picture.pixels.data(), picture.width, picture.height, picture.width};
    if (graphics::decodeBmp(bytes, target) != graphics::BmpResult::decoded) return {};
    for (auto& pixel : picture.pixels) pixel &= 0xFFFFFF;
    return picture;
}

// The glyph sheet blown up by a whole factor, each pixel a square block.
Frame scaledUp(const Frame& picture, int factor)
{
    Frame big{picture.width * factor, picture.height * factor, {}};
    big.pixels.resize(static_cast<std::size_t>(big.width) * big.height);
    for (int y = 0; y < big.height; ++y)
        for (int x = 0; x < big.width; ++x)
            big.pixels[static_cast<std::size_t>(y) * big.width + x] = picture.at(x / factor, y / factor);
    return big;
}

// The viewer's own drawing on a screen with no window: the page it must show.
Frame drawPage(const std::string& path)
{
    graphics::MemoryScreen memory;
    {
        const GridFont font(path);
        const std::int32_t lineStep = font.cellHeight + 1;
        font.drawText(0, 0 * lineStep, "Load: " + path);
        font.drawText(0, 1 * lineStep, "Hello World ! 0123456789");
        font.drawText(0, 2 * lineStep, "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_");
        font.drawText(0, 3 * lineStep, "`abcdefghijklmnopqrstuvwxyz{|}~ ");
        font.drawText(0, 4 * lineStep, "Push any key to exit.");
    }
    Frame page{pageWidth, pageHeight, {memory.pixels().begin(), memory.pixels().end()}};
    for (auto& pixel : page.pixels) pixel &= 0xFFFFFF;
    return page;
}

bool writeRaw(const std::string& path, const Frame& frame)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(frame.pixels.data()),
               static_cast<std::streamsize>(frame.pixels.size() * sizeof(std::uint32_t)));
    return static_cast<bool>(file);
}

std::optional<Sheet> prepareSheet(const std::string& label, const std::string& path, const std::string& dataDir)
{
    Sheet sheet{label, path, readPicture(path), {}, {}};
    if (sheet.picture.pixels.empty()) return std::nullopt;
    sheet.page = drawPage(path);
    sheet.pageFile = dataDir + "/page-" + label + ".raw";
    if (!writeRaw(sheet.pageFile, sheet.page)) return std::nullopt;
    return sheet;
}

// The example's 256 x 96 sheet, 16 times as wide and high, as a 24-bit BMP
// like the example itself.
std::optional<std::string> makeBigSheet(const Frame& example, const std::string& dataDir)
{
    Frame big = scaledUp(example, 16);
    std::vector<std::uint32_t> opaque(big.pixels.size());
    std::transform(big.pixels.begin(), big.pixels.end(), opaque.begin(),
                   [](std::uint32_t p) { return p | 0xFF000000; });
    std::string path = dataDir + "/sheet-" + std::to_string(big.width) + "x" + std::to_string(big.height) + ".bmp";
    if (!bmpwriter::writeFile(path, bmpwriter::encodeBmp(big.width, big.height, opaque, {}))) return std::nullopt;
    return path;
}

// ---------------------------------------------------------------- programs

enum class Shows { page, picture };

struct Program {
    std::string label;
    std::string executable;
    Shows shows;
    bool takesPageFile = false;
};

std::vector<std::string> argumentsFor(const Program& program, const Sheet& sheet)
{
    return {program.executable, program.takesPageFile ? sheet.pageFile : sheet.path};
}

// The frame a program must show in a window of the given size; empty when
// that size is not one it should have.
Frame expectedFrame(const Program& program, const Sheet& sheet, int width, int height)
{
    if (program.shows == Shows::page) return width == pageWidth && height == pageHeight ? sheet.page : Frame{};
    const Frame& picture = sheet.picture;
    if (width > picture.width || height > picture.height) return {};
    Frame centre{width, height, std::vector<std::uint32_t>(static_cast<std::size_t>(width) * height)};
    int left = (picture.width - width) / 2;
    int top = (picture.height - height) / 2;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            centre.pixels[static_cast<std::size_t>(y) * width + x] = picture.at(left + x, top + y);
    return centre;
}

// ---------------------------------------------------------------- /proc

std::string readText(const std::string& path)
{
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// A "Name:  value kB" line of /proc/PID/status; -1 when missing.
long long statusField(const std::string& status, const std::string& name)
{
    auto at = status.find("\n" + name + ":");
    if (at == std::string::npos) return -1;
    return std::atoll(status.c_str() + at + name.size() + 2);
}

long long peakResidentKb(pid_t pid)
{
    return statusField(readText("/proc/" + std::to_string(pid) + "/status"), "VmHWM");
}

std::vector<std::string> threadIds(pid_t pid)
{
    std::vector<std::string> ids;
    std::string folder = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(folder.c_str());
    if (!dir) return ids;
    while (dirent* entry = readdir(dir))
        if (entry->d_name[0] != '.') ids.emplace_back(entry->d_name);
    closedir(dir);
    return ids;
}

// What a process has used so far: CPU time as /proc counts it (clock ticks,
// utime + stime of all threads), the same in nanoseconds from each thread's
// schedstat, and each thread's context switches, which are its wake-ups.
struct Usage {
    long long ticks = 0;
    long long runNanoseconds = 0;
    std::map<std::string, long long> switchesByThread;
};

Usage usageOf(const ChildProcess& child)
{
    Usage usage;
    usage.ticks = child.cpuTicks().value_or(0);
    std::string base = "/proc/" + std::to_string(child.pid()) + "/task/";
    for (const std::string& id : threadIds(child.pid())) {
        std::string status = readText(base + id + "/status");
        usage.switchesByThread[id] =
            statusField(status, "voluntary_ctxt_switches") + statusField(status, "nonvoluntary_ctxt_switches");
        usage.runNanoseconds += std::atoll(readText(base + id + "/schedstat").c_str());
    }
    return usage;
}

struct IdleCost {
    double cpuMilliseconds = 0;  // from clock ticks
    double runMicroseconds = 0;  // from schedstat
    long long wakeUps = 0;
    int threads = 0;
};

IdleCost idleCost(const Usage& before, const Usage& after)
{
    IdleCost cost;
    cost.cpuMilliseconds = static_cast<double>(after.ticks - before.ticks) * 1000.0 / sysconf(_SC_CLK_TCK);
    cost.runMicroseconds = static_cast<double>(after.runNanoseconds - before.runNanoseconds) / 1000.0;
    for (const auto& [id, switches] : after.switchesByThread) {
        auto earlier = before.switchesByThread.find(id);
        cost.wakeUps += switches - (earlier == before.switchesByThread.end() ? 0 : earlier->second);
    }
    cost.threads = static_cast<int>(after.switchesByThread.size());
    return cost;
}

// ---------------------------------------------------------------- one run

struct Failure {
    std::string what;
};

class Run {
public:
    Run(XServer& server, const Program& program, const Sheet& sheet) : server(server), program(program), sheet(sheet)
    {
        // Whatever earlier runs' windows reported is of no interest now.
        XSync(server.display(), True);
        started = Clock::now();
        child = std::make_unique<ChildProcess>(ChildProcess::Options{
            program.executable, argumentsFor(program, sheet), xharness::environmentFor(server.displayName()), -1, ""});
        if (child->started()) exitWatch = static_cast<int>(syscall(SYS_pidfd_open, child->pid(), 0));
    }

    ~Run()
    {
        if (exitWatch >= 0) close(exitWatch);
        if (child) child->waitForExitOrKill(2s);
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Waits for the window's map, then for its pixels to be the expected
    // frame. Fills mapMilliseconds and frameMilliseconds, both from the exec.
    std::optional<Failure> waitForFirstFrame(xharness::Milliseconds timeout = 10s)
    {
        auto deadline = Clock::now() + timeout;
        if (exitWatch < 0) return Failure{"could not start " + program.executable};
        if (!waitForMap(deadline)) return Failure{"no window mapped" + childReport()};
        mapMilliseconds = millisecondsBetween(started, mappedAt);

        XWindowAttributes attributes;
        if (!XGetWindowAttributes(server.display(), window, &attributes)) return Failure{"window vanished"};
        Frame want = expectedFrame(program, sheet, attributes.width, attributes.height);
        if (want.pixels.empty())
            return Failure{"unexpected window size " + std::to_string(attributes.width) + "x" +
                           std::to_string(attributes.height)};
        long long lastMismatches = -1;
        while (Clock::now() < deadline) {
            auto askedAt = Clock::now();
            lastMismatches = mismatches(want);
            if (lastMismatches == 0) {
                frameMilliseconds = millisecondsBetween(started, askedAt);
                return std::nullopt;
            }
            if (!child->running()) break;
        }
        return Failure{"frame never matched: " + std::to_string(lastMismatches) + " pixels differ" + childReport()};
    }

    const ChildProcess& process() const { return *child; }

    // Time from sending the key (or the close request) to the process's end.
    std::optional<double> timeToExitAfterKey()
    {
        server.setInputFocus(window);
        auto sent = Clock::now();
        server.pressChord({XK_q});
        return timeToExitSince(sent);
    }

    std::optional<double> timeToExitAfterClose()
    {
        auto sent = Clock::now();
        server.sendDeleteWindow(window);
        return timeToExitSince(sent);
    }

    double mapMilliseconds = 0;
    double frameMilliseconds = 0;

private:
    bool waitForMap(Clock::time_point deadline)
    {
        Display* display = server.display();
        std::set<Window> created;
        for (;;) {
            while (XPending(display) > 0) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == CreateNotify && event.xcreatewindow.parent == server.root()) {
                    created.insert(event.xcreatewindow.window);
                } else if (event.type == MapNotify && created.count(event.xmap.window)) {
                    mappedAt = Clock::now();
                    window = event.xmap.window;
                    return true;
                }
            }
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0 || !child->running()) return false;
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(std::min<long long>(left, 50)));
        }
    }

    // Pixels of the window unlike want; -1 when it cannot be fetched.
    long long mismatches(const Frame& want)
    {
        XImage* image = XGetImage(server.display(), window, 0, 0, static_cast<unsigned>(want.width),
                                  static_cast<unsigned>(want.height), AllPlanes, ZPixmap);
        if (!image) return -1;
        long long differing = 0;
        const bool plain = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->blue_mask == 0xFF;
        for (int y = 0; y < want.height; ++y) {
            const auto* row = reinterpret_cast<const std::uint32_t*>(image->data + static_cast<std::ptrdiff_t>(y) *
                                                                                       image->bytes_per_line);
            const std::uint32_t* expected = want.pixels.data() + static_cast<std::size_t>(y) * want.width;
            for (int x = 0; x < want.width; ++x) {
                std::uint32_t got = plain ? row[x] & 0xFFFFFF : static_cast<std::uint32_t>(XGetPixel(image, x, y));
                differing += got != expected[x];
            }
        }
        XDestroyImage(image);
        return differing;
    }

    std::optional<double> timeToExitSince(Clock::time_point sent)
    {
        pollfd ended{exitWatch, POLLIN, 0};
        if (poll(&ended, 1, 5000) != 1) return std::nullopt;
        double taken = millisecondsBetween(sent, Clock::now());
        auto status = child->waitForExit(2s);
        if (!status || !status->exited || status->code != 0) return std::nullopt;
        return taken;
    }

    std::string childReport()
    {
        std::string report;
        if (!child->running()) report += "; " + xharness::describe(child->waitForExit(0ms));
        std::string errors = child->standardError();
        if (!errors.empty()) report += "; stderr: " + errors.substr(0, 300);
        return report;
    }

    XServer& server;
    const Program& program;
    const Sheet& sheet;
    std::unique_ptr<ChildProcess> child;
    int exitWatch = -1;
    Clock::time_point started;
    Clock::time_point mappedAt;
    Window window = None;
};

// ---------------------------------------------------------------- figures

double median(std::vector<double> values)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

// Samples of one measure, by sheet label then program label.
using Samples = std::map<std::string, std::map<std::string, std::vector<double>>>;

struct Options {
    int rounds = 11;
    int exitRuns = 20;
    int idleRuns = 3;
    double idleSeconds = 5;
    double settleSeconds = 0.5;
    std::string dataDir = BENCH_DATA_DIR;
    // More builds that show the page, e.g. a viewer with a change under
    // trial, measured beside the others: label and path.
    std::vector<std::pair<std::string, std::string>> moreViewers;
};

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--rounds") options.rounds = std::atoi(value);
        else if (name == "--exit-runs") options.exitRuns = std::atoi(value);
        else if (name == "--idle-runs") options.idleRuns = std::atoi(value);
        else if (name == "--idle-seconds") options.idleSeconds = std::atof(value);
        else if (name == "--data-dir") options.dataDir = value;
        else if (const char* equals = std::strchr(value, '='); name == "--viewer" && equals)
            options.moreViewers.emplace_back(std::string(value, equals), std::string(equals + 1));
        else return std::nullopt;
    }
    if (argc % 2 == 0) return std::nullopt;
    return options;
}

// The programs in a different order each round, so none always goes first.
std::vector<const Program*> rotated(const std::vector<Program>& programs, int round)
{
    std::vector<const Program*> order;
    for (std::size_t i = 0; i < programs.size(); ++i)
        order.push_back(&programs[(i + static_cast<std::size_t>(round)) % programs.size()]);
    return order;
}

class Report {
public:
    Report(const std::vector<Sheet>& sheets, const std::vector<Program>& programs) : sheets(sheets), programs(programs)
    {
    }

    // One table: each program's median, and its ratio to the floor's and
    // feh's medians of the same sheet.
    void table(const std::string& title, const std::string& unit, const Samples& samples, int decimals) const
    {
        std::printf("\n%s\n", title.c_str());
        if (samples.empty()) {
            std::printf("  not measured\n");
            return;
        }
        std::printf("  %-11s %-22s %12s %12s %12s %9s %9s  %s\n", "sheet", "program", ("median " + unit).c_str(), "min",
                    "max", "/floor", "/feh", "n");
        for (const Sheet& sheet : sheets) {
            for (const Program& program : programs) {
                const std::vector<double>* values = find(samples, sheet.label, program.label);
                if (!values || values->empty()) {
                    std::printf("  %-11s %-22s %12s\n", sheet.label.c_str(), program.label.c_str(), "failed");
                    continue;
                }
                double middle = median(*values);
                std::printf("  %-11s %-22s %12.*f %12.*f %12.*f %9s %9s  %zu\n", sheet.label.c_str(),
                            program.label.c_str(), decimals, middle, decimals,
                            *std::min_element(values->begin(), values->end()), decimals,
                            *std::max_element(values->begin(), values->end()),
                            ratio(middle, samples, sheet.label, "page_floor").c_str(),
                            ratio(middle, samples, sheet.label, "feh").c_str(), values->size());
            }
        }
    }

    static const std::vector<double>* find(const Samples& samples, const std::string& sheet, const std::string& program)
    {
        auto bySheet = samples.find(sheet);
        if (bySheet == samples.end()) return nullptr;
        auto byProgram = bySheet->second.find(program);
        return byProgram == bySheet->second.end() ? nullptr : &byProgram->second;
    }

    static std::optional<double> medianOf(const Samples& samples, const std::string& sheet, const std::string& program)
    {
        const std::vector<double>* values = find(samples, sheet, program);
        if (!values || values->empty()) return std::nullopt;
        return median(*values);
    }

private:
    static std::string ratio(double value, const Samples& samples, const std::string& sheet, const std::string& base)
    {
        auto baseMedian = medianOf(samples, sheet, base);
        if (!baseMedian || *baseMedian <= 0) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2fx", value / *baseMedian);
        return text;
    }

    const std::vector<Sheet>& sheets;
    const std::vector<Program>& programs;
};

void noteFailure(const Program& program, const Sheet& sheet, const std::string& phase, const std::string& what)
{
    std::fprintf(stderr, "window_bench: %s on %s, %s: %s\n", program.label.c_str(), sheet.label.c_str(), phase.c_str(),
                 what.c_str());
}

std::string verdict(bool met) { return met ? "met" : "MISSED"; }

}  // namespace

int main(int argc, char** argv)
{
    std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "Usage: %s [--rounds N] [--exit-runs N] [--idle-runs N] [--idle-seconds S] [--data-dir DIR]\n"
                     "          [--viewer LABEL=PATH]...\n",
                     argv[0]);
        return 2;
    }
    const Options options = *parsed;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);

    const std::string examplePath = std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-16x16.bmp";
    std::vector<Sheet> sheets;
    if (auto small = prepareSheet("256x96", examplePath, options.dataDir)) sheets.push_back(std::move(*small));
    std::optional<std::string> bigPath =
        sheets.empty() ? std::nullopt : makeBigSheet(sheets[0].picture, options.dataDir);
    if (auto big = bigPath ? prepareSheet("4096x1536", *bigPath, options.dataDir) : std::nullopt)
        sheets.push_back(std::move(*big));
    if (sheets.size() != 2) {
        std::fprintf(stderr, "window_bench: could not prepare the sheets in %s\n", options.dataDir.c_str());
        return 1;
    }

    const std::string feh = xharness::findProgram("feh");
    if (access(feh.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "window_bench: feh is not installed\n");
        return 1;
    }
    std::vector<Program> programs = {
        {"gridview (X11)", GRIDVIEW_PATH, Shows::page},
        {"gridview-without-x11", GRIDVIEW_WITHOUT_X11_PATH, Shows::page},
        {"page_floor", PAGE_FLOOR_PATH, Shows::page, true},
        {"feh", feh, Shows::picture},
    };
    for (const auto& [label, path] : options.moreViewers) programs.push_back({label, path, Shows::page});

    XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "window_bench: %s\n", server.error().c_str());
        return 1;
    }
    server.watchForNewWindows();

    std::printf("window_bench on Xvfb %s (1024x768x24); sheets %s and %s; feh at %s\n", server.displayName().c_str(),
                sheets[0].path.c_str(), sheets[1].path.c_str(), feh.c_str());

    Samples firstFrame, mapped, peakMemory;
    std::printf("first frame: %d rounds", options.rounds);
    for (int round = 0; round < options.rounds; ++round) {
        for (const Sheet& sheet : sheets) {
            for (const Program* program : rotated(programs, round)) {
                Run run(server, *program, sheet);
                if (auto failure = run.waitForFirstFrame()) {
                    noteFailure(*program, sheet, "first frame", failure->what);
                    continue;
                }
                firstFrame[sheet.label][program->label].push_back(run.frameMilliseconds);
                mapped[sheet.label][program->label].push_back(run.mapMilliseconds);
                std::this_thread::sleep_for(50ms);
                peakMemory[sheet.label][program->label].push_back(
                    static_cast<double>(peakResidentKb(run.process().pid())) / 1024.0);
                if (!run.timeToExitAfterKey()) noteFailure(*program, sheet, "first frame", "did not end on a key");
            }
        }
        std::printf(".");
    }
    std::printf("\n");

    Samples idleCpu, idleRun, idleWakeUps, idleThreads;
    std::printf("idle: %d runs of %.1f s", options.idleRuns, options.idleSeconds);
    for (int round = 0; round < options.idleRuns; ++round) {
        for (const Sheet& sheet : sheets) {
            for (const Program* program : rotated(programs, round)) {
                Run run(server, *program, sheet);
                if (auto failure = run.waitForFirstFrame()) {
                    noteFailure(*program, sheet, "idle", failure->what);
                    continue;
                }
                std::this_thread::sleep_for(std::chrono::duration<double>(options.settleSeconds));
                Usage before = usageOf(run.process());
                std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
                IdleCost cost = idleCost(before, usageOf(run.process()));
                idleCpu[sheet.label][program->label].push_back(cost.cpuMilliseconds);
                idleRun[sheet.label][program->label].push_back(cost.runMicroseconds);
                idleWakeUps[sheet.label][program->label].push_back(static_cast<double>(cost.wakeUps));
                idleThreads[sheet.label][program->label].push_back(cost.threads);
                run.timeToExitAfterKey();
            }
            std::printf(".");
        }
    }
    std::printf("\n");

    Samples keyToExit, closeToExit;
    std::printf("exit: %d runs each of key and close", options.exitRuns);
    for (int round = 0; round < options.exitRuns; ++round) {
        for (const Sheet& sheet : sheets) {
            for (const Program* program : rotated(programs, round)) {
                for (bool byKey : {true, false}) {
                    Run run(server, *program, sheet);
                    if (auto failure = run.waitForFirstFrame()) {
                        noteFailure(*program, sheet, "exit", failure->what);
                        continue;
                    }
                    // Let the program settle into its wait, as a user's key would find it.
                    std::this_thread::sleep_for(100ms);
                    auto taken = byKey ? run.timeToExitAfterKey() : run.timeToExitAfterClose();
                    if (!taken) {
                        noteFailure(*program, sheet, byKey ? "key to exit" : "close to exit", "did not end cleanly");
                        continue;
                    }
                    (byKey ? keyToExit : closeToExit)[sheet.label][program->label].push_back(*taken);
                }
            }
        }
        std::printf(".");
    }
    std::printf("\n");

    Report report(sheets, programs);
    report.table("Exec to first correct frame (ms), median of " + std::to_string(options.rounds), "ms", firstFrame, 2);
    report.table("  of which exec to window mapped (ms)", "ms", mapped, 2);
    report.table("Peak memory, VmHWM just before the key (MiB)", "MiB", peakMemory, 2);
    char idleTitle[160];
    std::snprintf(idleTitle, sizeof idleTitle,
                  "Idle CPU over %.1f s from %.1f s after the frame, utime+stime of /proc/PID/stat (ms; tick = %ld ms)",
                  options.idleSeconds, options.settleSeconds, 1000 / sysconf(_SC_CLK_TCK));
    report.table(idleTitle, "ms", idleCpu, 1);
    report.table("Idle CPU over the same time, sum of threads' schedstat (us)", "us", idleRun, 1);
    report.table("Idle wake-ups (voluntary + nonvoluntary context switches of every thread)", "count", idleWakeUps, 0);
    report.table("  threads", "count", idleThreads, 0);
    report.table("Key to exit (ms), q through XTest until the process ended", "ms", keyToExit, 3);
    report.table("Close to exit (ms), WM_DELETE_WINDOW until the process ended", "ms", closeToExit, 3);

    std::printf("\nTargets\n");
    auto show = [](const std::string& what, std::optional<double> value, std::optional<double> limit,
                   const std::string& unit) {
        if (!value || !limit) {
            std::printf("  %-62s no figure\n", what.c_str());
            return;
        }
        std::printf("  %-62s %9.3f %-4s <= %9.3f  %s\n", what.c_str(), *value, unit.c_str(), *limit,
                    verdict(*value <= *limit).c_str());
    };
    auto times = [](std::optional<double> value, double factor) -> std::optional<double> {
        if (!value) return std::nullopt;
        return *value * factor;
    };
    const std::string& small = sheets[0].label;
    const std::string& big = sheets[1].label;
    for (const std::string viewer : {"gridview (X11)", "gridview-without-x11"}) {
        std::printf(" %s\n", viewer.c_str());
        auto frame = [&](const std::string& sheet, const std::string& program) {
            return Report::medianOf(firstFrame, sheet, program);
        };
        show("first frame " + small + " <= 1.5x floor", frame(small, viewer), times(frame(small, "page_floor"), 1.5),
             "ms");
        show("first frame " + small + " <= 0.6x feh", frame(small, viewer), times(frame(small, "feh"), 0.6), "ms");
        show("first frame " + big + " <= 0.5x feh", frame(big, viewer), times(frame(big, "feh"), 0.5), "ms");
        for (const Sheet& sheet : sheets) {
            double sheetMiB = static_cast<double>(sheet.picture.width) * sheet.picture.height * 4 / (1024.0 * 1024.0);
            auto floorPeak = Report::medianOf(peakMemory, sheet.label, "page_floor");
            show("peak memory " + sheet.label + " <= floor + sheet x 4 B + 1 MiB",
                 Report::medianOf(peakMemory, sheet.label, viewer),
                 floorPeak ? std::optional<double>(*floorPeak + sheetMiB + 1) : std::nullopt, "MiB");
            const std::vector<double>* cpu = Report::find(idleCpu, sheet.label, viewer);
            const std::vector<double>* wakeUps = Report::find(idleWakeUps, sheet.label, viewer);
            show("idle CPU " + sheet.label + " (worst run) = 0",
                 cpu && !cpu->empty() ? std::optional<double>(*std::max_element(cpu->begin(), cpu->end()))
                                      : std::nullopt,
                 0.0, "ms");
            show("idle wake-ups " + sheet.label + " (worst run) = 0",
                 wakeUps && !wakeUps->empty()
                     ? std::optional<double>(*std::max_element(wakeUps->begin(), wakeUps->end()))
                     : std::nullopt,
                 0.0, "");
            show("key to exit " + sheet.label + " <= 3 ms", Report::medianOf(keyToExit, sheet.label, viewer), 3.0,
                 "ms");
            show("close to exit " + sheet.label + " <= 3 ms", Report::medianOf(closeToExit, sheet.label, viewer), 3.0,
                 "ms");
        }
    }
    return 0;
}
