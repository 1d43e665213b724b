/*
 * Builds the test sheets, works out the page the viewer should show for them, and runs the viewer
 * or a helper program on a test X display. A sheet is generated from a seed or decoded with
 * ImageMagick, expectedPage lays the fixed lines of text out from its pixels, and differences
 * compares that page with a capture. The OnDisplay methods share the fixture's server and temp
 * folder: SetUp checks both, launchOnPage goes from writing a sheet to a focused window showing
 * the whole page, and expectCleanExit ends such a run. The page is computed here without calling
 * the viewer's drawing code, so the two can disagree.
 */
#include "viewer_fixture.h"

#include <unistd.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace e2e {

// A null backend leaves GRIDVIEW_BACKEND unset by environmentFor, so the program makes its own
// choice; "sdl" forces that one.
const Build viewerBuilds[2] = {{"x11_first", GRIDVIEW_PATH, nullptr}, {"sdl", GRIDVIEW_PATH, "sdl"}};
const Build probeBuilds[2] = {{"x11_first", GRAPHICS_PROBE_PATH, nullptr}, {"sdl", GRAPHICS_PROBE_PATH, "sdl"}};

std::vector<std::string> environmentFor(const std::string& display, const Build& build)
{
    std::vector<std::string> env = xharness::environmentFor(display);
    if (build.backend) env.push_back(std::string("GRIDVIEW_BACKEND=") + build.backend);
    return env;
}

namespace {

constexpr std::uint32_t magenta = 0xFF00FF;
constexpr std::uint32_t rgb = 0xFFFFFF;

}  // namespace

// Lays out 16 x 6 cells, one for each code from 32 to 127. The standard fixes the output of
// mt19937, so a seed gives the same pixels on every run.
Sheet patternSheet(int cellWidth, int cellHeight, unsigned seed, bool varyTopByte)
{
    Sheet sheet{cellWidth * 16, cellHeight * 6, {}};
    std::mt19937 random(seed);
    sheet.pixels.resize(static_cast<std::size_t>(sheet.width) * sheet.height);
    for (auto& pixel : sheet.pixels) {
        // Two draws are taken for every pixel, whatever varyTopByte says, so the flag changes the
        // top bytes only and the colours of a seed stay the same. The top byte uses the highest
        // bits of draw and the choice of transparency its lowest two, so magenta occurs under
        // varied top bytes.
        std::uint32_t draw = random();
        std::uint32_t top = varyTopByte ? (draw >> 24) << 24 : 0xFF000000;
        std::uint32_t colour = random() & rgb;
        // Keeps a random colour from being transparent by accident: 0xFF00FF becomes 0xFF00FE.
        // Only the one in four chosen through draw is magenta.
        if (colour == magenta) colour ^= 1;
        pixel = top | (draw % 4 == 0 ? magenta : colour);
    }
    return sheet;
}

// On failure returns an empty sheet and puts the reason in error; error is not cleared on success,
// so it must be empty on entry.
Sheet decodeWithImageMagick(const std::string& path, std::string& error)
{
    auto run = [&](const std::string& tool, std::vector<std::string> args) {
        args.insert(args.begin(), tool);
        ChildProcess child({xharness::findProgram(tool), args, xharness::environmentFor(""), -1, {}});
        auto status = child.waitForExitOrKill(60s);
        if (!status || !status->exited || status->code != 0) {
            error = tool + " failed on " + path + ": " + xharness::describe(status) + " " + child.standardError();
            return std::string();
        }
        return child.standardOutput();
    };
    Sheet sheet;
    // A failed run returns an empty string, so the extraction fails too; the check on error then
    // keeps the tool's own message.
    std::istringstream size(run("identify", {"-format", "%w %h", path}));
    if (!(size >> sheet.width >> sheet.height)) {
        if (error.empty()) error = "identify gave no size for " + path;
        return {};
    }
    std::string bytes = run("convert", {path, "-depth", "8", "rgb:-"});
    // The raw output has no header, just three bytes a pixel. The exact size check keeps the
    // indexing below within bytes.
    if (bytes.size() != static_cast<std::size_t>(sheet.width) * sheet.height * 3) {
        if (error.empty()) error = "convert gave " + std::to_string(bytes.size()) + " bytes for " + path;
        return {};
    }
    sheet.pixels.resize(static_cast<std::size_t>(sheet.width) * sheet.height);
    for (std::size_t i = 0; i < sheet.pixels.size(); ++i) {
        // Goes through unsigned char because a plain char of 0xFF may be negative and would widen
        // to 0xFFFFFFFF, spoiling the other channels.
        auto byte = [&](std::size_t at) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at])); };
        sheet.pixels[i] = 0xFF000000 | byte(3 * i) << 16 | byte(3 * i + 1) << 8 | byte(3 * i + 2);
    }
    return sheet;
}

