// The smallest module whose exception tables the unwinder takes: a MOD0 header and a search table
// of one row, all in its first 1 KiB.
#pragma once

#include <array>
#include <cstdint>

#include "base/bytes.h"
#include "base/elf_records.h"
#include "core/guest.h"

namespace ks::test {

struct SmallModule {
    static constexpr std::uint32_t header_offset = 0x100;

    struct FrameHeader {
        std::uint8_t version = 1;
        std::uint8_t frames_encoding = 0x03;  // unsigned 32 bits
        std::uint8_t count_encoding = 0x03;
        std::uint8_t rows_encoding = 0x3B;  // data-relative, signed 32 bits
        std::uint32_t frames = 0;
        std::uint32_t count = 1;
        std::array<std::int32_t, 2> row{0, 0};
    };

    std::uint32_t unused = 0;
    std::uint32_t module_header = header_offset;
    std::array<std::uint8_t, header_offset - 8> gap{};
    elf::ModuleHeader start{elf::ModuleHeader::expected_magic, 0, 0, 0};
    std::int32_t frame_header = sizeof(elf::ModuleHeader) + sizeof(std::int32_t);
    FrameHeader frames;

    void write_to(core::GuestAddress base) const { store(core::guest_pointer(base), *this); }
};

}  // namespace ks::test
