#include "tables/switches.h"

#include <algorithm>

#include "a64/immediates.h"

namespace ks::tables {
namespace {

using a64::Instruction;
using a64::instruction_size;

constexpr a64::Pattern sub_immediate32{0xffc00000, 0x51000000};
constexpr a64::Pattern cmp_immediate32{0xffc0001f, 0x7100001f};
constexpr a64::Pattern b_hi{0xff00001f, 0x54000008};
constexpr a64::Pattern ldrb_register{0xffe0fc00, 0x38606800};
constexpr a64::Pattern movz32{0xff800000, 0x52800000};
constexpr a64::Pattern mov_bitmask32{0xffc003e0, 0x320003e0};

constexpr Address byte_switch_length = 12 * instruction_size;
constexpr Address table_load_reach = 4 * instruction_size;

// What both kinds of switch do before they jump: take off the bias, compare, form the table's
// address.
struct Preamble {
    std::int64_t bias = 0;
    std::optional<std::int64_t> bound;
    std::optional<Address> page, first_address, last_address;

    void note(Instruction instruction, Address address) {
        if (instruction.is(sub_immediate32)) {
            bias = instruction.imm12();
        } else if (instruction.is(cmp_immediate32)) {
            bound = instruction.imm12();
        } else if (instruction.is(a64::adrp)) {
            page = instruction.pc_relative(address);
        } else if (instruction.is(a64::add_immediate64) && page) {
            last_address = *page + instruction.imm12();
            first_address = first_address.value_or(*last_address);
        }
    }

    bool complete() const { return bound && last_address; }
};

}  // namespace

std::optional<Move> decode_mov(Instruction instruction) {
    if (instruction.is(movz32)) {
        const std::uint64_t immediate = instruction.field(20, 5);
        return Move{std::int64_t(immediate << 16 * instruction.field(22, 21)), instruction.rd()};
    }
    if (instruction.is(mov_bitmask32)) {
        const auto masks =
            a64::decode_bit_masks(false, instruction.field(15, 10), instruction.field(21, 16), 32);
        if (masks && !masks->all_ones)
            return Move{std::uint32_t(masks->wmask), instruction.rd()};
    }
    return std::nullopt;
}

Result<Instruction> SwitchReader::read_word(Address address) const {
    const Result<Instruction> word = image_.read<Instruction>(address);
    if (!word)
        return fail("nvn_devinfo: sdk 0x{:x} is outside the sdk", address);
    return word;
}

Result<std::optional<Address>> SwitchReader::find(a64::Pattern kind, Address first,
                                                  Address limit) const {
    for (Address at = first; at < limit; at += instruction_size) {
        if (KS_TRY(read_word(at)).is(kind))
            return at;
    }
    return std::nullopt;
}

Result<WordSwitch> SwitchReader::parse_switch(Address start) const {
    const std::optional<Address> jump = KS_TRY(find(a64::br, start, start + switch_reach));
    WordSwitch found;
    Preamble preamble;
    for (Address at = start; at < jump.value_or(start); at += instruction_size) {
        const Instruction instruction = KS_TRY(read_word(at));
        preamble.note(instruction, at);
        if (instruction.is(a64::bl))
            found.last_call = instruction.target(at);
        else if (instruction.is(b_hi))
            found.default_target = instruction.target(at);
    }
    if (!preamble.complete())
        return fail("nvn_devinfo: no switch at sdk 0x{:x}: not the sdk this port supports", start);
    found.cases = {preamble.bias, *preamble.bound};
    found.table = *preamble.first_address;
    return found;
}

Result<std::optional<ByteSwitch>> SwitchReader::switch_before(Address jump) const {
    Preamble preamble;
    std::optional<Address> base;
    std::optional<Move> preset;
    bool loads_byte = false;
    for (Address at = std::max<Address>(jump - byte_switch_length, 0); at < jump;
         at += instruction_size) {
        const Instruction instruction = KS_TRY(read_word(at));
        preamble.note(instruction, at);
        if (instruction.is(a64::adr))
            base = instruction.pc_relative(at);
        else if (const auto move = decode_mov(instruction))
            preset = move;
        else if (instruction.is(ldrb_register) && jump - at <= table_load_reach)
            loads_byte = true;
    }
    if (!loads_byte || !preamble.complete() || !base)
        return std::nullopt;
    return ByteSwitch{{preamble.bias, *preamble.bound}, *preamble.last_address, *base, preset};
}

Result<std::optional<Address>> SwitchReader::case_target(const WordSwitch& jump,
                                                         std::int64_t value) const {
    if (!jump.cases.holds(value))
        return std::nullopt;
    const Address entry = jump.table + (value - jump.cases.bias) * Address{sizeof(std::int32_t)};
    return jump.table + static_cast<std::int32_t>(KS_TRY(read_word(entry)).word);
}

Result<std::optional<Address>> SwitchReader::case_target(const ByteSwitch& jump,
                                                         std::int64_t value) const {
    if (!jump.cases.holds(value))
        return std::nullopt;
    const auto entry = image_.read<std::uint8_t>(jump.table + value - jump.cases.bias);
    if (!entry)
        return fail("nvn_devinfo: jump table outside the sdk");
    return jump.base + *entry * instruction_size;
}

}  // namespace ks::tables
