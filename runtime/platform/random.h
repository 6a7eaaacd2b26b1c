// The system's cryptographic random generator.
#pragma once

#include <cstdint>
#include <span>

#include "base/result.h"

namespace ks::platform {

Result<> random_bytes(std::span<std::uint8_t> buffer);

}  // namespace ks::platform
