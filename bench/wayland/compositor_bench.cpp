// The native Wayland window's first exact frame against wayland_floor (the
// least wl_shm client, bench/floor), timed from the compositor's side:
//
//   sway, screencopy  sway 1.7 on its headless back end with the pixman
//                     renderer, its output at 1000 Hz; a screencopy client
//                     (wlr-screencopy-unstable-v1) keeps a copy of the output
//                     always asked for, and a frame's time is the output
//                     commit time sway stamps on the copy that first holds
//                     the exact page (CLOCK_MONOTONIC, the bench's clock);
//   sway, wire        the same runs' clients connected through a WireWatch,
//                     which sees the commit of the exact page on its way to
//                     sway: the second way, and the figure checked against
//                     the screencopy one;
//   weston, wire      weston 10, headless with pixman and its desktop shell,
//                     where gridview draws its decorations with libdecor;
//                     weston's headless output repaints on a fixed 60 Hz
//                     clock, so only the wire figure is precise there.
// Each program starts through posix_spawn, timed from just before the call;
// the programs, sheets and ways take turns within every round.
//
//   compositor_bench [--rounds N] [--goals FILE] LABEL=SHEET.bmp...
//
// sway refuses to run as root: run this as an unprivileged user
// (bench/run_bench.sh does).
#include <poll.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wayland-client.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "backends/backend_memory.h"
#include "bench_stats.h"
#include "grid_font.h"
#include "launch.h"
#include "specimen_page.h"
#include "wire_watch.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The page is 640 x 480, so an output of 800 x 600 leaves a margin on every side: a centred page
// starts at x = 80, y = 60. Both compositors are started with this size.
constexpr int outputWidth = 800;
constexpr int outputHeight = 600;

// The double count keeps fractions: 1,500 microseconds come out as 1.5. The result is negative
// when to is earlier than from.
double millisecondsBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// The reference both ways compare against: the viewer's own drawing code run in this process, so
// an exact frame means equality with these 640 x 480 pixels, row after row without padding.
std::vector<std::uint32_t> drawPage(const std::string& path)
{
    // Must exist before the draw: drawSpecimenPage is handed no target and draws onto the screen
    // in memory that is alive at the time.
    graphics::MemoryScreen memory;
    drawSpecimenPage(GridFont(path), path);
    std::vector<std::uint32_t> page(memory.pixels().begin(), memory.pixels().end());
    // Drops the top byte, which carries no colour in XRGB. Screencopy::shows masks its side the
    // same way, so 0xFF102030 and 0x00102030 count as equal.
    for (auto& pixel : page) pixel &= 0xFFFFFF;
    return page;
}

// A private runtime folder, as XDG_RUNTIME_DIR must be: the user's alone.
class RuntimeFolder {
public:
    // mkdtemp fills in the X's in place and creates the folder with mode 0700. When it fails, path
    // stays empty, and the destructor then removes nothing.
    RuntimeFolder()
    {
        char pattern[] = "/tmp/gridview-compositor-bench-XXXXXX";
        if (mkdtemp(pattern)) path = pattern;
    }
    ~RuntimeFolder()
    {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    // The destructor deletes the folder from disk, so a copy would take it away from under the
    // other object.
    RuntimeFolder(const RuntimeFolder&) = delete;
    RuntimeFolder& operator=(const RuntimeFolder&) = delete;
    std::string path;
};

// Looks into folder every 10 ms for up to 20 s and gives the socket's file name, not its path. An
// empty name accepts the first socket whose name begins with "wayland-", for a compositor that
// picks its own number. It gives up early when the compositor has exited.
std::optional<std::string> waitForSocket(const std::string& folder, bench::Launched& compositor,
                                         const std::string& name = "")
{
    auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline && compositor.running()) {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            std::string file = entry.path().filename().string();
            // The is_socket test matters because libwayland puts a lock file beside its socket:
            // "wayland-1.lock" has the right prefix too, but is a regular file.
            if (entry.is_socket() && (name.empty() ? file.rfind("wayland-", 0) == 0 : file == name)) return file;
        }
        std::this_thread::sleep_for(10ms);
    }
    return std::nullopt;
}

