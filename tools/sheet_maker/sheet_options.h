// The sheet maker's command line, parsed into plain values. Parsing works on
// strings only, so the tests can feed it rows of arguments.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace sheetmaker {

struct SheetOptions {
    std::string fontPath;
    int pixelSize = 0;
    std::string outputPath;
    int bitsPerPixel = 24;                // 1, 8, 24 or 32
    std::uint32_t foreground = 0xFFFFFF;  // 0xRRGGBB
    bool antiAliased = true;              // false with --mono, and always for 1 bit
    int cellWidth = 0;                    // 0: taken from the font's metrics
    int cellHeight = 0;
};

// --check and --page: what gridview will do with a sheet.
struct CheckOptions {
    std::string sheetPath;
    bool report = false;   // --check: print what gridview will do with it
    std::string pagePath;  // --page: where the specimen page goes; empty for none
};

struct ParsedCommandLine {
    std::optional<SheetOptions> options;  // making a sheet; empty when the command line is wrong
    std::optional<CheckOptions> check;    // checking one instead
    bool helpAsked = false;               // --help: print the usage and succeed
    std::string error;                    // why the command line was refused
};

// The usage lines, for stderr on a refused command line.
std::string usageLine(const std::string& programName);

// The usage line followed by what each option does.
std::string helpText(const std::string& programName);

// arguments excludes the program name. Options may come before, between or
// after the three positional arguments, as "--opt value" or "--opt=value";
// "--" ends the options.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments);

// The pieces, exposed for the tests. Each refuses trailing garbage.
std::optional<int> parseInteger(const std::string& text, int lowest, int highest);
std::optional<std::uint32_t> parseColour(const std::string& text);          // "RRGGBB", optional leading '#'
std::optional<std::pair<int, int>> parseCellSize(const std::string& text);  // "WxH"

constexpr int largestPixelSize = 256;
constexpr int largestCellSide = 256;

}  // namespace sheetmaker
