// The BMP file load: the file read as its headers ask, a chunk at a time,
// and decoded as it comes in. loadBmp in graphics.h is this aimed at an
// image or at the screen.
#pragma once

#include <string_view>

#include "core/bmp_decode.h"
#include "core/image.h"

namespace graphics {

// Reads the BMP file at path, no more of it than the picture its headers
// describe needs, and decodes it into target. refused when the file cannot
// be opened, is no BMP form the decoder takes, or the load's buffers cannot
// be had; the target is then untouched.
BmpResult loadBmpFile(std::string_view path, PixelTarget target);

}  // namespace graphics
