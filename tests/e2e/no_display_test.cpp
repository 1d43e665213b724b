// Runs with no display to open a window on, and the usage line, which opens
// no window even when there is a display.
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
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

// The one line on standard error that says why there is no window.
void expectNoWindowLine(const std::string& standardError, const Build& build, const DisplaySetting& setting)
{
    const std::string start = "gv: no window (";
    const std::string end = "); running without a screen\n";
    EXPECT_EQ(standardError.rfind(start, 0), 0u) << standardError;
    EXPECT_TRUE(standardError.ends_with(end)) << standardError;
    EXPECT_EQ(std::count(standardError.begin(), standardError.end(), '\n'), 1) << standardError;
    if (std::string(build.label) == "x11_first") {
        const std::string why = *setting.display ? std::string("x11: cannot open display ") + setting.display
                                                 : std::string("x11: DISPLAY is not set");
        EXPECT_NE(standardError.find(why), std::string::npos) << standardError;
    }
}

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
            ChildProcess::Options{build.path, argv, environmentFor(setting.display, build), stdinFd, temp.root()});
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
    if (run.expectedStdout == usageLine) {
        EXPECT_EQ(child->standardError(), "") << "the usage line opens no screen";
    } else {
        expectNoWindowLine(child->standardError(), std::get<0>(GetParam()), std::get<1>(GetParam()));
    }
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

// SDL_VIDEODRIVER set but naming no driver is as if it were unset: SDL would
// take its offscreen driver, which shows nothing, and the run would wait on
// a window nobody sees. It runs without a screen instead, and says why.
struct EmptyDriverSetting {
    const char* name;
    const char* value;
};
const EmptyDriverSetting emptyDriverSettings[] = {{"empty", ""}, {"only_commas", ",,"}};

class EmptySdlDriver : public testing::TestWithParam<std::tuple<Build, EmptyDriverSetting>> {};