// sway on its headless back end with the pixman renderer.
class Sway {
public:
    Sway()
    {
        const std::string config = runtime.path + "/config";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before sway starts and reads it.
        std::ofstream(config) << "output HEADLESS-1 mode --custom " << outputWidth << "x" << outputHeight
                              << "@1000Hz\n"
                                 "xwayland disable\n"
                                 "default_border none\n"
                                 "default_floating_border none\n"
                                 "focus_on_window_activation none\n";
        // HOME points into the private folder as well, so no configuration of the user's is found
        // there. WLR_LIBINPUT_NO_DEVICES lets wlroots start without any input device.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path, "HOME=" + runtime.path,
                                        "WLR_BACKENDS=headless",           "WLR_RENDERER=pixman",
                                        "WLR_LIBINPUT_NO_DEVICES=1",       "PATH=/usr/bin:/bin"};
        const std::string sway = "/usr/bin/sway";
        process = std::make_unique<bench::Launched>(sway, std::vector<std::string>{sway, "-c", config}, env);
        if (auto name = waitForSocket(runtime.path, *process)) socket = *name;
        else failure = "sway never listened: " + process->standardError().substr(0, 400);
    }
    std::string runtimeDir() const { return runtime.path; }
    std::string socketName() const { return socket; }
    const std::string& error() const { return failure; }

private:
    // Declared before process, and so destroyed after it: sway is ended first, and only then is
    // the folder with its socket and config removed.
    RuntimeFolder runtime;
    std::unique_ptr<bench::Launched> process;
    std::string socket;
    std::string failure;
};

// weston on its headless back end with the pixman renderer and its desktop shell.
class Weston {
public:
    Weston()
    {
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + runtime.path, "HOME=" + runtime.path,
                                        "PATH=/usr/bin:/bin"};
        const std::string weston = "/usr/bin/weston";
        // The fixed socket name lets waitForSocket ask for exactly this one, and --no-config keeps
        // a weston.ini from changing the run. An idle time of 0 keeps the output from going to
        // sleep during a long bench.
        process = std::make_unique<bench::Launched>(
            weston,
            std::vector<std::string>{weston, "--backend=headless-backend.so", "--use-pixman", "--socket=weston-bench",
                                     "--width=" + std::to_string(outputWidth),
                                     "--height=" + std::to_string(outputHeight), "--idle-time=0", "--no-config"},
            env);
        if (!waitForSocket(runtime.path, *process, "weston-bench"))
            failure = "weston never listened: " + process->standardError().substr(0, 400);
        // The shell's own client (panel, background) comes up after the socket.
        std::this_thread::sleep_for(1s);
    }
    std::string runtimeDir() const { return runtime.path; }
    std::string socketName() const { return "weston-bench"; }
    const std::string& error() const { return failure; }

private:
    // Before process for the same reason as in Sway: the folder must outlive the compositor using
    // it.
    RuntimeFolder runtime;
    std::unique_ptr<bench::Launched> process;
    std::string failure;
};

// The output as sway composed it, copied again and again: one copy is always
// asked for, so the first commit that shows the page is never missed.
class Screencopy {
public:
    // Leaves display null when the connection fails and the other pointers null when sway does not
    // offer the interface; callers must check ok() before until().
    Screencopy(const std::string& runtimeDir, const std::string& socket)
    {
        // wl_display_connect looks a relative socket name up in this process's own
        // XDG_RUNTIME_DIR, so the variable has to be set first.
        setenv("XDG_RUNTIME_DIR", runtimeDir.c_str(), 1);
        display = wl_display_connect(socket.c_str());
        if (!display) return;
        wl_registry* registry = wl_display_get_registry(display);
        wl_registry_add_listener(registry, &registryListener, this);
        // The registry's globals are announced before the round trip's answer, so onGlobal has
        // bound everything on offer when this returns.
        wl_display_roundtrip(display);
    }
    ~Screencopy()
    {
        // The buffers are proxies of the connection and have to go before it is closed. Slots that
        // never got a buffer event hold nulls and are skipped.
        for (Slot& slot : slots) {
            if (slot.buffer) wl_buffer_destroy(slot.buffer);
            if (slot.memory) munmap(slot.memory, slot.size);
        }
        if (display) wl_display_disconnect(display);
    }
    Screencopy(const Screencopy&) = delete;
    Screencopy& operator=(const Screencopy&) = delete;

