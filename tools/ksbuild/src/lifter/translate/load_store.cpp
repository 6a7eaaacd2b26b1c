// Loads and stores of one register or a pair, and their exclusive and ordered forms.
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

constexpr a64::Pattern literal_form{0x39000000, 0x18000000};
constexpr a64::Pattern single_form{0x38000000, 0x38000000};
constexpr a64::Pattern pair_form{0x38000000, 0x28000000};
constexpr a64::Pattern exclusive_form{0x3f000000, 0x08000000};
constexpr a64::Pattern structure_form{0xbe000000, 0x0c000000};

// Sizes are the log2 of the bytes.
constexpr unsigned word_size = 2;
constexpr unsigned doubleword_size = 3;
constexpr unsigned quadword_size = 4;

bool is_vector(Instruction insn) { return insn.bit(26); }
bool is_load(Instruction insn) { return insn.bit(22); }
std::string base_of(Instruction insn) { return reg_or_sp_read(insn.rn()); }

std::string stored_value(unsigned reg, unsigned size) {
    return reg_read(reg, width_of(size == doubleword_size));
}

// The address of an access, with the statements that change the base register around it.
struct Addressing {
    std::string pre, address, post;

    bool writes_back() const { return !pre.empty() || !post.empty(); }

    std::string around(std::string_view access) const {
        return format_text(FMT_COMPILE("{{ {} uint64_t a = {}; {} {} }}"), pre, address, access,
                           post);
    }
};

std::string base_plus(Instruction insn, std::int64_t offset) {
    return format_text(FMT_COMPILE("{} + (uint64_t){}LL"), base_of(insn), offset);
}

std::string write_back(Instruction insn, std::int64_t offset) {
    return format_text(FMT_COMPILE("{} += (uint64_t){}LL;"), base_of(insn), offset);
}

Result<Addressing> register_offset(Instruction insn, unsigned size) {
    if (insn.field(11, 10) != 0b10)
        return untranslated("ldst-atomic");
    if (!insn.bit(14))  // an index of a byte or a halfword
        return untranslated("ldst-ext");
    const std::string index =
        extended_operand(insn.rm(), insn.field(15, 13), insn.bit(12) ? size : 0);
    return Addressing{.address = format_text(FMT_COMPILE("{} + {}"), base_of(insn), index)};
}

Result<Addressing> ldst_address(Instruction insn, unsigned size) {
    enum { unscaled, post_index, unprivileged, pre_index };
    if (insn.bit(24))
        return Addressing{
            .address = format_text(FMT_COMPILE("{} + {}ULL"), base_of(insn), insn.imm12() << size)};
    if (insn.bit(21))
        return register_offset(insn, size);
    const std::int64_t offset = insn.signed_field(20, 12);
    switch (insn.field(11, 10)) {
    case unscaled: return Addressing{.address = base_plus(insn, offset)};
    case post_index: return Addressing{.address = base_of(insn), .post = write_back(insn, offset)};
    case pre_index: return Addressing{.pre = write_back(insn, offset), .address = base_of(insn)};
    default: return untranslated("ldst-unpriv");
    }
}

Translation literal(Instruction insn, Address address) {
    enum { word, doubleword, signed_word, prefetch };
    const std::string source = address_constant(insn.target(address));
    const unsigned opc = insn.field(31, 30);
    if (is_vector(insn)) {
        if (word_size + opc > quadword_size)
            return untranslated("ldst-v");
        return format_text(FMT_COMPILE("c->v[{}] = rdv({}, {});"), insn.rd(), source, 4 << opc);
    }
    if (opc == prefetch)
        return ";";
    return reg_assign(
        insn.rd(), word64,
        format_text(FMT_COMPILE("{}rd{}({})"), opc == signed_word ? "(int64_t)(int32_t)" : "",
                    opc == doubleword ? 64 : 32, source));
}

Translation single_vector(Instruction insn) {
    const unsigned size = insn.field(23, 23) << 2 | insn.field(31, 30);
    if (size > quadword_size)
        return untranslated("ldst-v");
    return KS_TRY(ldst_address(insn, size))
        .around(is_load(insn)
                    ? format_text(FMT_COMPILE("c->v[{}] = rdv(a, {});"), insn.rd(), 1 << size)
                    : format_text(FMT_COMPILE("wrv(a, &c->v[{}], {});"), insn.rd(), 1 << size));
}

Translation single_general(Instruction insn) {
    enum { store, load, load_signed64, load_signed32 };
    const unsigned size = insn.field(31, 30);
    const unsigned opc = insn.field(23, 22);
    const unsigned bits = 8 << size;
    const Addressing addressing = KS_TRY(ldst_address(insn, size));
    if (opc == store)
        return addressing.around(
            format_text(FMT_COMPILE("wr{}(a, {});"), bits, stored_value(insn.rd(), size)));
    if (opc == load)
        return addressing.around(
            reg_assign(insn.rd(), word64, format_text(FMT_COMPILE("rd{}(a)"), bits)));

    const Width width = width_of(opc == load_signed64);
    if (bits < width.bits) {
        return addressing.around(reg_assign(
            insn.rd(), width, format_text(FMT_COMPILE("(int64_t)(int{0}_t)rd{0}(a)"), bits)));
    }
    if (width.wide() && !addressing.writes_back())
        return ";";  // PRFM
    return untranslated("ldst7");
}

