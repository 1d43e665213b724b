// gridview.exe without a window, and the failed open with one: standard
// output as a Windows program writes it (CR LF), the key wait on a pipe,
// and the status. Standard input is a pipe or /dev/null, never a terminal:
// under Wine a terminal is a console that adds escape codes to every byte.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <thread>

#include "wine_fixture.h"

namespace wine_e2e {
namespace {

const std::string failureLine = "Error: Can not open file\r\n";

// The program's name as Wine hands it over: the full DOS path of the
// executable, which a Windows shell would give as typed.
bool isUsageLine(const std::string& output)
{
    const std::string head = "Usage: ";
    const std::string tail = "gridview.exe INPUT_FONT.bmp\r\n";
    return output.size() > head.size() + tail.size() && output.compare(0, head.size(), head) == 0 &&
           output.compare(output.size() - tail.size(), tail.size(), tail) == 0 &&
           output.find('\n') == output.size() - 1;
}

enum class Input { devNull, oneBytePipe };

// In args, "SHEET" stands for a valid sheet and "MISSING" for a path that
// does not exist.
struct ConsoleRun {
    const char* name;
    std::vector<std::string> args;
    Input input;
    std::function<bool(const std::string&)> stdoutIsRight;
    int expectedStatus;
};

bool nothing(const std::string& output) { return output.empty(); }
bool failure(const std::string& output) { return output == failureLine; }

const ConsoleRun consoleRuns[] = {
    {"no_argument", {}, Input::devNull, isUsageLine, 0},
    {"empty_argument_then_sheet", {"", "SHEET"}, Input::devNull, isUsageLine, 0},
    // End of input ends the wait instead of hanging.
    {"sheet_stdin_at_end", {"SHEET"}, Input::devNull, nothing, 0},
    {"sheet_stdin_one_byte", {"SHEET"}, Input::oneBytePipe, nothing, 0},
    {"missing_file", {"MISSING"}, Input::devNull, failure, 1},
};

class WithoutDisplay : public testing::TestWithParam<ConsoleRun> {
protected:
    TempFolder temp;
};

TEST_P(WithoutDisplay, WritesToStdoutAndEnds)
{
    const ConsoleRun& run = GetParam();
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(e2e::writeSheet(sheet, e2e::patternSheet(2, 2, 5)));
    std::vector<std::string> args;
    for (const auto& arg : run.args) args.push_back(arg == "SHEET" ? sheet : arg == "MISSING" ? temp.file("no") : arg);
    int input[2] = {-1, -1};
    if (run.input == Input::oneBytePipe) {
        ASSERT_EQ(pipe(input), 0);
        ASSERT_EQ(write(input[1], "k", 1), 1);
    }
    auto child = launchGridview(args, "", temp.root(), input[0]);
    // The writing end stays open: only the byte, not end of input, may end the wait.
    auto status = child->waitForExitOrKill(60s);
    if (input[0] >= 0) {
        close(input[0]);
        close(input[1]);
    }
    ASSERT_TRUE(status && status->exited && status->code == run.expectedStatus) << xharness::describe(status);
    EXPECT_TRUE(run.stdoutIsRight(child->standardOutput())) << "standard output: " << child->standardOutput();
    const std::string standardError = child->standardError();
    if (run.args.empty() || run.args.front().empty()) {
        EXPECT_EQ(standardError, "") << "the usage line opens no screen";
    } else {
        // One line says why there is no window, and the run goes on.
        EXPECT_EQ(standardError.find("gridview: no window (win32: "), 0u) << standardError;
        EXPECT_TRUE(standardError.ends_with("); running without a screen\r\n")) << standardError;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, WithoutDisplay, testing::ValuesIn(consoleRuns),
                         [](const testing::TestParamInfo<ConsoleRun>& info) { return info.param.name; });

// A pipe with its writer still there and nothing in it holds the wait; one
// byte then ends it.
TEST(WithoutDisplayOnPipe, WaitsForOneByte)
{
    TempFolder temp;
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(e2e::writeSheet(sheet, e2e::patternSheet(2, 2, 5)));
    int input[2];
    ASSERT_EQ(pipe(input), 0);
    auto child = launchGridview({sheet}, "", temp.root(), input[0]);
    close(input[0]);
    std::this_thread::sleep_for(1s);
    EXPECT_TRUE(child->running()) << "ended without a byte: " << xharness::describe(child->waitForExit(0ms));
    ASSERT_EQ(write(input[1], "x", 1), 1);
    auto status = child->waitForExitOrKill(60s);
    close(input[1]);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(child->standardOutput(), "");
}

struct UnopenablePath {
    const char* name;
    std::function<std::string(const TempFolder&)> make;
};

const UnopenablePath unopenablePaths[] = {
    {"nonexistent", [](const TempFolder& temp) { return temp.file("no-such-sheet.bmp"); }},
    {"directory", [](const TempFolder& temp) { return temp.root(); }},
    {"invalid_name", [](const TempFolder&) { return std::string("a<b>|c.bmp"); }},
};

// Without a window manager, whose own windows would be counted too.
class OnBareDisplay : public testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << server.error(); }

    XServer server;
    TempFolder temp;
};

class UnopenableSheet : public OnBareDisplay, public testing::WithParamInterface<UnopenablePath> {};

// The window opens first, takes the message and goes with the program,
// which says so on standard error too and ends with 1.
TEST_P(UnopenableSheet, SaysSoOnStderrAndEndsWithStatus1)
{
    const std::string path = GetParam().make(temp);
    server.watchForNewWindows();
    auto child = launchGridview({path}, server.displayName(), temp.root());
    auto status = child->waitForExitOrKill(60s);
    ASSERT_TRUE(status && status->exited && status->code == 1) << xharness::describe(status);
    EXPECT_EQ(child->standardError(), failureLine);
    EXPECT_EQ(child->standardOutput(), "");
    EXPECT_GE(server.newWindowCount(), 1) << "the window should open before the sheet is tried";
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenableSheet, testing::ValuesIn(unopenablePaths),
                         [](const testing::TestParamInfo<UnopenablePath>& info) { return info.param.name; });

// The usage line opens no window, even with a display there.
TEST_F(OnBareDisplay, UsageOpensNoWindow)
{
    server.watchForNewWindows();
    auto child = launchGridview({}, server.displayName(), temp.root());
    auto status = child->waitForExitOrKill(60s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_TRUE(isUsageLine(child->standardOutput())) << child->standardOutput();
    EXPECT_EQ(server.newWindowCount(), 0);
}

}  // namespace
}  // namespace wine_e2e
