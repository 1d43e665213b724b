// What a user of the viewer waits for and pays, measured on a private Xvfb:
// time from exec to the first exact frame (split at the window's map), peak
// memory, CPU time and wake-ups while the page just sits there, and time from
// a key press or a close request to the process's end. Every figure is set
// beside the same figure, taken in the same run, for page_floor (the least a
// program can do to show the page, in plain C) and for feh showing the sheet
// picture itself, and each goal is printed as met or MISSED with its ratio.
//
// What counts as each program's first exact frame:
//   gridview (X11 and SDL), page_floor: the 640 x 480 window holds
//     the specimen page, pixel for pixel, as drawSpecimenPage makes it on a
//     screen in memory for the same path;
//   feh: its window holds the sheet picture, pixel for pixel; a picture
//     larger than the X screen gets a window the screen's size showing the
//     picture's centre, so that is what is compared then.
//
// Programs start through posix_spawn, timed from just before the call.
// Windows are found by watching the root window (the CreateNotify, then the
// MapNotify of a window created since the spawn), which the bench reads as
// soon as the server sends it. After the map one probe pixel, the one the
// program most likely sets last, is fetched every 0.25 ms; once it is right
// the whole window is fetched and compared, and then back to back until it
// matches. A frame's time is when the probe (or the whole fetch) that first
// saw it right was asked for, so it is late by at most one probe interval.
//
// Peak memory is VmHWM from /proc just before the key: wait4's ru_maxrss
// would not do, as the kernel folds the spawning process's own peak (this
// bench's hundreds of megabytes of frames, whose address space the vfork
// shares until the exec) into the child's.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <dirent.h>
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "backends/backend_memory.h"
#include "bench_stats.h"
#include "bmp_writer.h"
#include "core/bmp_decode.h"
#include "grid_font.h"
#include "launch.h"
#include "specimen_page.h"
#include "x_harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using xharness::XServer;

constexpr int pageWidth = 640;
constexpr int pageHeight = 480;

double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// steady_clock is CLOCK_MONOTONIC, so its points can be slept to exactly.
void sleepUntil(Clock::time_point when)
{
    auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(when.time_since_epoch()).count();
    timespec at{static_cast<time_t>(since / 1000000000), static_cast<long>(since % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) != 0) {
    }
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
    Frame picture;  // the sheet as decoded, low 24 bits
    Frame page;     // the specimen page for path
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
    drawSpecimenPage(GridFont(path), path);
    Frame page{pageWidth, pageHeight, {memory.pixels().begin(), memory.pixels().end()}};
    for (auto& pixel : page.pixels) pixel &= 0xFFFFFF;
    return page;
}

std::optional<Sheet> prepareSheet(const std::string& label, const std::string& path)
{
    Sheet sheet{label, path, readPicture(path), {}};
    if (sheet.picture.pixels.empty()) return std::nullopt;
    sheet.page = drawPage(path);
    return sheet;
}

// The example's 256 x 96 sheet, factor times as wide and high, as a 24-bit
// BMP like the example itself; kept from an earlier run when it is newer
// than the example.
std::optional<std::string> makeBigSheet(const Frame& example, const std::string& examplePath, int factor,
                                        const std::string& dataDir)
{
    const int width = example.width * factor;
    const int height = example.height * factor;
    std::string path = dataDir + "/sheet-" + std::to_string(width) + "x" + std::to_string(height) + ".bmp";
    struct stat made, source;
    if (stat(path.c_str(), &made) == 0 && stat(examplePath.c_str(), &source) == 0 && made.st_mtime > source.st_mtime &&
        made.st_size > static_cast<off_t>(width) * height * 3)
        return path;
    Frame big = scaledUp(example, factor);
    for (auto& pixel : big.pixels) pixel |= 0xFF000000;
    if (!bmpwriter::writeFile(path, bmpwriter::encodeBmp(big.width, big.height, big.pixels, {}))) return std::nullopt;
    return path;
}

// ---------------------------------------------------------------- programs

enum class Shows { page, picture };

struct Program {
    std::string label;
    std::string executable;
    Shows shows;
    std::vector<std::string> environment = {};  // on top of the display's
};

