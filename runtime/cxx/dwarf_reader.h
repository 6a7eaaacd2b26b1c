// A cursor over a guest image's unwind tables, which are trusted once the image is registered.
#pragma once

#include <cstdint>

#include "base/bytes.h"
#include "core/guest.h"

namespace ks::cxx {

// The byte that says how a pointer is stored (DW_EH_PE).
struct PointerEncoding {
    enum Format : std::uint8_t {
        native = 0,
        uleb128 = 1,
        unsigned16 = 2,
        unsigned32 = 3,
        unsigned64 = 4,
        sleb128 = 9,
        signed16 = 10,
        signed32 = 11,
        signed64 = 12,
    };
    static constexpr std::uint8_t field_relative = 0x10;
    static constexpr std::uint8_t data_relative = 0x30;
    static constexpr std::uint8_t omitted = 0xFF;

    std::uint8_t byte = native;

    bool is_omitted() const { return byte == omitted; }
    Format format() const { return static_cast<Format>(byte & 0x0F); }
    std::uint8_t application() const { return byte & 0x70; }
    bool is_indirect() const { return byte & 0x80; }

    // In a table of such pointers.
    std::uint64_t entry_size() const;
};

class DwarfReader {
public:
    explicit DwarfReader(core::GuestAddress position) : position_(position) {}

    core::GuestAddress position() const { return position_; }
    void skip(std::uint64_t size) { position_ += size; }

    template <Record T>
    T read() {
        position_ += sizeof(T);
        return load<T>(core::guest_pointer(position_ - sizeof(T)));
    }

    std::uint64_t read_unsigned() { return read_leb128().value; }

    std::int64_t read_signed() {
        const Leb128 number = read_leb128();
        return sign_extend(number.value, std::min(number.width, 64u));
    }

    // The number as it is stored; 0 for an unknown format.
    std::uint64_t read_number(PointerEncoding encoding);

    // The address that it stands for. Null stays null, and so is what cannot be followed.
    core::GuestAddress eh_read_encoded(PointerEncoding encoding, core::GuestAddress data_base = 0);

private:
    struct Leb128 {
        std::uint64_t value = 0;
        unsigned width = 0;
    };

    Leb128 read_leb128() {
        Leb128 number;
        std::uint8_t byte;
        do {
            byte = read<std::uint8_t>();
            if (number.width < 64)
                number.value |= std::uint64_t{byte & 0x7Fu} << number.width;
            number.width += 7;
        } while (byte & 0x80);
        return number;
    }

    core::GuestAddress position_;
};

}  // namespace ks::cxx
