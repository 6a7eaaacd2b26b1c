// The printf family, fputs and sscanf. What the game prints to a stream goes to the trace file,
// and its first fputs messages to the console.
#pragma once

#include "core/handler.h"

namespace ks::libc {

core::HandlerTable format_handlers();

}  // namespace ks::libc