const std::string viewerLabel = "gridview (X11)";
const std::string sdlLabel = "gridview (SDL)";
const std::string floorLabel = "page_floor";
const std::string lazyLabel = "page_floor_lazy";
const std::string fehLabel = "feh";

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

struct Point {
    int x = 0;
    int y = 0;
};

// The pixel a program drawing top to bottom sets last: the last one in
// raster order that neither a fresh window's black nor the white root
// (Xvfb -wr) already shows.
Point probeFor(const Frame& want)
{
    for (int y = want.height - 1; y >= 0; --y)
        for (int x = want.width - 1; x >= 0; --x)
            if (want.at(x, y) != 0 && want.at(x, y) != 0xFFFFFF) return {x, y};
    return {want.width - 1, want.height - 1};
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

Usage usageOf(const bench::Launched& child)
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
    Run(XServer& server, const Program& program, const Sheet& sheet, Clock::duration probeInterval)
        : server(server), program(program), sheet(sheet), probeInterval(probeInterval)
    {
        // Whatever earlier runs' windows reported is of no interest now.
        XSync(server.display(), True);
        std::vector<std::string> argv = {program.executable, sheet.path};
        std::vector<std::string> env = xharness::environmentFor(server.displayName());
        env.insert(env.end(), program.environment.begin(), program.environment.end());
        started = Clock::now();
        child = std::make_unique<bench::Launched>(program.executable, argv, env);
    }

    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;

    // Waits for the window's map, then for its pixels to be the expected
    // frame. Fills mapMilliseconds and frameMilliseconds, both from the spawn.
    std::optional<Failure> waitForFirstFrame(xharness::Milliseconds timeout = 10s)
    {
        auto deadline = Clock::now() + timeout;
        if (!child->started()) return Failure{"could not start " + program.executable};
        if (!waitForMap(deadline)) return Failure{"no window mapped" + childReport()};
        mapMilliseconds = millisecondsBetween(started, mappedAt);

        XWindowAttributes attributes;
        if (!XGetWindowAttributes(server.display(), window, &attributes)) return Failure{"window vanished"};
        const Frame want = expectedFrame(program, sheet, attributes.width, attributes.height);
        if (want.pixels.empty())
            return Failure{"unexpected window size " + std::to_string(attributes.width) + "x" +
                           std::to_string(attributes.height)};
        const Point probe = probeFor(want);
        const std::uint32_t probeWant = want.at(probe.x, probe.y);
        long long lastMismatches = -1;
        for (auto nextProbe = Clock::now(); nextProbe < deadline; nextProbe += probeInterval) {
            sleepUntil(nextProbe);
            auto askedAt = Clock::now();
            if (pixelAt(probe) != probeWant) {
                if (!child->running()) break;
                continue;
            }
            for (;;) {
                lastMismatches = mismatches(want);
                if (lastMismatches == 0) {
                    frameMilliseconds = millisecondsBetween(started, askedAt);
                    return std::nullopt;
                }
                if (!child->running() || Clock::now() >= deadline) break;
                askedAt = Clock::now();
            }
            break;
        }
        return Failure{"frame never matched: " + std::to_string(lastMismatches) + " pixels differ" + childReport()};
    }

    bench::Launched& process() { return *child; }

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
    std::vector<double> probeMicroseconds;  // each probe's round trip to the server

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
            // The server's events wake this at once; the cap only notices a child that died without a window.
            pollfd connection{ConnectionNumber(display), POLLIN, 0};
            poll(&connection, 1, static_cast<int>(std::min<long long>(left, 20)));
        }
    }

    std::optional<std::uint32_t> pixelAt(Point point)
    {
        const auto asked = Clock::now();
        struct Done {
            Run& run;
            Clock::time_point asked;
            ~Done() { run.probeMicroseconds.push_back(millisecondsBetween(asked, Clock::now()) * 1000); }
        } done{*this, asked};
        XImage* image = XGetImage(server.display(), window, point.x, point.y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return std::nullopt;
        auto pixel = static_cast<std::uint32_t>(XGetPixel(image, 0, 0) & 0xFFFFFF);
        XDestroyImage(image);
        return pixel;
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
        auto end = child->waitForEnd(5s);
        if (!end) return std::nullopt;
        double taken = millisecondsBetween(sent, Clock::now());
        if (!end->exited || end->code != 0) return std::nullopt;
        return taken;
    }

    std::string childReport()
    {
        std::string report;
        if (!child->running()) report += "; " + bench::describe(child->waitForEnd(0ms));
        std::string errors = child->standardError();
        if (!errors.empty()) report += "; stderr: " + errors.substr(0, 300);
        return report;
    }

    XServer& server;
    const Program& program;
    const Sheet& sheet;
    Clock::duration probeInterval;
    std::unique_ptr<bench::Launched> child;
    Clock::time_point started;
    Clock::time_point mappedAt;
    Window window = None;
};

