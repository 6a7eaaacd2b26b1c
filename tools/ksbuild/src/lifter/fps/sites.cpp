/*
 * Searches a function's instructions for a load, an add or subtract of the loaded value and a
 * store back to the same field. Each address is tried as the load by a SiteSearch of its own,
 * which fills one CounterSite in three stages: take_load fixes the field, find_step the operation
 * and find_store the store. Each stage relies on what the one before it wrote. On the way the
 * search follows a copy of the base register, and it gives up where a call, an unconditional
 * branch or an overwritten register breaks the link.
 */
#include "lifter/fps/sites.h"

#include <algorithm>
#include <optional>

namespace ks::lifter::fps {
namespace {

using a64::Instruction;
using a64::instruction_size;
using a64::Pattern;

// How far the step may stand behind the load, and the store behind the step.
constexpr Address reach = 8 * instruction_size;

constexpr Pattern branch_or_system{0x1c000000, 0x14000000};
// In both access patterns bit 23 must be clear, which leaves out sign-extending loads and 128-bit
// registers. The bits for size (31 and 30), float (26) and load (22) stay free for access_of to
// read.
constexpr Pattern access_scaled{0x3b800000, 0x39000000};
constexpr Pattern access_unscaled{0x3ba00c00, 0x38000000};
constexpr Pattern store_pair{0x3a400000, 0x28000000};
// Bits 30 and 29 are free, so SUB and the flag-setting ADDS and SUBS match as well.
constexpr Pattern add_sub_immediate32{0x9fc00000, 0x11000000};  // neither of the two is shifted
constexpr Pattern add_sub_register32{0x9fe0fc00, 0x0b000000};
constexpr Pattern conditional_select32{0xbfe00000, 0x1a800000};
constexpr Pattern move64{0xffe0ffe0, 0xaa0003e0};
constexpr Pattern float_data_processing{0x0e000000, 0x0e000000};
constexpr Pattern fadd32{0xffe0fc00, 0x1e202800};
constexpr Pattern fsub32{0xffe0fc00, 0x1e203800};
constexpr Pattern fmov_from_general32{0xfffffc00, 0x1e270000};

// The instructions that put 1.0 and -1.0 into a register.
struct UnitConstants {
    Pattern plus, minus;

    int value_of(Instruction insn) const { return insn.is(plus) ? 1 : insn.is(minus) ? -1 : 0; }
};
constexpr UnitConstants fmov_unit{{0xffffffe0, 0x1e2e1000}, {0xffffffe0, 0x1e3e1000}};
// These write a general register, from which an FMOV takes the bits to a float register.
constexpr UnitConstants movz_unit{{0xffffffe0, 0x52a7f000}, {0xffffffe0, 0x52b7f000}};

// A load or store of one register at a base plus a constant.
struct Access {
    bool loads;
    bool is_float;
    unsigned size;
    std::int64_t offset;
};

// A scaled offset counts in units of the access size: 3 in a 4-byte load means 12 bytes. An
// unscaled one is a signed number of bytes, from -256 to 255. Pre- and post-indexed forms give
// nothing.
std::optional<Access> access_of(Instruction insn) {
    const bool scaled = insn.is(access_scaled);
    if (!scaled && !insn.is(access_unscaled))
        return std::nullopt;
    const unsigned size = 1U << insn.field(31, 30);
    return Access{insn.bit(22), insn.bit(26), size,
                  scaled ? insn.imm12() * size : insn.signed_field(20, 12)};
}

bool is_conditional_branch(Instruction insn) {
    return insn.is_direct_branch() && !insn.is(a64::b_or_bl);
}

// Calls, returns, plain branches and system instructions. A conditional branch is left out, since
// the code after it goes on with the same registers when it is not taken.
bool transfers(Instruction insn) {
    return insn.is(branch_or_system) && !is_conditional_branch(insn);
}

// Errs on the side of yes: the destination field of most other instructions is taken at its word.
bool writes_general(Instruction insn, unsigned reg) {
    // Branches and store pairs have no destination in that field, and a store or a float load
    // changes no general register. A wrong yes only loses a site or leaves a 1.0 unrecognized.
    if (insn.rd() != reg || is_conditional_branch(insn) || insn.is(store_pair))
        return false;
    const std::optional<Access> access = access_of(insn);
    return !access || (access->loads && !access->is_float);
}

bool writes_float(Instruction insn, unsigned reg) {
    const std::optional<Access> access = access_of(insn);
    return insn.rd() == reg &&
           (access ? access->loads && access->is_float : insn.is(float_data_processing));
}

// Follows one load to its step and its store.
class SiteSearch {
public:
    SiteSearch(const Image& image, const FunctionRange& function)
        : image_(image), function_(function) {}

