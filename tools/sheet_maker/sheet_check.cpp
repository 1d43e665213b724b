/*
 * Works out what gridview will show for a sheet and words it as report lines plus an exit status.
 * checkSheet probes the sheet's size, parses the first 54 bytes into a HeaderForm and loads the
 * pixels; the load's outcome picks the verdict, while the HeaderForm supplies the wording of the
 * reasons. If there are cells and pixels to look at, CellSurvey walks the 16x6 grid twice, first
 * by cell and then by colour, and returns warning texts. Verdicts without glyphs leave early
 * through one lambda, so size and warning lines appear only when glyphs show.
 */
#include "sheet_check.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>

#include "graphics.h"
#include "grid_font.h"
#include "page_render.h"
#include "program.h"

namespace sheetmaker {

namespace {

// The grid holds codes 32 to 127 row by row, so a cell is the sheet's width / 16 by its height /
// 6, both rounded down.
constexpr int gridColumns = 16;
constexpr int gridRows = 6;
constexpr int firstGridCode = 32;
constexpr std::uint32_t magenta = 0xFF00FF;

// The fields of the file and information headers that decide the form;
// the picture's own width and height, as the decoder reads them.
struct HeaderForm {
    // At most 54, as readHead asks for no more.
    std::size_t bytesRead = 0;
    std::string start;       // the first two bytes
    bool signature = false;  // they are "BM"
    std::uint32_t headerSize = 0;
    std::int64_t width = 0;
    // 64 bits wide so that describeHeader can negate even the lowest 32-bit height without
    // overflow.
    std::int64_t height = 0;
    std::uint32_t planes = 0;
    std::uint32_t bitsPerPixel = 0;
    // Stays 0 for a 12-byte header, from which no such field is read.
    std::uint32_t compression = 0;
};

// Builds the value from the highest byte down. A byte past the end counts as 0, so a short file
// gives zero or partial fields instead of a read out of range. Bytes 28 00 00 00 give 0x28, which
// is 40.
std::uint32_t readLittleEndian(const std::vector<std::uint8_t>& bytes, std::size_t at, int size)
{
    std::uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i) {
        const std::size_t index = at + static_cast<std::size_t>(i);
        value = value << 8 | (index < bytes.size() ? bytes[index] : 0u);
    }
    return value;
}

// Parses whatever bytes there are, even without the BM signature; describeHeader and refusalReason
// therefore test signature and bytesRead before they use the other fields.
HeaderForm readHeaderForm(const std::vector<std::uint8_t>& head)
{
    HeaderForm form;
    form.bytesRead = head.size();
    // The min keeps the range inside a file of 0 or 1 bytes; start is then too short to equal BM.
    form.start.assign(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(head.size(), 2)));
    form.signature = form.start == "BM";
    form.headerSize = readLittleEndian(head, 14, 4);
    // The core header has 16-bit sizes, so its planes and depth sit four bytes earlier than in the
    // longer headers.
    if (form.headerSize == 12) {
        form.width = readLittleEndian(head, 18, 2);
        form.height = readLittleEndian(head, 20, 2);
        form.planes = readLittleEndian(head, 22, 2);
        form.bitsPerPixel = readLittleEndian(head, 24, 2);
    } else {
        form.width = static_cast<std::int32_t>(readLittleEndian(head, 18, 4));
        // The cast brings back the sign: bytes A0 FF FF FF are 0xFFFFFFA0, or -96, a top-down
        // picture 96 rows high.
        form.height = static_cast<std::int32_t>(readLittleEndian(head, 22, 4));
        form.planes = readLittleEndian(head, 26, 2);
        form.bitsPerPixel = readLittleEndian(head, 28, 2);
        form.compression = readLittleEndian(head, 30, 4);
    }
    return form;
}

std::string compressionName(std::uint32_t compression)
{
    switch (compression) {
    case 0: return "no compression";
    case 1: return "RLE8";
    case 2: return "RLE4";
    case 3: return "bit fields";
    case 4: return "JPEG";
    case 5: return "PNG";
    case 6: return "bit fields with alpha";
    default: return "compression " + std::to_string(compression);
    }
}

