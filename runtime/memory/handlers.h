// What the files of this folder give nn_mem_install.
#pragma once

#include "core/handler.h"

namespace ks::memory {

core::HandlerTable allocator_handlers();
core::HandlerTable memory_resource_handlers();

}  // namespace ks::memory
