// What lifted SDK code expects of the kernel and the C library beyond the game's own imports.
#pragma once

#include "core/handler.h"

namespace ks::sdk_image {

core::HandlerTable host_services();

}  // namespace ks::sdk_image