std::string describeHeader(const HeaderForm& form)
{
    if (!form.signature) {
        // all_of is true for an empty start, which the size test below catches. Bytes from 128 up
        // fail one of the two comparisons whether char is signed or not, so they are not copied
        // into the message.
        const bool printable =
            std::all_of(form.start.begin(), form.start.end(), [](char c) { return c > ' ' && c < 127; });
        return form.start.size() < 2 || !printable ? std::string("not a BMP: it does not start with BM")
                                                   : "not a BMP: it starts with " + form.start + ", not BM";
    }
    // The header size field ends at byte 17; with fewer than 18 bytes its value would be partly
    // filled in with zeros.
    if (form.bytesRead < 18) {
        return "not a BMP: the file ends after " + std::to_string(form.bytesRead) + " bytes";
    }
    std::string text = std::to_string(form.headerSize) + "-byte information header";
    if (form.headerSize == 12) {
        text += " (OS/2 core)";
    }
    text += ", " + std::to_string(form.bitsPerPixel) + " bits per pixel";
    if (form.headerSize != 12) {
        text += ", " + compressionName(form.compression);
    }
    text += form.height < 0 ? ", top-down" : ", bottom-up";
    text +=
        ", picture " + std::to_string(form.width) + "x" + std::to_string(form.height < 0 ? -form.height : form.height);
    return text;
}

// Why the decoder refuses a file, as far as its headers tell.
std::string refusalReason(const HeaderForm& form)
{
    // The tests below only look for a cause: checkSheet calls this once the load has been refused,
    // so a file that passes them all still gets an answer at the end. Their order matters, as the
    // first match is the one reported.
    const std::uint32_t bits = form.bitsPerPixel;
    const bool rle = form.compression == 1 || form.compression == 2;
    if (form.bytesRead < 18 || !form.signature) {
        return "it is not a BMP";
    }
    if (form.headerSize != 12 && form.headerSize != 40 && form.headerSize != 56 && form.headerSize != 108 &&
        form.headerSize != 124) {
        return "its " + std::to_string(form.headerSize) +
               "-byte information header is none of the 12, 40, 56, 108 and 124 bytes the reader takes";
    }
    // A negative height passes, since it only means top-down, while a negative width is reported.
    if (form.width <= 0 || form.height == 0) {
        return "its picture is " + std::to_string(form.width) + "x" + std::to_string(form.height);
    }
    if (form.planes != 1) {
        return "it has " + std::to_string(form.planes) + " planes, not 1";
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
        return std::to_string(bits) + " bits per pixel is none of the 1, 4, 8, 16, 24 and 32 the reader takes";
    }
    if (form.compression > 3) {
        return compressionName(form.compression) + " is not read";
    }
    // RLE8 goes with 8 bits and RLE4 with 4, so RLE8 at 4 bits ends here.
    if (rle && bits != (form.compression == 1 ? 8u : 4u)) {
        return compressionName(form.compression) + " with " + std::to_string(bits) + " bits per pixel";
    }
    if (rle && form.height < 0) {
        return compressionName(form.compression) + " is read bottom-up only";
    }
    if (form.compression == 3 && bits != 16 && bits != 32) {
        return "bit fields need 16 or 32 bits per pixel";
    }
    return "its headers do not add up (the masks or the pixel data's offset)";
}

// Why gridview makes no image for the probed size.
std::string noImageReason(const HeaderForm& form, std::int32_t width, std::int32_t height)
{
    // These are the probed sizes, not the ones in form, so the message shows the numbers no image
    // could be made for.
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    // A core header for 128x96 with 1 plane and 8 bits holds 128, 96, 1 and 8 as 16-bit values.
    // Read as two 32-bit numbers they become 128 + 96 * 65536 = 6291584 and 1 + 8 * 65536 =
    // 524289.
    if (form.signature && form.headerSize == 12) {
        return "a 12-byte core header has 16-bit sizes, which the probe of bytes 18..25 reads as a " + size +
               " sheet; save it with a 40-byte header (BMP3: in ImageMagick)";
    }
    // Has to come before the general test below, which would also catch a negative height but
    // without the advice.
    if (form.signature && height < 0) {
        return "a top-down BMP's negative height (" + size + ") makes no sheet; save it bottom-up";
    }
    if (width <= 0 || height <= 0) {
        return "bytes 18..25 read as a " + size + " sheet";
    }
    return "a " + size + " sheet is too large for an image (under 4 GiB at 4 bytes a pixel)";
}

std::string characterName(int code)
{
    if (code == 127) {
        return "DEL (127)";
    }
    return std::string("'") + static_cast<char>(code) + "' (" + std::to_string(code) + ")";
}