Capture expectedPage(const Sheet& sheet, const std::string& path)
{
    Capture page{screenWidth, screenHeight, std::vector<std::uint32_t>(screenWidth * screenHeight, 0)};
    const int cellWidth = sheet.width / 16;
    const int cellHeight = sheet.height / 6;
    std::string codes64To95, codes96To126;
    for (int code = 64; code <= 95; ++code) codes64To95 += static_cast<char>(code);
    for (int code = 96; code <= 126; ++code) codes96To126 += static_cast<char>(code);
    const std::string lines[] = {"Load: " + path, "Hello World ! 0123456789", codes64To95, codes96To126 + " ",
                                 "Push any key to exit."};
    for (int line = 0; line < 5; ++line) {
        // One row stays black between lines: cells 8 high put the tops at 0, 9, 18, 27 and 36.
        const int top = line * (cellHeight + 1);
        int pen = 0;
        // As a signed char, a path byte past 127 would be negative and be skipped as a control
        // code instead of taking a cell.
        for (unsigned char code : lines[line]) {
            if (code < 32) continue;
            // Codes past 127 have no cell: they draw nothing and take a cell's width.
            if (code > 127) {
                pen += cellWidth;
                continue;
            }
            // For example 'H' is code 72, so cell 40: column 8, row 2, which with 8 x 8 cells
            // starts at (64, 16) in the sheet.
            const int cell = code - 32;
            const int cellLeft = cell % 16 * cellWidth;
            const int cellTop = cell / 16 * cellHeight;
            for (int y = 0; y < cellHeight; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    const int screenX = pen + x;
                    const int screenY = top + y;
                    if (screenX >= screenWidth || screenY >= screenHeight) continue;
                    // Dropping the top byte first makes magenta match whatever that byte holds,
                    // and leaves page pixels as plain 0xRRGGBB.
                    const std::uint32_t pixel = sheet.at(cellLeft + x, cellTop + y) & rgb;
                    if (pixel != magenta)
                        page.pixels[static_cast<std::size_t>(screenY) * screenWidth + screenX] = pixel;
                }
            }
            pen += cellWidth;
        }
    }
    return page;
}

