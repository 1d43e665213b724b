/*
 * Checks how a command line turns into sheet options and how a bad one is refused. Tables of
 * argument lists go through parseCommandLine, whose result holds options for an accepted line, an
 * error text for a refused one, and a flag for a request for help. The later tests call the
 * parsers for colours, cell sizes and integers directly; these answer refused text with an empty
 * optional. The tests share no state, so they can run in any order.
 */
#include "sheet_options.h"

#include <gtest/gtest.h>

namespace sheetmaker {
namespace {

// One accepted line and the options it must give. The foreground is 0xRRGGBB, so "3366cc" becomes
// 0x3366CC, and a cell of 0 by 0 stands for a line without --cell.
struct AcceptedCase {
    const char* name;
    std::vector<std::string> arguments;
    int bitsPerPixel;
    std::uint32_t foreground;
    bool antiAliased;
    int cellWidth;
    int cellHeight;
};

TEST(ParseCommandLine, AcceptedLinesGiveTheirOptions)
{
    // A row that leaves an option out pins its default: 24 bits, white ink, smoothed glyphs. The
    // one-bit row has no --mono and still expects antiAliased to be false, because one bit per
    // pixel switches it off.
    const std::vector<AcceptedCase> cases = {
        {"defaults", {"f.ttf", "16", "o.bmp"}, 24, 0xFFFFFF, true, 0, 0},
        {"options first", {"--bpp", "8", "--color", "3366cc", "f.ttf", "16", "o.bmp"}, 8, 0x3366CC, true, 0, 0},
        {"options last, with =", {"f.ttf", "16", "o.bmp", "--bpp=32", "--cell=10x12"}, 32, 0xFFFFFF, true, 10, 12},
        {"options between", {"f.ttf", "--mono", "16", "--cell", "8X9", "o.bmp"}, 24, 0xFFFFFF, false, 8, 9},
        {"hash colour", {"--color", "#00ff00", "f.ttf", "16", "o.bmp"}, 24, 0x00FF00, true, 0, 0},
        {"one bit forces mono", {"--bpp", "1", "f.ttf", "16", "o.bmp"}, 1, 0xFFFFFF, false, 0, 0},
        {"black ink", {"--color", "000000", "f.ttf", "16", "o.bmp"}, 24, 0x000000, true, 0, 0},
        {"last of a repeated option wins",
         {"--bpp", "8", "--bpp", "24", "f.ttf", "16", "o.bmp"},
         24,
         0xFFFFFF,
         true,
         0,
         0},
        {"-- lets a name start with a dash", {"--", "-f.ttf", "16", "o.bmp"}, 24, 0xFFFFFF, true, 0, 0},
    };
    for (const AcceptedCase& row : cases) {
        SCOPED_TRACE(row.name);
        const ParsedCommandLine parsed = parseCommandLine(row.arguments);
        // Must be an ASSERT: the next line dereferences the optional, which is undefined when it
        // is empty.
        ASSERT_TRUE(parsed.options.has_value()) << parsed.error;
        const SheetOptions& options = *parsed.options;
        // The size and output path are not in the table, so every row has to use 16 and "o.bmp".
        EXPECT_EQ(options.pixelSize, 16);
        EXPECT_EQ(options.outputPath, "o.bmp");
        EXPECT_EQ(options.bitsPerPixel, row.bitsPerPixel);
        EXPECT_EQ(options.foreground, row.foreground);
        EXPECT_EQ(options.antiAliased, row.antiAliased);
        EXPECT_EQ(options.cellWidth, row.cellWidth);
        EXPECT_EQ(options.cellHeight, row.cellHeight);
    }
    // The loop does not compare fontPath, so the name after "--" is checked here. The optional can
    // be dereferenced because the last row has already shown this same line to be accepted.
    EXPECT_EQ(parseCommandLine({"--", "-f.ttf", "16", "o.bmp"}).options->fontPath, "-f.ttf");
}

// The second field is a fragment the error must contain, not the whole message, so the wording
// around it may change.
struct RefusedCase {
    std::vector<std::string> arguments;
    const char* errorMentions;
};

TEST(ParseCommandLine, RefusedLinesSayWhy)
{
    // "-3" is expected to fail as an unknown option, not as a bad size, since a leading dash is
    // read as an option first. The colour FF00FF is well formed but refused in either letter case.
    const std::vector<RefusedCase> cases = {
        {{}, "got 0 arguments"},
        {{"f.ttf", "16"}, "got 2 arguments"},
        {{"f.ttf", "16", "o.bmp", "extra"}, "got 4 arguments"},
        {{"f.ttf", "0", "o.bmp"}, "PIXEL_SIZE"},
        {{"f.ttf", "257", "o.bmp"}, "PIXEL_SIZE"},
        {{"f.ttf", "12px", "o.bmp"}, "PIXEL_SIZE"},
        {{"f.ttf", "-3", "o.bmp"}, "unknown option '-3'"},
        {{"--bpp", "16", "f.ttf", "16", "o.bmp"}, "--bpp"},
        {{"--bpp", "4", "f.ttf", "16", "o.bmp"}, "--bpp"},
        {{"f.ttf", "16", "o.bmp", "--bpp"}, "needs a value"},
        {{"--color", "FFF", "f.ttf", "16", "o.bmp"}, "--color"},
        {{"--color", "GG0000", "f.ttf", "16", "o.bmp"}, "--color"},
        {{"--color", "FF00FF", "f.ttf", "16", "o.bmp"}, "transparent"},
        {{"--color", "ff00ff", "f.ttf", "16", "o.bmp"}, "transparent"},
        {{"--cell", "10", "f.ttf", "16", "o.bmp"}, "--cell"},
        {{"--cell", "0x10", "f.ttf", "16", "o.bmp"}, "--cell"},
        {{"--cell", "10x257", "f.ttf", "16", "o.bmp"}, "--cell"},
        {{"--mono=yes", "f.ttf", "16", "o.bmp"}, "takes no value"},
        {{"--frobnicate", "f.ttf", "16", "o.bmp"}, "unknown option"},
    };
    for (const RefusedCase& row : cases) {
        const ParsedCommandLine parsed = parseCommandLine(row.arguments);
        EXPECT_FALSE(parsed.options.has_value()) << row.errorMentions;
        EXPECT_NE(parsed.error.find(row.errorMentions), std::string::npos) << parsed.error;
    }
}

TEST(ParseCommandLine, HelpWinsOverEverythingElse)
{
    EXPECT_TRUE(parseCommandLine({"--help"}).helpAsked);
    // One plain argument is too few for a sheet, yet the line counts as a request for help and not
    // as an error.
    EXPECT_TRUE(parseCommandLine({"f.ttf", "-h", "--bpp", "3"}).helpAsked);
}

TEST(ParsePieces, ColoursTakeSixHexDigitsOnly)
{
    // The optional "#" is not one of the six digits. "-12345", "12 456" and "0x1234" are all six
    // characters long, so a test of length alone would let them through; each character has to be
    // a hex digit.
    const std::vector<std::pair<std::string, std::optional<std::uint32_t>>> cases = {
        {"000000", 0x000000u},    {"ffffff", 0xFFFFFFu},    {"#A0b1C2", 0xA0B1C2u},    {"", std::nullopt},
        {"#", std::nullopt},      {"12345", std::nullopt},  {"1234567", std::nullopt}, {"-12345", std::nullopt},
        {"12 456", std::nullopt}, {"0x1234", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseColour(text), expected) << "'" << text << "'";
    }
}

TEST(ParsePieces, CellSizesAreTwoBoundedNumbers)
{
    using Cell = std::optional<std::pair<int, int>>;
    // Each side runs from 1 to 256, so "1x256" passes and "257x5" does not. Either case of "x"
    // separates the two, and nothing may precede, follow or be missing from the numbers.
    const std::vector<std::pair<std::string, Cell>> cases = {
        {"16x16", std::pair{16, 16}}, {"1x256", std::pair{1, 256}}, {"7X3", std::pair{7, 3}},  {"16", std::nullopt},
        {"x16", std::nullopt},        {"16x", std::nullopt},        {"16x16x1", std::nullopt}, {"-1x5", std::nullopt},
        {"257x5", std::nullopt},      {" 5x5", std::nullopt},
    };
    for (const auto& [text, expected] : cases) {
        EXPECT_EQ(parseCellSize(text), expected) << "'" << text << "'";
    }
}

TEST(ParsePieces, IntegersRespectTheirBounds)
{
    // Both bounds are inclusive. The last value is too large for a 32-bit int and must come back
    // empty, not wrapped or clamped into range.
    EXPECT_EQ(parseInteger("1", 1, 5), 1);
    EXPECT_EQ(parseInteger("5", 1, 5), 5);
    EXPECT_EQ(parseInteger("0", 1, 5), std::nullopt);
    EXPECT_EQ(parseInteger("6", 1, 5), std::nullopt);
    EXPECT_EQ(parseInteger("+3", 1, 5), std::nullopt);
    EXPECT_EQ(parseInteger("3.0", 1, 5), std::nullopt);
    EXPECT_EQ(parseInteger("99999999999", 1, 5), std::nullopt);
}

}  // namespace
}  // namespace sheetmaker
