// What the end-to-end tests share: the binaries under test, glyph sheets made
// in code, the specimen page worked out from a sheet without any of
// gridview's code, and one fixture that runs programs on an X server of
// the test's own.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "bmp_writer.h"
#include "temp_folder.h"
#include "x_harness.h"

namespace e2e {

using testing_support::TempFolder;
using xharness::Capture;
using xharness::ChildProcess;
using xharness::XServer;
using namespace std::chrono_literals;

constexpr int screenWidth = 640;
constexpr int screenHeight = 480;

// A program under test, with the back end it is told to use (through
// GRIDVIEW_BACKEND; nullptr: the usual order, native X11 first).
struct Build {
    const char* label;
    const char* path;
    const char* backend;
};

// gridview as it picks its back end, and with SDL2 alone.
extern const Build viewerBuilds[2];
// The small graphics probe program, both ways too.
extern const Build probeBuilds[2];

// The environment a build runs in on display (none when empty).
std::vector<std::string> environmentFor(const std::string& display, const Build& build);

// Pixels 0xAARRGGBB, rows top to bottom, as the BMP writer takes them.
struct Sheet {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;

    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// A sheet of 16 x 6 cells of random-looking colours, about a quarter of the
// pixels magenta. With varyTopByte the top bytes vary too, magenta's included.
Sheet patternSheet(int cellWidth, int cellHeight, unsigned seed, bool varyTopByte = false);

// Decodes a picture with ImageMagick; an empty sheet and a reason on failure.
Sheet decodeWithImageMagick(const std::string& path, std::string& error);

// The specimen page for a sheet loaded from path, 0xRRGGBB.
Capture expectedPage(const Sheet& sheet, const std::string& path);

// Empty when the captures are the same; else where and how they differ.
std::string differences(const Capture& got, const Capture& want);

bool allBlack(const Capture& shot);

bool writeSheet(const std::string& path, const Sheet& sheet, const bmpwriter::BmpForm& form = {});

// GoogleTest prints parameters with these instead of as raw bytes. The
// tables' rows live in unnamed namespaces, so each test file brings the
// template in with a using-declaration, where argument lookup finds it.
inline void PrintTo(const Build& build, std::ostream* out) { *out << build.label; }
template <class Row>
    requires requires(const Row& row) { row.name; }
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Test names may hold only letters, digits and underscores.
std::string testName(std::string text);

template <class Row>
std::string buildAndRowName(const testing::TestParamInfo<std::tuple<Build, Row>>& info)
{
    return testName(std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).name);
}

inline std::string buildName(const testing::TestParamInfo<Build>& info) { return info.param.label; }

// A FIFO as the sheet, held open for writing by the test with nothing
// written, holds the program inside its sheet load: after the window opens,
// before anything is drawn and before the key wait. Letting go gives the
// program an empty sheet; it then draws nothing and goes on to its wait.
class HeldFifo {
public:
    explicit HeldFifo(const std::string& path) : fd(open(path.c_str(), O_RDWR | O_CLOEXEC)) {}
    ~HeldFifo() { release(); }
    HeldFifo(const HeldFifo&) = delete;
    HeldFifo& operator=(const HeldFifo&) = delete;
    bool ok() const { return fd >= 0; }
    void release()
    {
        if (fd >= 0) close(fd);
        fd = -1;
    }

private:
    int fd;
};

// A fresh Xvfb for every test, so tests running side by side never take
// each other's keyboard focus.
class OnDisplay : public testing::Test {
protected:
    void SetUp() override;

    std::unique_ptr<ChildProcess> launch(const std::string& program, const std::vector<std::string>& args,
                                         int stdinFd = -1);
    // The build, run as program when given (a copy of it, a link to it).
    std::unique_ptr<ChildProcess> launch(const Build& build, const std::vector<std::string>& args, int stdinFd = -1,
                                         const std::string& program = {});

    // Runs program on a small sheet made in code and waits for its window,
    // its keyboard focus and the complete page; window is None (with the
    // failure recorded) when any of that did not come.
    struct Running {
        std::unique_ptr<ChildProcess> child;
        Window window = None;
    };
    Running launchOnPage(const Build& build, const std::string& program = {});

    // Expects the child to end with status 0 and its window to go.
    void expectCleanExit(Running& running);

    XServer server;
    TempFolder temp;
};

template <class Param>
class OnDisplayWith : public OnDisplay, public testing::WithParamInterface<Param> {
};

}  // namespace e2e
