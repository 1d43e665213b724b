#include "core/frame.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <utility>
#include <vector>

using graphics::Frame;
using graphics::Pixel;

namespace {

using Runs = std::vector<std::pair<int, int>>;

Runs takeRuns(Frame& frame)
{
    Runs runs;
    frame.takeChangedRows([&](int firstRow, int rowCount, const Pixel*) { runs.emplace_back(firstRow, rowCount); });
    return runs;
}

struct RunCase {
    const char* name;
    Runs painted;  // (first row, row count) of each paint, in order
    Runs shown;    // the runs a back end is handed afterwards
};

TEST(FrameRows, ChangedRowsReachTheBackEndAsRunsTopToBottom)
{
    const RunCase cases[] = {
        {"one band", {{3, 2}}, {{3, 2}}},
        {"apart", {{7, 1}, {0, 2}}, {{0, 2}, {7, 1}}},
        {"touching bands merge", {{2, 2}, {4, 3}}, {{2, 5}}},
        {"overlapping bands merge", {{1, 4}, {3, 4}}, {{1, 6}}},
        {"first and last row", {{0, 1}, {9, 1}}, {{0, 1}, {9, 1}}},
        {"every row", {{0, 10}}, {{0, 10}}},
        {"nothing", {{5, 0}}, {}},
    };
    for (const RunCase& c : cases) {
        Frame frame(4, 10, "test");
        for (auto [first, count] : c.painted) frame.paintRows(first, count, [](Pixel*) {});
        EXPECT_EQ(takeRuns(frame), c.shown) << c.name;
        EXPECT_TRUE(takeRuns(frame).empty()) << c.name << ": taking rows clears their marks";
    }
}

TEST(FrameRows, OnlyTheFirstPaintOfCleanRowsAsksForAWakeUp)
{
    Frame frame(4, 10, "test");
    EXPECT_TRUE(frame.paintRows(2, 1, [](Pixel*) {}));
    EXPECT_FALSE(frame.paintRows(5, 1, [](Pixel*) {})) << "the back end is awake already";
    EXPECT_FALSE(frame.paintRows(0, 0, [](Pixel*) {})) << "no rows, nothing to show";
    takeRuns(frame);
    EXPECT_TRUE(frame.paintRows(5, 1, [](Pixel*) {}));
}

TEST(FrameRows, StartsBlackAndHandsOverWhatWasPainted)
{
    Frame frame(2, 3, "test");
    for (Pixel pixel : frame.pixels()) EXPECT_EQ(pixel, 0u);
    frame.paintRows(1, 1, [](Pixel* pixels) { pixels[2] = 0xABCDEF; });
    std::vector<Pixel> shown;
    frame.takeChangedRows([&](int, int rowCount, const Pixel* rows) { shown.assign(rows, rows + 2 * rowCount); });
    EXPECT_EQ(shown, (std::vector<Pixel>{0xABCDEF, 0}));

    frame.paintRows(0, 1, [](Pixel*) {});
    Runs all;
    frame.takeAllRows([&](int firstRow, int rowCount, const Pixel*) { all.emplace_back(firstRow, rowCount); });
    EXPECT_EQ(all, (Runs{{0, 3}}));
    EXPECT_TRUE(takeRuns(frame).empty()) << "taking all rows clears every mark";
}

// A back end that sends rows straight from the frame is handed the runs and
// then, the lock still held, the whole frame, with the runs' pixels where the
// runs said; a window shown again reads the frame without taking its marks.
TEST(FrameRows, SendsStraightFromTheWholeFrameUnderTheSameLock)
{
    Frame frame(2, 4, "test");
    frame.paintRows(1, 1, [](Pixel* pixels) { pixels[2] = 0x123456; });
    frame.paintRows(3, 1, [](Pixel* pixels) { pixels[7] = 0x654321; });
    Runs runs;
    std::vector<Pixel> sent;
    EXPECT_TRUE(frame.takeChangedRows(
        [&](int firstRow, int rowCount, const Pixel*) { runs.emplace_back(firstRow, rowCount); },
        [&](const Pixel* pixels) {
            EXPECT_EQ(runs, (Runs{{1, 1}, {3, 1}})) << "every run is handed over before the frame is sent";
            sent.assign(pixels, pixels + 8);
        }));
    EXPECT_EQ(sent, (std::vector<Pixel>{0, 0, 0x123456, 0, 0, 0, 0, 0x654321}));
    EXPECT_FALSE(frame.takeChangedRows([](int, int, const Pixel*) {}, [](const Pixel*) { ADD_FAILURE(); }))
        << "nothing changed, nothing sent";

    frame.paintRows(0, 1, [](Pixel* pixels) { pixels[0] = 0xFFFFFF; });
    Pixel first = 0;
    frame.readAllRows([&](const Pixel* pixels) { first = pixels[0]; });
    EXPECT_EQ(first, 0xFFFFFFu);
    EXPECT_TRUE(frame.hasChangedRows()) << "reading the frame leaves its marks";
}

// A key latched at any moment after the frame was made ends the wait, even
// before the wait began; so does a close request from another thread.
TEST(FrameWait, EndsOnAKeyOrCloseFromTheWindowThread)
{
    {
        Frame frame(1, 1, "test");
        frame.latchKey();
        frame.waitForKeyOrClose();
    }
    for (bool closeInstead : {false, true}) {
        Frame frame(1, 1, "test");
        std::thread windowThread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (closeInstead) {
                frame.requestClose();
            } else {
                frame.latchKey();
            }
        });
        frame.waitForKeyOrClose();
        windowThread.join();
    }
}

}  // namespace
