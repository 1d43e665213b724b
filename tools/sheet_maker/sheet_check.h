// What gridview will do with a sheet, in plain lines for the person who
// made it: the header's form, whether glyphs, only the picture or nothing
// will show and why, the sheet and cell sizes, and the likely faults of a
// sheet that does show (pixels in no cell, glyphs at their cell's edge,
// empty or solid cells, near-magenta pixels and pink fringes).
//
// The sheet is read as gridview reads it: its size by the font's probe,
// its pixels by the BMP decoder, into an image of the probed size.
#pragma once

#include <string>
#include <vector>

namespace sheetmaker {

// Exit statuses of a check, for scripts and builds.
constexpr int checkClean = 0;          // gridview shows the glyphs and nothing below was found
constexpr int checkWarnings = 1;       // it shows them, with the warnings printed
constexpr int checkShowsNoGlyphs = 2;  // it shows only the picture, or nothing

struct CheckReport {
    std::vector<std::string> lines;  // without line ends
    int status = checkShowsNoGlyphs;
};

CheckReport checkSheet(const std::string& path);

// How far an opaque pixel may lie from magenta, in any one channel, and
// still count as meant to be transparent.
constexpr int nearMagentaDistance = 16;
// How many positions a colour warning shows, and how many characters a list.
constexpr int positionsShown = 5;
constexpr int charactersShown = 20;

}  // namespace sheetmaker
