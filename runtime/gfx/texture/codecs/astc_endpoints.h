// ASTC's sixteen colour endpoint modes: from a partition's colour values to its two endpoints.
#pragma once

#include <cstdint>

namespace ks::texture::astc {

// Red, green, blue and alpha, as one vector register.
using Color [[gnu::vector_size(16)]] = std::int32_t;

struct Endpoints {
    // An LDR channel has 8 bits, and an HDR one the 12 bits of a logarithm.
    Color first, second;
    bool hdr_color = false;
    bool hdr_alpha = false;
};

constexpr unsigned value_count(unsigned endpoint_mode) { return 2 * (endpoint_mode / 4 + 1); }

Endpoints unpack_endpoints(unsigned endpoint_mode, const std::uint8_t* values);

}  // namespace ks::texture::astc
