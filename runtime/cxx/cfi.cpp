/*
 * Executes a function's DWARF call-frame instructions up to an address and returns the register
 * rules then in force. row_at runs the common instructions, keeps their row as the one that
 * restore goes back to, then runs the function's own instructions from its start. execute reads
 * operands from in_ and changes row_, location_ or the remembered rows. Operands must be read even
 * where they are not used, since the next instruction begins right after them. The state is not
 * reset, so an Interpreter serves a single row_at call.
 */
#include "cxx/cfi.h"

#include "cxx/dwarf_reader.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using Kind = RegisterRule::Kind;

// The last three carry an operand in their low six bits.
enum class Opcode : std::uint8_t {
    nop = 0x00,
    advance_loc1 = 0x02,
    advance_loc2 = 0x03,
    advance_loc4 = 0x04,
    offset_extended = 0x05,
    restore_extended = 0x06,
    undefined = 0x07,
    same_value = 0x08,
    in_register = 0x09,
    remember_state = 0x0A,
    restore_state = 0x0B,
    def_cfa = 0x0C,
    def_cfa_register = 0x0D,
    def_cfa_offset = 0x0E,
    offset_extended_sf = 0x11,
    def_cfa_sf = 0x12,
    def_cfa_offset_sf = 0x13,
    negate_ra_state = 0x2D,
    gnu_args_size = 0x2E,
    advance_loc = 0x40,
    offset = 0x80,
    restore = 0xC0,
};

class Interpreter {
public:
    explicit Interpreter(const Fde& fde) : fde_(fde), location_(fde.function_start) {}

    std::optional<cfi_row> row_at(GuestAddress address) {
        if (!run(fde_.common.instructions, fde_.function_end))
            return std::nullopt;
        // Until this is set, restore_rule does nothing, so a restore among the common instructions
        // has no effect.
        initial_ = row_;
        location_ = fde_.function_start;
        if (!run(fde_.instructions, address))
            return std::nullopt;
        return row_;
    }

private:
    bool run(CfiInstructions instructions, GuestAddress target) {
        in_ = DwarfReader(instructions.start);
        // Instructions that follow an advance apply from the new location on, hence <=. For
        // address 0x108, those after an advance to 0x108 still run, while an advance to 0x10C ends
        // the loop with the row as it was.
        while (in_.position() < instructions.end && location_ <= target) {
            const auto byte = in_.read<std::uint8_t>();
            const std::uint8_t operand = bits(byte, 0, 6);
            // If the top two bits are zero, the whole byte is the opcode: 0x0C is def_cfa.
            // Otherwise they alone are: 0x44 becomes advance_loc with operand 4.
            if (!execute(static_cast<Opcode>(byte == operand ? byte : byte - operand), operand))
                return false;
        }
        return true;
    }

    bool execute(Opcode opcode, std::uint8_t operand) {
        using enum Opcode;
        switch (opcode) {
        case nop:
        case negate_ra_state: break;
        case gnu_args_size: in_.read_unsigned(); break;

        case advance_loc: advance(operand); break;
        case advance_loc1: advance(in_.read<std::uint8_t>()); break;
        case advance_loc2: advance(in_.read<std::uint16_t>()); break;
        case advance_loc4: advance(in_.read<std::uint32_t>()); break;

        // With a data alignment of -8, byte 0x9D followed by 2 says that register 29 is saved at
        // CFA - 16.
        case offset: rule(operand) = saved_at(in_.read_unsigned()); break;
        case restore: restore_rule(operand); break;
        case restore_extended: restore_rule(in_.read_unsigned()); break;
        case offset_extended:
        case offset_extended_sf:
        case undefined:
        case same_value:
        case in_register: {
            // The register number comes before the rule's operand in the stream. In a single
            // assignment C++ would evaluate the right side first and read the two in the wrong
            // order.
            RegisterRule& changed = rule(in_.read_unsigned());
            changed = read_rule(opcode);
            break;
        }

        // The register is followed by an offset, which the next case reads. Only the two sf forms
        // scale that offset by the data alignment.
        case def_cfa: row_.cfa_register = in_.read_unsigned(); [[fallthrough]];
        case def_cfa_offset: row_.cfa_offset = in_.read_unsigned(); break;
        case def_cfa_sf: row_.cfa_register = in_.read_unsigned(); [[fallthrough]];
        case def_cfa_offset_sf: row_.cfa_offset = factored(in_.read_signed()); break;
        case def_cfa_register: row_.cfa_register = in_.read_unsigned(); break;

        case remember_state: return remember();
        case restore_state: return recall();
        // The length of an unknown instruction's operands is not known either, so going on could
        // misread all that follows.
        default: return false;
        }
        return true;
    }

    RegisterRule read_rule(Opcode opcode) {
        switch (opcode) {
        case Opcode::offset_extended: return saved_at(in_.read_unsigned());
        case Opcode::offset_extended_sf: return saved_at(in_.read_signed());
        case Opcode::in_register:
            return {Kind::in_register, static_cast<std::int32_t>(in_.read_unsigned())};
        case Opcode::undefined: return {Kind::undefined, 0};
        default: return {Kind::unchanged, 0};
        }
    }

    void advance(std::uint64_t delta) { location_ += delta * fde_.common.code_alignment; }

    std::int64_t factored(std::int64_t offset) const { return offset * fde_.common.data_alignment; }

    RegisterRule saved_at(std::int64_t offset) const {
        return {Kind::saved_at_cfa_plus, static_cast<std::int32_t>(factored(offset))};
    }

    RegisterRule& rule(std::uint64_t number) {
        // Rules for registers beyond the 96 in a row go to a dummy, so the instruction is still
        // consumed.
        return number < row_.rules.size() ? row_.rules[number] : ignored_;
    }

    void restore_rule(std::uint64_t number) {
        if (initial_ && number < row_.rules.size())
            row_.rules[number] = initial_->rules[number];
    }

    bool remember() {
        // A ninth nested remember_state fails, and row_at then returns nothing.
        if (depth_ == remembered_.size())
            return false;
        remembered_[depth_++] = row_;
        return true;
    }

    bool recall() {
        if (depth_ == 0)
            return false;
        // Brings back the whole row, the CFA's register and offset included.
        row_ = remembered_[--depth_];
        return true;
    }

    const Fde& fde_;
    DwarfReader in_{0};
    GuestAddress location_;
    // The members not named here are zeroed: the CFA starts as the stack pointer plus 0, with
    // every register unchanged.
    cfi_row row_{.cfa_register = core::stack_pointer};
    std::optional<cfi_row> initial_;
    std::array<cfi_row, 8> remembered_;
    std::size_t depth_ = 0;
    RegisterRule ignored_;
};

}  // namespace

std::optional<cfi_row> unwind_run_cfi(const Fde& fde, GuestAddress address) {
    return Interpreter(fde).row_at(address);
}

}  // namespace ks::cxx
