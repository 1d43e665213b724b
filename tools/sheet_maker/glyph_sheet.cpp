#include "glyph_sheet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "glyph_bitmap.h"
#include "program.h"

namespace sheetmaker {

namespace {

struct LibraryCloser {
    void operator()(FT_Library library) const { FT_Done_FreeType(library); }
};
struct FaceCloser {
    void operator()(FT_Face face) const { FT_Done_Face(face); }
};
using LibraryHandle = std::unique_ptr<FT_LibraryRec_, LibraryCloser>;
using FaceHandle = std::unique_ptr<FT_FaceRec_, FaceCloser>;

// One glyph's coverage as FreeType placed it relative to the pen on the baseline.
struct RenderedGlyph : GlyphCoverage {
    bool present = false;
    int advance = 0;
    int left = 0;  // ink's left edge right of the pen
    int top = 0;   // ink's top edge above the baseline
};

// FreeType leaves its messages out of most builds, so FT_Error_String
// gives nothing; fterrors.h rebuilds them as a switch for whoever asks.
const char* errorMessage(FT_Error error)
{
// The braces these macros open and close are unbalanced on their own,
// which the formatter would take apart.
// clang-format off
#undef FTERRORS_H_
#define FT_ERROR_START_LIST switch (error) {
#define FT_ERRORDEF(name, code, message) \
    case code:                            \
        return message;
#define FT_ERROR_END_LIST }
// clang-format on
#include FT_ERRORS_H
    return nullptr;
}

std::string describeError(FT_Error error)
{
    if (const char* text = errorMessage(error); text != nullptr) {
        return text;
    }
    return "FreeType error " + std::to_string(error);
}

// A bitmap font (PCF, BDF, OTB) comes in fixed sizes only: which ones, for
// the user who asked for another.
std::string bitmapSizes(const FT_FaceRec_& face)
{
    if (FT_IS_SCALABLE(&face) || face.num_fixed_sizes <= 0) {
        return "";
    }
    std::string sizes;
    for (int i = 0; i < face.num_fixed_sizes; ++i) {
        const FT_Bitmap_Size& size = face.available_sizes[i];
        const long pixels = size.y_ppem != 0 ? (size.y_ppem + 32) >> 6 : size.height;
        sizes += (i == 0 ? "" : ", ") + std::to_string(pixels);
    }
    return "; the font is a bitmap font with the sizes " + sizes + " px";
}

// The font file, read by FreeType through the graphics layer's File, so
// its name reaches the system as the viewer's do: as UTF-16 on Windows,
// whatever the code page. FreeType needs the size first, which only a
// regular file has.
class FontFile {
public:
    explicit FontFile(const std::string& path) : file(path)
    {
        stream.size = static_cast<unsigned long>(std::max<std::int64_t>(file.regularSize(), 0));
        stream.descriptor.pointer = this;
        stream.read = read;
    }
    FontFile(const FontFile&) = delete;
    FontFile& operator=(const FontFile&) = delete;

    // "" when FreeType may read it, else why not.
    std::string failure() const
    {
        if (!file.isOpen()) {
            return file.failureReason();
        }
        return file.regularSize() < 0 ? "not a regular file" : "";
    }

    FT_Open_Args openArguments()
    {
        FT_Open_Args arguments{};
        arguments.flags = FT_OPEN_STREAM;
        arguments.stream = &stream;
        return arguments;
    }

private:
    // A count of 0 asks only whether offset lies within the file.
    static unsigned long read(FT_Stream stream, unsigned long offset, unsigned char* buffer, unsigned long count)
    {
        const auto* font = static_cast<const FontFile*>(stream->descriptor.pointer);
        if (count == 0) {
            return offset > stream->size ? 1 : 0;
        }
        return static_cast<unsigned long>(font->file.readAt(offset, std::span<std::uint8_t>(buffer, count)));
    }