    bool ok() const { return display && manager && output && shm; }

    struct Shot {
        // Comparable with a spawn time taken from Clock, since onReady turns sway's monotonic
        // stamp into the same clock.
        Clock::time_point committed;  // sway's commit of the output frame copied
        Clock::time_point received;   // when this client had the copy
        bool showsPage = false;
    };

    // Copies until a frame shows page (at the centre, where sway floats a
    // 640 x 480 toplevel) or, with wantPage false, no longer shows it, or
    // the deadline; the first such frame.
    std::optional<Shot> until(const std::vector<std::uint32_t>& page, bool wantPage, Clock::time_point deadline)
    {
        for (;;) {
            // A slot is free when it has neither a request under way nor an unread copy. That
            // covers the first call, and a slot whose last copy failed.
            for (Slot& slot : slots)
                if (!slot.frame && !slot.ready) ask(slot);
            wl_display_flush(display);
            for (Slot& slot : slots) {
                if (!slot.ready) continue;
                slot.ready = false;
                // The comparison has to come before ask(slot): the next copy is written into the
                // same memory. The times are taken out here too, as the next onReady overwrites
                // them.
                Shot shot{slot.committed, slot.received, shows(slot, page)};
                // Asked again before the frame is judged, so a request is already with sway when
                // this returns or the loop goes round.
                ask(slot);
                wl_display_flush(display);
                if (shot.showsPage == wantPage) return shot;
            }
            // Checked only after the finished copies, so a matching frame that has already been
            // dispatched still counts when the deadline has just passed.
            if (Clock::now() >= deadline) return std::nullopt;
            pollfd connection{wl_display_get_fd(display), POLLIN, 0};
            // Reading may be prepared only while the event queue is empty. A non-zero result means
            // events are waiting, so they are dispatched and their slots looked at before any
            // sleep.
            if (wl_display_prepare_read(display) != 0) {
                wl_display_dispatch_pending(display);
                continue;
            }
            // The 50 ms limit lets the loop see its deadline when sway sends nothing. A successful
            // prepare_read must be ended by either a read or a cancel, hence the two branches.
            if (poll(&connection, 1, 50) == 1) wl_display_read_events(display);
            else wl_display_cancel_read(display);
            wl_display_dispatch_pending(display);
        }
    }

    std::vector<double> copyMilliseconds;  // ask to copy received, each copy

private:
    // One copy's state. ask() sets frame, onBuffer makes the memory the first time, and onReady
    // sets ready and clears frame. The buffer and its mapping stay for later copies. The listener
    // keeps a pointer to the slot, so a slot must not move while a request is under way.
    struct Slot {
        Screencopy* owner = nullptr;
        zwlr_screencopy_frame_v1* frame = nullptr;
        wl_buffer* buffer = nullptr;
        void* memory = nullptr;
        std::size_t size = 0;
        std::uint32_t stride = 0, width = 0, height = 0;
        Clock::time_point asked, committed, received;
        bool ready = false;
    };

    void ask(Slot& slot)
    {
        slot.owner = this;
        slot.asked = Clock::now();
        // The 0 leaves the cursor out of the copy; drawn over the page, it would spoil the exact
        // match.
        slot.frame = zwlr_screencopy_manager_v1_capture_output(manager, 0, output);
        zwlr_screencopy_frame_v1_add_listener(slot.frame, &frameListener, &slot);
    }

