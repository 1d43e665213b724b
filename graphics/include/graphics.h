// The graphics layer: one screen shown in a window, off-screen images, BMP
// loading, a colour-keyed copy, text output and a key wait. The program's
// start, its files and its end are in program.h.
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
#include <string_view>

namespace graphics {

using Pixel = std::uint32_t;

constexpr Pixel keyColour = 0xFF00FF;
constexpr Pixel rgbMask = 0xFFFFFF;

struct Image;

// Opens the screen, black at first, in a fixed-size window that is raised
// and focused and titled with the program's name. Tries each window back end
// in turn (GRIDVIEW_BACKEND names one, or none); when none opens, the
// program runs on without a screen: images are not made, nothing is drawn,
// text goes to standard output and the key wait reads the terminal. The
// screen has 32-bit pixels and one page.
void openScreen(int width, int height);

// Whether openScreen found a display back end that gives a screen.
bool screenIsOpen();

// Creates an image with every pixel 0xFFFF00FF. Gives nullptr when no screen
// is open, when width or height is not above 0, or when the pixel data (4
// bytes a pixel, rows padded to 16 bytes) would need 2^32 bytes or more or
// cannot be had.
Image* createImage(std::int64_t width, std::int64_t height);

// Destroys an image; nullptr is ignored.
void destroyImage(Image* image);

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

}  // namespace graphics
