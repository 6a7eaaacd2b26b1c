/*
 * Lands a computed result in guest memory by a three-way comparison against a snapshot, whole
 * words first and then the tail by bytes.
 */
#include "gfx/vulkan/coherence/merge.h"

#include <cstring>

namespace ks::gfx::vk {
namespace {

constexpr std::size_t unit = 4;

std::uint32_t load(const std::byte* bytes) {
    std::uint32_t value;
    std::memcpy(&value, bytes, unit);
    return value;
}

}  // namespace

MergeCounts merge_words(std::span<std::byte> guest, std::span<const std::byte> snapshot,
                        std::span<const std::byte> result) {
    MergeCounts counts;
    // Rounds down to whole words: of 10 bytes, 8 go through the loop and 2 to merge_bytes, which
    // adds nothing to the counts.
    const std::size_t whole = guest.size() / unit * unit;
    for (std::size_t i = 0; i < whole; i += unit) {
        const std::uint32_t before = load(snapshot.data() + i);
        const std::uint32_t gpu = load(result.data() + i);
        const std::uint32_t now = load(guest.data() + i);
        if (now != before) {
            ++counts.guest_written;
            // Adds 1 when the result differs too: snapshot 5, guest 6, result 7 is a conflict and
            // the guest keeps 6.
            counts.conflicts += gpu != before;
        } else if (gpu != before) {
            std::memcpy(guest.data() + i, &gpu, unit);
        }
    }
    merge_bytes(guest.subspan(whole), snapshot.subspan(whole), result.subspan(whole));
    return counts;
}

void merge_bytes(std::span<std::byte> guest, std::span<const std::byte> snapshot,
                 std::span<const std::byte> result) {
    for (std::size_t i = 0; i < guest.size(); ++i)
        if (guest[i] == snapshot[i])
            guest[i] = result[i];
}

}  // namespace ks::gfx::vk
