#include "lifter/translate/operands.h"
#include "lifter/translate/format_text.h"

namespace ks::lifter {

std::string reg_read(unsigned reg, Width width) {
    if (reg == a64::zero_register)
        return width.wide() ? "0ULL" : "0U";
    return reg_or_sp_read(reg, width);
}

std::string reg_read64(unsigned reg) { return reg_read(reg, word64); }

std::string reg_assign(unsigned reg, Width width, std::string_view value) {
    if (reg == a64::zero_register)
        return format_text(FMT_COMPILE("(void)({});"), value);
    return reg_or_sp_assign(reg, width, value);
}

// Nearly every instruction comes through these two, so their formats are compiled.
std::string reg_or_sp_read(unsigned reg, Width width) {
    return format_text(FMT_COMPILE("{}c->x[{}]"), width.wide() ? "" : "(uint32_t)", reg);
}

std::string reg_or_sp_assign(unsigned reg, Width width, std::string_view value) {
    return format_text(FMT_COMPILE("c->x[{}] = ({})({});"), reg, width.type, value);
}

std::string shifted_operand(std::string text, unsigned type, unsigned amount, Width width) {
    if (amount == 0)
        return text;
    switch (type) {
    case 0: return format_text(FMT_COMPILE("({} << {})"), text, amount);
    case 1: return format_text(FMT_COMPILE("({} >> {})"), text, amount);
    case 2:
        return format_text(FMT_COMPILE("({})(({}){} >> {})"), width.type, width.signed_type, text,
                           amount);
    default: return format_text(FMT_COMPILE("ror{}({}, {})"), width.bits, text, amount);
    }
}

std::string extended_operand(unsigned reg, unsigned option, unsigned amount) {
    static constexpr std::string_view casts[] = {
        "(uint8_t)",         "(uint16_t)",         "(uint32_t)",         "",
        "(int64_t)(int8_t)", "(int64_t)(int16_t)", "(int64_t)(int32_t)", "",
    };
    return shifted_operand(
        format_text(FMT_COMPILE("((uint64_t){}{})"), casts[option], reg_read64(reg)), 0, amount,
        word64);
}

std::string address_constant(a64::Address address) {
    return format_text(FMT_COMPILE("0x{:x}ULL"), static_cast<std::uint64_t>(address));
}

}  // namespace ks::lifter
