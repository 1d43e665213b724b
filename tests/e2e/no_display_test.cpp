// Runs with no display to open a window on, and the usage line, which opens
// no window even when there is a display.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;

const std::string usageArgv0 = "some folder/gv";
const std::string usageLine = "Usage: " + usageArgv0 + " INPUT_FONT.bmp\n";
const std::string failureLine = "Error: Can not open file\n";

struct DisplaySetting {
    const char* name;
    const char* display;  // empty: no DISPLAY at all
};

const DisplaySetting noDisplays[] = {{"unset", ""}, {"absent_server", ":99999"}};

enum class Input { devNull, oneBytePipe };

// In args, "SHEET" stands for a valid sheet and "MISSING" for a path that
// does not exist.
struct ConsoleRun {
    const char* name;
    std::vector<std::string> args;
    Input input;
    std::string expectedStdout;
    int expectedStatus;
};

const ConsoleRun consoleRuns[] = {
    {"no_argument", {}, Input::devNull, usageLine, 0},
    {"empty_argument", {""}, Input::devNull, usageLine, 0},
    {"empty_argument_then_sheet", {"", "SHEET"}, Input::devNull, usageLine, 0},
    // End of input ends the wait instead of hanging.
    {"sheet_stdin_at_end", {"SHEET"}, Input::devNull, "", 0},
    {"sheet_then_extra_arguments", {"SHEET", "MISSING", "x"}, Input::devNull, "", 0},
    {"sheet_stdin_one_byte", {"SHEET"}, Input::oneBytePipe, "", 0},
    {"missing_file", {"MISSING"}, Input::devNull, failureLine, 1},
    {"missing_file_then_sheet", {"MISSING", "SHEET"}, Input::devNull, failureLine, 1},
};

class WithoutDisplay : public testing::TestWithParam<std::tuple<Build, DisplaySetting, ConsoleRun>> {
protected:
    void SetUp() override
    {
        ASSERT_FALSE(temp.root().empty());
        ASSERT_TRUE(writeSheet(sheet, patternSheet(2, 2, 5)));
    }

    std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& args, int stdinFd)
    {
        const auto& [build, setting, run] = GetParam();
        std::vector<std::string> argv{usageArgv0};
        for (const auto& arg : args)
            argv.push_back(arg == "SHEET" ? sheet : arg == "MISSING" ? temp.file("no.bmp") : arg);
        return std::make_unique<ChildProcess>(
            ChildProcess::Options{build.path, argv, xharness::environmentFor(setting.display), stdinFd, temp.root()});
    }

    TempFolder temp;
    const std::string sheet = temp.file("sheet.bmp");
};

TEST_P(WithoutDisplay, WritesToStdoutAndEnds)
{
    const auto& run = std::get<2>(GetParam());
    int input[2] = {-1, -1};
    if (run.input == Input::oneBytePipe) {
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(write(input[1], "k", 1), 1);
    }
    auto child = launch(run.args, input[0]);
    // The writing end stays open: only the byte, not end of input, may end the wait.
    auto status = child->waitForExitOrKill(15s);
    if (input[0] >= 0) {
        close(input[0]);
        close(input[1]);
    }
    ASSERT_TRUE(status && status->exited && status->code == run.expectedStatus) << xharness::describe(status);
    EXPECT_EQ(child->standardOutput(), run.expectedStdout);
    EXPECT_EQ(child->standardError(), "");
}

std::string withoutDisplayName(const testing::TestParamInfo<WithoutDisplay::ParamType>& info)
{
    const auto& [build, setting, run] = info.param;
    return testName(std::string(build.label) + "_" + setting.name + "_" + run.name);
}

INSTANTIATE_TEST_SUITE_P(Runs, WithoutDisplay,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(noDisplays),
                                          testing::ValuesIn(consoleRuns)),
                         withoutDisplayName);

// On a terminal the wait takes one key, typed without Enter, and gives the
// terminal back as it found it, however the wait ends: by the key, or by a
// signal that ends the program while the terminal is raw.
struct WayOut {
    const char* name;
    int signalNumber;  // 0: type a key
};
const WayOut waysOut[] = {{"key", 0}, {"sigint", SIGINT}, {"sigterm", SIGTERM}};

class OnTerminal : public testing::TestWithParam<std::tuple<Build, DisplaySetting, WayOut>> {};

