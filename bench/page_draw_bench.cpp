// The specimen page's draw, one page an iteration: the viewer's own
// drawSpecimenPage onto a screen in memory, beside SDL drawing the same cells
// of the same sheet with a colour-keyed SDL_BlitSurface onto a 640 x 480
// ARGB8888 surface. Neither side clears between pages: a keyed copy costs the
// same whatever the target held. SDL needs the lines spelt out; before it is
// timed, its page is checked pixel for pixel against the viewer's.
#include <benchmark/benchmark.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "backends/backend_memory.h"
#include "grid_font.h"
#include "specimen_page.h"

namespace {

const std::string sheetPath = std::string(EXAMPLES_DIR) + "/dejavu-sans-mono-16x16.bmp";

// SDL's own spelling of the viewer's five lines; sdlDrawsTheSamePage holds it to them.
const std::vector<std::string>& pageLines()
{
    static const std::vector<std::string> lines = {
        "Load: " + sheetPath,
        "Hello World ! 0123456789",
        "@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_",
        "`abcdefghijklmnopqrstuvwxyz{|}~ ",
        "Push any key to exit.",
    };
    return lines;
}

// The same lines, cells, skips and advances as the viewer's page, through SDL.
void drawPageWithSdl(SDL_Surface* sheet, SDL_Surface* screen)
{
    const int cellWidth = sheet->w / 16;
    const int cellHeight = sheet->h / 6;
    const int lineStep = cellHeight + 1;
    const std::vector<std::string>& lines = pageLines();
    for (std::size_t line = 0; line < lines.size(); ++line) {
        int pen = 0;
        for (char byte : lines[line]) {
            int cell = static_cast<unsigned char>(byte) - 32;
            if (cell < 0) continue;
            if (cell < 96) {
                SDL_Rect from{cell % 16 * cellWidth, cell / 16 * cellHeight, cellWidth, cellHeight};
                SDL_Rect to{pen, static_cast<int>(line) * lineStep, cellWidth, cellHeight};
                SDL_BlitSurface(sheet, &from, screen, &to);
            }
            pen += cellWidth;
        }
    }
}

// Timing two draws of different pages would compare nothing, so the SDL
// side must first give the very pixels the viewer gives.
bool sdlDrawsTheSamePage(SDL_Surface* sheet, SDL_Surface* screen)
{
    graphics::MemoryScreen memory;
    drawSpecimenPage(GridFont(sheetPath), sheetPath);
    SDL_FillRect(screen, nullptr, 0);
    drawPageWithSdl(sheet, screen);
    for (int y = 0; y < 480; ++y) {
        const auto* row =
            reinterpret_cast<const std::uint32_t*>(static_cast<const char*>(screen->pixels) + y * screen->pitch);
        for (int x = 0; x < 640; ++x)
            if ((row[x] & 0xFFFFFF) != (memory.at(x, y) & 0xFFFFFF)) return false;
    }
    return true;
}

void gridFontPage(benchmark::State& state)
{
    graphics::MemoryScreen memory;
    const GridFont font(sheetPath);
    if (font.cellWidth != 16 || font.cellHeight != 16) {
        state.SkipWithError("the example sheet is not 16x16 cells");
        return;
    }
    for (auto _ : state) {
        drawSpecimenPage(font, sheetPath);
        benchmark::DoNotOptimize(memory.pixels().data());
        benchmark::ClobberMemory();
    }
}

void sdlKeyedBlitPage(benchmark::State& state)
{
    SDL_Surface* loaded = SDL_LoadBMP(sheetPath.c_str());
    if (!loaded) {
        state.SkipWithError(SDL_GetError());
        return;
    }
    SDL_Surface* sheet = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    SDL_Surface* screen = SDL_CreateRGBSurfaceWithFormat(0, 640, 480, 32, SDL_PIXELFORMAT_ARGB8888);
    SDL_SetColorKey(sheet, SDL_TRUE, SDL_MapRGB(sheet->format, 0xFF, 0x00, 0xFF));
    SDL_SetSurfaceBlendMode(sheet, SDL_BLENDMODE_NONE);

    if (!sdlDrawsTheSamePage(sheet, screen)) state.SkipWithError("SDL's page differs from the viewer's");
    for (auto _ : state) {
        drawPageWithSdl(sheet, screen);
        benchmark::DoNotOptimize(screen->pixels);
        benchmark::ClobberMemory();
    }
    SDL_FreeSurface(screen);
    SDL_FreeSurface(sheet);
}

}  // namespace

BENCHMARK(gridFontPage)->Name("page/grid_font_draw_text");
BENCHMARK(sdlKeyedBlitPage)->Name("page/sdl_keyed_blit");

BENCHMARK_MAIN();