// An empty result means equal. Sizes are compared first, since the loop reads both captures by the
// size of want.
std::string differences(const Capture& got, const Capture& want)
{
    if (got.width != want.width || got.height != want.height)
        return "captured " + std::to_string(got.width) + "x" + std::to_string(got.height) + ", expected " +
               std::to_string(want.width) + "x" + std::to_string(want.height);
    int count = 0;
    // The bounds start inside out, so the first differing pixel sets all four.
    int left = want.width, top = want.height, right = -1, bottom = -1;
    std::ostringstream firstFew;
    firstFew << std::hex;
    for (int y = 0; y < want.height; ++y) {
        for (int x = 0; x < want.width; ++x) {
            if (got.at(x, y) == want.at(x, y)) continue;
            if (++count <= 5)
                firstFew << std::dec << " (" << x << "," << y << ") got 0x" << std::hex << got.at(x, y) << " want 0x"
                         << want.at(x, y) << ";";
            left = std::min(left, x);
            right = std::max(right, x);
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    }
    if (count == 0) return {};
    std::ostringstream report;
    report << count << " pixels differ, within x " << left << ".." << right << ", y " << top << ".." << bottom
           << "; first:" << firstFew.str();
    return report.str();
}

bool allBlack(const Capture& shot)
{
    // A capture without pixels does not count as black, or a failed capture would pass for a blank
    // window.
    if (shot.pixels.empty()) return false;
    for (auto pixel : shot.pixels)
        if (pixel != 0) return false;
    return true;
}

bool writeSheet(const std::string& path, const Sheet& sheet, const bmpwriter::BmpForm& form)
{
    return bmpwriter::writeFile(path, bmpwriter::encodeBmp(sheet.width, sheet.height, sheet.pixels, form));
}

std::string testName(std::string text)
{
    for (char& c : text)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return text;
}

void OnDisplay::SetUp()
{
    ASSERT_TRUE(server.ok()) << server.error();
    ASSERT_FALSE(temp.root().empty()) << "no temporary folder";
}

std::unique_ptr<ChildProcess> OnDisplay::launch(const std::string& program, const std::vector<std::string>& args,
                                                int stdinFd)
{
    std::vector<std::string> argv{program};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(
        ChildProcess::Options{program, argv, xharness::environmentFor(server.displayName()), stdinFd, temp.root()});
    EXPECT_TRUE(child->started()) << "could not start " << program;
    return child;
}

// A given program replaces the build's executable but still runs with that build's backend
// setting.
std::unique_ptr<ChildProcess> OnDisplay::launch(const Build& build, const std::vector<std::string>& args, int stdinFd,
                                                const std::string& program)
{
    const std::string executable = program.empty() ? build.path : program;
    std::vector<std::string> argv{executable};
    argv.insert(argv.end(), args.begin(), args.end());
    auto child = std::make_unique<ChildProcess>(
        ChildProcess::Options{executable, argv, environmentFor(server.displayName(), build), stdinFd, temp.root()});
    EXPECT_TRUE(child->started()) << "could not start " << executable;
    return child;
}

// Returns a value, so it reports with ADD_FAILURE and returns early, as ASSERT macros need a void
// function. window is set only once every step has passed; child is still null if the sheet could
// not be written.
OnDisplay::Running OnDisplay::launchOnPage(const Build& build, const std::string& program)
{
    const Sheet sheet = patternSheet(8, 8, 7);
    const std::string path = temp.file("sheet.bmp");
    Running running;
    if (!writeSheet(path, sheet)) {
        ADD_FAILURE() << "could not write " << path;
        return running;
    }
    running.child = launch(build, {path}, -1, program);
    Window window = server.waitForWindow(15s);
    if (window == None) {
        ADD_FAILURE() << "no window appeared; the program: " << xharness::describe(running.child->waitForExit(0ms))
                      << ", stderr: " << running.child->standardError();
        return running;
    }
    const Capture want = expectedPage(sheet, path);
    const Capture got = server.captureWhen(
        window, screenWidth, screenHeight, [&](const Capture& shot) { return shot.pixels == want.pixels; }, 15s);
    if (auto difference = differences(got, want); !difference.empty()) {
        ADD_FAILURE() << "the page never became complete: " << difference;
        return running;
    }
    // Key presses go to the focused window, so a caller's first key could be lost without this
    // wait.
    if (!server.waitForFocus(window, 5s)) {
        ADD_FAILURE() << "the window never got the keyboard focus";
        return running;
    }
    running.window = window;
    return running;
}

void OnDisplay::expectCleanExit(Running& running)
{
    auto status = running.child->waitForExitOrKill(10s);
    // A bad exit returns from here, so the window check runs only after status 0.
    ASSERT_TRUE(status && status->exited && status->code == 0)
        << xharness::describe(status) << "; stderr: " << running.child->standardError();
    EXPECT_TRUE(server.waitForWindowGone(running.window, 5s)) << "the window is still there after the exit";
}

}  // namespace e2e
