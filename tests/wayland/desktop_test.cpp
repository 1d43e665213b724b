// gridview in the sessions of the major desktops: sway, GNOME's mutter and
// KDE's KWin, each with both WAYLAND_DISPLAY and DISPLAY set as a session
// has them. In each the native Wayland window must be the one chosen, exact
// at scale 1 and in exact 2 x 2 blocks at scale 2, active (its title bar
// drawn as the focused window's) when it appears, and ended by a key and by
// the compositor's own close, with status 0.
#include "desktop_harness.h"
#include "weston_harness.h"

#include <thread>

namespace wayland {
namespace {

using namespace std::chrono_literals;
using e2e::PrintTo;
using Clock = std::chrono::steady_clock;

struct DesktopRow {
    const char* name;
    Desktop desktop;
    int scale;  // of a page pixel, in device pixels
    int scale120 = 0;
    // Black rows between the window's top and the page's: a fractional
    // scale's buffer is the surface's 640 x 480 at the device's size, with
    // the page in whole device pixels in its middle.
    int margin = 0;
};

const DesktopRow desktopRows[] = {
    {"sway_scale_1", Desktop::sway, 1},
    {"sway_scale_2", Desktop::sway, 2},
    {"mutter_scale_1", Desktop::mutter, 1},
    {"mutter_scale_2", Desktop::mutter, 2},
    {"kwin_scale_1", Desktop::kwin, 1},
    {"kwin_scale_2", Desktop::kwin, 2},
    // 640 x 480 at 1.5 is 960 x 720: the page at 1 x 1, 120 rows down.
    {"kwin_scale_1_5", Desktop::kwin, 1, 180, 120},
};

// Whether a title bar pixel is one each desktop draws only for the focused
// window: sway's focused title colour, libdecor's active title bar under
// mutter (which draws no decorations itself), and under KWin the active
// title's dark text (Breeze draws both title bars alike, and an inactive
// title's text light grey).
bool activeTitlePixel(Desktop desktop, std::uint32_t pixel)
{
    switch (desktop) {
    case Desktop::sway: return pixel == 0x285577;
    case Desktop::mutter: return pixel == 0x080706;
    case Desktop::kwin: return (pixel >> 16 & 0xFF) < 0x50 && (pixel >> 8 & 0xFF) < 0x50 && (pixel & 0xFF) < 0x50;
    }
    return false;
}

class InDesktop : public testing::TestWithParam<DesktopRow> {
protected:
    void SetUp() override
    {
        session =
            std::make_unique<DesktopSession>(DesktopOptions{GetParam().desktop, GetParam().scale, GetParam().scale120});
        ASSERT_TRUE(session->ok()) << session->error() << "\n" << session->compositorLog();
        ASSERT_FALSE(temp.root().empty());
        path = temp.file("sheet.bmp");
        sheet = e2e::patternSheet(8, 8, 11);
        ASSERT_TRUE(e2e::writeSheet(path, sheet));
        want = e2e::expectedPage(sheet, path);
        session->share(temp.root());
        program = session->reachableProgram(GRIDVIEW_PATH, temp.root());
        for (const std::string& needed : {program, path}) {
            std::string unreadable = session->unreadableBySessionUser(needed);
            ASSERT_EQ(unreadable, "") << "the session's user (nobody) cannot reach " << unreadable;
        }
    }

    std::unique_ptr<ChildProcess> launch() { return session->launch({program, path}); }

    // Screenshots until the page shows exactly; where it shows, and the
    // screenshot it shows in.
    std::optional<Place> waitForPage(ChildProcess& child, Capture* shown = nullptr)
    {
        std::string why;
        auto place = wayland::waitForPage(
            child, want, session->scale(), [&](std::string& failure) { return session->screenshot(failure); }, why,
            shown);
        if (!place) ADD_FAILURE() << why;
        return place;
    }

    // Pixels drawn only in a focused window's title bar, in the band of title bar height
    // just above the page.
    int activeTitlePixels(const Capture& shot, const Place& place)
    {
        const int band = 20 * (GetParam().scale120 ? (GetParam().scale120 + 119) / 120 : GetParam().scale);
        const int bottom = place.y - GetParam().margin;
        int count = 0;
        for (int y = std::max(0, bottom - band); y < bottom; ++y)
            for (int x = place.x; x < std::min(shot.width, place.x + want.width * session->scale()); ++x)
                count += activeTitlePixel(GetParam().desktop, shot.at(x, y));
        return count;
    }

    static void expectStatus0(ChildProcess& child)
    {
        auto status = child.waitForExitOrKill(15s);
        EXPECT_TRUE(status && status->exited && status->code == 0)
            << xharness::describe(status) << "; stderr: " << child.standardError();
    }

    std::unique_ptr<DesktopSession> session;
    e2e::TempFolder temp;
    std::string program;
    std::string path;
    e2e::Sheet sheet;
    Capture want;
};

// XWayland is off and DISPLAY names a working X server of its own, so a page
// found in the compositor's output came through the native back end.
TEST_P(InDesktop, NativeWindowIsExactActiveAndEndsOnKey)
{
    auto child = launch();
    Capture shot;
    auto place = waitForPage(*child, &shot);
    ASSERT_TRUE(place);
    // The title bar may be drawn a moment after the page.
    int active = activeTitlePixels(shot, *place);
    for (auto deadline = Clock::now() + 5s; active < 20 && Clock::now() < deadline;) {
        std::this_thread::sleep_for(100ms);
        std::string why;
        if (auto again = session->screenshot(why))
            if (auto moved = findPage(*again, want, session->scale())) active = activeTitlePixels(*again, *moved);
    }
    EXPECT_GE(active, 20) << "the title bar is not drawn as the focused window's";
    // Black from the page up to the title bar, which ends the margin above.
    for (int y = place->y - GetParam().margin; y < place->y; ++y)
        ASSERT_EQ(shot.at(place->x, y), 0u) << "not black " << place->y - y << " rows above the page";
    if (GetParam().margin > 0) {
        EXPECT_NE(shot.at(place->x + 4, place->y - GetParam().margin - 1), 0u) << "no title bar right above the margin";
    }
    EXPECT_EQ(child->standardError(), "");
    ASSERT_TRUE(session->pressKey("Return"));
    expectStatus0(*child);
}

TEST_P(InDesktop, CompositorsCloseEndsWithStatus0)
{
    auto child = launch();
    ASSERT_TRUE(waitForPage(*child));
    ASSERT_TRUE(session->closeFocusedWindow());
    expectStatus0(*child);
}

INSTANTIATE_TEST_SUITE_P(Desktops, InDesktop, testing::ValuesIn(desktopRows),
                         [](const testing::TestParamInfo<DesktopRow>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace wayland
