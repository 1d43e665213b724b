// gridview-setup-VERSION.exe under Wine, the whole way round: a silent
// install with the PATH entry (/S /PATH), the files and registry values it
// must write, the installed gridvieww.exe started by the command line its
// "Open with" entry gives, a silent uninstall, and nothing of it left: no
// file, no shortcut, no registry value, the user's PATH as it was.
// The installer is a 32-bit program (NSIS), which Wine runs with wine32.
#include "wine_fixture.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace wine_e2e {
namespace {

namespace fs = std::filesystem;

struct Ran {
    bool exited = false;
    int status = -1;
    std::string output;
};

// Runs a Windows program of the prefix to its end, with no display.
Ran runWindows(const std::vector<std::string>& args, const std::string& folder,
               const std::string& loader = wineProgram())
{
    std::vector<std::string> argv{loader};
    argv.insert(argv.end(), args.begin(), args.end());
    ChildProcess child({loader, argv, xharness::environmentFor(""), -1, folder});
    auto status = child.waitForExitOrKill(120s);
    Ran ran{status && status->exited, status && status->exited ? status->code : -1, child.standardOutput()};
    while (!ran.output.empty() && (ran.output.back() == '\n' || ran.output.back() == '\r')) ran.output.pop_back();
    return ran;
}

// A registry value as reg.exe prints it; the key's default value for an
// empty name; nullopt when the key or the value is not there.
std::optional<std::string> registryValue(const std::string& key, const std::string& name, const std::string& folder)
{
    std::vector<std::string> args{"reg", "query", key};
    if (name.empty()) {
        args.push_back("/ve");
    } else {
        args.insert(args.end(), {"/v", name});
    }
    const Ran ran = runWindows(args, folder);
    if (!ran.exited || ran.status != 0) return std::nullopt;
    // "    NAME    REG_TYPE    DATA"
    const std::string shownName = name.empty() ? "(Default)" : name;
    std::size_t line = 0;
    while (line < ran.output.size()) {
        std::size_t end = ran.output.find('\n', line);
        std::string text = ran.output.substr(line, end == std::string::npos ? std::string::npos : end - line);
        if (!text.empty() && text.back() == '\r') text.pop_back();
        const std::string head = "    " + shownName + "    REG_";
        if (text.starts_with(head)) {
            const std::size_t data = text.find("    ", head.size());
            const std::string value = data == std::string::npos ? std::string() : text.substr(data + 4);
            // How reg.exe shows a key that has no default value.
            if (name.empty() && value == "(value not set)") return std::nullopt;
            return value;
        }
        if (end == std::string::npos) break;
        line = end + 1;
    }
    return std::nullopt;
}

bool registryKeyExists(const std::string& key, const std::string& folder)
{
    const Ran ran = runWindows({"reg", "query", key}, folder);
    return ran.exited && ran.status == 0;
}

std::string unixPath(const std::string& windowsPath, const std::string& folder)
{
    return runWindows({"winepath.exe", "-u", windowsPath}, folder).output;
}

std::string windowsPath(const std::string& path, const std::string& folder)
{
    return runWindows({"winepath.exe", "-w", path}, folder).output;
}

std::vector<char> bytesOf(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

const char* const classesKey = "HKCU\\Software\\Classes";
const char* const uninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\gridview";
const char* const settingsKey = "HKCU\\Software\\gridview";

// What the installer puts in its folder.
const char* const installedFiles[] = {
    "gridview.exe",
    "gridvieww.exe",
    "gridview-sheet.exe",
    "README.txt",
    "LICENSE.txt",
    "THIRD-PARTY-NOTICES.txt",
    "uninstall.exe",
    "examples/README.txt",
    "examples/dejavu-sans-mono-16x16.bmp",
    "examples/dejavu-sans-mono-10x10.bmp",
};

// A test that stopped half-way leaves no installation to the next run.
class Installer : public WineOnDisplay {
protected:
    void TearDown() override
    {
        const std::optional<std::string> installDir = registryValue(settingsKey, "InstallDir", temp.root());
        if (!installDir) return;
        runWindows({*installDir + "\\uninstall.exe", "/S"}, temp.root(), xharness::findProgram("wine"));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (registryKeyExists(settingsKey, temp.root()) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(200ms);
    }
};

TEST_F(Installer, InstallsOpensWithAndUninstallsLeavingNothingBehind)
{
    const std::string folder = temp.root();
    ASSERT_FALSE(registryKeyExists(settingsKey, folder))
        << "gridview is installed in the prefix already; uninstall it or remove " << settingsKey;
    const std::optional<std::string> pathBefore = registryValue("HKCU\\Environment", "Path", folder);
    const std::string startMenu = unixPath(runWindows({"cmd", "/c", "echo", "%APPDATA%"}, folder).output, folder) +
                                  "/Microsoft/Windows/Start Menu/Programs/gridview.lnk";

    // The 32-bit installer, through the launcher, which picks wine32.
    const Ran installed = runWindows({INSTALLER_EXE_PATH, "/S", "/PATH"}, folder, xharness::findProgram("wine"));
    ASSERT_TRUE(installed.exited && installed.status == 0) << "the installer ended with " << installed.status;

    const std::optional<std::string> installDir = registryValue(settingsKey, "InstallDir", folder);
    ASSERT_TRUE(installDir) << "no InstallDir under " << settingsKey;
    EXPECT_TRUE(installDir->ends_with("\\AppData\\Local\\Programs\\gridview")) << *installDir;
    const fs::path installedFolder = unixPath(*installDir, folder);
    for (const char* file : installedFiles) EXPECT_TRUE(fs::is_regular_file(installedFolder / file)) << file;
    for (const char* program : {"gridview.exe", "gridvieww.exe", "gridview-sheet.exe"})
        EXPECT_EQ(bytesOf(installedFolder / program), bytesOf(fs::path(PACKAGED_PROGRAMS_DIR) / program))
            << program << " is not the one packaged";
    EXPECT_TRUE(fs::is_regular_file(startMenu)) << "no Start menu entry at " << startMenu;

    // "Open with" for BMP files, and never their default program.
    const std::string progid = std::string(classesKey) + "\\gridview.bmp";
    EXPECT_EQ(registryValue(std::string(classesKey) + "\\.bmp\\OpenWithProgids", "gridview.bmp", folder), "");
    EXPECT_EQ(registryValue(std::string(classesKey) + "\\.bmp", "", folder), std::nullopt);
    const std::optional<std::string> command = registryValue(progid + "\\shell\\open\\command", "", folder);
    ASSERT_EQ(command, "\"" + *installDir + "\\gridvieww.exe\" \"%1\"");
    EXPECT_EQ(registryValue(std::string(classesKey) + "\\Applications\\gridvieww.exe", "FriendlyAppName", folder),
              "gridview");
    EXPECT_EQ(registryValue(uninstallKey, "DisplayName", folder), "gridview");
    EXPECT_EQ(registryValue(uninstallKey, "DisplayVersion", folder), GRIDVIEW_VERSION);
    EXPECT_EQ(registryValue(uninstallKey, "UninstallString", folder), "\"" + *installDir + "\\uninstall.exe\"");
    const std::optional<std::string> pathInstalled = registryValue("HKCU\\Environment", "Path", folder);
    EXPECT_EQ(pathInstalled, (pathBefore && !pathBefore->empty() ? *pathBefore + ";" : std::string()) + *installDir);

    // The installed viewer, started as its "Open with" entry says: the
    // program in quotes, then the file's Windows path for %1.
    const std::string sheetPath = temp.file("open-with.bmp");
    const Sheet sheet = e2e::patternSheet(8, 8, 11);
    ASSERT_TRUE(e2e::writeSheet(sheetPath, sheet));
    const std::string program = command->substr(1, command->find('"', 1) - 1);
    const std::string argument = windowsPath(sheetPath, folder);
    auto viewer = launchWindows({program, argument}, server.displayName(), folder);
    Window window = waitForTitledWindow(server, "gridvieww");
    ASSERT_NE(window, None) << "the installed gridvieww.exe showed no window";
    const Capture want = e2e::expectedPage(sheet, argument);
    const Capture got = server.captureWhen(
        window, e2e::screenWidth, e2e::screenHeight, [&](const Capture& shot) { return shot.pixels == want.pixels; },
        30s);
    EXPECT_EQ(e2e::differences(got, want), "");
    ASSERT_TRUE(server.waitForFocus(window, 15s));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    auto status = viewer->waitForExitOrKill(30s);
    ASSERT_TRUE(status && status->exited && status->code == 0) << xharness::describe(status);

    // Silently, as Settings > Apps would run it: the uninstaller hands over
    // to a copy of itself and ends at once, so the test waits for the copy.
    const Ran uninstalled = runWindows({*installDir + "\\uninstall.exe", "/S"}, folder, xharness::findProgram("wine"));
    ASSERT_TRUE(uninstalled.exited && uninstalled.status == 0) << "the uninstaller ended with " << uninstalled.status;
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while ((fs::exists(installedFolder) || registryKeyExists(uninstallKey, folder)) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(fs::exists(installedFolder)) << "left behind: " << installedFolder;
    EXPECT_FALSE(fs::exists(startMenu)) << "left behind: " << startMenu;
    for (const std::string& key : {progid, std::string(classesKey) + "\\Applications\\gridvieww.exe",
                                   std::string(uninstallKey), std::string(settingsKey)})
        EXPECT_FALSE(registryKeyExists(key, folder)) << "left behind: " << key;
    EXPECT_EQ(registryValue(std::string(classesKey) + "\\.bmp\\OpenWithProgids", "gridview.bmp", folder), std::nullopt);
    EXPECT_EQ(registryValue("HKCU\\Environment", "Path", folder), pathBefore) << "the PATH is not as it was";
}

}  // namespace
}  // namespace wine_e2e