std::string hexColour(std::uint32_t pixel)
{
    std::array<char, 8> text{};
    std::snprintf(text.data(), text.size(), "%06X", static_cast<unsigned>(pixel & graphics::rgbMask));
    return text.data();
}

// Cuts the list at charactersShown and tells how many were left out: 25 items give 20 names and
// "and 5 more not listed here".
std::string listed(const std::vector<std::string>& items)
{
    std::string text;
    const std::size_t shown = std::min(items.size(), static_cast<std::size_t>(charactersShown));
    for (std::size_t i = 0; i < shown; ++i) {
        text += (i == 0 ? "" : ", ") + items[i];
    }
    if (items.size() > shown) {
        text += ", and " + std::to_string(items.size() - shown) + " more not listed here";
    }
    return text;
}

// The two wordings may carry a verb as well, as in "glyph touches" and "glyphs touch".
std::string counted(std::size_t count, const std::string& one, const std::string& many)
{
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

struct Rgb {
    int red, green, blue;
};

Rgb channels(std::uint32_t pixel)
{
    return {static_cast<int>(pixel >> 16 & 0xFF), static_cast<int>(pixel >> 8 & 0xFF), static_cast<int>(pixel & 0xFF)};
}

// Only an exact match counts, but bits outside rgbMask have no say in it.
bool transparent(std::uint32_t pixel) { return (pixel & graphics::rgbMask) == magenta; }

// Takes the largest channel difference, not the sum: F008F8 is 15, 8 and 7 away, which gives 15
// and is within nearMagentaDistance; EE00FF gives 17 and is not.
int distanceFromMagenta(std::uint32_t pixel)
{
    const Rgb c = channels(pixel);
    return std::max({255 - c.red, c.green, 255 - c.blue});
}

bool nearMagenta(std::uint32_t pixel)
{
    return !transparent(pixel) && distanceFromMagenta(pixel) <= nearMagentaDistance;
}

// An edge pixel blended toward magenta rather than toward the background it
// will be drawn on: it lies on the line from magenta to an ink pixel beside
// it, well inside, so it shows as a pink rim around the glyph.
bool blendedTowardMagenta(std::uint32_t pixel, std::uint32_t ink)
{
    constexpr int tolerance = 12;
    const Rgb p = channels(pixel);
    const Rgb q = channels(ink);
    // Both vectors start at magenta, (255, 0, 255), and lead to the pixel and to the ink.
    const double toPixel[3] = {p.red - 255.0, p.green - 0.0, p.blue - 255.0};
    const double toInk[3] = {q.red - 255.0, q.green - 0.0, q.blue - 255.0};
    const double inkLength = toInk[0] * toInk[0] + toInk[1] * toInk[1] + toInk[2] * toInk[2];
    // Ink less than 48 away from magenta makes too short a line to judge by. This also keeps the
    // division below away from zero.
    if (inkLength < 48.0 * 48.0) {
        return false;
    }
    // Projects the pixel onto the line, with 0 at magenta and 1 at the ink. Pixel 800080 beside
    // black ink gives 2 * 127 * 255 / 130050, about 0.5. A pixel of the ink's own colour gives 1
    // and is ruled out.
    const double along = (toPixel[0] * toInk[0] + toPixel[1] * toInk[1] + toPixel[2] * toInk[2]) / inkLength;
    if (along < 0.1 || along > 0.9) {
        return false;
    }
    // The pixel must also lie close to the line in every channel. Grey 808080 beside black ink
    // projects to about 0.5 too, but its green is 128 off, so an edge blended toward white is not
    // taken for a fringe.
    for (int i = 0; i < 3; ++i) {
        if (std::abs(toPixel[i] - along * toInk[i]) > tolerance) {
            return false;
        }
    }
    return true;
}

// What the glyph cells hold, pixel by pixel.
class CellSurvey {
public:
    // Keeps a reference to pixels, so that vector must outlive the survey. The width is the full
    // row length, leftover columns included; the cell sizes must be above 0, because positions are
    // divided by them.
    CellSurvey(const std::vector<std::uint32_t>& pixels, int width, int cellWidth, int cellHeight)
        : pixels(pixels), width(width), cellWidth(cellWidth), cellHeight(cellHeight)
    {
    }

    // Runs both passes, which add to the members, so a second call would count everything twice.
    // It has to run before everyGlyphEmpty, which looks at the list of empty cells filled here.
    std::vector<std::string> warnings()
    {
        surveyCells();
        surveyColours();
        std::vector<std::string> lines;
        if (!edgeTouching.empty()) {
            lines.push_back(counted(edgeTouching.size(), "glyph touches", "glyphs touch") +
                            " the cell's edge, likely cut or bleeding into a neighbour: " + listed(edgeTouching));
        }
        if (!empty.empty()) {
            lines.push_back(counted(empty.size(), "empty cell", "empty cells") + ", no glyph shows: " + listed(empty));
        }
        if (!solid.empty()) {
            lines.push_back(counted(solid.size(), "cell is", "cells are") +
                            " fully opaque, no pixel magenta FF00FF: " + listed(solid));
        }
        if (nearMagentaCount > 0) {
            lines.push_back(
                counted(nearMagentaCount, "opaque pixel", "opaque pixels") +
                " near magenta, likely meant to be transparent (only FF00FF is): " + joinPositions(nearMagentaAt));
        }
        if (fringeCount > 0) {
            lines.push_back(counted(fringeCount, "pixel", "pixels") +
                            " blended toward magenta, a pink fringe on the page (blend edges toward the "
                            "background instead): " +
                            joinPositions(fringeAt));
        }
        return lines;
    }

    // Whether no glyph from 33 to 126 has a pixel that shows.
    bool everyGlyphEmpty() const { return empty.size() == 126 - 33 + 1; }

private:
    // The cast makes the row offset a std::size_t before the multiplication, which could otherwise
    // overflow int on a large sheet.
    std::uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
    // Finds the character from a pixel: with 8x16 cells, (10,40) lies in row 2, column 1, so 32 +
    // 2 * 16 + 1 = 65, 'A'. It holds only for pixels inside the grid.
    int cellCode(int x, int y) const { return firstGridCode + y / cellHeight * gridColumns + x / cellWidth; }

    // Puts a cell in at most one list, tested in the order solid, empty, edge-touching. A solid
    // cell reaches all four edges, so testing the edges first would hide it among the cut glyphs.
    void surveyCells()
    {
        for (int code = firstGridCode; code < firstGridCode + gridColumns * gridRows; ++code) {
            const int left = (code - firstGridCode) % gridColumns * cellWidth;
            const int top = (code - firstGridCode) / gridColumns * cellHeight;
            int opaque = 0;
            bool edges[4] = {};  // left, right, top, bottom
            for (int y = 0; y < cellHeight; ++y) {
                for (int x = 0; x < cellWidth; ++x) {
                    if (transparent(at(left + x, top + y))) {
                        continue;
                    }
                    ++opaque;
                    edges[0] = edges[0] || x == 0;
                    edges[1] = edges[1] || x == cellWidth - 1;
                    edges[2] = edges[2] || y == 0;
                    edges[3] = edges[3] || y == cellHeight - 1;
                }
            }
            // Space and DEL are not exempt here: either is listed if it has no magenta pixel.
            if (opaque == cellWidth * cellHeight) {
                solid.push_back(characterName(code));
            } else if (opaque == 0) {
                // Space is blank by design, and DEL never shows on the page.
                if (code != ' ' && code != 127) {
                    // With space and DEL left out, a full list has 94 entries, the number
                    // everyGlyphEmpty compares with.
                    empty.push_back(characterName(code));
                }
            } else if (edges[0] || edges[1] || edges[2] || edges[3]) {
                static const char* const names[4] = {"left", "right", "top", "bottom"};
                std::string touched;
                for (int i = 0; i < 4; ++i) {
                    if (edges[i]) {
                        // A glyph in the top left corner reads "left+top".
                        touched += std::string(touched.empty() ? "" : "+") + names[i];
                    }
                }
                edgeTouching.push_back(characterName(code) + " " + touched);
            }
        }
    }

    std::string position(int x, int y) const
    {
        return "(" + std::to_string(x) + "," + std::to_string(y) + ") " + hexColour(at(x, y)) + " in " +
               characterName(cellCode(x, y));
    }

    // Neighbours stay inside the pixel's own cell: the page never puts two
    // cells of the sheet side by side as they lie there.
    void surveyColours()
    {
        // Stops at the last whole cell: at width 130 the cells end at column 127, and cellCode
        // would give columns 128 and 129 to the next row's first character.
        const int usedWidth = cellWidth * gridColumns;
        const int usedHeight = cellHeight * gridRows;
        for (int y = 0; y < usedHeight; ++y) {
            for (int x = 0; x < usedWidth; ++x) {
                const std::uint32_t pixel = at(x, y);
                if (transparent(pixel)) {
                    continue;
                }
                if (nearMagenta(pixel)) {
                    // The count runs on past positionsShown, while position texts are kept only
                    // for the first few.
                    if (++nearMagentaCount <= positionsShown) {
                        nearMagentaAt.push_back(position(x, y));
                    }
                    // Skips the fringe test, so one pixel is not reported under both warnings.
                    continue;
                }
                // isFringe has to stand first, as the right side raises fringeCount.
                if (isFringe(x, y) && ++fringeCount <= positionsShown) {
                    fringeAt.push_back(position(x, y));
                }
            }
        }
    }

    // A fringe pixel has a transparent pixel directly beside it and, among its eight neighbours,
    // an ink it could be blended from. The first test drops the glyph's interior before the
    // costlier second one.
    bool isFringe(int x, int y) const
    {
        // Dividing and multiplying again rounds down to the cell's first column: x = 21 in cells 8
        // wide gives 16.
        const int left = x / cellWidth * cellWidth;
        const int top = y / cellHeight * cellHeight;
        auto inCell = [&](int nx, int ny) {
            return nx >= left && nx < left + cellWidth && ny >= top && ny < top + cellHeight;
        };
        bool besideTransparent = false;
        for (const auto& [dx, dy] : {std::pair{-1, 0}, std::pair{1, 0}, std::pair{0, -1}, std::pair{0, 1}}) {
            // inCell comes before at, which does no range check of its own.
            besideTransparent = besideTransparent || (inCell(x + dx, y + dy) && transparent(at(x + dx, y + dy)));
        }
        if (!besideTransparent) {
            return false;
        }
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if ((dx != 0 || dy != 0) && inCell(x + dx, y + dy)) {
                    const std::uint32_t ink = at(x + dx, y + dy);
                    if (!transparent(ink) && blendedTowardMagenta(at(x, y), ink)) {
                        return true;
                    }
                }
            }
        }
        return false;
    }

    // warnings calls this only for counts above 0, so at least one position follows "first".
    static std::string joinPositions(const std::vector<std::string>& positions)
    {
        std::string text = "first ";
        for (std::size_t i = 0; i < positions.size(); ++i) {
            text += (i == 0 ? "" : ", ") + positions[i];
        }
        return text;
    }

    const std::vector<std::uint32_t>& pixels;
    int width;
    int cellWidth;
    int cellHeight;
    std::vector<std::string> edgeTouching, empty, solid;
    std::size_t nearMagentaCount = 0, fringeCount = 0;
    std::vector<std::string> nearMagentaAt, fringeAt;
};