    // True only if every pixel of the centred 640 x 480 area matches. For a frame of 800 x 600,
    // left is 80 and top is 60. It stops at the first different pixel, so most frames without the
    // page cost little to reject.
    static bool shows(const Slot& slot, const std::vector<std::uint32_t>& page)
    {
        const int left = (static_cast<int>(slot.width) - 640) / 2;
        const int top = (static_cast<int>(slot.height) - 480) / 2;
        if (left < 0 || top < 0 || !slot.memory) return false;
        for (int y = 0; y < 480; ++y) {
            // Rows are found by stride in bytes, not by width. With a stride of 3200, the page's
            // first row begins at byte 60 * 3200 = 192000, and its first pixel 80 pixels further
            // on.
            const auto* row = reinterpret_cast<const std::uint32_t*>(static_cast<const std::uint8_t*>(slot.memory) +
                                                                     static_cast<std::size_t>(top + y) * slot.stride);
            for (int x = 0; x < 640; ++x)
                if ((row[left + x] & 0xFFFFFF) != page[static_cast<std::size_t>(y) * 640 + x]) return false;
        }
        return true;
    }

    static void onBuffer(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t format, std::uint32_t width,
                         std::uint32_t height, std::uint32_t stride)
    {
        auto& slot = *static_cast<Slot*>(data);
        // Only a slot's first copy allocates; later ones reuse the buffer. This relies on the
        // output keeping its size and format for the whole bench. At a stride of 3200 and 600 rows
        // the mapping is 1,920,000 bytes.
        if (!slot.buffer) {
            slot.size = static_cast<std::size_t>(stride) * height;
            int fd = memfd_create("screencopy", MFD_CLOEXEC);
            if (fd < 0 || ftruncate(fd, static_cast<off_t>(slot.size)) != 0) return;
            slot.memory = mmap(nullptr, slot.size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
            wl_shm_pool* pool = wl_shm_create_pool(slot.owner->shm, fd, static_cast<std::int32_t>(slot.size));
            slot.buffer =
                wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height),
                                          static_cast<std::int32_t>(stride), format);
            // The buffer keeps the pool's storage alive, and the mapping does not need the
            // descriptor, so both can be given up here.
            wl_shm_pool_destroy(pool);
            close(fd);
            slot.stride = stride, slot.width = width, slot.height = height;
        }
        // The manager is bound at version 1, where this single buffer event is all that is
        // announced and the copy may be requested at once.
        zwlr_screencopy_frame_v1_copy(frame, slot.buffer);
    }

    static void onFlags(void*, zwlr_screencopy_frame_v1*, std::uint32_t) {}

    static void onReady(void* data, zwlr_screencopy_frame_v1* frame, std::uint32_t secondsHigh,
                        std::uint32_t secondsLow, std::uint32_t nanoseconds)
    {
        auto& slot = *static_cast<Slot*>(data);
        // Taken first, so that the bookkeeping below does not count towards the copy's time.
        slot.received = Clock::now();
        // The protocol splits the 64-bit seconds into two 32-bit halves: high 0 and low 5 with
        // 250,000,000 ns is 5.25 s. The cast to 64 bits must precede the shift. On Linux
        // steady_clock counts CLOCK_MONOTONIC, so the sum is a valid time point.
        const auto seconds = (static_cast<std::uint64_t>(secondsHigh) << 32) | secondsLow;
        slot.committed = Clock::time_point(std::chrono::duration_cast<Clock::duration>(
            std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanoseconds)));
        slot.owner->copyMilliseconds.push_back(millisecondsBetween(slot.asked, slot.received));
        slot.ready = true;
        // A frame object serves one copy only. Clearing the pointer together with ready being read
        // is what makes the slot free again.
        zwlr_screencopy_frame_v1_destroy(frame);
        slot.frame = nullptr;
    }

    static void onFailed(void* data, zwlr_screencopy_frame_v1* frame)
    {
        auto& slot = *static_cast<Slot*>(data);
        zwlr_screencopy_frame_v1_destroy(frame);
        // ready stays false, so until() asks anew for this slot on its next pass and the failed
        // copy is never compared.
        slot.frame = nullptr;
    }

    static void onGlobal(void* data, wl_registry* registry, std::uint32_t name, const char* interface, std::uint32_t)
    {
        auto& self = *static_cast<Screencopy*>(data);
        // The first output announced is kept; the sway config sets up just one.
        if (std::strcmp(interface, wl_output_interface.name) == 0 && !self.output)
            self.output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
        else if (std::strcmp(interface, wl_shm_interface.name) == 0)
            self.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
        else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0)
            self.manager = static_cast<zwlr_screencopy_manager_v1*>(
                wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, 1));
    }
    static void onGlobalRemove(void*, wl_registry*, std::uint32_t) {}

    static constexpr wl_registry_listener registryListener = {.global = onGlobal, .global_remove = onGlobalRemove};
    // Handlers are given for version 1's events only, which suffices because onGlobal binds
    // version 1 and later events are not sent to it.
    static constexpr zwlr_screencopy_frame_v1_listener frameListener = {.buffer = onBuffer,
                                                                        .flags = onFlags,
                                                                        .ready = onReady,
                                                                        .failed = onFailed};

    wl_display* display = nullptr;
    wl_output* output = nullptr;
    wl_shm* shm = nullptr;
    zwlr_screencopy_manager_v1* manager = nullptr;
    // With two, one request can be with sway while the other slot's copy is being compared.
    Slot slots[2];
};