    std::optional<CounterSite> from(Address load) && {
        if (!take_load(load) || !find_step() || !find_store())
            return std::nullopt;
        return site_;
    }

private:
    // The end is exclusive, so the extra instruction lets the eighth one behind `after` still
    // count.
    Address window_end(Address after) const {
        return std::min(after + reach + instruction_size, function_.end);
    }

    bool take_load(Address at) {
        const Instruction insn = image_.instruction_at(at);
        const std::optional<Access> access = access_of(insn);
        // As the base of a load, register 31 is the stack pointer.
        if (!access || !access->loads || insn.rn() == a64::zero_register)
            return false;
        // The kind is provisional: it settles is_float() for the later stages, and the step may
        // refine it.
        site_ = {.load = at,
                 .base = insn.rn(),
                 .offset = access->offset,
                 .size = access->size,
                 .loaded = insn.rd(),
                 .kind = access->is_float ? StepKind::float_register : StepKind::immediate};
        return access->is_float ? access->size == sizeof(float)
                                : access->size <= sizeof(std::uint32_t);
    }

    bool find_step() {
        for (Address at = site_.load + instruction_size; at < window_end(site_.load);
             at += instruction_size) {
            const Instruction insn = image_.instruction_at(at);
            // The step is tested before breaks_site, since ADD w8, w8, #1 overwrites the loaded
            // register and is still wanted.
            if (site_.is_float() ? take_float_step(insn, at) : take_integer_step(insn)) {
                site_.op = at;
                site_.stored = insn.rd();
                return true;
            }
            if (breaks_site(insn, site_.loaded))
                return false;
            track_base_copy(insn);
        }
        return false;
    }

    bool take_integer_step(Instruction insn) {
        const bool subtracts = insn.bit(30);
        if (insn.rd() == a64::zero_register)
            return false;
        // An add of 0 moves nothing, and a step of 0 would read as a register's.
        if (insn.is(add_sub_immediate32) && insn.imm12() != 0 && insn.rn() == site_.loaded) {
            site_.step = (subtracts ? -1 : 1) * static_cast<int>(insn.imm12());
            return true;
        }
        if (!insn.is(add_sub_register32) || !take_operand(insn, subtracts))
            return false;
        site_.kind = StepKind::integer_register;
        return true;
    }

    bool take_float_step(Instruction insn, Address at) {
        const bool subtracts = insn.is(fsub32);
        if (!(subtracts || insn.is(fadd32)) || !take_operand(insn, subtracts))
            return false;
        // x - (-1.0) gives -1 * -1 = 1, a step up. An unknown operand gives 0 and leaves the kind
        // at float_register.
        site_.step = (subtracts ? -1 : 1) * unit_value(site_.operand, at);
        if (site_.step != 0)
            site_.kind = StepKind::float_one;
        return true;
    }

    // The counter may be either term of a sum, but only the first of a difference.
    bool take_operand(Instruction insn, bool subtracts) {
        if (insn.rn() == site_.loaded)
            site_.operand = insn.rm();
        else if (!subtracts && insn.rm() == site_.loaded)
            site_.operand = insn.rn();
        else
            return false;
        return true;
    }

