// How a result computed elsewhere lands in guest memory that the game may have written meanwhile.
// Each unit of the range is compared with the snapshot taken when the work began: where the guest
// still holds the snapshot's bytes, the result is stored; where the guest changed them, the
// guest's bytes stay, also when the result changed them too (a conflict).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace ks::gfx::vk {

struct MergeCounts {
    std::uint64_t guest_written = 0;  // units the guest changed
    std::uint64_t conflicts = 0;      // units both changed; the guest's stay
};

// Compute results, by 4-byte halves of the console's 64-bit words: a 32-bit store of the GPU
// survives a CPU change of the neighbouring 32 bits. The bytes after the last whole unit go one
// by one. All three spans have the guest's length.
MergeCounts merge_words(std::span<std::byte> guest, std::span<const std::byte> snapshot,
                        std::span<const std::byte> result);

// Copies of a few bytes: byte by byte.
void merge_bytes(std::span<std::byte> guest, std::span<const std::byte> snapshot,
                 std::span<const std::byte> result);

}  // namespace ks::gfx::vk
