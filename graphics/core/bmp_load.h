// The BMP file load: the file read as its headers ask and decoded as it
// comes in, a chunk at a time; or, for a large uncompressed sheet in a file
// that can be read at any offset, left in the file and read where it is
// drawn (the image's lazy area). loadBmp in graphics.h is this aimed at an
// image or at the screen.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/bmp_decode.h"
#include "core/image.h"

namespace graphics {

// Reads the BMP file at path, no more of it than the picture its headers
// describe needs, and decodes it into target. refused when the file cannot
// be opened, is no BMP form the decoder takes, or the load's buffers cannot
// be had; the target is then untouched. Reads the whole picture, always.
BmpResult loadBmpFile(std::string_view path, PixelTarget target);

// An uncompressed sheet whose pixel data for the image is above this many
// bytes (1 MiB unless changed), in a regular file, is read where it is
// drawn; a smaller one is read whole at the load, in one go, as the page
// draws most of it anyway. Tests and fuzzers pass 0 to take every such
// sheet the lazy way. Gives the bound it replaces.
std::uint64_t readLazilyAbove(std::uint64_t bytes);

}  // namespace graphics
