/*
 * Turns argument strings into one of four outcomes: settings for making a sheet, settings for
 * checking one, a request for help, or a text saying why the line was refused. parseCommandLine
 * walks the arguments once, setting positionals aside and passing making options to applyOption,
 * which validates them with the small parsers further down. The choice between making and checking
 * waits until the walk is over, because options may come in any order. The first refusal ends the
 * parse. Nothing here opens a file or prints; the texts go back to the caller.
 */
#include "sheet_options.h"

#include <charconv>

namespace sheetmaker {

namespace {

// Laid out as 0xRRGGBB, the form parseColour returns, so the two compare directly. The refusal and
// help texts spell the same colour out as FF00FF and must change with it.
constexpr std::uint32_t magenta = 0xFF00FF;

// Options that take a value; --mono, --check and --help stand alone.
bool takesValue(const std::string& name)
{
    // A new option with a value must be named here as well as in applyOption. Otherwise "--opt=5"
    // is refused as taking no value, and in "--opt 5" the 5 is counted as a positional.
    return name == "--bpp" || name == "--color" || name == "--cell" || name == "--page";
}

// Applies one option; returns the reason it was refused, or "" when it was taken.
std::string applyOption(const std::string& name, const std::string& value, SheetOptions& options)
{
    if (name == "--bpp") {
        // The range alone would let 16 through, so the four supported depths are checked one by
        // one. Options are written only after the value passes.
        const auto bits = parseInteger(value, 1, 32);
        if (!bits || (*bits != 1 && *bits != 8 && *bits != 24 && *bits != 32)) {
            return "--bpp must be 1, 8, 24 or 32, not '" + value + "'";
        }
        options.bitsPerPixel = *bits;
        return "";
    }
    if (name == "--color") {
        const auto colour = parseColour(value);
        if (!colour) {
            return "--color wants six hex digits RRGGBB, not '" + value + "'";
        }
        // Ink in the key colour would be transparent in the viewer.
        if (*colour == magenta) {
            return "--color FF00FF is the transparent colour; the glyphs would vanish";
        }
        options.foreground = *colour;
        return "";
    }
    if (name == "--cell") {
        const auto cell = parseCellSize(value);
        if (!cell) {
            return "--cell wants WxH, each 1.." + std::to_string(largestCellSide) + ", not '" + value + "'";
        }
        options.cellWidth = cell->first;
        options.cellHeight = cell->second;
        return "";
    }
    if (name == "--mono") {
        options.antiAliased = false;
        return "";
    }
    // "--size 12" ends here, while "--size=12" is refused earlier by parseCommandLine because
    // takesValue does not know the name.
    return "unknown option '" + name + "'";
}

// Checking reads a sheet and makes none, so the making options have no place.
ParsedCommandLine checkCommandLine(const std::vector<std::string>& positionals, const std::string& makingOption,
                                   CheckOptions check)
{
    ParsedCommandLine parsed;
    // Tested before the positional count, so "--bpp 8 --check" with no sheet is told about --bpp
    // first.
    if (!makingOption.empty()) {
        parsed.error = "option '" + makingOption + "' is for making a sheet, not for --check or --page";
    } else if (positionals.size() != 1) {
        parsed.error =
            "--check and --page take one SHEET.bmp, got " + std::to_string(positionals.size()) + " arguments";
    } else {
        check.sheetPath = positionals[0];
        parsed.check = check;
    }
    return parsed;
}

}  // namespace

std::string usageLine(const std::string& programName)
{
    // The seven spaces in the second line match the width of "Usage: ", which lines up both
    // program names. There is no final newline; helpText adds its own.
    return "Usage: " + programName +
           " [--bpp 1|8|24|32] [--color RRGGBB] [--mono] [--cell WxH] FONT.ttf PIXEL_SIZE OUTPUT.bmp\n"
           "       " +
           programName + " --check [--page OUT.bmp] SHEET.bmp";
}

std::string helpText(const std::string& programName)
{
    return usageLine(programName) +
           "\n"
           "Renders codes 32..127 of FONT into a 16 x 6 grid sheet on magenta (FF00FF).\n"
           "  --bpp N         BMP form: 24 (default), 32, 8 (paletted) or 1 (two colours; implies --mono)\n"
           "  --color RRGGBB  glyph colour, default FFFFFF; edges blend toward black, never magenta\n"
           "  --mono          no anti-aliasing: every pixel is the glyph colour or magenta\n"
           "  --cell WxH      cell size; default: the widest advance by the ascender-descender height\n"
           "OUTPUT.bmp - writes the sheet to standard output and the size line to standard error.\n"
           "Checking a sheet instead:\n"
           "  --check         say what gridview will show of SHEET.bmp and what looks wrong;\n"
           "                  status 0 clean, 1 glyphs with warnings, 2 no glyphs\n"
           "  --page OUT.bmp  write the specimen page gridview draws with SHEET.bmp (640x480, 24-bit)\n";
}

// from_chars accepts no leading space or '+', so " 12" and "+12" are refused. "12px" parses as 12
// but stops before the end, and a number too big for int sets failure; both give nullopt.
std::optional<int> parseInteger(const std::string& text, int lowest, int highest)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, failure] = std::from_chars(text.data(), end, value);
    if (text.empty() || failure != std::errc{} || stop != end || value < lowest || value > highest) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::uint32_t> parseColour(const std::string& text)
{
    // Only one '#' is dropped, so "##12345" still fails on its seven remaining characters. Six hex
    // digits reach at most 0xFFFFFF, so the value cannot overflow.
    const std::string digits = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (digits.size() != 6) {
        return std::nullopt;
    }
    std::uint32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, value, 16);
    // from_chars would take a leading '-' or stop early at a non-digit.
    if (failure != std::errc{} || stop != end || digits[0] == '-') {
        return std::nullopt;
    }
    return value;
}

