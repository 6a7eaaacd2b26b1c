// Hints, barriers, exception generation and the few system registers that a game touches.
#include "lifter/translate/format_text.h"
#include "lifter/translate/groups.h"
#include "lifter/translate/operands.h"

namespace ks::lifter {
namespace {

// Each pattern is a mask and the value that the masked word must have. Here bits 11 to 5 are left
// free, so every hint number matches, and in `svc` and `brk` the 16-bit immediate is.
constexpr a64::Pattern hint{0xfffff01f, 0xd503201f};
constexpr a64::Pattern svc{0xffe0001f, 0xd4000001};
constexpr a64::Pattern brk{0xffe0001f, 0xd4200000};
constexpr a64::Pattern clrex{0xfffff0ff, 0xd503305f};
constexpr a64::Pattern dsb{0xfffff0ff, 0xd503309f};
constexpr a64::Pattern dmb{0xfffff0ff, 0xd50330bf};
constexpr a64::Pattern isb{0xfffff0ff, 0xd50330df};

// Frees the low five bits, which name the general register.
constexpr a64::Pattern any_register(std::uint32_t word) { return {0xffffffe0, word}; }

constexpr a64::Pattern write_tpidr = any_register(0xd51bd040);
constexpr a64::Pattern write_fpcr = any_register(0xd51b4400);
constexpr a64::Pattern write_fpsr = any_register(0xd51b4420);

struct RegisterRead {
    a64::Pattern mrs;
    std::string_view value;
};

// The texts are 64 bits wide, as the whole register is assigned. FPSR reads as zero, which goes
// with `translate_system` dropping writes to it.
constexpr RegisterRead register_reads[] = {
    {any_register(0xd53bd040), "c->tpidr"},           // TPIDR_EL0
    {any_register(0xd53bd060), "c->tpidr"},           // TPIDRRO_EL0
    {any_register(0xd53b4400), "(uint64_t)c->fpcr"},  // FPCR
    {any_register(0xd53b4420), "0ULL"},               // FPSR
    {any_register(0xd53b00e0), "0x10ULL"},            // DCZID_EL0: DC ZVA is prohibited
};

std::string fence(Instruction insn) {
    enum { loads = 1, stores = 2 };
    // The low two bits of the barrier's option say which accesses it orders; the shareability
    // domain above them is ignored. Option 0b1001 gives 1 and a partial fence, 0b1011 gives 3 and
    // a full one, and so does 0.
    const unsigned ordered = insn.field(9, 8);
    return ordered == loads || ordered == stores ? "fence_partial();" : "fence_full();";
}

}  // namespace

Translation translate_system(Instruction insn, Address address) {
    if (insn.is(hint) || insn.is(clrex) || insn.is(isb) || insn.is(write_fpsr))
        return ";";
    // Kept for its default-NaN bit; the other modes are those the guest always runs with.
    if (insn.is(write_fpcr))
        return format_text(FMT_COMPILE("c->fpcr = (uint32_t){};"), reg_read64(insn.rd()));
    if (insn.is(dmb) || insn.is(dsb))
        return fence(insn);
    if (insn.is(svc))
        return format_text(FMT_COMPILE("guest_svc(c, 0x{:x});"), insn.field(20, 5));
    if (insn.is(brk))
        return format_text(FMT_COMPILE("guest_trap(\"brk\", {});"), address_constant(address));
    if (insn.is(write_tpidr))
        return format_text(FMT_COMPILE("c->tpidr = {};"), reg_read64(insn.rd()));
    for (const RegisterRead& read : register_reads) {
        if (insn.is(read.mrs))
            return reg_assign(insn.rd(), word64, read.value);
    }
    // Other system registers end here, so an access to one is reported instead of being silently
    // ignored.
    return untranslated("system");
}

}  // namespace ks::lifter
