// The graphics layer on its own, through a small probe program: how text
// output looks in the window, and that drawing shows without a refresh call.
#include <thread>

#include "core/console_font.h"
#include "viewer_fixture.h"

namespace e2e {
namespace {

// The viewer closes its window right after the failure message, too soon to
// capture it; the probe prints the same line and waits.
class GraphicsProbe : public OnDisplayWith<Build> {};

TEST_P(GraphicsProbe, MessageIsDrawnWithConsoleFontAtTopLeft)
{
    const std::string message = "Error: Can not open file";
    auto child = launch(GetParam(), {"print", message});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << "no window; the probe: " << xharness::describe(child->waitForExit(0ms));

    auto inkExpected = [&](int x, int y) {
        if (y >= graphics::consoleGlyphHeight || x >= graphics::consoleGlyphWidth * static_cast<int>(message.size()))
            return false;
        const std::uint8_t* glyph = graphics::consoleGlyph(static_cast<unsigned char>(message[x / 8]));
        return (glyph[y] & (0x80 >> (x % 8))) != 0;
    };
    auto mismatches = [&](const Capture& shot) {
        if (shot.pixels.empty()) return -1;
        int count = 0;
        for (int y = 0; y < shot.height; ++y)
            for (int x = 0; x < shot.width; ++x) count += (shot.at(x, y) != 0) != inkExpected(x, y);
        return count;
    };
    const Capture shot = server.captureWhen(
        window, screenWidth, screenHeight, [&](const Capture& got) { return mismatches(got) == 0; }, 10s);
    EXPECT_EQ(mismatches(shot), 0) << "pixels whose ink (non-black) differs from the console font's glyphs";

    ASSERT_TRUE(server.waitForFocus(window));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    Running running{std::move(child), window};
    expectCleanExit(running);
}

// The probe draws an orange 100 x 50 rectangle at (200, 150) a while after
// its window opened and says so on standard output; the window must show
// it soon with no further call. The bound is loose on purpose.
TEST_P(GraphicsProbe, LateDrawingShowsWithoutRefreshCall)
{
    auto child = launch(GetParam(), {"late-rectangle"});
    const Window window = server.waitForWindow(15s);
    ASSERT_NE(window, None) << "no window; the probe: " << xharness::describe(child->waitForExit(0ms));

    auto deadline = std::chrono::steady_clock::now() + 15s;
    while (child->standardOutput().find("drawn") == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(2ms);
    ASSERT_NE(child->standardOutput().find("drawn"), std::string::npos) << "the probe never drew";
    const auto drawn = std::chrono::steady_clock::now();

    auto showsRectangle = [](const Capture& shot) {
        for (int y = 150; y < 200; ++y)
            for (int x = 200; x < 300; ++x)
                if (shot.at(x, y) != 0xFF8000) return false;
        return shot.at(199, 150) == 0 && shot.at(300, 199) == 0;
    };
    const Capture shot = server.captureWhen(window, screenWidth, screenHeight, showsRectangle, 5s);
    const auto shown = std::chrono::steady_clock::now();
    ASSERT_TRUE(showsRectangle(shot)) << "the rectangle never showed in the window";
    EXPECT_LT(shown - drawn, 500ms) << "took "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(shown - drawn).count()
                                    << " ms";

    ASSERT_TRUE(server.waitForFocus(window));
    ASSERT_TRUE(server.pressChord({XK_Return}));
    Running running{std::move(child), window};
    expectCleanExit(running);
}

INSTANTIATE_TEST_SUITE_P(Builds, GraphicsProbe, testing::ValuesIn(probeBuilds), buildName);

}  // namespace
}  // namespace e2e