std::optional<std::pair<int, int>> parseCellSize(const std::string& text)
{
    // Splits at the first x: "12x20" gives 12 and 20. In "12x20x3" the height text is "20x3",
    // which parseInteger refuses, as it does the empty side of "x20". Zero is refused too, which
    // keeps 0 free to mean the font's own metrics.
    const auto cross = text.find_first_of("xX");
    if (cross == std::string::npos) {
        return std::nullopt;
    }
    const auto width = parseInteger(text.substr(0, cross), 1, largestCellSide);
    const auto height = parseInteger(text.substr(cross + 1), 1, largestCellSide);
    if (!width || !height) {
        return std::nullopt;
    }
    return std::pair{*width, *height};
}

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments)
{
    ParsedCommandLine parsed;
    SheetOptions options;
    CheckOptions check;
    bool checking = false;
    std::string makingOption;  // the first option only making takes
    std::vector<std::string> positionals;
    bool optionsEnded = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        // A lone "-" is shorter than two characters and so counts as a positional, which lets it
        // stand for standard output. A negative size such as "-5" is read as an option unless "--"
        // came before it.
        if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
            positionals.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            parsed.helpAsked = true;
            return parsed;
        }
        std::string name = argument;
        std::string value;
        const auto equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            if (!takesValue(name)) {
                parsed.error = "option '" + name + "' takes no value";
                return parsed;
            }
        } else if (takesValue(name)) {
            if (index + 1 == arguments.size()) {
                parsed.error = "option '" + name + "' needs a value";
                return parsed;
            }
            // The next argument is consumed whatever it looks like, so in "--bpp --help" the text
            // "--help" becomes the value and is refused as a depth.
            value = arguments[++index];
        }
        if (name == "--check" || name == "--page") {
            checking = true;
            // Both fields keep what earlier arguments set: a later --page does not clear report,
            // and a later --check does not clear the path. With --page given twice, the last path
            // wins.
            check.report = check.report || name == "--check";
            if (name == "--page" && value.empty()) {
                parsed.error = "--page needs a file name";
                return parsed;
            }
            check.pagePath = name == "--page" ? value : check.pagePath;
            continue;
        }
        parsed.error = applyOption(name, value, options);
        if (!parsed.error.empty()) {
            return parsed;
        }
        // Remembered rather than refused at once, since --check may still follow, as in "--bpp 8
        // --check a.bmp".
        makingOption = makingOption.empty() ? name : makingOption;
    }
    if (checking) {
        return checkCommandLine(positionals, makingOption, check);
    }
    if (positionals.size() != 3) {
        parsed.error = "expected FONT.ttf PIXEL_SIZE OUTPUT.bmp, got " + std::to_string(positionals.size()) +
                       " argument" + (positionals.size() == 1 ? "" : "s");
        return parsed;
    }
    const auto pixelSize = parseInteger(positionals[1], 1, largestPixelSize);
    if (!pixelSize) {
        parsed.error = "PIXEL_SIZE must be a whole number 1.." + std::to_string(largestPixelSize) + ", not '" +
                       positionals[1] + "'";
        return parsed;
    }
    options.fontPath = positionals[0];
    options.pixelSize = *pixelSize;
    options.outputPath = positionals[2];
    // Two colours leave no room for edge blends.
    if (options.bitsPerPixel == 1) {
        options.antiAliased = false;
    }
    // The only place options is filled, so its presence means that the whole making command line
    // passed.
    parsed.options = options;
    return parsed;
}

}  // namespace sheetmaker