struct Sheet {
    std::string label;
    std::string path;
    // The reference pixels, filled in by main before any compositor starts.
    std::vector<std::uint32_t> page;
};

struct Program {
    std::string label;
    std::string path;
};

const std::string viewerLabel = "gridview (Wayland)";
const std::string floorLabel = "wayland_floor";

// Samples by way, sheet and program.
using Samples = std::map<std::string, std::map<std::string, std::map<std::string, std::vector<double>>>>;

// These texts are table titles and also the keys of Samples. swayWireScreen is no run of its own:
// it is the screencopy figure taken during the swayWire runs.
struct Ways {
    std::string sway = "sway, screencopy";
    std::string swayWire = "sway, wire";
    std::string swayWireScreen = "sway, screencopy with the wire";
    std::string weston = "weston, wire";
} const ways;

std::vector<std::string> clientEnvironment(const std::string& runtimeDir, const std::string& socket)
{
    return {"XDG_RUNTIME_DIR=" + runtimeDir, "WAYLAND_DISPLAY=" + socket, "HOME=" + runtimeDir, "PATH=/usr/bin:/bin"};
}

int failures = 0;

// child may be null, for failures noticed after the program has been ended; the message then
// carries no stderr.
void fail(const std::string& way, const Sheet& sheet, const Program& program, const std::string& what,
          bench::Launched* child)
{
    ++failures;
    std::fprintf(stderr, "compositor_bench: %s, %s on %s: %s%s\n", way.c_str(), program.label.c_str(),
                 sheet.label.c_str(), what.c_str(),
                 child ? ("; stderr: " + child->standardError().substr(0, 300)).c_str() : "");
}

