// A sheet that cannot be opened, with a display: the window opens, the
// message goes into it and to standard error, and the program ends with 1.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "viewer_fixture.h"

namespace e2e {
namespace {

using e2e::PrintTo;

struct UnopenablePath {
    const char* name;
    // Called inside the test, since the path depends on the fixture's temporary folder, which does
    // not exist yet when the table is built.
    std::function<std::string(const TempFolder&)> make;
    // True where only permission bits stand in the way, since those do not hold root back.
    bool rootCanOpen = false;
};

const UnopenablePath unopenablePaths[] = {
    {"nonexistent", [](const TempFolder& temp) { return temp.file("no-such-sheet.bmp"); }},
    {"directory", [](const TempFolder& temp) { return temp.root(); }},
    {"no_read_permission",
     [](const TempFolder& temp) {
         std::string path = temp.file("locked.bmp");
         // The unnamed stream is destroyed at the end of this statement, so the two bytes are
         // written and the file closed before chmod takes the permissions away.
         std::ofstream(path) << "BM";
         chmod(path.c_str(), 0);
         return path;
     },
     true},
    {"below_a_plain_file", [](const TempFolder&) { return std::string("/etc/passwd/x"); }},
};

class UnopenableSheet : public OnDisplayWith<std::tuple<Build, UnopenablePath>> {};

TEST_P(UnopenableSheet, SaysSoOnStderrAndEndsWithStatus1)
{
    const auto& [build, row] = GetParam();
    if (row.rootCanOpen && geteuid() == 0) GTEST_SKIP() << "root can read any file";
    const std::string path = row.make(temp);
    // Watching starts before the launch, so that a window that opens and closes again before the
    // program ends is still counted.
    server.watchForNewWindows();
    auto child = launch(build, {path});
    auto status = child->waitForExitOrKill(15s);
    ASSERT_TRUE(status && status->exited && status->code == 1) << xharness::describe(status);
    EXPECT_EQ(child->standardError(), "Error: Can not open file\n");
    EXPECT_EQ(child->standardOutput(), "");
    EXPECT_GE(server.newWindowCount(), 1) << "the window should open before the sheet is tried";
}

INSTANTIATE_TEST_SUITE_P(Paths, UnopenableSheet,
                         testing::Combine(testing::ValuesIn(viewerBuilds), testing::ValuesIn(unopenablePaths)),
                         buildAndRowName<UnopenablePath>);

}  // namespace
}  // namespace e2e