// Both loads come before either assignment, since a destination may be the base register.
std::string pair_access(Instruction insn, unsigned size, bool sign_extend) {
    const unsigned bytes = 1 << size;
    const unsigned first = insn.rd();
    const unsigned second = insn.ra();
    if (is_vector(insn) && is_load(insn)) {
        return format_text(
            FMT_COMPILE(
                "V128 t1 = rdv(a, {0}), t2 = rdv(a + {0}, {0}); c->v[{1}] = t1; c->v[{2}] = t2;"),
            bytes, first, second);
    }
    if (is_vector(insn)) {
        return format_text(FMT_COMPILE("wrv(a, &c->v[{1}], {0}); wrv(a + {0}, &c->v[{2}], {0});"),
                           bytes, first, second);
    }
    if (!is_load(insn)) {
        return format_text(FMT_COMPILE("wr{0}(a, {2}); wr{0}(a + {1}, {3});"), 8 * bytes, bytes,
                           stored_value(first, size), stored_value(second, size));
    }
    return format_text(FMT_COMPILE("uint64_t t1 = {0}rd{1}(a), t2 = {0}rd{1}(a + {2}); {3} {4}"),
                       sign_extend ? "(uint64_t)(int64_t)(int32_t)" : "", 8 * bytes, bytes,
                       reg_assign(first, word64, "t1"), reg_assign(second, word64, "t2"));
}

Translation pair(Instruction insn) {
    enum { non_temporal, post_index, signed_offset, pre_index };
    const unsigned mode = insn.field(24, 23);
    const unsigned opc = insn.field(31, 30);
    const bool sign_extend = !is_vector(insn) && opc == 1;
    if (opc == 3 || (sign_extend && (!is_load(insn) || mode == non_temporal)))
        return untranslated("pair");

    const unsigned size = word_size + (is_vector(insn) ? opc : opc / 2);
    const std::int64_t offset = insn.signed_field(21, 15) << size;
    Addressing addressing{.pre = mode == pre_index ? write_back(insn, offset) : "",
                          .post = mode == post_index ? write_back(insn, offset) : ""};
    addressing.address = base_plus(insn, addressing.writes_back() ? 0 : offset);
    return addressing.around(pair_access(insn, size, sign_extend));
}

// Records the address and `bits` of memory in the monitor, then runs `rest`.
std::string load_exclusive(Instruction insn, unsigned bits, std::string_view rest) {
    return format_text(
        FMT_COMPILE("{{ uint64_t a = {}; c->ex_addr = a; c->ex_val = rd{}(a); {} }}"),
        base_of(insn), bits, rest);
}

std::string store_exclusive(Instruction insn, unsigned bits, std::string_view value) {
    return reg_assign(insn.rm(), word32,
                      format_text(FMT_COMPILE("stx{}(c, {}, {})"), bits, base_of(insn), value));
}

// A pair of words is one doubleword, with the first register in its low half.
std::string exclusive_pair(Instruction insn, unsigned size) {
    const bool doublewords = size == doubleword_size;
    if (is_load(insn)) {
        const char* read =
            doublewords ? "c->ex_val2 = rd64(a + 8); uint64_t t1 = c->ex_val, t2 = c->ex_val2;"
                        : "uint64_t t = c->ex_val;";
        return load_exclusive(
            insn, 64,
            format_text(FMT_COMPILE("{} {} {}"), read,
                        reg_assign(insn.rd(), word64, doublewords ? "t1" : "(uint32_t)t"),
                        reg_assign(insn.ra(), word64, doublewords ? "t2" : "t >> 32")));
    }
    const std::string first = stored_value(insn.rd(), size);
    const std::string second = stored_value(insn.ra(), size);
    if (doublewords)
        return store_exclusive(insn, 128, format_text(FMT_COMPILE("{}, {}"), first, second));
    return store_exclusive(
        insn, 64,
        format_text(FMT_COMPILE("(uint64_t)(uint32_t){} | ((uint64_t)(uint32_t){} << 32)"), first,
                    second));
}

Translation exclusive_or_ordered(Instruction insn) {
    const unsigned size = insn.field(31, 30);
    const unsigned bits = 8 << size;
    const bool ordered = insn.bit(23);
    if (insn.bit(21)) {
        if (ordered || size < word_size)  // compare and swap
            return untranslated("excl-pair");
        return exclusive_pair(insn, size);
    }
    if (!is_load(insn)) {
        const std::string value = stored_value(insn.rd(), size);
        return ordered
                   ? format_text(FMT_COMPILE("wr{}_release({}, {});"), bits, base_of(insn), value)
                   : store_exclusive(insn, bits, value);
    }
    if (ordered)
        return reg_assign(insn.rd(), word64,
                          format_text(FMT_COMPILE("rd{}_acquire({})"), bits, base_of(insn)));
    return load_exclusive(insn, bits, reg_assign(insn.rd(), word64, "c->ex_val"));
}

}  // namespace

Translation translate_ldst(Instruction insn, Address address) {
    if (insn.is(literal_form))
        return literal(insn, address);
    if (insn.is(single_form))
        return is_vector(insn) ? single_vector(insn) : single_general(insn);
    if (insn.is(pair_form))
        return pair(insn);
    if (insn.is(exclusive_form))
        return exclusive_or_ordered(insn);
    if (insn.is(structure_form))
        return translate_structures(insn);
    return untranslated(format_text(FMT_COMPILE("ldst{}"), insn.field(29, 27)));
}

}  // namespace ks::lifter
