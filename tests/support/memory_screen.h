// A screen with no window, for tests of everything that draws: the pixels
// are the frame's own, and nothing shows them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "backend.h"
#include "frame.h"
#include "image.h"
#include "screen.h"

namespace testing_support {

class MemoryBackend final : public graphics::Backend {
public:
    void wake() override {}
};

inline std::unique_ptr<graphics::Backend> openMemoryBackend(graphics::Frame&)
{
    return std::make_unique<MemoryBackend>();
}

// Opens a fresh 640 x 480 screen, filled with fill, and closes it when done.
class MemoryScreen {
public:
    explicit MemoryScreen(graphics::Pixel fill = 0)
    {
        static const graphics::OpenBackend table[] = {openMemoryBackend};
        graphics::closeScreen();
        graphics::openScreenWith(table, 640, 480);
        frame().paintRows(0, 0, [&](graphics::Pixel* pixels) { std::fill(pixels, pixels + 640 * 480, fill); });
    }
    ~MemoryScreen() { graphics::closeScreen(); }
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    graphics::Frame& frame() { return *graphics::openFrame(); }
    std::span<const graphics::Pixel> pixels() { return frame().pixels(); }
    graphics::Pixel at(int x, int y) { return pixels()[static_cast<std::size_t>(y) * 640 + x]; }

    // The runs of changed rows a back end would be handed now, as (first row,
    // row count); taking them clears the marks, as it does for a back end.
    std::vector<std::pair<int, int>> takeChangedRuns()
    {
        std::vector<std::pair<int, int>> runs;
        frame().takeChangedRows(
            [&](int firstRow, int rowCount, const graphics::Pixel*) { runs.emplace_back(firstRow, rowCount); });
        return runs;
    }
};

}  // namespace testing_support
