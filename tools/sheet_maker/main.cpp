// gridview-sheet: renders a TrueType or OpenType font into a grid font sheet
// that gridview can show. Exit status: 0 done, 1 the font or the output
// failed, 2 the command line was wrong.
#include <cstdio>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "glyph_sheet.h"
#include "sheet_colour.h"
#include "sheet_options.h"

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;

std::string listCodes(const std::vector<int>& codes)
{
    std::string text;
    for (const int code : codes) {
        text += text.empty() ? "" : " ";
        text += std::to_string(code);
        if (code > 32 && code < 127) {
            text += std::string("'") + static_cast<char>(code) + "'";
        }
    }
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string programName = argc > 0 ? argv[0] : "gridview-sheet";
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    const sheetmaker::ParsedCommandLine parsed = sheetmaker::parseCommandLine(arguments);
    if (parsed.helpAsked) {
        std::fputs(sheetmaker::helpText(programName).c_str(), stdout);
        return 0;
    }
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n%s\n", programName.c_str(), parsed.error.c_str(),
                     sheetmaker::usageLine(programName).c_str());
        return exitUsage;
    }
    const sheetmaker::SheetOptions& options = *parsed.options;

    const sheetmaker::RenderResult result = sheetmaker::renderSheet(options);
    if (!result.rendered) {
        std::fprintf(stderr, "%s: %s\n", programName.c_str(), result.error.c_str());
        return exitFailed;
    }
    const sheetmaker::CoverageSheet& sheet = result.sheet;
    // Warnings only: a tight cell may be what the user wants.
    if (!sheet.missingCodes.empty()) {
        std::fprintf(stderr, "%s: warning: no glyph for %s; left empty\n", programName.c_str(),
                     listCodes(sheet.missingCodes).c_str());
    }
    if (!sheet.clippedCodes.empty()) {
        std::fprintf(stderr, "%s: warning: clipped to the cell: %s\n", programName.c_str(),
                     listCodes(sheet.clippedCodes).c_str());
    }

    const std::vector<std::uint32_t> pixels = sheetmaker::colourSheet(sheet.coverage, options.foreground);
    const bmpwriter::BmpForm form =
        sheetmaker::sheetForm(options.bitsPerPixel, options.foreground, options.antiAliased);
    const std::vector<std::uint8_t> bytes = bmpwriter::encodeBmp(sheet.width, sheet.height, pixels, form);
    if (!bmpwriter::writeFile(options.outputPath, bytes)) {
        std::fprintf(stderr, "%s: cannot write '%s'\n", programName.c_str(), options.outputPath.c_str());
        return exitFailed;
    }
    std::printf("cell %dx%d, sheet %dx%d\n", sheet.cellWidth, sheet.cellHeight, sheet.width, sheet.height);
    return 0;
}
