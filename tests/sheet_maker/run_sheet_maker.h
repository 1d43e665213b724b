// Runs the real gridview-sheet binary, no shell, and collects what it
// printed and how it ended. The Windows build's tests run gridview-sheet.exe
// the same way, through Wine (SHEET_MAKER_LAUNCHER).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sheettest {

// How the program ends a line of text: "\r\n" for gridview-sheet.exe.
constexpr std::string_view lineEnd = SHEET_MAKER_LINE_END;
// The system's words for a write into a pipe whose reader has gone.
constexpr std::string_view brokenPipe = SHEET_MAKER_BROKEN_PIPE;

struct RunResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

struct RunOptions {
    // RLIMIT_FSIZE in bytes for the run, as `ulimit -f` sets it.
    std::optional<long> fileSizeLimit{};
    // Standard output goes to this file instead of being collected.
    std::optional<std::filesystem::path> standardOutput{};
    // Standard output is a pipe whose reader has gone, as in `... | true`
    // once true has ended.
    bool readerGone = false;
};

// Standard output and error come back through pipes, which a file size
// limit does not touch.
RunResult runSheetMaker(const std::vector<std::string>& arguments, const RunOptions& options = {});

}  // namespace sheettest