// ---------------------------------------------------------------- figures

using bench::Spread;
using bench::spreadOf;

// Samples of one measure, by sheet label then program label.
using Samples = std::map<std::string, std::map<std::string, std::vector<double>>>;

// The sheets: the example, and the example blown up this many times.
const std::vector<int> allFactors = {1, 4, 16, 64};

struct Options {
    int rounds = 21;
    int idleRuns = 5;
    double idleSeconds = 5;
    double settleSeconds = 0.5;
    double probeMilliseconds = 0.25;
    std::vector<int> factors = allFactors;
    // One run of each program and sheet, failing on any failure: the test
    // that every program shows its exact frame and ends on a key and a close.
    bool check = false;
    std::string dataDir = BENCH_DATA_DIR;
    std::string csvPath;    // every table's figures again, for scripts
    std::string goalsPath;  // every goal's line, appended, for make bench's summary
    // More builds that show the page, e.g. a viewer with a change under
    // trial, measured beside the others: label and path.
    std::vector<std::pair<std::string, std::string>> moreViewers;
};

// "1,4,16" into factors of allFactors; nullopt for anything else.
std::optional<std::vector<int>> parseFactors(const std::string& text)
{
    std::vector<int> factors;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        int factor = std::atoi(item.c_str());
        if (std::find(allFactors.begin(), allFactors.end(), factor) == allFactors.end()) return std::nullopt;
        factors.push_back(factor);
    }
    if (factors.empty()) return std::nullopt;
    return factors;
}

std::optional<Options> parseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        if (name == "--check") {
            options.check = true;
            options.rounds = 1;
            options.idleRuns = 0;
            continue;
        }
        if (i + 1 >= argc) return std::nullopt;
        const char* value = argv[++i];
        if (name == "--rounds") options.rounds = std::atoi(value);
        else if (name == "--idle-runs") options.idleRuns = std::atoi(value);
        else if (name == "--idle-seconds") options.idleSeconds = std::atof(value);
        else if (name == "--probe-ms") options.probeMilliseconds = std::atof(value);
        else if (name == "--data-dir") options.dataDir = value;
        else if (name == "--csv") options.csvPath = value;
        else if (name == "--goals") options.goalsPath = value;
        else if (auto factors = name == "--sheets" ? parseFactors(value) : std::nullopt) options.factors = *factors;
        else if (const char* equals = std::strchr(value, '='); name == "--viewer" && equals)
            options.moreViewers.emplace_back(std::string(value, equals), std::string(equals + 1));
        else return std::nullopt;
    }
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

const std::vector<double>* find(const Samples& samples, const std::string& sheet, const std::string& program)
{
    auto bySheet = samples.find(sheet);
    if (bySheet == samples.end()) return nullptr;
    auto byProgram = bySheet->second.find(program);
    return byProgram == bySheet->second.end() || byProgram->second.empty() ? nullptr : &byProgram->second;
}

std::optional<Spread> spreadIn(const Samples& samples, const std::string& sheet, const std::string& program)
{
    const std::vector<double>* values = find(samples, sheet, program);
    if (!values) return std::nullopt;
    return spreadOf(*values);
}

std::optional<double> medianOf(const Samples& samples, const std::string& sheet, const std::string& program)
{
    auto spread = spreadIn(samples, sheet, program);
    if (!spread) return std::nullopt;
    return spread->median;
}

