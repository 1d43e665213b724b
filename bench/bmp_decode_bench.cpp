// Decode speed of a 4096 x 1536 glyph sheet in each stored form, counted in
// bytes of 32-bit output a second: the whole file at once, and fed a chunk
// at a time into an image as the load does; beside a plain copy of those
// bytes and beside SDL's load from memory followed by its conversion to
// ARGB8888.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "core/bmp_decode.h"

namespace {

constexpr int sheetWidth = 4096;
constexpr int sheetHeight = 1536;
// Starting from std::int64_t makes the product 64-bit; it comes to 25165824 bytes, 24 MiB a pass.
constexpr std::int64_t outputBytes = std::int64_t{sheetWidth} * sheetHeight * 4;

struct Form {
    std::string name;
    bmpwriter::BmpForm form;
    // How many distinct colours makeSheet may use, ground included; 0 means there is no palette to
    // stay within. A nonzero count must be at least 2, since makeSheet takes a remainder by
    // colours - 1.
    std::size_t colours;
};

// Each nonzero count is what the palette indices can tell apart: 2 for 1 bit, 16 for 4 and 256 for
// 8.
const std::vector<Form> forms = {
    {"bpp1", {.bitsPerPixel = 1}, 2},
    {"bpp4", {.bitsPerPixel = 4}, 16},
    {"bpp8", {.bitsPerPixel = 8}, 256},
    {"bpp16", {.bitsPerPixel = 16}, 0},
    {"bpp16_565", {.bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x07E0, 0x001F, 0}}, 0},
    {"bpp24", {.bitsPerPixel = 24}, 0},
    {"bpp32", {.bitsPerPixel = 32}, 0},
    {"bpp32_10_10_10_2",
     {.headerSize = 124, .bitsPerPixel = 32, .compression = 3, .masks = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}},
     0},
    {"rle8", {.bitsPerPixel = 8, .compression = 1}, 256},
};

// Glyph-like: magenta ground with strokes. Paletted forms draw from a fixed
// set of colours; the others get a different colour nearly every pixel.
std::vector<std::uint32_t> makeSheet(std::size_t colours)
{
    std::vector<std::uint32_t> sheet(static_cast<std::size_t>(sheetWidth) * sheetHeight);
    for (int y = 0; y < sheetHeight; ++y) {
        for (int x = 0; x < sheetWidth; ++x) {
            // Blocks 3 pixels wide and 5 high are stroke or ground as a whole: at (0, 0) the
            // exclusive or is 0, a stroke; at (3, 0) it is 1, ground.
            const bool stroke = ((x / 3) ^ (y / 5)) % 3 == 0;
            std::uint32_t colour = 0xFFFF00FF;
            if (stroke) {
                // With 16 colours the strokes are the 15 greys 0x010101 to 0x0F0F0F, which with
                // magenta just fill the palette. Without a palette the shift binds before the or,
                // so the top 24 bits of the wrapped sum become the colour and alpha stays 0xFF.
                colour = colours ? 0xFF000000 | (0x10101 * (1 + (x * 7 + y * 13) % (colours - 1)) & 0xFFFFFF)
                                 : 0xFF000000 | static_cast<std::uint32_t>(x * 2654435761u + y * 40503u) >> 8;
                // A remainder by 1 is always 0, so two colours would give only 0x010101; white
                // takes its place.
                if (colours == 2) colour = 0xFFFFFFFF;
            }
            sheet[static_cast<std::size_t>(y) * sheetWidth + x] = colour;
        }
    }
    return sheet;
}

std::vector<std::uint8_t> encodeForm(const Form& form)
{
    return bmpwriter::encodeBmp(sheetWidth, sheetHeight, makeSheet(form.colours), form.form);
}

void decode(benchmark::State& state, const Form& form)
{
    // Making and encoding the sheet stays ahead of the loop, so it is not timed.
    const std::vector<std::uint8_t> file = encodeForm(form);
    std::vector<graphics::Pixel> pixels(static_cast<std::size_t>(sheetWidth) * sheetHeight);
    const graphics::PixelTarget target{pixels.data(), sheetWidth, sheetHeight, sheetWidth};
    for (auto _ : state) {
        const graphics::BmpResult result = graphics::decodeBmp(file, target);
        if (result != graphics::BmpResult::decoded) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    // Counting output rather than file bytes puts a small 1-bit file and a 32-bit one on the same
    // scale as memcpy.
    state.SetBytesProcessed(state.iterations() * outputBytes);
}

// As a load decodes: fed 1 MiB at a time into an image, whose rows are
// marked as they are written.
void decodeInChunks(benchmark::State& state, const Form& form)
{
    constexpr std::size_t chunkBytes = std::size_t{1} << 20;
    const std::vector<std::uint8_t> file = encodeForm(form);
    const std::span<const std::uint8_t> bytes(file);
    const std::optional<graphics::BmpLayout> layout = graphics::readBmpLayout(bytes);
    std::vector<graphics::Pixel> pixels(static_cast<std::size_t>(sheetWidth) * sheetHeight);
    graphics::RowMarks rows;
    const graphics::PixelTarget target{pixels.data(), sheetWidth, sheetHeight, sheetWidth, &rows};
    for (auto _ : state) {
        // Assigned in place because target holds the address of rows; each pass starts with fresh
        // marks, and making them is part of the time.
        rows = graphics::RowMarks(sheetHeight);
        graphics::BmpDecoder decoder(*layout, target);
        // The last chunk is cut to what is left. The 24-bit sheet has 4096 * 3 * 1536 bytes of
        // pixels, 18 MiB, so with its headers it takes at most 19 feeds.
        for (std::size_t at = 0; at < file.size() && decoder.wantsMore(); at += chunkBytes)
            decoder.feed(bytes.subspan(at, std::min(chunkBytes, file.size() - at)));
        if (decoder.finish() != graphics::BmpResult::decoded) state.SkipWithError("not decoded");
        benchmark::DoNotOptimize(pixels.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * outputBytes);
}

void sdlLoadAndConvert(benchmark::State& state, const Form& form)
{
    const std::vector<std::uint8_t> file = encodeForm(form);
    for (auto _ : state) {
        SDL_RWops* stream = SDL_RWFromConstMem(file.data(), static_cast<int>(file.size()));
        // The 1 hands the stream over to be closed by the load, whether or not it succeeds.
        SDL_Surface* loaded = SDL_LoadBMP_RW(stream, 1);
        if (!loaded) {
            state.SkipWithError(SDL_GetError());
            break;
        }
        // The conversion makes a second surface. Both are freed within the pass, so the time
        // includes allocating them, where the other decodes write into one buffer kept across
        // passes.
        SDL_Surface* converted = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
        benchmark::DoNotOptimize(converted->pixels);
        SDL_FreeSurface(converted);
        SDL_FreeSurface(loaded);
    }
    state.SetBytesProcessed(state.iterations() * outputBytes);
}

void copyOutput(benchmark::State& state)
{
    const std::vector<std::uint8_t> from(static_cast<std::size_t>(outputBytes), 0x5A);
    std::vector<std::uint8_t> to(static_cast<std::size_t>(outputBytes));
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), to.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * outputBytes);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::RegisterBenchmark("memcpy", copyOutput)->Unit(benchmark::kMillisecond);
    for (const Form& form : forms) {
        benchmark::RegisterBenchmark(("decode/" + form.name).c_str(), decode, form)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chunked/" + form.name).c_str(), decodeInChunks, form)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("sdl/" + form.name).c_str(), sdlLoadAndConvert, form)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    // Initialize takes the benchmark flags out of argv; whatever is left is unknown and ends the
    // run before anything is measured.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
