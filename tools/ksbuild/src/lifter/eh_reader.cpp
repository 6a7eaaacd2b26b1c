#include "lifter/eh_reader.h"

namespace ks::lifter::eh {

Result<std::string_view> Reader::read_string() {
    const std::string_view text = KS_TRY(about("exception tables", memory_.c_string(position_)));
    position_ += text.size() + 1;
    return text;
}

Result<std::uint64_t> Reader::read_pointer(std::uint8_t encoding) {
    const std::uint64_t field = position_;
    const std::uint64_t value = KS_TRY(read_value(encoding));
    return value != 0 && (encoding & application_mask) == pc_relative ? field + value : value;
}

Result<std::uint64_t> Reader::read_leb128(bool is_signed) {
    std::uint64_t value = 0;
    unsigned width = 0;
    for (bool more = true; more;) {
        const unsigned group = KS_TRY(read<std::uint8_t>());
        more = bits(group, 7, 1);
        if (width < 64) {
            value |= std::uint64_t{bits(group, 0, 7)} << width;
            width += 7;
        }
    }
    return is_signed && width < 64 ? sign_extend(value, width) : value;
}

Result<std::uint64_t> Reader::read_value(std::uint8_t encoding) {
    switch (encoding & format_mask) {
    case absolute:
    case udata8:
    case sdata8: return read<std::uint64_t>();
    case uleb128: return read_unsigned();
    case udata4: return KS_TRY(read<std::uint32_t>());
    case sdata4: return KS_TRY(read<std::int32_t>());
    default: return fail("unknown pointer encoding {:#x}", encoding);
    }
}

}  // namespace ks::lifter::eh
