// The std::error_category objects of streams and futures.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/guest.h"

namespace ks::cxx {

namespace iostream_error {
constexpr std::int32_t stream = 1;
}

namespace future_error {
// Selects the text about a missing associated state in future_message.
constexpr std::int32_t no_state = 3;
}

// Run by nncxxrt_build_exception_classes, since errors that the host throws refer to these
// objects.
void build_error_categories();

core::GuestAddress iostream_category();
core::GuestAddress future_category();

std::string_view iostream_message(std::int32_t value);
std::string_view future_message(std::int32_t value);

}  // namespace ks::cxx
