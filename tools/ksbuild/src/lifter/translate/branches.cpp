// Branches. A guest call is a C call and RET a C return, so x30 is kept up but never followed.
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

// A branch out of the function is a tail call.
std::string emit_branch(const FunctionRange& range, const CallEmitter& call, Address target) {
    if (range.contains(target))
        return format_text(FMT_COMPILE("goto L_{:x};"), target);
    return format_text(FMT_COMPILE("{{ {} return; }}"), call(target));
}

std::string link(Address address) {
    return format_text(FMT_COMPILE("c->x[30] = {};"),
                       address_constant(a64::offset_by(address, a64::instruction_size)));
}

// BRAA, BRAAZ, BLRAA, BLRAAZ and RETAA, and their forms with the B key, are BR, BLR and RET: lifted
// code keeps no keys, so it signs and authenticates no pointer.
Instruction without_authentication(Instruction insn) {
    constexpr a64::Pattern authenticated{0xfe1ff800, 0xd61f0800};
    enum { br = 0, blr = 1, ret = 2 };
    if (!insn.is(authenticated))
        return insn;
    const bool with_modifier = insn.bit(24);
    const unsigned opc = insn.field(23, 21), modifier = insn.rd();
    if ((opc == br || opc == blr) && (with_modifier || modifier == a64::zero_register))
        return {a64::br.value | opc << 21 | insn.rn() << 5};
    if (opc == ret && !with_modifier && insn.rn() == a64::zero_register &&
        modifier == a64::zero_register)
        return {a64::ret.value | 30 << 5};
    return insn;
}

Translation through_register(FunctionRange& range, Instruction insn, Address address) {
    insn = without_authentication(insn);
    if (insn.is(a64::ret))
        return "return;";
    const std::string target = reg_read64(insn.rn());
    if (insn.is(a64::blr))
        return format_text(FMT_COMPILE("{{ uint64_t t = {}; {} call_indirect(c, t); }}"), target,
                           link(address));
    if (!insn.is(a64::br))
        return untranslated(format_text(FMT_COMPILE("br{}"), insn.field(24, 21)));
    range.needs_dispatch = true;
    return format_text(FMT_COMPILE("{{ jt = {}; goto L_dispatch; }}"), target);
}

std::string condition(Instruction insn) {
    if (insn.is(a64::conditional_branch))
        return format_text(FMT_COMPILE("cond(c, {})"), insn.field(3, 0));
    const char* relation = insn.bit(24) ? "!=" : "==";
    if (insn.is(a64::cbz_or_cbnz))
        return format_text(FMT_COMPILE("{} {} 0"), reg_read(insn.rd(), width_of(insn.sf())),
                           relation);
    const unsigned bit = insn.field(31, 31) << 5 | insn.field(23, 19);
    return format_text(FMT_COMPILE("(({} >> {}) & 1) {} 0"), reg_read64(insn.rd()), bit, relation);
}

}  // namespace

Translation translate_branch(FunctionRange& range, const CallEmitter& call, Instruction insn,
                             Address address) {
    if (insn.is(a64::branch_register))
        return through_register(range, insn, address);
    const Address target = insn.target(address);
    if (insn.is(a64::bl))
        return format_text(FMT_COMPILE("{} {}"), link(address), call(target));
    if (insn.is(a64::b_or_bl))
        return emit_branch(range, call, target);
    return format_text(FMT_COMPILE("if ({}) {}"), condition(insn),
                       emit_branch(range, call, target));
}

}  // namespace ks::lifter