TEST_P(EmptySdlDriver, RunsWithoutAScreen)
{
    const auto& [build, setting] = GetParam();
    TempFolder temp;
    const std::string sheet = temp.file("sheet.bmp");
    ASSERT_TRUE(writeSheet(sheet, patternSheet(2, 2, 5)));
    std::vector<std::string> env = environmentFor("", build);
    env.push_back(std::string("SDL_VIDEODRIVER=") + setting.value);
    ChildProcess child({build.path, {usageArgv0, sheet}, env, -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(child.standardOutput(), "");
    expectNoWindowLine(child.standardError(), build, noDisplays[0]);
    EXPECT_NE(child.standardError().find("sdl: "), std::string::npos) << child.standardError();
}

INSTANTIATE_TEST_SUITE_P(Settings, EmptySdlDriver,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(emptyDriverSettings)),
                         buildAndRowName<EmptyDriverSetting>);

// On a terminal the wait takes one key, typed without Enter, and gives the
// terminal back as it found it, however the wait ends: by the key, by a
// close request (status 0, as with a window), or by a signal that ends the
// program while the terminal is raw. A stop gives the terminal back while
// stopped (SIGTSTP; SIGSTOP cannot be caught, and the shell takes the
// terminal back itself) and takes it raw again when the program goes on.
enum class Outcome { status0, deathBySignal, ignored };
struct WayOut {
    const char* name;
    int signalNumber;  // 0: type a key
    Outcome outcome;
};
// SIGPIPE and SIGXFSZ are ignored by the program itself, so that a write
// to a closed pipe or past a file size limit fails instead of ending it.
const WayOut waysOut[] = {
    {"key", 0, Outcome::status0},
    {"sigint", SIGINT, Outcome::status0},
    {"sigterm", SIGTERM, Outcome::status0},
    {"sighup", SIGHUP, Outcome::status0},
    {"sigquit", SIGQUIT, Outcome::deathBySignal},
    {"sigusr1", SIGUSR1, Outcome::deathBySignal},
    {"sigalrm", SIGALRM, Outcome::deathBySignal},
    {"sigpipe", SIGPIPE, Outcome::ignored},
    {"sigxfsz", SIGXFSZ, Outcome::ignored},
    {"sigxcpu", SIGXCPU, Outcome::deathBySignal},
    {"sigpwr", SIGPWR, Outcome::deathBySignal},
    {"sigstkflt", SIGSTKFLT, Outcome::deathBySignal},
    {"sigio", SIGIO, Outcome::deathBySignal},
    {"sigrtmin", SIGRTMIN, Outcome::deathBySignal},
    {"sigrtmin_5", SIGRTMIN + 5, Outcome::deathBySignal},
    {"sigrtmax", SIGRTMAX, Outcome::deathBySignal},
    {"sigtstp", SIGTSTP, Outcome::status0},
    {"sigstop", SIGSTOP, Outcome::status0},
};

// Whether the process is stopped, as /proc tells it.
bool isStopped(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    std::size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'T';
}

bool waitUntilStopped(pid_t pid)
{
    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (!isStopped(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(2ms);
    return isStopped(pid);
}

class OnTerminal : public testing::TestWithParam<std::tuple<Build, DisplaySetting, WayOut>> {};

// Started on the slave side of a new pty, on a small sheet, and waited for
// until the terminal is raw, which says the key wait has begun.
class TerminalRun {
public:
    explicit TerminalRun(const Build& build, const DisplaySetting& setting)
    {
        if (!writeSheet(sheet, patternSheet(2, 2, 6)) || openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
            return;
        tcgetattr(slave, &before);
        child = std::make_unique<ChildProcess>(ChildProcess::Options{
            build.path, {build.path, sheet}, environmentFor(setting.display, build), slave, temp.root()});
    }
    ~TerminalRun()
    {
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    bool waitUntil(bool raw)
    {
        auto deadline = std::chrono::steady_clock::now() + 15s;
        termios now{};
        while (tcgetattr(slave, &now) == 0 && ((now.c_lflag & ICANON) != 0) == raw && child->running() &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(2ms);
        return ((now.c_lflag & ICANON) == 0) == raw;
    }

    bool restored()
    {
        termios after{};
        return tcgetattr(slave, &after) == 0 && after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag;
    }

    bool type(const std::string& bytes)
    {
        return write(master, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    }

    TempFolder temp;
    const std::string sheet = temp.file("sheet.bmp");
    int master = -1, slave = -1;
    termios before{};
    std::unique_ptr<ChildProcess> child;
};

TEST_P(OnTerminal, WaitsForOneKeyThenRestoresTerminal)
{
    const auto& [build, setting, wayOut] = GetParam();
    TerminalRun run(build, setting);
    ASSERT_TRUE(run.child) << "no pty or sheet";
    ASSERT_TRUE(run.before.c_lflag & ECHO);
    ASSERT_TRUE(run.before.c_lflag & ICANON);
    ASSERT_TRUE(run.waitUntil(true)) << "the terminal never went raw";
    EXPECT_TRUE(run.child->running()) << "ended before a key: " << xharness::describe(run.child->waitForExit(0ms));

    if (wayOut.signalNumber == 0) {
        ASSERT_TRUE(run.type("x"));
    } else if (wayOut.signalNumber == SIGTSTP) {
        run.child->signal(SIGTSTP);
        EXPECT_TRUE(run.waitUntil(false)) << "stopped with the terminal raw";
        EXPECT_TRUE(run.restored());
        run.child->signal(SIGCONT);
        EXPECT_TRUE(run.waitUntil(true)) << "not raw again after it went on";
        ASSERT_TRUE(run.type("x"));
    } else if (wayOut.signalNumber == SIGSTOP) {
        // As a shell's fg does: the terminal cooked again while the program
        // is stopped, then SIGCONT.
        run.child->signal(SIGSTOP);
        ASSERT_TRUE(waitUntilStopped(run.child->pid()));
        ASSERT_EQ(tcsetattr(run.slave, TCSANOW, &run.before), 0);
        run.child->signal(SIGCONT);
        EXPECT_TRUE(run.waitUntil(true)) << "not raw again after it went on";
        ASSERT_TRUE(run.type("x"));
    } else if (wayOut.outcome == Outcome::ignored) {
        run.child->signal(wayOut.signalNumber);
        EXPECT_FALSE(run.child->waitForExit(300ms)) << "an ignored signal ended the wait";
        EXPECT_TRUE(run.waitUntil(true)) << "the terminal is no longer raw";
        ASSERT_TRUE(run.type("x"));
    } else {
        run.child->signal(wayOut.signalNumber);
    }
    auto status = run.child->waitForExitOrKill(15s);
    if (wayOut.outcome != Outcome::deathBySignal) {
        EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    } else {
        EXPECT_TRUE(status && !status->exited && status->code == wayOut.signalNumber) << xharness::describe(status);
    }
    EXPECT_TRUE(run.restored()) << "the terminal's modes were not given back";
    EXPECT_EQ(run.child->standardOutput(), "");
}

// A signal ignored by whoever started the program stays ignored through the
// wait, which goes on, raw, until a key.
TEST(OnTerminalWithSignalsIgnored, IgnoredSignalsStayIgnored)
{
    const int ignored[] = {SIGUSR2, SIGQUIT, SIGRTMIN + 1};
    struct sigaction ignore {
    }, before[std::size(ignored)];
    ignore.sa_handler = SIG_IGN;
    for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &ignore, &before[i]);
    TerminalRun run(viewerBuilds[0], noDisplays[0]);  // inherits them ignored
    for (std::size_t i = 0; i < std::size(ignored); ++i) sigaction(ignored[i], &before[i], nullptr);
    ASSERT_TRUE(run.child) << "no pty or sheet";
    ASSERT_TRUE(run.waitUntil(true)) << "the terminal never went raw";
    for (int signalNumber : ignored) run.child->signal(signalNumber);
    EXPECT_FALSE(run.child->waitForExit(300ms)) << "an ignored signal ended the wait";
    EXPECT_TRUE(run.waitUntil(true)) << "the terminal is no longer raw";
    ASSERT_TRUE(run.type("x"));
    auto status = run.child->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_TRUE(run.restored());
}

// Keys arrive as the bytes a terminal sends for them. Those that do not
// count leave the wait going; a counting key afterwards ends it.
struct TypedKey {
    const char* name;
    const char* bytes;
    bool counts;
};
const TypedKey typedKeys[] = {
    {"letter", "q", true},
    {"enter", "\r", true},
    {"ctrl_c", "\x03", true},
    {"escape", "\x1b", true},
    {"f1_ss3", "\x1bOP", true},
    {"f5", "\x1b[15~", true},
    {"f12", "\x1b[24~", true},
    {"up", "\x1b[A", true},
    {"page_down", "\x1b[6~", true},
    {"delete", "\x1b[3~", true},
    {"ctrl_right", "\x1b[1;5C", true},
    {"f10", "\x1b[21~", false},
    {"shift_f10", "\x1b[21;2~", false},
    {"alt_x", "\x1bx", false},
    {"alt_up", "\x1b[1;3A", false},
};

class TerminalKeys : public testing::TestWithParam<TypedKey> {};

TEST_P(TerminalKeys, CountAsTheKeyTheyStandFor)
{
    const TypedKey& key = GetParam();
    TerminalRun run(viewerBuilds[0], noDisplays[0]);
    ASSERT_TRUE(run.child) << "no pty or sheet";
    ASSERT_TRUE(run.waitUntil(true)) << "the terminal never went raw";
    ASSERT_TRUE(run.type(key.bytes));
    if (!key.counts) {
        EXPECT_FALSE(run.child->waitForExit(300ms)) << "the wait ended";
        ASSERT_TRUE(run.type("x"));
    }
    auto status = run.child->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_TRUE(run.restored());
}

INSTANTIATE_TEST_SUITE_P(Sequences, TerminalKeys, testing::ValuesIn(typedKeys),
                         [](const testing::TestParamInfo<TypedKey>& info) { return std::string(info.param.name); });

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
    ChildProcess child({build.path, argv, environmentFor(server.displayName(), build), -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(child.standardOutput(), usageLine);
    EXPECT_EQ(child.standardError(), "");
    EXPECT_EQ(server.newWindowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Runs, UsageOnDisplay,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(usageRuns)),
                         buildAndRowName<UsageRun>);

// GRIDVIEW_BACKEND on a working display: none runs on without a screen and
// says so; a name this build lacks ends at once with one line and status 1.
struct BackendRequest {
    const char* name;
    const char* backend;
    std::string stderrLine;
    int status;
};

const BackendRequest backendRequests[] = {
    {"none", "none", "gv: no window (GRIDVIEW_BACKEND is none); running without a screen\n", 0},
    {"unknown", "svga",
     "gv: GRIDVIEW_BACKEND=svga names no window back end of this build (x11, wayland, sdl, or none)\n", 1},
};

class BackendRequestOnDisplay : public OnDisplayWith<BackendRequest> {};

TEST_P(BackendRequestOnDisplay, IsFollowedOrRefused)
{
    const BackendRequest& request = GetParam();
    server.watchForNewWindows();
    ASSERT_TRUE(writeSheet(temp.file("sheet.bmp"), patternSheet(2, 2, 5)));
    const Build asked{request.name, GRIDVIEW_PATH, request.backend};
    ChildProcess child(
        {asked.path, {"gv", temp.file("sheet.bmp")}, environmentFor(server.displayName(), asked), -1, temp.root()});
    auto status = child.waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited) << xharness::describe(status);
    EXPECT_EQ(status->code, request.status);
    EXPECT_EQ(child.standardError(), request.stderrLine);
    EXPECT_EQ(server.newWindowCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Requests, BackendRequestOnDisplay, testing::ValuesIn(backendRequests),
                         [](const testing::TestParamInfo<BackendRequest>& info) { return info.param.name; });

}  // namespace
}  // namespace e2e

namespace e2e {
namespace {

// The viewer told to use the SDL module alone, copied to a folder without
// the module: on a working display it runs on as it would with none.
class WithoutSdlModule : public OnDisplay {};

TEST_F(WithoutSdlModule, RunsWithoutAScreenOnAWorkingDisplay)
{
    const std::string lonely = temp.file("gridview");
    std::filesystem::copy_file(GRIDVIEW_PATH, lonely);
    std::filesystem::permissions(lonely, std::filesystem::perms::owner_all);
    ASSERT_TRUE(writeSheet(temp.file("sheet.bmp"), patternSheet(2, 2, 5)));
    server.watchForNewWindows();

    const Build sdlAlone = viewerBuilds[1];
    auto shown = launch(sdlAlone, {temp.file("sheet.bmp")}, -1, lonely);
    auto status = shown->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);
    EXPECT_EQ(shown->standardOutput(), "") << "end of input ends the wait";

    auto failed = launch(sdlAlone, {temp.file("missing.bmp")}, -1, lonely);
    status = failed->waitForExitOrKill(15s);
    EXPECT_TRUE(status && status->exited && status->code == 1) << xharness::describe(status);
    EXPECT_EQ(failed->standardOutput(), failureLine);
    EXPECT_EQ(server.newWindowCount(), 0);
}

}  // namespace
}  // namespace e2e
