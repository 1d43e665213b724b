// gridview-sheet: renders a TrueType, OpenType or bitmap font into a grid
// font sheet that gridview can show, or checks what gridview will do with a
// sheet. Exit status when making: 0 done, 1 the font or the output failed,
// 2 the command line was wrong. When checking: see sheet_check.h, and 3
// when the page could not be written.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bmp_writer.h"
#include "glyph_sheet.h"
#include "graphics.h"
#include "page_render.h"
#include "program.h"
#include "safe_write.h"
#include "sheet_check.h"
#include "sheet_colour.h"
#include "sheet_options.h"

namespace {

constexpr int exitFailed = 1;
constexpr int exitUsage = 2;
constexpr int exitPageNotWritten = 3;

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

// What was printed reached its stream: a full disk or a closed pipe is a
// failure like any other.
bool flushed(std::FILE* stream) { return std::fflush(stream) == 0 && std::ferror(stream) == 0; }

// Writes one file the tool makes; says why on standard error when it cannot.
bool writeChecked(const std::string& programName, const std::string& path, std::span<const std::uint8_t> bytes,
                  const std::string& input)
{
    if (!sheetmaker::isStandardOutput(path) && sheetmaker::sameFile(path, input)) {
        std::fprintf(stderr, "%s: refusing to write '%s': it is the input '%s'\n", programName.c_str(), path.c_str(),
                     input.c_str());
        return false;
    }
    const std::string failure = sheetmaker::writeOutput(path, bytes);
    if (!failure.empty()) {
        std::fprintf(stderr, "%s: cannot write '%s': %s\n", programName.c_str(), path.c_str(), failure.c_str());
        return false;
    }
    return true;
}

int runCheck(const std::string& programName, const sheetmaker::CheckOptions& check)
{
    // The page may go to standard output; the report then goes to standard error.
    std::FILE* reportStream = !check.pagePath.empty() && sheetmaker::isStandardOutput(check.pagePath) ? stderr : stdout;
    int status = sheetmaker::checkClean;
    if (check.report) {
        const sheetmaker::CheckReport report = sheetmaker::checkSheet(check.sheetPath);
        for (const std::string& line : report.lines) {
            std::fprintf(reportStream, "%s\n", line.c_str());
        }
        status = report.status;
    }
    if (!check.pagePath.empty()) {
        if (!graphics::File(check.sheetPath).isOpen()) {
            std::fprintf(stderr, "%s: cannot open '%s'; no page written\n", programName.c_str(),
                         check.sheetPath.c_str());
            return exitPageNotWritten;
        }
        const std::vector<std::uint32_t> page = sheetmaker::drawPageLikeViewer(check.sheetPath);
        const std::vector<std::uint8_t> bytes =
            bmpwriter::encodeBmp(sheetmaker::pageWidth, sheetmaker::pageHeight, page, bmpwriter::BmpForm{});
        if (!writeChecked(programName, check.pagePath, bytes, check.sheetPath)) {
            return exitPageNotWritten;
        }
    }
    if (!flushed(reportStream)) {
        std::fprintf(stderr, "%s: cannot write the report\n", programName.c_str());
        return exitPageNotWritten;
    }
    return status;
}

int makeSheet(const std::string& programName, const sheetmaker::SheetOptions& options)
{
    if (!sheetmaker::isStandardOutput(options.outputPath) &&
        sheetmaker::sameFile(options.outputPath, options.fontPath)) {
        std::fprintf(stderr, "%s: refusing to write '%s': it is the font '%s'\n", programName.c_str(),
                     options.outputPath.c_str(), options.fontPath.c_str());
        return exitFailed;
    }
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
    if (!writeChecked(programName, options.outputPath, bytes, options.fontPath)) {
        return exitFailed;
    }
    // With the sheet on standard output, the size line must not land in it.
    std::FILE* reportStream = sheetmaker::isStandardOutput(options.outputPath) ? stderr : stdout;
    std::fprintf(reportStream, "cell %dx%d, sheet %dx%d\n", sheet.cellWidth, sheet.cellHeight, sheet.width,
                 sheet.height);
    if (!flushed(reportStream)) {
        std::fprintf(stderr, "%s: the sheet is written, but its size line could not be\n", programName.c_str());
        return exitFailed;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Among what the start readies: past a file size limit, or into a pipe
    // no one reads, a write fails with an error to be reported and cleaned
    // up, instead of a signal ending the program half-way.
    std::vector<std::string> arguments = graphics::startProgram(argc, argv);
    const std::string programName = !arguments.empty() ? arguments.front() : "gridview-sheet";
    if (!arguments.empty()) arguments.erase(arguments.begin());
    const sheetmaker::ParsedCommandLine parsed = sheetmaker::parseCommandLine(arguments);
    if (parsed.helpAsked) {
        // A reader that stops early (a pager, head) has what it wanted.
        std::fputs(sheetmaker::helpText(programName).c_str(), stdout);
        if (!flushed(stdout) && !sheetmaker::readerHasGone()) {
            std::fprintf(stderr, "%s: cannot write the help: %s\n", programName.c_str(), std::strerror(errno));
            return exitFailed;
        }
        return 0;
    }
    if (parsed.check) {
        return runCheck(programName, *parsed.check);
    }
    if (!parsed.options) {
        std::fprintf(stderr, "%s: %s\n%s\n", programName.c_str(), parsed.error.c_str(),
                     sheetmaker::usageLine(programName).c_str());
        return exitUsage;
    }
    return makeSheet(programName, *parsed.options);
}