// Prints a row for every sheet and program, "failed" where no sample was kept. The /floor column
// divides medians on the same sheet: 30 ms against a floor of 20 ms gives 1.50x, and the floor's
// own row reads 1.00x.
void printTable(const std::string& title,
                const std::map<std::string, std::map<std::string, std::vector<double>>>& bySheet,
                const std::vector<Sheet>& sheets, const std::vector<Program>& programs)
{
    std::printf("\n%s\n  %-10s %-20s %9s %9s %9s %9s %9s %9s %7s %3s\n", title.c_str(), "sheet", "program", "median",
                "q1", "q3", "p90", "min", "max", "/floor", "n");
    for (const Sheet& sheet : sheets) {
        auto row = bySheet.find(sheet.label);
        for (const Program& program : programs) {
            std::optional<bench::Spread> spread, floor;
            if (row != bySheet.end()) {
                if (auto values = row->second.find(program.label); values != row->second.end())
                    spread = bench::spreadOf(values->second);
                if (auto values = row->second.find(floorLabel); values != row->second.end())
                    floor = bench::spreadOf(values->second);
            }
            if (!spread) {
                std::printf("  %-10s %-20s %9s\n", sheet.label.c_str(), program.label.c_str(), "failed");
                continue;
            }
            char ratio[16] = "-";
            if (floor && floor->median > 0) std::snprintf(ratio, sizeof ratio, "%.2fx", spread->median / floor->median);
            std::printf("  %-10s %-20s %9.2f %9.2f %9.2f %9.2f %9.2f %9.2f %7s %3zu\n", sheet.label.c_str(),
                        program.label.c_str(), spread->median, spread->q1, spread->q3, spread->p90, spread->min,
                        spread->max, ratio, spread->n);
        }
    }
}

}  // namespace

