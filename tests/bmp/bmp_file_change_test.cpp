// A sheet left in its file (the image's lazy area) when the file changes or
// goes after the load, and inputs that cannot be left there. What the image
// promises: a pixel once read keeps what it was read as; one read later
// reads as the open file holds it then, and where the file no longer holds
// a row's part in full (64 pixels, a band of the area) it reads as the image
// held it before the load, as if the file had ended there. A file removed or replaced by another keeps reading as it
// was, since the image holds it open; it is let go with the image.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "backends/backend_memory.h"
#include "bmp_writer.h"
#include "core/bmp_load.h"
#include "core/image.h"
#include "temp_folder.h"

namespace {

using graphics::Pixel;
using Bytes = std::vector<std::uint8_t>;
using testing_support::TempFolder;

constexpr int width = 150;  // three bands of the lazy area
constexpr int height = 6;
constexpr Pixel untouched = 0xFFFF00FF;

struct ImageDeleter {
    void operator()(graphics::Image* image) const { graphics::destroyImage(image); }
};
using ImagePtr = std::unique_ptr<graphics::Image, ImageDeleter>;

// Every pixel its own colour, seed apart from another picture's.
std::vector<Pixel> picture(unsigned seed)
{
    std::vector<Pixel> pixels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels.push_back(0xFF000000 | ((seed * 0x10000 + y * 0x100 + x) & 0xFFFFFF));
    return pixels;
}

Bytes sheet(unsigned seed) { return bmpwriter::encodeBmp(width, height, picture(seed), {}); }

// A new image loaded from path, left in its file.
ImagePtr loadLeftInFile(const std::string& path)
{
    graphics::MemoryScreen memory;
    const std::uint64_t before = graphics::readLazilyAbove(0);
    ImagePtr image(graphics::createImage(width, height));
    graphics::loadBmp(path, image.get());
    graphics::readLazilyAbove(before);
    return image;
}

Pixel pixelOf(const std::vector<Pixel>& pixels, int x, int y)
{
    return pixels[static_cast<std::size_t>(y) * width + x];
}

// The rows of the bottom-up 24-bit file: 450 bytes of pixels padded to 452
// each, after 54 of headers.
constexpr long rowBytes = (width * 3 + 3) / 4 * 4;
constexpr long storedRowsAt(long rows) { return 54 + rows * rowBytes; }

struct ChangeCase {
    std::string name;
    std::function<void(const TempFolder&, const std::string& path)> change;
    // What pixel (x, y) reads as, the top row and the first band having been read before the change.
    std::function<Pixel(int x, int y)> expected;
};

bool readBefore(int x, int y) { return y == 0 || x < 64; }

const std::vector<ChangeCase> changeCases = {
    {"removed", [](const TempFolder&, const std::string& path) { std::filesystem::remove(path); },
     [](int x, int y) { return pixelOf(picture(1), x, y); }},
    {"replaced_by_another_file",
     [](const TempFolder& folder, const std::string& path) {
         ASSERT_TRUE(bmpwriter::writeFile(folder.file("other.bmp"), sheet(2)));
         std::filesystem::rename(folder.file("other.bmp"), path);
     },
     [](int x, int y) { return pixelOf(picture(1), x, y); }},
    // The two bottom rows stay whole; the third from the bottom loses its
    // last pixel's last byte, so its third band is no longer held.
    {"cut_short",
     [](const TempFolder&, const std::string& path) {
         std::filesystem::resize_file(path, storedRowsAt(2) + width * 3 - 1);
     },
     [](int x, int y) {
         const bool held = y >= height - 2 || (y == height - 3 && x < 128);
         return readBefore(x, y) || held ? pixelOf(picture(1), x, y) : untouched;
     }},
    {"written_over_in_place",
     [](const TempFolder&, const std::string& path) { ASSERT_TRUE(bmpwriter::writeFile(path, sheet(2))); },
     [](int x, int y) { return pixelOf(picture(readBefore(x, y) ? 1 : 2), x, y); }},
    {"grown", [](const TempFolder&, const std::string& path) { std::filesystem::resize_file(path, 1 << 20); },
     [](int x, int y) { return pixelOf(picture(1), x, y); }},
};

class FileChange : public testing::TestWithParam<ChangeCase> {};

void PrintTo(const ChangeCase& row, std::ostream* out) { *out << row.name; }

TEST_P(FileChange, PixelsReadBeforeStayAndTheRestReadAsTheFileIsThen)
{
    const ChangeCase& row = GetParam();
    const TempFolder folder;
    const std::string path = folder.file("sheet.bmp");
    ASSERT_TRUE(bmpwriter::writeFile(path, sheet(1)));
    ImagePtr image = loadLeftInFile(path);
    ASSERT_TRUE(image && image->lazy);
    for (int x = 0; x < width; ++x) ASSERT_EQ(image->at(x, 0), pixelOf(picture(1), x, 0));
    for (int y = 0; y < height; ++y) ASSERT_EQ(image->at(0, y), pixelOf(picture(1), 0, y));

    row.change(folder, path);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(image->at(x, y), row.expected(x, y)) << "at " << x << "," << y;
}

INSTANTIATE_TEST_SUITE_P(Changes, FileChange, testing::ValuesIn(changeCases),
                         [](const auto& info) { return info.param.name; });

std::size_t openDescriptors()
{
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++count;
    return count;
}

TEST(LeftInFile, HoldsTheFileOpenUntilTheImageGoes)
{
    const TempFolder folder;
    const std::string path = folder.file("sheet.bmp");
    ASSERT_TRUE(bmpwriter::writeFile(path, sheet(1)));
    const std::size_t before = openDescriptors();
    ImagePtr image = loadLeftInFile(path);
    ASSERT_TRUE(image && image->lazy);
    EXPECT_EQ(openDescriptors(), before + 1);
    image.reset();
    EXPECT_EQ(openDescriptors(), before);
}

// A pipe can be read only in order, so its sheet is read whole at the load.
TEST(LeftInFile, NotFromAPipe)
{
    std::signal(SIGPIPE, SIG_IGN);
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    const Bytes bytes = sheet(1);
    std::thread writer([&] {
        [[maybe_unused]] const ssize_t written = write(ends[1], bytes.data(), bytes.size());
        close(ends[1]);
    });
    ImagePtr image = loadLeftInFile("/proc/self/fd/" + std::to_string(ends[0]));
    writer.join();
    close(ends[0]);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->lazy, nullptr);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) ASSERT_EQ(image->at(x, y), pixelOf(picture(1), x, y)) << "at " << x << "," << y;
}

}  // namespace