TEST_P(OnTerminal, WaitsForOneKeyThenRestoresTerminal)
{
    const auto& [build, setting, wayOut] = GetParam();
    TempFolder temp;
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(writeSheet(sheet, patternSheet(2, 2, 6)));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    termios before{};
    ASSERT_EQ(tcgetattr(slave, &before), 0);
    ASSERT_TRUE(before.c_lflag & ECHO);
    ASSERT_TRUE(before.c_lflag & ICANON);

    ChildProcess child(
        {build.path, {build.path, sheet}, xharness::environmentFor(setting.display), slave, temp.root()});
    // The wait has begun once the terminal is raw.
    termios during{};
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (tcgetattr(slave, &during) == 0 && (during.c_lflag & ICANON) && child.running() &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    ASSERT_FALSE(during.c_lflag & ICANON) << "the terminal never went raw";
    ASSERT_FALSE(during.c_lflag & ECHO) << "the raw terminal still echoes";
    EXPECT_TRUE(child.running()) << "ended before a key: " << xharness::describe(child.waitForExit(0ms));

    if (wayOut.signalNumber == 0) {
        ASSERT_EQ(write(master, "x", 1), 1);
    } else {
        child.signal(wayOut.signalNumber);
    }
    auto status = child.waitForExitOrKill(15s);
    if (wayOut.signalNumber == 0) {
        EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    } else {
        EXPECT_TRUE(status && !status->exited && status->code == wayOut.signalNumber) << xharness::describe(status);
    }

    termios after{};
    ASSERT_EQ(tcgetattr(slave, &after), 0);
    EXPECT_TRUE(after.c_lflag & ECHO) << "echo left off";
    EXPECT_TRUE(after.c_lflag & ICANON) << "canonical mode left off";
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_iflag, before.c_iflag);
    EXPECT_EQ(child.standardOutput(), "");
    close(master);
    close(slave);
}

INSTANTIATE_TEST_SUITE_P(Builds, OnTerminal,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(noDisplays),
                                          testing::ValuesIn(waysOut)),
                         [](const testing::TestParamInfo<OnTerminal::ParamType>& info) {
                             return testName(std::string(std::get<0>(info.param).label) + "_" +
                                             std::get<1>(info.param).name + "_" + std::get<2>(info.param).name);
                         });

// The usage line opens no window, not even for a moment, when a display is there.
struct UsageRun {
    const char* name;
    std::vector<std::string> args;
};

const UsageRun usageRuns[] = {
    {"no_argument", {}},
    {"empty_argument", {""}},
    {"empty_argument_then_more", {"", "sheet.bmp", "x"}},
};

class UsageOnDisplay : public OnDisplayWith<std::tuple<Build, UsageRun>> {};

TEST_P(UsageOnDisplay, PrintsUsageAndOpensNoWindow)
{
    const auto& [build, run] = GetParam();
    server.watchForNewWindows();
    std::vector<std::string> argv{usageArgv0};
    argv.insert(argv.end(), run.args.begin(), run.args.end());
    ChildProcess child({build.path, argv, xharness::environmentFor(server.displayName()), -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(child.standardOutput(), usageLine);
    EXPECT_EQ(child.standardError(), "");
    EXPECT_EQ(server.newWindowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, UsageOnDisplay,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(usageRuns)),
                         buildAndRowName<UsageRun>);

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// A build whose only window back end is the SDL module, copied to a folder
// without the module: on a working display it runs on as it would with none.
class WithoutSdlModule : public OnDisplay {};

TEST_F(WithoutSdlModule, RunsWithoutAScreenOnAWorkingDisplay)
{
    const std::string lonely = temp.file("gridview");
    std::filesystem::copy_file(GRIDVIEW_WITHOUT_X11_PATH, lonely);
    std::filesystem::permissions(lonely, std::filesystem::perms::owner_all);
    ASSERT_TRUE(writeSheet(temp.file("sheet.bmp"), patternSheet(2, 2, 5)));
    server.watchForNewWindows();

    auto shown = launch(lonely, {temp.file("sheet.bmp")});
    auto status = shown->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(shown->standardOutput(), "") << "end of input ends the wait";

    auto failed = launch(lonely, {temp.file("missing.bmp")});
    status = failed->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 1) << xharness::describe(status);
    EXPECT_EQ(failed->standardOutput(), failureLine);
    EXPECT_EQ(server.newWindowCount(), 0);
}

}  // namespace
}  // namespace e2e