int main(int argc, char** argv)
{
    int rounds = 21;
    std::string goalsPath;
    std::vector<Sheet> sheets;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        // atoi gives 0 for text that is no number, which the lower bound turns into 1 round.
        if (argument == "--rounds" && i + 1 < argc) rounds = std::max(1, std::atoi(argv[++i]));
        else if (argument == "--goals" && i + 1 < argc) goalsPath = argv[++i];
        else if (auto equals = argument.find('='); equals != std::string::npos)
            sheets.push_back({argument.substr(0, equals), argument.substr(equals + 1), {}});
        else {
            std::fprintf(stderr, "Usage: %s [--rounds N] [--goals FILE] LABEL=SHEET.bmp...\n", argv[0]);
            return 2;
        }
    }
    if (getuid() == 0) {
        std::fprintf(stderr, "compositor_bench: sway will not run as root; run this as an unprivileged user\n");
        return 2;
    }
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // Cuts the timer slack from Linux's usual 50 microseconds to 1 ns, so that this thread's timed
    // waits wake closer to their time.
    prctl(PR_SET_TIMERSLACK, 1UL);
    for (Sheet& sheet : sheets) sheet.page = drawPage(sheet.path);
    const std::vector<Program> programs = {{viewerLabel, GRIDVIEW_PATH}, {floorLabel, WAYLAND_FLOOR_PATH}};

    // The order of these objects matters at the end of main: destruction runs backwards, so the
    // wires and the screencopy client go before the sway they are connected to.
    Sway sway;
    if (!sway.error().empty()) {
        std::fprintf(stderr, "compositor_bench: %s\n", sway.error().c_str());
        return 1;
    }
    Screencopy screen(sway.runtimeDir(), sway.socketName());
    if (!screen.ok()) {
        std::fprintf(stderr, "compositor_bench: sway offers no screencopy\n");
        return 1;
    }
    Weston weston;
    // Unlike sway, a missing weston does not end the bench: its runs and goals are skipped and its
    // table rows read "failed".
    if (!weston.error().empty())
        std::fprintf(stderr, "compositor_bench: %s; weston left out\n", weston.error().c_str());
    // The first path is the socket the clients are given, the second the compositor's real one
    // that the traffic goes on to.
    bench::WireWatch swayWire(sway.runtimeDir() + "/bench-wire", sway.runtimeDir() + "/" + sway.socketName());
    bench::WireWatch westonWire(weston.runtimeDir() + "/bench-wire", weston.runtimeDir() + "/" + weston.socketName());

    std::printf("compositor_bench: sway %dx%d@1000Hz headless pixman at %s/%s; weston headless pixman at %s/%s\n",
                outputWidth, outputHeight, sway.runtimeDir().c_str(), sway.socketName().c_str(),
                weston.runtimeDir().c_str(), weston.socketName().c_str());
    std::printf("runs: %d rounds of every sheet, program and way", rounds);

    Samples samples;
    std::vector<double> relay, screenAfterCommit;
    std::map<std::string, std::vector<double>> commitsBefore;
    const std::vector<std::string> order = {ways.sway, ways.swayWire, ways.weston};
    for (int round = 0; round < rounds; ++round) {
        for (const Sheet& sheet : sheets) {
            for (std::size_t p = 0; p < programs.size(); ++p) {
                // The start moves on by one each round: with two programs, round 0 runs 0, 1 and
                // round 1 runs 1, 0. The ways below rotate likewise through three, so slow drift
                // of the machine does not favour one of them.
                const Program& program = programs[(p + static_cast<std::size_t>(round)) % programs.size()];
                for (std::size_t w = 0; w < order.size(); ++w) {
                    const std::string& way = order[(w + static_cast<std::size_t>(round)) % order.size()];
                    const bool onSway = way != ways.weston;
                    if (!onSway && !weston.error().empty()) continue;
                    // Null for the plain screencopy way, whose client talks to sway directly; the
                    // later tests of wire rely on that.
                    bench::WireWatch* wire = way == ways.sway ? nullptr : onSway ? &swayWire : &westonWire;
                    std::string socket = wire ? "bench-wire" : sway.socketName();
                    std::string runtimeDir = onSway ? sway.runtimeDir() : weston.runtimeDir();
                    // The wire gets the page to look for before the program starts, so even its
                    // earliest commit can be judged.
                    if (wire) wire->serve(sheet.page);
                    const auto started = Clock::now();
                    auto child = std::make_unique<bench::Launched>(program.path,
                                                                   std::vector<std::string>{program.path, sheet.path},
                                                                   clientEnvironment(runtimeDir, socket));
                    std::optional<Screencopy::Shot> shot;
                    if (onSway) {
                        // Runs for the wire way on sway too, so one run yields both figures for
                        // the cross-check.
                        shot = screen.until(sheet.page, true, started + 10s);
                        if (!shot) fail(way, sheet, program, "the page never showed on sway's output", child.get());
                    } else {
                        wire->waitForPage(started + 10s);
                    }
                    // Let it settle, then end it as a user's close would not be timed here.
                    std::this_thread::sleep_for(wire ? 150ms : 50ms);
                    child.reset();  // SIGKILL, reaped
                    std::optional<bench::WireWatch::Seen> seen;
                    if (wire) {
                        seen = wire->finish();
                        relay.insert(relay.end(), seen->relayMicroseconds.begin(), seen->relayMicroseconds.end());
                        // The program has already been killed here, so fail() gets no child to
                        // quote.
                        if (!seen->pageCommitted)
                            fail(way, sheet, program,
                                 seen->pageWrittenAfterCommit ? "no commit showed the page: it was written into a "
                                                                "buffer after the buffer's commit"
                                                              : "no commit showed the page",
                                 nullptr);
                    }
                    if (way == ways.sway && shot)
                        samples[way][sheet.label][program.label].push_back(
                            millisecondsBetween(started, shot->committed));
                    if (wire && seen->pageCommitted) {
                        samples[way][sheet.label][program.label].push_back(
                            millisecondsBetween(started, *seen->pageCommitted));
                        commitsBefore[way + ", " + program.label].push_back(seen->commitsBefore);
                        if (shot) {
                            samples[ways.swayWireScreen][sheet.label][program.label].push_back(
                                millisecondsBetween(started, shot->committed));
                            // Both times belong to the same run: a page committed at 20.0 ms and
                            // on sway's output at 20.6 ms adds 0.6.
                            screenAfterCommit.push_back(millisecondsBetween(*seen->pageCommitted, shot->committed));
                        }
                    }
                    // The next run may show the same page, so it must be gone first; otherwise
                    // until() could accept a frame left by this run. Weston runs are judged by the
                    // wire alone and need no such wait.
                    if (onSway && !screen.until(sheet.page, false, Clock::now() + 5s))
                        fail(way, sheet, program, "the page stayed on sway's output", nullptr);
                }
            }
        }
        std::printf(".");
    }
    std::printf("\n");

    for (const std::string& way : {ways.sway, ways.swayWire, ways.swayWireScreen, ways.weston})
        printTable("Spawn to first exact frame (ms), " + way, samples[way], sheets, programs);

    std::printf("\nCommits of the toplevel before the one that showed the page (median; max)\n");
    for (const auto& [what, values] : commitsBefore) {
        auto spread = bench::spreadOf(values);
        std::printf("  %-44s %5.0f %5.0f\n", what.c_str(), spread->median, spread->max);
    }

    std::printf("\nGoals of the Wayland window (medians of %d interleaved rounds)\n", rounds);
    bench::GoalReport goals(goalsPath);
    bench::GoalReport::header();
    // The operator[] lookups create empty entries for a way, sheet or program without samples, so
    // a missing combination reaches spreadOf as an empty vector.
    auto spreadIn = [&](const std::string& way, const std::string& sheet, const std::string& program) {
        return bench::spreadOf(samples[way][sheet][program]);
    };
    for (const Sheet& sheet : sheets) {
        // Only this sheet's goals belong to the table; the others are judged as well but labelled
        // "(also)". With a floor median of 20 ms, the 1.1x bound is 22 ms.
        const bool inTable = sheet.label == "256x96";
        goals.judge({std::string(inTable ? "" : "(also) ") + "Wayland first frame " + sheet.label +
                         " (sway) <= 1.1x wayland_floor",
                     "ms", 1.1, 0, false, inTable},
                    spreadIn(ways.sway, sheet.label, viewerLabel), spreadIn(ways.sway, sheet.label, floorLabel));
        if (!weston.error().empty()) continue;
        goals.judge({std::string(inTable ? "" : "(also) ") + "Wayland first frame " + sheet.label +
                         " (weston, libdecor) <= 1.5x floor",
                     "ms", 1.5, 0, false, inTable},
                    spreadIn(ways.weston, sheet.label, viewerLabel), spreadIn(ways.weston, sheet.label, floorLabel));
    }

    std::printf("\nCross-check, sway: the wire's commit against sway's screencopy in the same runs\n");
    if (auto gap = bench::spreadOf(screenAfterCommit))
        std::printf("  output commit after the page's commit (ms): median %.3f [%.3f-%.3f], p90 %.3f, min %.3f, max "
                    "%.3f, n %zu\n",
                    gap->median, gap->q1, gap->q3, gap->p90, gap->min, gap->max, gap->n);
    // Compares medians of separate runs to show what going through the wire adds: 25.00 ms direct
    // and 25.40 ms through it prints +0.40.
    for (const Sheet& sheet : sheets)
        for (const Program& program : programs) {
            auto direct = spreadIn(ways.sway, sheet.label, program.label);
            auto wired = spreadIn(ways.swayWireScreen, sheet.label, program.label);
            if (direct && wired)
                std::printf("  %-10s %-20s screencopy direct %8.2f ms, through the wire %8.2f ms (%+.2f ms)\n",
                            sheet.label.c_str(), program.label.c_str(), direct->median, wired->median,
                            wired->median - direct->median);
        }
    std::printf("\nHarness resolution:");
    if (auto copy = bench::spreadOf(screen.copyMilliseconds))
        std::printf(" a screencopy, asked to received, median %.3f ms, p90 %.3f ms (n %zu), two always in flight;"
                    " sway's output frames at most every 1 ms;",
                    copy->median, copy->p90, copy->n);
    // These figures are in microseconds and pool the relays of both compositors' wires.
    if (auto hop = bench::spreadOf(relay))
        std::printf(" the wire's relay of a read, median %.1f us, p90 %.1f us, max %.1f us;", hop->median, hop->p90,
                    hop->max);
    std::printf(" spawn timed from just before posix_spawn\n");
    // Failed runs are reported but leave the exit status at 0; non-zero is kept for wrong usage,
    // running as root, and a sway that cannot be used.
    if (failures > 0) std::printf("\n%d runs failed (see above); their figures are missing\n", failures);
    return 0;
}
