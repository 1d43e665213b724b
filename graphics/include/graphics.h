// The graphics layer: one screen shown in a window, off-screen images, BMP
// loading, a colour-keyed copy, text output and a key wait.
//
// Every call comes from the program's one thread. The window, when there is
// one, is kept by a thread inside the layer that shows changed screen rows by
// itself, so no drawing call needs a refresh call after it.
//
// Pixels are 0xAARRGGBB. Drawing uses only the low 24 bits; magenta
// (keyColour, compared on the low 24 bits) is what the keyed copy leaves out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace graphics {

using Pixel = std::uint32_t;

constexpr Pixel keyColour = 0xFF00FF;
constexpr Pixel rgbMask = 0xFFFFFF;

struct Image;

// The program's arguments as the user typed them, argument 0 first, in
// UTF-8, from main's argc and argv. On Windows they come from the wide
// command line, so a name outside the ANSI code page survives.
std::vector<std::string> programArguments(int argc, char** argv);

// Opens the screen, black at first, in a fixed-size window that is raised and
// focused and titled with the executable's name. Tries each display back end
// in turn; when none works the program runs on without a screen: images are
// not made, nothing is drawn, text goes to standard output and the key wait
// reads the terminal. Depth, pages, flags and refresh rate are accepted as
// given; the screen always has 32-bit pixels and one page.
void openScreen(int width, int height, int bitsPerPixel, int pages, int flags, int refreshRate);

// Whether openScreen found a display back end that gives a screen.
bool screenIsOpen();

// Creates an image with every pixel 0xFFFF00FF. Gives nullptr when no screen
// is open, when width or height is not above 0, or when the pixel data (4
// bytes a pixel, rows padded to 16 bytes) would need 2^32 bytes or more or
// cannot be had.
Image* createImage(std::int64_t width, std::int64_t height);

// Destroys an image; nullptr is ignored.
void destroyImage(Image* image);

// A file opened for binary reading, as loadBmp opens it, and closed when the
// File goes: read-only, never created. A missing file, a directory, one that
// may not be read and an invalid name give a File that is not open. A named
// pipe opens without waiting for a writer.
class File {
public:
    explicit File(std::string_view path);
    ~File();
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    bool isOpen() const;

    // Reads bytes.size() bytes at offset. Bytes past the end of the file, or
    // of a file that is not open or cannot be read at an offset (a pipe),
    // read as zero. Gives how many were really read.
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> bytes) const;

    // Reads on from where the last read ended, up to bytes.size(); gives how
    // many were read, fewer only at the end of the file or on an error.
    std::size_t readNext(std::span<std::uint8_t> bytes) const;

    // The size of a regular file, or -1 (a pipe, a device, not open).
    std::int64_t regularSize() const;

private:
    std::intptr_t handle;
};

// Loads the BMP file at path into image, or onto the screen at (0, 0) when
// image is nullptr (clipped, no colour key; nothing without a screen). Only
// the area common to picture and target is written. A file that cannot be
// read or is not a BMP form the decoder accepts leaves the target untouched.
// A large uncompressed picture in a regular file is read not here but where
// copyKeyed first draws from it, the file kept open until the image is
// destroyed: a file removed or replaced meanwhile reads as it was, one
// written over reads as it is then, and pixels it no longer holds read as
// the image held them before, as for a file that ends early.
void loadBmp(std::string_view path, Image* image);

// Copies the image rectangle with inclusive corners (x1, y1) and (x2, y2) to
// the screen with its top-left corner at (destX, destY). The corners are put
// in order, then clamped into the image; the destination is clipped to the
// screen. Magenta pixels are skipped, others are written as their low 24
// bits. Nothing happens without a screen or with a null image.
void copyKeyed(const Image* image, std::int64_t x1, std::int64_t y1, std::int64_t x2, std::int64_t y2,
               std::int64_t destX, std::int64_t destY);

// Writes a line of text: to standard output (with a line end) while no screen
// is open, otherwise drawn into the window with the built-in console font at
// the text cursor, which starts at the top-left and moves down a row a line.
void printLine(std::string_view text);

// Blocks until a key that counts is pressed or the window's close is asked
// for. A key pressed at any moment after the screen opened counts, even one
// pressed before the wait began. Without a screen it reads one key from the
// terminal, or one byte from standard input when that is not a terminal.
void waitKey();

// Closes the screen, if open, which removes the window, then ends the
// process with the given status.
[[noreturn]] void endProgram(int status);

}  // namespace graphics