// A 130x100 sheet uses 128x96, which leaves 13000 - 12288 = 712 pixels, in columns 128..129 and
// rows 96..99. The result is empty when the cells cover the whole sheet. The products are 64-bit,
// since a large sheet could overflow 32.
std::string pixelsInNoCell(std::int32_t width, std::int32_t height)
{
    const std::int64_t usedWidth = width / gridColumns * gridColumns;
    const std::int64_t usedHeight = height / gridRows * gridRows;
    const std::int64_t unused = std::int64_t{width} * height - usedWidth * usedHeight;
    if (unused == 0) {
        return "";
    }
    std::string text = std::to_string(unused) + " pixels in no cell, never shown:";
    if (usedWidth != width) {
        text += " the width " + std::to_string(width) + " is not a multiple of 16 (columns " +
                std::to_string(usedWidth) + ".." + std::to_string(width - 1) + ")";
    }
    if (usedHeight != height) {
        text += std::string(usedWidth != width ? ";" : "") + " the height " + std::to_string(height) +
                " is not a multiple of 6 (rows " + std::to_string(usedHeight) + ".." + std::to_string(height - 1) + ")";
    }
    return text;
}

std::vector<std::uint8_t> readHead(const graphics::File& file)
{
    // The file header and the first 40 bytes of the information header hold every field the form needs.
    std::vector<std::uint8_t> head(54);
    // Cuts the zero-filled buffer to the count readAt returns, because readHeaderForm takes the
    // vector's size as the number of bytes read.
    head.resize(file.readAt(0, head));
    return head;
}

}  // namespace

