// What the Windows end-to-end tests share: gridview.exe started through
// Wine, on an Xvfb of the test's own with a window manager (openbox), driven
// and captured through the Linux e2e tests' X harness and checked against
// their page computation.
//
// The window manager stands in for the desktop every Windows user has: it
// gives the window the focus that Windows gives a foreground window, and
// without one Wine waits two seconds for each window to be withdrawn.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "viewer_fixture.h"

namespace wine_e2e {

using e2e::Capture;
using e2e::Sheet;
using e2e::TempFolder;
using xharness::ChildProcess;
using xharness::XServer;
using namespace std::chrono_literals;

// The programs under test, as this build's paths.
std::string gridviewExe();
std::string gridviewwExe();
std::string messageBoxProbeExe();
std::string wineProgram();

// Runs gridview.exe through wine with args, in folder, with display ("" for
// none) and stdinFd (-1: /dev/null).
std::unique_ptr<ChildProcess> launchGridview(const std::vector<std::string>& args, const std::string& display,
                                             const std::string& folder, int stdinFd = -1);

// Runs a Windows program through wine: args[0] is the program.
std::unique_ptr<ChildProcess> launchWindows(const std::vector<std::string>& args, const std::string& display,
                                            const std::string& folder);

// Starts gridvieww.exe as Explorer starts a program it is asked to open a
// file with (`wine start /wait`, which ends with the program's status).
std::unique_ptr<ChildProcess> startWindowed(const std::vector<std::string>& args, const std::string& display,
                                            const std::string& folder);

// What the next message box of another program of the prefix shows, as
// message_box_probe.exe reads it; nullopt when none came in time.
struct MessageBoxText {
    std::string caption;
    std::string ownerCaption;  // empty when the box has no owner
    std::string text;
};
std::optional<MessageBoxText> readMessageBox(const std::string& display, const std::string& folder);

// Starts openbox on server, with the tests' configuration, and waits until
// it manages the screen; nullptr (with the failure recorded) if it did not.
std::unique_ptr<ChildProcess> startWindowManager(XServer& server, const std::string& folder);

// The viewable window titled title anywhere below the root (a window
// manager puts its frame between), or None at the deadline.
Window waitForTitledWindow(XServer& server, const std::string& title, xharness::Milliseconds timeout = 30s);

class WineOnDisplay : public testing::Test {
protected:
    void SetUp() override;

    struct Running {
        std::unique_ptr<ChildProcess> child;
        Window window = None;
    };
    // Runs gridview.exe on a sheet made in code and waits for its window,
    // the complete page and the keyboard focus; window is None (with the
    // failure recorded) when any of that did not come.
    Running launchOnPage();
    Running launchOnPage(const Sheet& sheet, const std::string& argument);

    // Expects the program to end with status 0 and its window to go.
    void expectCleanExit(Running& running);

    XServer server;
    TempFolder temp;
    std::unique_ptr<ChildProcess> windowManager;
};

}  // namespace wine_e2e
