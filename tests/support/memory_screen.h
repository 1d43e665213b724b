// A screen with no window, for tests of everything that draws: the pixels
// are the Screen's own, and nothing shows them.
#pragma once

#include <algorithm>

#include "backend.h"
#include "image.h"
#include "screen.h"

namespace testing_support {

class MemoryBackend final : public graphics::Backend {
public:
    bool hasScreen() const override { return true; }
    void wake() override {}
};

inline std::unique_ptr<graphics::Backend> openMemoryBackend(graphics::Screen&)
{
    return std::make_unique<MemoryBackend>();
}

// Opens a fresh 640 x 480 screen, filled with fill, and closes it when done.
class MemoryScreen {
public:
    explicit MemoryScreen(graphics::Pixel fill = 0)
    {
        static const graphics::BackendEntry table[] = {{"memory", openMemoryBackend}};
        graphics::closeScreen();
        graphics::openScreenWith(table, 640, 480);
        std::fill(screen().pixels.begin(), screen().pixels.end(), fill);
    }
    ~MemoryScreen() { graphics::closeScreen(); }
    MemoryScreen(const MemoryScreen&) = delete;
    MemoryScreen& operator=(const MemoryScreen&) = delete;

    graphics::Screen& screen() { return *graphics::activeScreen(); }
    graphics::Pixel at(int x, int y) { return screen().pixels[static_cast<std::size_t>(y) * 640 + x]; }
};

}  // namespace testing_support
