// What loading a sheet costs in resident memory when the file claims far
// more than it holds: an image takes memory only where pixels are written,
// and the load reads through a bounded buffer, from a file or a pipe. The
// figures are bounds read from /proc/self/status, not timings. Each test
// runs in a process of its own (ctest), so the peak it reads is its own.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "backends/backend_memory.h"
#include "bmp_writer.h"
#include "core/bmp_load.h"
#include "core/image.h"
#include "grid_font.h"
#include "page_render.h"
#include "specimen_page.h"

namespace {

using graphics::Pixel;
using Bytes = std::vector<std::uint8_t>;

constexpr Pixel background = 0x202020;
constexpr long long mebibyte = 1 << 20;

// A field of /proc/self/status, in bytes.
long long statusBytes(const std::string& field)
{
    std::ifstream status("/proc/self/status");
    std::string name;
    while (status >> name) {
        long long kilobytes = 0;
        if (name == field + ":" && status >> kilobytes) return kilobytes * 1024;
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

// Lets VmHWM start again from what is resident now, where the kernel allows it.
void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5\n"; }

class TempFolder {
public:
    TempFolder()
    {
        char name[] = "/tmp/gridview-memory-XXXXXX";
        path = mkdtemp(name);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    std::filesystem::path path;
};

// The 54 bytes of a BMP header claiming width x height and holding no pixel.
Bytes headerClaiming(int width, int height, const bmpwriter::BmpForm& base = {})
{
    bmpwriter::BmpForm form = base;
    form.widthField = width;
    form.heightField = height;
    form.dataOffset = 54;
    Bytes file = bmpwriter::encodeBmp(1, 1, std::vector<std::uint32_t>{0}, form);
    file.resize(54);
    return file;
}

struct HugeClaimCase {
    std::string name;
    Bytes header;
    long long fileBytes;  // the file's size, zeros after the header; 0: the header alone
    bool throughPipe = false;
};

void PrintTo(const HugeClaimCase& row, std::ostream* out) { *out << row.name; }

const std::vector<HugeClaimCase> hugeClaims = {
    {"header_alone_claiming_32767_squared", headerClaiming(32767, 32767), 0},
    {"sparse_2gib_24_bit_claiming_32767_squared", headerClaiming(32767, 32767), 2048 * mebibyte},
    {"sparse_2gib_32_bit_claiming_32767_squared", headerClaiming(32767, 32767, {.bitsPerPixel = 32}), 2048 * mebibyte},
    {"sparse_2gib_rle8_claiming_32767_squared", headerClaiming(32767, 32767, {.bitsPerPixel = 8, .compression = 1}),
     2048 * mebibyte},
    {"pipe_of_256mib_claiming_32767_squared", headerClaiming(32767, 32767), 256 * mebibyte, true},
};

// The page the sheet gives when its rows from firstBlackRow down are black and
// the rest transparent. Its cells are 2047 x 5461, so only the first glyph
// of the first line, "L" (code 76: column 12, row 2), reaches the screen,
// from the top-left of its cell; the lines below start past the screen.
std::vector<Pixel> expectedPage(long long firstBlackRow)
{
    std::vector<Pixel> page(640 * 480, background);
    for (int y = 0; y < 480; ++y)
        if (2 * 5461 + y >= firstBlackRow) std::fill_n(page.begin() + y * 640, 640, 0x000000);
    return page;
}

class HugeClaim : public testing::TestWithParam<HugeClaimCase> {};

TEST_P(HugeClaim, CostsWhatTheFileHoldsAndShowsThePage)
{
    const HugeClaimCase& row = GetParam();
    TempFolder folder;
    std::string path = folder.file("sheet.bmp");
    std::thread writer;
    int readEnd = -1;
    if (row.throughPipe) {
        std::signal(SIGPIPE, SIG_IGN);
        int ends[2];
        ASSERT_EQ(pipe(ends), 0);
        readEnd = ends[0];
        path = std::filesystem::path("/proc/self/fd") / std::to_string(readEnd);
        writer = std::thread([&, writeEnd = ends[1]] {
            const Bytes zeros(mebibyte, 0);
            bool ok = write(writeEnd, row.header.data(), row.header.size()) == static_cast<ssize_t>(row.header.size());
            for (long long sent = 0; ok && sent < row.fileBytes; sent += mebibyte)
                ok = write(writeEnd, zeros.data(), zeros.size()) == static_cast<ssize_t>(zeros.size());
            close(writeEnd);
        });
    } else {
        ASSERT_TRUE(bmpwriter::writeFile(path, row.header));
        if (row.fileBytes > 0) {
            ASSERT_EQ(truncate(path.c_str(), row.fileBytes), 0);
        }
    }

    graphics::MemoryScreen memory(background);
    resetPeak();
    const long long residentBefore = statusBytes("VmRSS");
    std::vector<Pixel> page;
    {
        const GridFont font(path);
        drawSpecimenPage(font, path);
        page.assign(memory.pixels().begin(), memory.pixels().end());
    }
    const long long peakGrowth = statusBytes("VmHWM") - residentBefore;
    // A writer still blocked on a full pipe is let go by its reader closing.
    if (readEnd >= 0) close(readEnd);
    if (writer.joinable()) writer.join();

    RecordProperty("peak_growth_bytes", std::to_string(peakGrowth));
    std::cout << row.name << ": peak resident growth " << peakGrowth / 1024 << " KiB\n";
    EXPECT_LT(peakGrowth, 64 * mebibyte);

    // Rows stored bottom first, 98304 bytes each at 24 bits and 131068 at
    // 32; an RLE stream of zeros is end-of-line codes, which write nothing.
    // Through a pipe the probe reads no size, so the picture goes onto the
    // screen, which takes only the rows past the end of this file.
    long long firstBlackRow = 32767;
    const int bitsPerPixel = row.header[28];
    if (!row.throughPipe && row.fileBytes > 0 && row.header[30] == 0) {
        const long long rowBytes = (32767LL * bitsPerPixel + 31) / 32 * 4;
        const long long rowNeeds = 32767LL * bitsPerPixel / 8;
        firstBlackRow = 32767 - ((row.fileBytes - 54 - rowNeeds) / rowBytes + 1);
    }
    EXPECT_EQ(page, expectedPage(firstBlackRow));
}

INSTANTIATE_TEST_SUITE_P(Files, HugeClaim, testing::ValuesIn(hugeClaims),
                         [](const auto& info) { return info.param.name; });

// A 54-byte file claiming a sheet of hundreds of millions of rows: the
// marks of rows grow with the rows written, none here, so the viewer and
// gridview-sheet --page cost a few megabytes, not one mark a claimed row.
struct TallClaimCase {
    std::string name;
    int width, height;
};

void PrintTo(const TallClaimCase& row, std::ostream* out) { *out << row.name; }

const std::vector<TallClaimCase> tallClaims = {
    {"1_by_268435455", 1, 268435455},
    {"16_by_67108863", 16, 67108863},
};

class TallClaim : public testing::TestWithParam<TallClaimCase> {};

TEST_P(TallClaim, CostsAFewMegabytesInTheViewerAndThePagePreview)
{
    TempFolder folder;
    const std::string path = folder.file("tall.bmp");
    ASSERT_TRUE(bmpwriter::writeFile(path, headerClaiming(GetParam().width, GetParam().height)));
    std::vector<Pixel> page;
    long long viewerGrowth = 0;
    {
        graphics::MemoryScreen memory(background);
        resetPeak();
        const long long residentBefore = statusBytes("VmRSS");
        {
            const GridFont font(path);
            ASSERT_NE(font.sheet, nullptr);
            drawSpecimenPage(font, path);
        }
        viewerGrowth = statusBytes("VmHWM") - residentBefore;
        page.assign(memory.pixels().begin(), memory.pixels().end());
    }
    resetPeak();
    const long long residentBefore = statusBytes("VmRSS");
    const std::vector<std::uint32_t> preview = sheetmaker::drawPageLikeViewer(path);
    const long long previewGrowth = statusBytes("VmHWM") - residentBefore;

    std::cout << GetParam().name << ": peak resident growth " << viewerGrowth / 1024 << " KiB in the viewer, "
              << previewGrowth / 1024 << " KiB for --page\n";
    EXPECT_LT(viewerGrowth, 8 * mebibyte);
    EXPECT_LT(previewGrowth, 8 * mebibyte);
    // No row holds a pixel, so nothing is drawn: cells one pixel wide (or
    // none) of magenta.
    EXPECT_EQ(page, std::vector<Pixel>(640 * 480, background));
    EXPECT_EQ(preview, std::vector<std::uint32_t>(640 * 480, 0));
}

INSTANTIATE_TEST_SUITE_P(Files, TallClaim, testing::ValuesIn(tallClaims),
                         [](const auto& info) { return info.param.name; });

// A large uncompressed sheet is left in its file and costs what the page
// draws from it, a little over a megabyte here where reading it whole
// would take its 24 MiB, and draws the same page.
TEST(LargeSheet, CostsWhatThePageDrawsAndDrawsTheSamePage)
{
    TempFolder folder;
    const std::string path = folder.file("large.bmp");
    {
        // Every pixel its own colour, no two alike in a row, so no part of a
        // glyph's row is one colour and kept as such.
        std::vector<std::uint32_t> pixels(4096 * 1536);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = 0xFF000000 | static_cast<std::uint32_t>(i * 2654435761u >> 8);
        ASSERT_TRUE(bmpwriter::writeFile(path, bmpwriter::encodeBmp(4096, 1536, pixels, {})));
    }
    // The screen is made, filled and resident before the peak is taken.
    graphics::MemoryScreen memory(background);
    const auto drawPage = [&](bool leftInFile) {
        const GridFont font(path);
        EXPECT_TRUE(font.sheet && (font.sheet->lazy != nullptr) == leftInFile);
        drawSpecimenPage(font, path);
        std::vector<Pixel> page(memory.pixels().begin(), memory.pixels().end());
        return page;
    };
    resetPeak();
    const long long residentBefore = statusBytes("VmRSS");
    const std::vector<Pixel> page = drawPage(true);
    const long long peakGrowth = statusBytes("VmHWM") - residentBefore;
    std::cout << "4096x1536 sheet left in its file: peak resident growth " << peakGrowth / 1024 << " KiB\n";
    EXPECT_LT(peakGrowth, 4 * mebibyte);

    memory.frame().paintRows(0, 480, [](Pixel* pixels) { std::fill(pixels, pixels + 640 * 480, background); });
    const std::uint64_t before = graphics::readLazilyAbove(~std::uint64_t{0});
    EXPECT_EQ(page, drawPage(false));
    graphics::readLazilyAbove(before);
}

// Out of memory at any point of its few allocations, a load leaves the
// image as it was or loads it whole, and throws nothing. The address-space
// limit stands in for `ulimit -v`; sanitizers reserve terabytes of it and
// die on a failed allocation, so they skip this.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool sanitized = true;
#elif defined(__has_feature)
constexpr bool sanitized = __has_feature(address_sanitizer) || __has_feature(thread_sanitizer);
#else
constexpr bool sanitized = false;
#endif

// Loads the sheet into an image under address-space limits a little above
// what is in use; gives 0 when every load left the image as it was or
// loaded it whole, the smallest room being too little and the largest enough.
int loadUnderLimits(const std::string& path, const std::vector<std::uint32_t>& picture, int width, int height)
{
    graphics::MemoryScreen memory(background);
    graphics::Image* image = graphics::createImage(width, height);
    if (!image) return 2;
    const long long rooms[] = {0, 64 << 10, 512 << 10, 1 << 20, 2 << 20, 4 << 20, 64 << 20};
    int loaded = 0;
    for (const long long room : rooms) {
        for (int y = 0; y < height; ++y) graphics::fillRow(graphics::targetOf(*image), y, 0xFFFF00FF);
        const rlimit limit{static_cast<rlim_t>(statusBytes("VmSize") + room), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
        graphics::loadBmp(path, image);
        const rlimit none{RLIM_INFINITY, RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &none);
        bool untouched = true;
        bool whole = true;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Pixel got = image->at(x, y);
                untouched = untouched && got == 0xFFFF00FF;
                whole = whole && got == picture[static_cast<std::size_t>(y) * width + x];
            }
        if (!untouched && !whole) return 3;
        loaded += whole ? 1 : 0;
    }
    graphics::destroyImage(image);
    return loaded > 0 && loaded < static_cast<int>(std::size(rooms)) ? 0 : 4;
}

TEST(LowMemory, LeavesTheImageUntouchedOrLoadsItWhole)
{
    if (sanitized) GTEST_SKIP() << "sanitizers cannot run under an address-space limit";
    TempFolder folder;
    const int width = 4096;
    const int height = 96;
    std::vector<std::uint32_t> picture(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < picture.size(); ++i)
        picture[i] = 0xFF000000 | static_cast<std::uint32_t>(i * 2654435761u >> 8);
    const std::string path = folder.file("sheet.bmp");
    ASSERT_TRUE(bmpwriter::writeFile(path, bmpwriter::encodeBmp(width, height, picture, {})));
    EXPECT_EXIT(std::_Exit(loadUnderLimits(path, picture, width, height)), testing::ExitedWithCode(0), "");
}

}  // namespace