    // 1 or -1 when the float register is known to hold that at `at`; otherwise 0.
    int unit_value(unsigned reg, Address at) const {
        const std::optional<Address> definition = last_write(writes_float, reg, at);
        if (!definition)
            return 0;
        const Instruction insn = image_.instruction_at(*definition);
        if (!insn.is(fmov_from_general32))
            return fmov_unit.value_of(insn);
        const std::optional<Address> source = last_write(writes_general, insn.rn(), *definition);
        return source ? movz_unit.value_of(image_.instruction_at(*source)) : 0;
    }

    // Walks back in address order and stops at an instruction that transfers, since a call may
    // change the register and the code before a jump need not lead here. Conditional branches are
    // passed over.
    std::optional<Address> last_write(bool writes(Instruction, unsigned), unsigned reg,
                                      Address before) const {
        for (Address at = before - instruction_size; at >= function_.start;
             at -= instruction_size) {
            const Instruction insn = image_.instruction_at(at);
            if (transfers(insn))
                break;
            if (writes(insn, reg))
                return at;
        }
        return std::nullopt;
    }

    bool find_store() {
        for (Address at = site_.op + instruction_size; at < window_end(site_.op);
             at += instruction_size) {
            const Instruction insn = image_.instruction_at(at);
            track_base_copy(insn);
            // The store may stand where a conditional branch jumps to, so the target is tried as
            // well; the code behind the target is not followed.
            if (take_store(at) || (is_conditional_branch(insn) && take_store(insn.target(at))))
                return true;
            // Tested before breaks_site, because a select may overwrite the stored register. After
            // ADD w9, w8, #1 and CSEL w10, wzr, w9, eq the store must be of w10.
            if (selects_result(insn))
                site_.stored = insn.rd();
            else if (breaks_site(insn, site_.stored))
                return false;
        }
        return false;
    }

    bool take_store(Address at) {
        if (!function_.contains(at))
            return false;
        const Instruction insn = image_.instruction_at(at);
        const std::optional<Access> access = access_of(insn);
        // Set even when the test below fails; from() hands the site out only after a success.
        site_.store = at;
        return access && !access->loads && insn.rd() == site_.stored &&
               access->is_float == site_.is_float() && access->size == site_.size &&
               access->offset == site_.offset &&
               (insn.rn() == site_.base || insn.rn() == base_copy_);
    }

    // As in a counter that stops at a limit or wraps around.
    bool selects_result(Instruction insn) const {
        return !site_.is_float() && insn.is(conditional_select32) &&
               (insn.rn() == site_.stored || insn.rm() == site_.stored) &&
               insn.rd() != a64::zero_register && insn.rd() != site_.base;
    }

    bool breaks_site(Instruction insn, unsigned value) const {
        return transfers(insn) || writes_general(insn, site_.base) ||
               (!site_.is_float() && writes_general(insn, value));
    }

    // Only the latest copy is remembered. After MOV x19, x0 a store through x19 counts as one
    // through x0, until x19 is overwritten.
    void track_base_copy(Instruction insn) {
        if (insn.is(move64) && insn.rd() != a64::zero_register && insn.rm() == site_.base)
            base_copy_ = insn.rd();
        else if (base_copy_ && writes_general(insn, *base_copy_))
            base_copy_.reset();
    }

    const Image& image_;
    const FunctionRange& function_;
    CounterSite site_;
    std::optional<unsigned> base_copy_;
};

}  // namespace

std::vector<CounterSite> scan_sites(const Image& image, const FunctionRange& function) {
    std::vector<CounterSite> sites;
    for (Address at = function.start; at < function.end; at += instruction_size) {
        if (const std::optional<CounterSite> site = SiteSearch(image, function).from(at))
            sites.push_back(*site);
    }
    return sites;
}

}  // namespace ks::lifter::fps
