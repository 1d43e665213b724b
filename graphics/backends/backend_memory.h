// A window back end with no window: the screen is the frame's pixels in
// memory, and nothing shows them. Tests, fuzzers, benchmarks and the sheet
// tool's page preview draw on it exactly as the viewer draws on a window.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "core/backend.h"
#include "core/frame.h"
#include "core/image.h"
#include "core/screen.h"

namespace graphics {

class MemoryBackend final : public Backend {
public:
    void wake() override {}
};

inline std::unique_ptr<Backend> openMemoryBackend(Frame&) { return std::make_unique<MemoryBackend>(); }

// Opens a fresh 640 x 480 screen, filled with fill, and closes it when done.
class MemoryScreen {
public:
    explicit MemoryScreen(Pixel fill = 0)
    {
        static const OpenBackend table[] = {openMemoryBackend};
        closeScreen();
        openScreenWith(table, 640, 480);
        frame().paintRows(0, 0, [&](Pixel* pixels) { std::fill(pixels, pixels + 640 * 480, fill); });
    }
    ~MemoryScreen() { closeScreen(); }
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    Frame& frame() { return *openFrame(); }
    std::span<const Pixel> pixels() { return frame().pixels(); }
    Pixel at(int x, int y) { return pixels()[static_cast<std::size_t>(y) * 640 + x]; }

    // The runs of changed rows a back end would be handed now, as (first row,
    // row count); taking them clears the marks, as it does for a back end.
    std::vector<std::pair<int, int>> takeChangedRuns()
    {
        std::vector<std::pair<int, int>> runs;
        frame().takeChangedRows(
            [&](int firstRow, int rowCount, const Pixel*) { runs.emplace_back(firstRow, rowCount); });
        return runs;
    }
};

}  // namespace graphics
