/*
 * Decodes an LZ4 block in a single loop that takes a token, copies its literals, then repeats
 * earlier output as a match. Both entry points share that loop, so measuring and writing apply the
 * same checks. The variant with its own buffer runs it twice: first without output to learn the
 * size, then into a buffer of exactly that size.
 */
#include "base/lz4.h"

#include <algorithm>

namespace ks {
namespace {

constexpr std::size_t shortest_match = 4;
constexpr std::size_t length_continues = 15;

Failure ends_early() { return fail("expected another byte, found none"); }

Failure overflows(std::size_t capacity, std::size_t needed) {
    return fail("provided output is too small for the decompressed data, actual {}, expected {}",
                capacity, needed);
}

// Adds the further length bytes to a length whose four bits in the token are all set.
bool extend_length(ByteView block, std::size_t& at, std::size_t& length) {
    if (length != length_continues)
        return true;
    // Bytes are added up to and including the first below 255: 15 followed by 0xFF and 0x0A gives
    // 280. False means that the block ended first.
    while (at < block.size()) {
        length += block[at];
        if (block[at++] != 0xFF)
            return true;
    }
    return false;
}

// A match may overlap what it writes; the repeated pattern then doubles with every copy.
void copy_match(std::uint8_t* to, std::size_t distance, std::size_t length) {
    const std::uint8_t* const from = to - distance;
    while (length != 0) {
        // A step never exceeds the gap between source and target, so memcpy never sees overlapping
        // ranges. Distance 2 and length 7 copy 2, 4 and 1 bytes.
        const std::size_t step = std::min<std::size_t>(length, to - from);
        std::memcpy(to, from, step);
        to += step;
        length -= step;
    }
}

// Checks and measures the block, and writes its output unless `out` is null.
Result<std::size_t> decode(ByteView block, std::uint8_t* out, std::size_t capacity) {
    for (std::size_t at = 0, produced = 0;;) {
        if (at == block.size())
            return ends_early();
        const std::uint8_t token = block[at++];

        std::size_t literals = token >> 4;
        if (!extend_length(block, at, literals))
            return ends_early();
        if (!block.holds(at, literals))
            return fail("literal is out of bounds of the input");
        // `produced` never exceeds `capacity`, so this subtraction cannot wrap, as a sum of
        // untested lengths might.
        if (literals > capacity - produced)
            return overflows(capacity, produced + literals);
        if (out)
            std::memcpy(out + produced, block.data() + at, literals);
        at += literals;
        produced += literals;
        // The only successful end: a block must stop right after literals, never after a match.
        if (at == block.size())
            return produced;

        if (!block.holds(at, sizeof(std::uint16_t)))
            return ends_early();
        const std::size_t distance = load<std::uint16_t>(block.data() + at);
        at += sizeof(std::uint16_t);
        if (distance == 0)
            return fail("0 is not a valid match offset");
        std::size_t length = token & 15;
        if (!extend_length(block, at, length))
            return ends_early();
        // Stored lengths are 4 too small, so four zero bits mean a match of 4 bytes.
        length += shortest_match;
        // Keeps `copy_match` from reading before the start of the output.
        if (distance > produced)
            return fail("the offset to copy is not contained in the decompressed buffer");
        if (length > capacity - produced)
            return overflows(capacity, produced + length);
        if (out)
            copy_match(out + produced, distance, length);
        produced += length;
    }
}

}  // namespace

Result<std::size_t> lz4_decode(ByteView block, std::span<std::uint8_t> out) {
    return decode(block, out.data(), out.size());
}

Result<Bytes> lz4_decode_up_to(ByteView block, std::size_t limit) {
    Bytes out(KS_TRY(decode(block, nullptr, limit)));
    KS_TRY(lz4_decode(block, out));
    return out;
}

}  // namespace ks
