// Where the differential tests get their instruction words.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

namespace ks::test {

using Random = std::mt19937_64;

// Random words, instructions or not, drawn so that even the forms with few encodings come up.
std::vector<std::uint32_t> random_words(Random& random);

// The distinct words in the code of Debian's arm64 C, math and C++ libraries.
std::vector<std::uint32_t> library_words();

}  // namespace ks::test