class Report {
public:
    Report(const std::vector<Sheet>& sheets, const std::vector<Program>& programs, std::FILE* csv)
        : sheets(sheets), programs(programs), csv(csv)
    {
        if (csv) std::fprintf(csv, "measure,sheet,program,median,q1,q3,min,max,n,p90\n");
    }

    // One table: each program's median with its spread (quartiles, 90th
    // percentile, extremes), and its ratio to the floors' and feh's medians
    // of the sheet. The same figures go to the CSV file, if any, under the
    // measure's key.
    void table(const std::string& key, const std::string& title, const Samples& samples, int decimals) const
    {
        std::printf("\n%s\n", title.c_str());
        if (samples.empty()) {
            std::printf("  not measured\n");
            return;
        }
        std::printf("  %-10s %-21s %9s %9s %9s %9s %9s %9s %7s %7s %7s %3s\n", "sheet", "program", "median", "q1", "q3",
                    "p90", "min", "max", "/floor", "/lazy", "/feh", "n");
        for (const Sheet& sheet : sheets) {
            for (const Program& program : programs) {
                auto spread = spreadIn(samples, sheet.label, program.label);
                if (!spread) {
                    std::printf("  %-10s %-21s %9s\n", sheet.label.c_str(), program.label.c_str(), "failed");
                    continue;
                }
                const Spread& s = *spread;
                std::printf("  %-10s %-21s %9.*f %9.*f %9.*f %9.*f %9.*f %9.*f %7s %7s %7s %3zu\n", sheet.label.c_str(),
                            program.label.c_str(), decimals, s.median, decimals, s.q1, decimals, s.q3, decimals, s.p90,
                            decimals, s.min, decimals, s.max, ratio(s.median, samples, sheet.label, floorLabel).c_str(),
                            ratio(s.median, samples, sheet.label, lazyLabel).c_str(),
                            ratio(s.median, samples, sheet.label, fehLabel).c_str(), s.n);
                if (csv)
                    std::fprintf(csv, "%s,%s,%s,%.6f,%.6f,%.6f,%.6f,%.6f,%zu,%.6f\n", key.c_str(), sheet.label.c_str(),
                                 program.label.c_str(), s.median, s.q1, s.q3, s.min, s.max, s.n, s.p90);
            }
        }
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
    std::FILE* csv;
};

void noteFailure(const Program& program, const Sheet& sheet, const std::string& phase, const std::string& what)
{
    std::fprintf(stderr, "window_bench: %s on %s, %s: %s\n", program.label.c_str(), sheet.label.c_str(), phase.c_str(),
                 what.c_str());
}

// What writing a sheet's worth of pixels costs on this machine, in ms: the
// bytes of its picture (4 a pixel) copied into pages just mapped, so the page
// faults are paid as a decoder writing a fresh image pays them.
double copyIntoFreshPages(const std::vector<std::uint8_t>& source)
{
    const auto start = Clock::now();
    void* target = mmap(nullptr, source.size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (target == MAP_FAILED) return 0;
    std::memcpy(target, source.data(), source.size());
    const double taken = millisecondsBetween(start, Clock::now());
    munmap(target, source.size());
    return taken;
}
const std::string copyLabel = "memcpy, fresh pages";

struct Figures {
    Samples firstFrame, mapped, mapToFrame, peakMemory;
    Samples keyToExit, closeToExit;
    Samples idleCpu, idleRun, idleWakeUps, idleThreads;
    Samples copy;  // copyIntoFreshPages, by sheet, under copyLabel
    std::vector<double> probeMicroseconds;
    int failures = 0;
};

// Each round, each sheet and program twice: a run ended by a key, then one
// ended by the close button; both give a first frame, the first its peak.
void measureRuns(XServer& server, const std::vector<Sheet>& sheets, const std::vector<Program>& programs,
                 const Options& options, Figures& figures)
{
    const auto probeInterval = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double, std::milli>(options.probeMilliseconds));
    std::printf("runs: %d rounds, each a run ended by a key and one by a close, probe every %.3f ms", options.rounds,
                options.probeMilliseconds);
    std::map<std::string, std::vector<std::uint8_t>> pictureBytes;
    for (const Sheet& sheet : sheets)
        pictureBytes[sheet.label].assign(sheet.picture.pixels.size() * 4, static_cast<std::uint8_t>(0x5A));
    for (int round = 0; round < options.rounds; ++round) {
        for (const Sheet& sheet : sheets) {
            figures.copy[sheet.label][copyLabel].push_back(copyIntoFreshPages(pictureBytes[sheet.label]));
            for (const Program* program : rotated(programs, round)) {
                for (bool byKey : {true, false}) {
                    Run run(server, *program, sheet, probeInterval);
                    if (auto failure = run.waitForFirstFrame()) {
                        noteFailure(*program, sheet, "first frame", failure->what);
                        ++figures.failures;
                        continue;
                    }
                    figures.probeMicroseconds.insert(figures.probeMicroseconds.end(), run.probeMicroseconds.begin(),
                                                     run.probeMicroseconds.end());
                    figures.firstFrame[sheet.label][program->label].push_back(run.frameMilliseconds);
                    figures.mapped[sheet.label][program->label].push_back(run.mapMilliseconds);
                    figures.mapToFrame[sheet.label][program->label].push_back(run.frameMilliseconds -
                                                                              run.mapMilliseconds);
                    // Let the program settle into its wait, as a user's key would find it.
                    std::this_thread::sleep_for(100ms);
                    if (byKey)
                        figures.peakMemory[sheet.label][program->label].push_back(
                            static_cast<double>(peakResidentKb(run.process().pid())) / 1024.0);
                    auto taken = byKey ? run.timeToExitAfterKey() : run.timeToExitAfterClose();
                    if (!taken) {
                        noteFailure(*program, sheet, byKey ? "key to exit" : "close to exit", "did not end cleanly");
                        ++figures.failures;
                        continue;
                    }
                    (byKey ? figures.keyToExit : figures.closeToExit)[sheet.label][program->label].push_back(*taken);
                }
            }
        }
        std::printf(".");
    }
    std::printf("\n");
}

// All programs on all sheets sit idle at once, each window up and drawn,
// none moving or covering another anew: what any one of them is woken by
// then is its own doing.
void measureIdle(XServer& server, const std::vector<Sheet>& sheets, const std::vector<Program>& programs,
                 const Options& options, Figures& figures)
{
    if (options.idleRuns <= 0) return;
    std::printf("idle: %d runs of %.1f s, every program and sheet at once", options.idleRuns, options.idleSeconds);
    for (int round = 0; round < options.idleRuns; ++round) {
        struct Idler {
            const Sheet* sheet;
            const Program* program;
            std::unique_ptr<Run> run;
        };
        std::vector<Idler> idlers;
        for (const Sheet& sheet : sheets) {
            for (const Program* program : rotated(programs, round)) {
                auto run = std::make_unique<Run>(server, *program, sheet, 1ms);
                if (auto failure = run->waitForFirstFrame()) {
                    noteFailure(*program, sheet, "idle", failure->what);
                    ++figures.failures;
                    continue;
                }
                idlers.push_back({&sheet, program, std::move(run)});
            }
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(options.settleSeconds));
        std::vector<Usage> before;
        before.reserve(idlers.size());
        for (Idler& idler : idlers) before.push_back(usageOf(idler.run->process()));
        std::this_thread::sleep_for(std::chrono::duration<double>(options.idleSeconds));
        for (std::size_t i = 0; i < idlers.size(); ++i) {
            IdleCost cost = idleCost(before[i], usageOf(idlers[i].run->process()));
            const std::string& sheet = idlers[i].sheet->label;
            const std::string& program = idlers[i].program->label;
            figures.idleCpu[sheet][program].push_back(cost.cpuMilliseconds);
            figures.idleRun[sheet][program].push_back(cost.runMicroseconds);
            figures.idleWakeUps[sheet][program].push_back(static_cast<double>(cost.wakeUps));
            figures.idleThreads[sheet][program].push_back(cost.threads);
        }
        std::printf(".");
    }
    std::printf("\n");
}

void printTables(const std::vector<Sheet>& sheets, const std::vector<Program>& programs, const Options& options,
                 const Figures& figures)
{
    std::FILE* csv = options.csvPath.empty() ? nullptr : std::fopen(options.csvPath.c_str(), "w");
    Report report(sheets, programs, csv);
    report.table("first_frame", "Spawn to first exact frame (ms)", figures.firstFrame, 2);
    report.table("mapped", "  of which spawn to window mapped (ms)", figures.mapped, 2);
    report.table("map_to_frame", "  and window mapped to first exact frame (ms)", figures.mapToFrame, 2);
    report.table("peak_memory", "Peak memory, VmHWM 100 ms after the frame (MiB)", figures.peakMemory, 2);
    report.table("key_to_exit", "Key to exit (ms), q through XTest until the process ended", figures.keyToExit, 3);
    report.table("close_to_exit", "Close to exit (ms), WM_DELETE_WINDOW until the process ended", figures.closeToExit,
                 3);
    char idleTitle[160];
    std::snprintf(idleTitle, sizeof idleTitle,
                  "Idle CPU over %.1f s from %.1f s after the frame, utime+stime of /proc/PID/stat (ms; tick = %ld ms)",
                  options.idleSeconds, options.settleSeconds, 1000 / sysconf(_SC_CLK_TCK));
    report.table("idle_cpu", idleTitle, figures.idleCpu, 1);
    report.table("idle_run", "Idle CPU over the same time, sum of threads' schedstat (us)", figures.idleRun, 1);
    report.table("idle_wake_ups", "Idle wake-ups (voluntary + nonvoluntary context switches of every thread)",
                 figures.idleWakeUps, 0);
    report.table("idle_threads", "  threads", figures.idleThreads, 0);
    std::vector<Program> copier = {{copyLabel, "", Shows::page}};
    Report copies(sheets, copier, csv);
    copies.table("copy", "The sheet's picture (4 bytes a pixel) copied into freshly mapped pages, once a round (ms)",
                 figures.copy, 3);
    if (csv) std::fclose(csv);
}

// How a figure grows with the sheet: the least-squares slope of its medians
// against the sheets' megapixels, per megapixel.
std::optional<double> growthPerMegapixel(const Samples& samples, const std::vector<Sheet>& sheets,
                                         const std::string& program)
{
    std::vector<std::pair<double, double>> points;
    for (const Sheet& sheet : sheets)
        if (auto middle = medianOf(samples, sheet.label, program))
            points.emplace_back(static_cast<double>(sheet.picture.width) * sheet.picture.height / 1e6, *middle);
    if (points.size() < 2) return std::nullopt;
    double meanX = 0, meanY = 0;
    for (auto [x, y] : points) meanX += x, meanY += y;
    meanX /= static_cast<double>(points.size());
    meanY /= static_cast<double>(points.size());
    double across = 0, spread = 0;
    for (auto [x, y] : points) across += (x - meanX) * (y - meanY), spread += (x - meanX) * (x - meanX);
    if (spread <= 0) return std::nullopt;
    return across / spread;
}

void printGrowth(const std::vector<Sheet>& sheets, const std::vector<Program>& programs, const Figures& figures)
{
    std::printf("\nHow each figure grows with the sheet: least-squares slope of the medians over the %zu sheets,"
                " per megapixel\n",
                sheets.size());
    std::printf("  %-21s %18s %18s %18s\n", "program", "first frame ms/MP", "peak memory MiB/MP", "key to exit ms/MP");
    auto cell = [](std::optional<double> value) {
        char text[32];
        if (value) std::snprintf(text, sizeof text, "%.3f", *value);
        else std::snprintf(text, sizeof text, "-");
        return std::string(text);
    };
    for (const Program& program : programs)
        std::printf("  %-21s %18s %18s %18s\n", program.label.c_str(),
                    cell(growthPerMegapixel(figures.firstFrame, sheets, program.label)).c_str(),
                    cell(growthPerMegapixel(figures.peakMemory, sheets, program.label)).c_str(),
                    cell(growthPerMegapixel(figures.keyToExit, sheets, program.label)).c_str());
    std::printf("  %-21s %18s %18.3f\n", copyLabel.c_str(),
                cell(growthPerMegapixel(figures.copy, sheets, copyLabel)).c_str(), 4.0 * 1e6 / (1024.0 * 1024.0));
}

const Sheet* sheetOf(const std::vector<Sheet>& sheets, const std::string& label)
{
    for (const Sheet& sheet : sheets)
        if (sheet.label == label) return &sheet;
    return nullptr;
}

// The goals of the window figures. The first block is the X11 rows of the
// goal table (issue 21); the rest are the same rules on the other sheets and
// the goals the bench had before.
void printGoals(const std::vector<Sheet>& sheets, const Figures& figures, const Options& options)
{
    bench::GoalReport goals(options.goalsPath);
    auto frame = [&](const std::string& sheet, const std::string& program) {
        return spreadIn(figures.firstFrame, sheet, program);
    };
    std::printf(
        "\nGoals of the X11 window (medians of %d interleaved rounds; reference = the other program's median)\n",
        options.rounds);
    bench::GoalReport::header();
    auto judgeOn = [&](const std::string& sheet, auto&& judgeOne) {
        if (sheetOf(sheets, sheet)) judgeOne(sheet);
    };
    judgeOn("256x96", [&](const std::string& s) {
        goals.judge({"X11 first frame " + s + " <= 1.1x page_floor", "ms", 1.1, 0, false, true}, frame(s, viewerLabel),
                    frame(s, floorLabel));
        goals.judge({"X11 key to exit " + s + " <= 1.2x page_floor", "ms", 1.2, 0, false, true},
                    spreadIn(figures.keyToExit, s, viewerLabel), spreadIn(figures.keyToExit, s, floorLabel));
    });
    judgeOn("4096x1536", [&](const std::string& s) {
        goals.judge({"X11 first frame " + s + " <= 0.5x page_floor, p90 too", "ms", 0.5, 0, true, true},
                    frame(s, viewerLabel), frame(s, floorLabel));
    });
    for (const std::string s : {"4096x1536", "16384x6144"})
        judgeOn(s, [&](const std::string& s) {
            goals.judge({"peak memory " + s + " <= page_floor_lazy + 2 MiB", "MiB", 1.0, 2.0, false, true},
                        spreadIn(figures.peakMemory, s, viewerLabel), spreadIn(figures.peakMemory, s, lazyLabel));
        });

    std::printf("\nThe same rules on the other sheets, and the window goals the bench had before\n");
    bench::GoalReport::header();
    for (const Sheet& sheet : sheets) {
        const std::string& s = sheet.label;
        const bool large = sheet.picture.width >= 4096;
        if (s != "256x96" && !large)
            goals.judge({"X11 first frame " + s + " <= 1.1x page_floor", "ms", 1.1}, frame(s, viewerLabel),
                        frame(s, floorLabel));
        if (large && s != "4096x1536")
            goals.judge({"X11 first frame " + s + " <= 0.5x page_floor, p90 too", "ms", 0.5, 0, true},
                        frame(s, viewerLabel), frame(s, floorLabel));
        if (s != "256x96")
            goals.judge({"X11 key to exit " + s + " <= 1.2x page_floor", "ms", 1.2},
                        spreadIn(figures.keyToExit, s, viewerLabel), spreadIn(figures.keyToExit, s, floorLabel));
        goals.judge({"X11 close to exit " + s + " <= 1.2x page_floor", "ms", 1.2},
                    spreadIn(figures.closeToExit, s, viewerLabel), spreadIn(figures.closeToExit, s, floorLabel));
        if (!large)
            goals.judge({"peak memory " + s + " <= page_floor_lazy + 2 MiB", "MiB", 1.0, 2.0},
                        spreadIn(figures.peakMemory, s, viewerLabel), spreadIn(figures.peakMemory, s, lazyLabel));
        goals.judge({"X11 first frame " + s + " <= 0.5x feh", "ms", 0.5}, frame(s, viewerLabel), frame(s, fehLabel));
        goals.judge({"SDL first frame " + s + " <= 2x X11", "ms", 2.0}, frame(s, sdlLabel), frame(s, viewerLabel));
        // Idle: the worst run must show none at all.
        for (auto [samples, what] : {std::pair{&figures.idleCpu, "idle CPU ticks (worst run)"},
                                     std::pair{&figures.idleWakeUps, "idle wake-ups (worst run)"}}) {
            auto spread = spreadIn(*samples, s, viewerLabel);
            if (!spread) continue;
            Spread worst{spread->max, spread->max, spread->max, spread->max, spread->max, spread->max, spread->n};
            goals.judge({std::string(what) + " " + s + " = 0", "", 0.0}, worst, Spread{});
        }
    }
}

void printResolution(const Figures& figures, const Options& options)
{
    auto probe = spreadOf(figures.probeMicroseconds);
    std::printf("\nHarness resolution: a frame is seen at most one probe late; probe every %.3f ms",
                options.probeMilliseconds);
    if (probe)
        std::printf(
            ", each probe (a 1-pixel XGetImage round trip) took median %.1f us, p90 %.1f us, max %.1f us (n %zu)",
            probe->median, probe->p90, probe->max, probe->n);
    std::printf("; spawn timed from just before posix_spawn; transparent huge pages: %s\n",
                readText("/sys/kernel/mm/transparent_hugepage/enabled").c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    std::optional<Options> parsed = parseOptions(argc, argv);
    if (!parsed) {
        std::fprintf(stderr,
                     "Usage: %s [--check] [--rounds N] [--idle-runs N] [--idle-seconds S] [--probe-ms MS]\n"
                     "          [--sheets 1,4,16,64] [--data-dir DIR] [--csv FILE] [--goals FILE]\n"
                     "          [--viewer LABEL=PATH]...\n",
                     argv[0]);
        return 2;
    }
    const Options options = *parsed;
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Without this the kernel may wake a 0.25 ms probe sleep up to 50 us late.
    prctl(PR_SET_TIMERSLACK, 1UL);

    const std::string examplePath = std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-16x16.bmp";
    const Frame example = readPicture(examplePath);
    std::vector<Sheet> sheets;
    for (int factor : options.factors) {
        std::optional<std::string> path = factor == 1 || example.pixels.empty()
                                              ? std::optional<std::string>(examplePath)
                                              : makeBigSheet(example, examplePath, factor, options.dataDir);
        std::string label = std::to_string(example.width * factor) + "x" + std::to_string(example.height * factor);
        if (auto sheet = path ? prepareSheet(label, *path) : std::nullopt) sheets.push_back(std::move(*sheet));
    }
    if (sheets.size() != options.factors.size()) {
        std::fprintf(stderr, "window_bench: could not prepare the sheets in %s\n", options.dataDir.c_str());
        return 1;
    }

    std::vector<Program> programs = {
        {viewerLabel, GRIDVIEW_PATH, Shows::page},
        {sdlLabel, GRIDVIEW_PATH, Shows::page, {"GRIDVIEW_BACKEND=sdl"}},
        {floorLabel, PAGE_FLOOR_PATH, Shows::page},
        {lazyLabel, PAGE_FLOOR_LAZY_PATH, Shows::page},
    };
    const std::string feh = xharness::findProgram("feh");
    if (access(feh.c_str(), X_OK) == 0) programs.push_back({fehLabel, feh, Shows::picture});
    else if (!options.check) {
        std::fprintf(stderr, "window_bench: feh is not installed\n");
        return 1;
    }
    for (const auto& [label, path] : options.moreViewers) programs.push_back({label, path, Shows::page});

    XServer server;
    if (!server.ok()) {
        std::fprintf(stderr, "window_bench: %s\n", server.error().c_str());
        return 1;
    }
    server.watchForNewWindows();
    std::printf("window_bench on Xvfb %s (1024x768x24); feh %s; sheets:\n", server.displayName().c_str(),
                access(feh.c_str(), X_OK) == 0 ? feh.c_str() : "not installed");
    for (const Sheet& sheet : sheets) std::printf("  %-10s %s\n", sheet.label.c_str(), sheet.path.c_str());

    Figures figures;
    measureRuns(server, sheets, programs, options, figures);
    measureIdle(server, sheets, programs, options, figures);
    if (options.check) {
        std::printf("%d failures\n", figures.failures);
        return figures.failures == 0 ? 0 : 1;
    }
    printTables(sheets, programs, options, figures);
    printGrowth(sheets, programs, figures);
    printGoals(sheets, figures, options);
    printResolution(figures, options);
    if (figures.failures > 0)
        std::printf("\n%d runs failed (see above); their figures are missing\n", figures.failures);
    return 0;
}
