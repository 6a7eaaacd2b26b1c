// A cursor over the encodings that exception tables are written in. Positions are image addresses.
#pragma once

#include "base/bytes.h"

namespace ks::lifter::eh {

// A DW_EH_PE byte.
enum Encoding : std::uint8_t {
    absolute = 0x00,
    uleb128 = 0x01,
    udata4 = 0x03,
    udata8 = 0x04,
    sdata4 = 0x0b,
    sdata8 = 0x0c,
    format_mask = 0x0f,
    pc_relative = 0x10,
    application_mask = 0x70,
    indirect = 0x80,
    omitted = 0xff,
};

class Reader {
public:
    Reader(ByteView memory, std::uint64_t position) : memory_(memory), position_(position) {}

    std::uint64_t position() const { return position_; }

    template <Record T>
    Result<T> read() {
        const std::uint64_t at = position_;
        position_ += sizeof(T);
        return about("exception tables", memory_.read<T>(at));
    }

    Result<std::uint64_t> read_unsigned() { return read_leb128(false); }
    Result<std::uint64_t> read_signed() { return read_leb128(true); }  // in two's complement
    Result<std::string_view> read_string();

    // A null pointer stays null when it is pc-relative; an indirect one is not followed.
    Result<std::uint64_t> read_pointer(std::uint8_t encoding);

private:
    Result<std::uint64_t> read_leb128(bool is_signed);
    Result<std::uint64_t> read_value(std::uint8_t encoding);

    ByteView memory_;
    std::uint64_t position_;
};

}  // namespace ks::lifter::eh