// Goes from file to image to cells, and each verdict without glyphs returns at once, since the
// later steps build on the earlier ones.
CheckReport checkSheet(const std::string& path)
{
    CheckReport report;
    std::vector<std::string>& lines = report.lines;
    // Adds the verdict after the lines gathered so far, such as the header line, and returns a
    // copy of the report.
    auto noGlyphs = [&](const std::string& verdict) {
        lines.push_back("viewer: " + verdict);
        lines.push_back("result: gridview will not show glyphs");
        report.status = checkShowsNoGlyphs;
        return report;
    };

    const graphics::File file(path);
    if (!file.isOpen()) {
        return noGlyphs("shows \"Error: Can not open file\" and ends with status 1 (" + file.failureReason() + ")");
    }
    std::int32_t width = 0;
    std::int32_t height = 0;
    probeSheetSize(file, width, height);
    const HeaderForm form = readHeaderForm(readHead(file));
    lines.push_back("header: " + describeHeader(form));

    const LoadedSheet loaded = loadLikeViewer(path, width, height);
    const bool refused = loaded.outcome == LoadOutcome::refused;
    // Two facts give four cases: no image and refused shows nothing, no image alone shows only the
    // picture, refused alone shows a black page, and neither goes on to the cells.
    if (!loaded.imageMade) {
        const std::string why = noImageReason(form, width, height);
        if (refused) {
            return noGlyphs("shows nothing, not even the picture: " + why +
                            ", and the reader refuses the file: " + refusalReason(form));
        }
        return noGlyphs("shows only the picture, at the window's top-left, and no text: " + why);
    }
    if (refused) {
        return noGlyphs("shows a black page, every glyph transparent: the reader refuses the file: " +
                        refusalReason(form));
    }
    const int cellWidth = width / gridColumns;
    const int cellHeight = height / gridRows;
    // Must precede CellSurvey, which divides by the cell size: a width of 15 gives 15 / 16 = 0.
    if (cellWidth == 0 || cellHeight == 0) {
        return noGlyphs("shows no glyphs: a " + std::to_string(width) + "x" + std::to_string(height) +
                        " sheet has cells of " + std::to_string(cellWidth) + "x" + std::to_string(cellHeight) +
                        " pixels (it needs at least 16x6)");
    }
    std::vector<std::string> found;
    // An empty vector at this point stands for a sheet too large to survey; found then stays empty
    // and a warning below says so.
    if (!loaded.pixels.empty()) {
        CellSurvey survey(loaded.pixels, width, cellWidth, cellHeight);
        found = survey.warnings();
        // The survey's warnings are dropped in this case, as the verdict already covers them.
        if (survey.everyGlyphEmpty()) {
            return noGlyphs("shows a black page: every cell from '!' (33) to '~' (126) is magenta, transparent");
        }
    }
    lines.push_back("viewer: shows the glyphs");
    lines.push_back("size: sheet " + std::to_string(width) + "x" + std::to_string(height) + ", cells " +
                    std::to_string(cellWidth) + "x" + std::to_string(cellHeight));

    std::vector<std::string> warnings;
    if (loaded.outcome == LoadOutcome::truncated) {
        warnings.push_back("the pixel data ends early: the rows it does not reach stay transparent");
    }
    if (const std::string unused = pixelsInNoCell(width, height); !unused.empty()) {
        warnings.push_back(unused);
    }
    if (loaded.pixels.empty()) {
        warnings.push_back("the sheet is too large to check cell by cell (over " +
                           std::to_string(largestCheckedPixels) + " pixels)");
    }
    // The survey's findings follow the warnings about the sheet as a whole.
    warnings.insert(warnings.end(), found.begin(), found.end());
    for (const std::string& warning : warnings) {
        lines.push_back("warning: " + warning);
    }
    if (warnings.empty()) {
        lines.push_back("result: clean, gridview shows every glyph as drawn");
        report.status = checkClean;
    } else {
        // Counts warning lines, not the glyphs or pixels they mention: 30 glyphs touching an edge
        // make one warning.
        lines.push_back("result: gridview shows the glyphs, with " + counted(warnings.size(), "warning", "warnings"));
        report.status = checkWarnings;
    }
    return report;
}

}  // namespace sheetmaker