    graphics::File file;
    FT_StreamRec stream{};
};

int floorHalf(int value) { return value >= 0 ? value / 2 : -((-value + 1) / 2); }

// A bitmap strike is drawn in whatever levels it holds; without
// anti-aliasing every pixel is ink or none.
void makeMono(GlyphCoverage& glyph)
{
    for (std::uint8_t& value : glyph.coverage) {
        value = value >= 128 ? 255 : 0;
    }
}

// Writes glyph into the cell whose top-left pixel is at (cellX, cellY);
// returns false when some ink fell outside the cell.
bool placeGlyph(const RenderedGlyph& glyph, int glyphX, int glyphY, int cellX, int cellY, CoverageSheet& sheet)
{
    bool allInside = true;
    for (int row = 0; row < glyph.rows; ++row) {
        for (int column = 0; column < glyph.width; ++column) {
            const std::uint8_t value = glyph.coverage[static_cast<std::size_t>(row) * glyph.width + column];
            if (value == 0) {
                continue;
            }
            const int x = glyphX + column;
            const int y = glyphY + row;
            if (x < 0 || x >= sheet.cellWidth || y < 0 || y >= sheet.cellHeight) {
                allInside = false;
                continue;
            }
            sheet.coverage[static_cast<std::size_t>(cellY + y) * sheet.width + cellX + x] = value;
        }
    }
    return allInside;
}

}  // namespace

RenderResult renderSheet(const SheetOptions& options)
{
    RenderResult result;
    FT_Library rawLibrary = nullptr;
    if (const FT_Error error = FT_Init_FreeType(&rawLibrary); error != 0) {
        result.error = "cannot start FreeType: " + describeError(error);
        return result;
    }
    const LibraryHandle library(rawLibrary);
    FontFile font(options.fontPath);
    if (const std::string failure = font.failure(); !failure.empty()) {
        result.error = "cannot open font '" + options.fontPath + "': " + failure;
        return result;
    }
    FT_Face rawFace = nullptr;
    const FT_Open_Args openArguments = font.openArguments();
    if (const FT_Error error = FT_Open_Face(library.get(), &openArguments, 0, &rawFace); error != 0) {
        result.error = "cannot open font '" + options.fontPath + "': " + describeError(error);
        return result;
    }
    const FaceHandle face(rawFace);
    if (const FT_Error error = FT_Set_Pixel_Sizes(face.get(), 0, static_cast<FT_UInt>(options.pixelSize)); error != 0) {
        result.error = "font '" + options.fontPath + "' has no size " + std::to_string(options.pixelSize) +
                       " px: " + describeError(error) + bitmapSizes(*face);
        return result;
    }

    const FT_Int32 loadFlags =
        FT_LOAD_RENDER | (options.antiAliased ? FT_LOAD_TARGET_NORMAL : FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME);
    std::vector<RenderedGlyph> glyphs(lastCode - firstCode + 1);
    CoverageSheet& sheet = result.sheet;
    int widestAdvance = 0;
    int widestInk = 0;
    int inkAbove = 0;  // highest ink top over the baseline
    int inkBelow = 0;  // lowest ink bottom under the baseline
    // DEL is a control code: its cell stays empty by design.
    for (int code = firstCode; code < lastCode; ++code) {
        const FT_UInt glyphIndex = FT_Get_Char_Index(face.get(), static_cast<FT_ULong>(code));
        if (glyphIndex == 0) {
            if (code != ' ') {
                sheet.missingCodes.push_back(code);
            }
            continue;
        }
        if (FT_Load_Glyph(face.get(), glyphIndex, loadFlags) != 0) {
            sheet.missingCodes.push_back(code);
            continue;
        }
        const FT_GlyphSlot slot = face->glyph;
        RenderedGlyph& glyph = glyphs[code - firstCode];
        glyph.present = true;
        glyph.advance = static_cast<int>((slot->advance.x + 32) >> 6);
        glyph.left = slot->bitmap_left;
        glyph.top = slot->bitmap_top;
        if (const std::string failure = readGlyphBitmap(slot->bitmap, glyph); !failure.empty()) {
            result.error = "cannot read the glyph of '" + std::string(1, static_cast<char>(code)) + "' (" +
                           std::to_string(code) + ") in font '" + options.fontPath + "': " + failure;
            return result;
        }
        if (!options.antiAliased) {
            makeMono(glyph);
        }
        widestAdvance = std::max(widestAdvance, glyph.advance);
        if (glyph.width > 0 && glyph.rows > 0) {
            widestInk = std::max(widestInk, glyph.width);
            inkAbove = std::max(inkAbove, glyph.top);
            inkBelow = std::max(inkBelow, glyph.rows - glyph.top);
        }
    }

    const FT_Size_Metrics& metrics = face->size->metrics;
    const int lineHeight = static_cast<int>((metrics.ascender - metrics.descender + 63) >> 6);
    // Some glyphs' ink overhangs the advance (W, _ and the anti-aliased
    // fringe at small sizes); a cell cut to the advance alone would clip them.
    sheet.cellWidth = options.cellWidth > 0 ? options.cellWidth : std::max({widestAdvance, widestInk, 1});
    sheet.cellHeight = options.cellHeight > 0 ? options.cellHeight : std::max({lineHeight, inkAbove + inkBelow, 1});
    if (sheet.cellWidth > largestCellSide || sheet.cellHeight > largestCellSide) {
        result.error = "the font's metrics give a " + std::to_string(sheet.cellWidth) + "x" +
                       std::to_string(sheet.cellHeight) + " cell, more than " + std::to_string(largestCellSide) +
                       " a side; pass --cell";
        return result;
    }
    sheet.width = sheetColumns * sheet.cellWidth;
    sheet.height = sheetRows * sheet.cellHeight;
    sheet.coverage.assign(static_cast<std::size_t>(sheet.width) * sheet.height, 0);

    const int baseline = floorHalf(sheet.cellHeight - (inkAbove + inkBelow)) + inkAbove;
    for (int code = firstCode; code < lastCode; ++code) {
        const RenderedGlyph& glyph = glyphs[code - firstCode];
        if (!glyph.present) {
            continue;
        }
        int glyphX = floorHalf(sheet.cellWidth - glyph.advance) + glyph.left;
        if (glyph.width <= sheet.cellWidth) {
            glyphX = std::clamp(glyphX, 0, sheet.cellWidth - glyph.width);
        } else {
            glyphX = floorHalf(sheet.cellWidth - glyph.width);
        }
        const int glyphY = baseline - glyph.top;
        const int index = code - firstCode;
        const int cellX = index % sheetColumns * sheet.cellWidth;
        const int cellY = index / sheetColumns * sheet.cellHeight;
        if (!placeGlyph(glyph, glyphX, glyphY, cellX, cellY, sheet)) {
            sheet.clippedCodes.push_back(code);
        }
    }
    result.rendered = true;
    return result;
}

}  // namespace sheetmaker
