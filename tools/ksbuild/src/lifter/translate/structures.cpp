// LD1 to LD4 and ST1 to ST4: lists of vector registers, whole or one lane of each.
#include <algorithm>

#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

// Adds readings of the fields to an instruction word but no data of its own, so it can be built
// from any `Instruction` by braces.
struct StructureInstruction : Instruction {
    bool q() const { return bit(30); }
    bool is_load() const { return bit(22); }
    unsigned size() const { return field(11, 10); }
    unsigned register_bytes() const { return q() ? 16 : 8; }

    // The texts for each of `count` registers, given its place in the list and its number.
    template <class Text>
    std::string for_each_register(unsigned count, Text text) const {
        std::string joined;
        // The list wraps around the register file: four registers from v30 are v30, v31, v0 and
        // v1.
        for (unsigned i = 0; i < count; ++i)
            joined += (i == 0 ? "" : " ") + text(i, (rd() + i) % 32);
        return joined;
    }
};

// What the decoders hand to `translate_structures`, which declares `a` around the text and uses
// `bytes` as the step of a post-index without a register.
struct Access {
    std::string text;  // on the address `a`
    unsigned bytes;
};

// Loads read all their memory into temporaries `t0`, `t1` and so on before the first assignment,
// so no guest register changes until every read is done. Stores need no such step.
std::string whole_registers(StructureInstruction insn, unsigned count) {
    const unsigned bytes = insn.register_bytes();
    if (!insn.is_load()) {
        return insn.for_each_register(count, [&](unsigned i, unsigned reg) {
            return format_text(FMT_COMPILE("wrv(a + {}, &c->v[{}], {});"), i * bytes, reg, bytes);
        });
    }
    const std::string loads = insn.for_each_register(count, [&](unsigned i, unsigned) {
        return format_text(FMT_COMPILE("V128 t{} = rdv(a + {}, {});"), i, i * bytes, bytes);
    });
    const std::string assignments = insn.for_each_register(count, [](unsigned i, unsigned reg) {
        return format_text(FMT_COMPILE("c->v[{}] = t{};"), reg, i);
    });
    return loads + " " + assignments;
}

std::optional<Access> multiple_structures(StructureInstruction insn) {
    struct Form {
        unsigned opcode;
        unsigned registers;
        bool interleaved;
    };
    // The registers that an opcode lists and whether their elements are interleaved in memory. The
    // plain rows are LD1 and ST1, which can be copied register by register.
    static constexpr Form forms[] = {{7, 1, false}, {10, 2, false}, {6, 3, false}, {2, 4, false},
                                     {8, 2, true},  {4, 3, true},   {0, 4, true}};
    const Form* form = std::ranges::find(forms, insn.field(15, 12), &Form::opcode);
    if (form == std::end(forms) || insn.bit(21))
        return std::nullopt;
    // Three 16-byte registers give 48, whichever way the elements are laid out.
    const unsigned bytes = form->registers * insn.register_bytes();
    if (!form->interleaved)
        return Access{whole_registers(insn, form->registers), bytes};
    // An 8-byte register holds a single doubleword, so there is nothing to interleave and the
    // encoding is reserved. The plain forms do allow it and have already returned.
    if (insn.size() == 3 && !insn.q())
        return std::nullopt;
    return Access{
        format_text(FMT_COMPILE("{}(c, a, {}, {}, {}, {:d});"), insn.is_load() ? "v_ldn" : "v_stn",
                    insn.rd(), form->registers, insn.size(), insn.q()),
        bytes};
}

// Reads one element for each register and fills all its lanes with it. Only loads exist, and the
// bytes count one element per register: two registers of halfwords step by 2 << 1 = 4.
std::optional<Access> replicated(StructureInstruction insn, unsigned count) {
    if (!insn.is_load() || insn.bit(12))
        return std::nullopt;
    const unsigned size = insn.size();
    const auto text = [&](unsigned i, unsigned reg) {
        return format_text(FMT_COMPILE("v_dup(&c->v[{}], rd{}(a + {}), {}, {});"), reg, 8 << size,
                           i << size, size, insn.register_bytes() >> size);
    };
    return Access{insn.for_each_register(count, text), count << size};
}

std::optional<Access> single_structure(StructureInstruction insn) {
    // Bit 13 is the high bit and bit 21 the low one of the count less one, so 0 and 1 mean two
    // registers.
    const unsigned count = (insn.field(13, 13) << 1 | insn.field(21, 21)) + 1;
    unsigned size = insn.field(15, 14);
    // Size 3 here does not mean doublewords but the replicating loads, which keep their lane size
    // in bits 11 and 10.
    if (size == 3)
        return replicated(insn, count);

    // Q:S:size is the lane's offset in bytes, but for a doubleword its low bit tells it from a
    // word.
    unsigned offset = insn.field(30, 30) << 3 | insn.field(12, 10);
    // Q:S:size of 0b1001 is 9, which becomes size 3 and offset 8, so lane 1.
    if (size == 2 && offset % 2 == 1) {
        size = 3;
        --offset;
    }
    // Bits below the lane size must be clear. For words 12 is lane 3, but 14 is refused; for
    // doublewords this also demands that S is clear.
    if (offset % (1 << size) != 0)
        return std::nullopt;
    const unsigned lane = offset >> size;
    const auto text = [&](unsigned i, unsigned reg) {
        return insn.is_load() ? format_text(FMT_COMPILE("vset(&c->v[{}], {}, {}, rd{}(a + {}));"),
                                            reg, size, lane, 8 << size, i << size)
                              : format_text(FMT_COMPILE("wr{}(a + {}, vget(&c->v[{}], {}, {}));"),
                                            8 << size, i << size, reg, size, lane);
    };
    return Access{insn.for_each_register(count, text), count << size};
}

}  // namespace

Translation translate_structures(Instruction insn) {
    const bool post_index = insn.bit(23);
    const auto access = insn.bit(24) ? single_structure({insn}) : multiple_structures({insn});
    // Without post-index the field of Rm has no meaning and must be zero.
    if (!access || (!post_index && insn.rm() != 0))
        return untranslated("ldN");

    const std::string base = reg_or_sp_read(insn.rn());
    std::string write_back;
    if (post_index) {
        // Register number 31 stands for the number of bytes transferred, not for a register
        // holding zero.
        const std::string step = insn.rm() == a64::zero_register
                                     ? format_text(FMT_COMPILE("{}ULL"), access->bytes)
                                     : reg_read64(insn.rm());
        write_back = format_text(FMT_COMPILE("{} += {};"), base, step);
    }
    // The address is taken into `a` before the access and the write-back comes last. The text in
    // `base` also stands on the left of `+=`, so it must be something C can assign to.
    return format_text(FMT_COMPILE("{{ uint64_t a = {}; {} {} }}"), base, access->text, write_back);
}

}  // namespace ks::lifter
