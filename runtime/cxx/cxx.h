// The guest's C++ run time, as start-up sees it: exceptions, type information, static guards and
// the little of the standard library that the game imports.
#pragma once

#include <string_view>

#include "core/guest.h"

namespace ks::cxx {

// The address of a symbol that the SDK image defines, or 0.
using SdkSymbolLookup = core::GuestAddress (*)(std::string_view name);

// Builds the type information, virtual tables and facets that the game imports as data. Must come
// before the image is loaded.
void nncxxrt_build_type_info();

void nncxxrt_stream_install(SdkSymbolLookup sdk_symbol);

// Registers all other handlers.
void nncxxrt_install();

}  // namespace ks::cxx
