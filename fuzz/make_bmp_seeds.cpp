// Writes one small BMP of each form into the folder given, as seeds for the
// BMP fuzz target.
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_writer.h"

// Builds one 11 x 5 picture and a list of named forms, then encodes the picture once per form and
// writes each result as NAME.bmp in the folder. The names must stay distinct, since each is a file
// name. The first file that cannot be written ends the run with 1, leaving those before it in
// place.
int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 1;
    }
    const std::string folder = argv[1];
    const std::vector<std::uint32_t> colours = {0xFFFF00FF, 0x00000000, 0x80FFFFFF, 0x3C123456,
                                                0xFF89ABCD, 0x01FEDCBA, 0x7F00FF00, 0xC00000FF};
    // An odd width leaves rows short of BMP's four-byte boundary at every depth but 32: at 24 bits
    // a row is 33 bytes, padded to 36.
    const int width = 11;
    const int height = 5;
    std::vector<std::uint32_t> picture;
    // Each row opens with four equal pixels, then changes at each step: row 0 takes colours 0 0 0
    // 0 4 5 6 7 0 1 2, so runs and unlike neighbours both occur.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) picture.push_back(colours[(x < 4 ? y : x + y) % colours.size()]);
    std::vector<std::uint32_t> twoColours;
    twoColours.reserve(picture.size());
    // One bit a pixel can tell only two colours apart, so all but the first become the second.
    for (const std::uint32_t pixel : picture) twoColours.push_back(pixel == colours[0] ? colours[0] : colours[1]);

    std::vector<std::pair<std::string, bmpwriter::BmpForm>> forms;
    // Five header sizes by six depths give 30 forms; only those with the 108-byte header are
    // stored top row first.
    for (const int header : {12, 40, 56, 108, 124})
        for (const int bpp : {1, 4, 8, 16, 24, 32})
            forms.push_back({"h" + std::to_string(header) + "_" + std::to_string(bpp),
                             {.headerSize = header, .bitsPerPixel = bpp, .topDown = header == 108}});
    // The 12-byte header is left out because it has no compression field.
    for (const int header : {40, 56, 124}) {
        forms.push_back(
            {"bf565_h" + std::to_string(header),
             {.headerSize = header, .bitsPerPixel = 16, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F, 0}}});
        forms.push_back(
            {"bf4444_h" + std::to_string(header),
             {.headerSize = header, .bitsPerPixel = 16, .compression = 3, .masks = {0xF00, 0xF0, 0xF, 0xF000}}});
        forms.push_back({"bf8888_h" + std::to_string(header),
                         {.headerSize = header,
                          .bitsPerPixel = 32,
                          .compression = 3,
                          .masks = {0xFF0000, 0xFF00, 0xFF, 0xFF000000}}});
        forms.push_back({"bf1010102_h" + std::to_string(header),
                         {.headerSize = header,
                          .bitsPerPixel = 32,
                          .compression = 3,
                          .masks = {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}}});
        forms.push_back(
            {"rle8_h" + std::to_string(header), {.headerSize = header, .bitsPerPixel = 8, .compression = 1}});
        forms.push_back(
            {"rle4_h" + std::to_string(header), {.headerSize = header, .bitsPerPixel = 4, .compression = 2}});
    }
    // Hand-written stream: three pixels of index 1, a move of one right and one up, two of index
    // 2, end of line, three literals (0, 1, 2) with a pad byte to keep the stream even, end of
    // bitmap.
    forms.push_back({"rle8_delta",
                     {.bitsPerPixel = 8,
                      .compression = 1,
                      .palette = {0xFF00FF, 0x00FF00, 0x123456},
                      .pixelData = std::vector<std::uint8_t>{3, 1, 0, 2, 1, 1, 2, 2, 0, 0, 0, 3, 0, 1, 2, 0, 0, 1}}});
    // Here 5, 0x12 alternates the two nibbles as 1 2 1 2 1; after the end of line and a move two
    // right, the literals 2, 1, 0 fill two bytes and need no pad.
    forms.push_back({"rle4_delta",
                     {.bitsPerPixel = 4,
                      .compression = 2,
                      .palette = {0xFF00FF, 0x00FF00, 0x123456},
                      .pixelData = std::vector<std::uint8_t>{5, 0x12, 0, 0, 0, 2, 2, 0, 0, 3, 0x21, 0, 0, 1}}});
    forms.push_back({"short_palette_8", {.bitsPerPixel = 8, .colorsUsed = 3}});

    for (const auto& [name, form] : forms) {
        const bool bilevel = form.bitsPerPixel == 1;
        const auto bytes = bmpwriter::encodeBmp(width, height, bilevel ? twoColours : picture, form);
        if (!bmpwriter::writeFile(folder + "/" + name + ".bmp", bytes)) {
            std::fprintf(stderr, "cannot write %s/%s.bmp\n", folder.c_str(), name.c_str());
            return 1;
        }
    }
    return 0;
}
