// The 64-bit FNV-1a hash, for names and keys that must be the same in every run.
#pragma once

#include <cstdint>

#include "base/bytes.h"

namespace ks {

constexpr std::uint64_t fnv_offset_basis = 0xCBF29CE484222325;
constexpr std::uint64_t fnv_prime = 0x100000001B3;

// `hash` is the start value, or the hash of the bytes that came before.
constexpr std::uint64_t fnv1a(ByteView bytes, std::uint64_t hash = fnv_offset_basis) {
    for (const std::uint8_t byte : bytes)
        hash = (hash ^ byte) * fnv_prime;
    return hash;
}

}  // namespace ks
