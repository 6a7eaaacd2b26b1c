// The console's executable format: this header, then three segments, each plain or one LZ4 block.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"

namespace ks::nso {

enum SegmentIndex { text, rodata, data, segment_count };

constexpr std::array<char, 4> magic = {'N', 'S', 'O', '0'};
constexpr std::size_t reported_build_id_size = 20;

struct Header {
    struct Segment {
        std::uint32_t file_offset;
        std::uint32_t address;
        std::uint32_t size;      // after decompression
        std::uint32_t bss_size;  // of the data segment; not read for the other two

        std::uint64_t end() const { return std::uint64_t{address} + size; }
    };

    std::array<char, 4> magic;
    std::array<std::uint8_t, 8> unread_version;
    std::uint32_t compressed;  // a bit for each segment
    std::array<Segment, segment_count> segments;
    std::array<std::uint8_t, 32> build_id;
    std::array<std::uint32_t, segment_count> stored_sizes;
    std::array<std::uint8_t, 52> unread_extents;
    std::array<std::array<std::uint8_t, 32>, segment_count> digests;  // SHA-256, decompressed
};
static_assert(sizeof(Header) == 0x100);

inline Result<Header> read_header(ByteView file) {
    const Result<Header> header = file.read<Header>(0);
    if (!header || header->magic != magic)
        return fail("not an NSO file");
    return header;
}

}  // namespace ks::nso
