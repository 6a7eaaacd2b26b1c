// Random but reproducible C functions, the body of an executable that holds no game code.
#pragma once

#include <cstdint>
#include <string>

namespace ks::fake {

// The same count and seed always give the same text.
std::string gen_c(std::uint64_t function_count, std::uint64_t seed);

}  // namespace ks::fake
