// The native Wayland window back end's entry, for the back-end table.
#pragma once

#include <memory>

#include "backend.h"

namespace graphics {

std::unique_ptr<Backend> openWaylandBackend(Frame& frame);

}  // namespace graphics
