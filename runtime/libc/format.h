// The guest's printf formats: C99, with the console's 32-bit wide characters and its form of %p.
#pragma once

#include <string>
#include <string_view>

#include "core/abi.h"

namespace ks::libc {

// The whole text. An unknown conversion is copied and takes no argument; an unfinished one is lost.
std::string guest_printf_format(std::string_view format, core::Arguments& arguments);

// Registers printf, whose text goes to the trace file.
void format_install();

}  // namespace ks::libc
