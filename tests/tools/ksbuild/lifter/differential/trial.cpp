#include "trial.h"

#include <fmt/format.h>

#include <algorithm>
#include <regex>

#include "base/text.h"
#include "edge_values.h"

namespace ks::test {
namespace {

using a64::Address;
using a64::Instruction;

constexpr int states_per_trial = 24;
constexpr int states_per_float_trial = 128;
constexpr Address memory_address = STATE_ADDRESS + offsetof(MachineState, memory);
constexpr unsigned longest_access = 64;

constexpr std::uint32_t nop = 0xd503201f;
constexpr std::uint32_t read_thread_pointer = 0xd53bd040;  // into x0
constexpr std::uint32_t flip_x1 = 0xd2400021;              // shows that a branch was not taken
constexpr std::uint32_t branch = 0x14000000;
constexpr a64::Pattern literal_load{0x3b000000, 0x18000000};
constexpr a64::Pattern exclusive_or_ordered{0x3f000000, 0x08000000};
constexpr a64::Pattern store_exclusive{0x3fc00000, 0x08000000};

std::uint32_t with_field(std::uint32_t word, unsigned high, unsigned low, std::int64_t value) {
    const std::uint32_t mask = (~0U >> (31 - high + low)) << low;
    return (word & ~mask) | (static_cast<std::uint32_t>(value) << low & mask);
}

std::uint32_t pointing_to(Instruction insn, Address from, Address to) {
    const std::int64_t words = (to - from) / a64::instruction_size;
    if (insn.is(a64::b_or_bl))
        return with_field(insn.word, 25, 0, words);
    return with_field(insn.word, insn.is(a64::tbz_or_tbnz) ? 18 : 23, 5, words);
}

// The load that arms the monitor for a store-exclusive, without changing its base register.
std::uint32_t load_before(Instruction store) {
    constexpr std::uint32_t is_load_without_status_or_result = 0x005f001f;
    const std::uint32_t load = store.word | is_load_without_status_or_result;
    return store.bit(21) ? with_field(load, 14, 10, (store.rn() + 1) % 31) : load;
}

// The two words of a trial, the first at `address`.
std::pair<std::uint32_t, std::uint32_t> words_for(const Disassembled& subject, Address address,
                                                  Random& random) {
    const Instruction insn{subject.word};
    if (insn.is(a64::bl))
        return {pointing_to(insn, address, trial_exit), nop};
    if (insn.is(a64::branch_register)) {
        // After BLR the lifted code goes on once its callee, the exit, returns.
        const bool leaves = insn.is(a64::br) || insn.is(a64::ret);
        return {insn.word, leaves ? flip_x1 : nop};
    }
    if (insn.is_branch()) {
        const Address target = random() % 2 ? trial_exit : address + 2 * a64::instruction_size;
        return {pointing_to(insn, address, target), flip_x1};
    }
    if (insn.is(literal_load))
        return {pointing_to(insn, address, memory_address), nop};
    if (insn.is(store_exclusive) && random() % 4 != 0)
        return {load_before(insn), insn.word};
    return {insn.word, subject.mnemonic() == "msr" ? read_thread_pointer : nop};
}

// The address in the disassembly: [base, #offset] or [base, index, extension #shift].
struct MemoryOperand {
    unsigned base;
    std::int64_t offset = 0;
    std::optional<unsigned> index;
    std::string extension;
    int shift = 0;

    std::uint64_t displacement(const MachineState& state) const {
        if (!index)
            return offset;
        std::uint64_t value = state.x[*index];
        if (extension.ends_with("xtw"))
            value = extension == "sxtw" ? sign_extend(value, 32) : bits(value, 0, 32);
        return value << shift;
    }
};

std::optional<MemoryOperand> memory_operand(const Disassembled& subject) {
    if (!subject.text.contains(" ["))
        return std::nullopt;
    static const std::regex syntax(
        R"( \[(?:x\d+|sp)(?:, (?:#(-?\d+)|[xw](\d+|zr))(?:, (\w+)(?: #(\d))?)?)?\])");
    std::smatch match;
    if (!std::regex_search(subject.text, match, syntax))
        throw std::runtime_error("unknown address syntax in " + subject.name());
    return MemoryOperand{
        .base = Instruction{subject.word}.rn(),
        .offset = parse_integer<std::int64_t>(match.str(1)).value_or(0),
        .index = parse_integer<unsigned>(match.str(2)),
        .extension = match.str(3),
        .shift = parse_integer<int>(match.str(4)).value_or(0),
    };
}

// The size of the floats in the first or second operand; 0 unless it is a floating-point operation.
unsigned float_bits(const Disassembled& subject, std::size_t operand) {
    const std::vector<std::string_view> words = split_words(subject.text);
    if (!subject.text.starts_with('f'))
        return 0;
    const std::string_view name = words.at(words.at(operand + 1)[0] == '#' ? 1 : operand + 1);
    const std::size_t letter = name.find_first_of("hsd");
    return letter == name.npos ? 0 : name[letter] == 'h' ? 16 : name[letter] == 's' ? 32 : 64;
}

std::string text_of(const V128& value) {
    return fmt::format("{:016x}_{:016x}", value.d[1], value.d[0]);
}

}  // namespace

bool can_run_alone(const Disassembled& subject) {
    static constexpr std::string_view leaving[] = {"svc", "brk", "wfi", "wfe"};
    const std::string_view mnemonic = subject.mnemonic();
    if (subject.unpredictable || std::ranges::count(leaving, mnemonic) != 0)
        return false;
    // No trial writes FPCR, so it holds its first value; FPSR gathers what the trials raised.
    if (mnemonic == "mrs" || mnemonic == "msr")
        return subject.text.contains("TPIDR_EL0") ||
               (mnemonic == "mrs" && subject.text.ends_with(", FPCR"));
    // The emulated processor has no BC.cond, and would authenticate pointers that no trial signs.
    static const std::regex newer_branch("bc\\..*|(bl?r|ret)a[ab]z?");
    if (std::regex_match(std::string(mnemonic), newer_branch))
        return false;
    const Instruction insn{subject.word};
    if (insn.is(a64::branch_register))
        return insn.rn() != a64::zero_register;
    const auto memory = memory_operand(subject);
    if (!memory)
        return true;
    // Unpredictable too, though llvm-mc does not always say so.
    const bool writes_back = subject.text.ends_with('!') || subject.text.contains("], #");
    const bool moves_own_base =
        writes_back && !insn.is(a64::simd_or_float) && insn.rd() == insn.rn();
    return !moves_own_base && memory->index != memory->base;
}

Trial make_trial(const Disassembled& subject, Address slot, Random& random) {
    const Instruction insn{subject.word};
    const Address last = slot + slot_size - a64::instruction_size;
    const auto [first, second] = words_for(subject, slot + a64::instruction_size, random);
    Trial trial{subject,
                {read_thread_pointer | 30, first, second, pointing_to({branch}, last, trial_exit)},
                {}};

    const auto memory = memory_operand(subject);
    const unsigned source_bits = float_bits(subject, 1);
    for (int i = 0; i < (source_bits != 0 ? states_per_float_trial : states_per_trial); ++i) {
        MachineState& state = trial.states.emplace_back(edge_state(random, source_bits));
        state.entry = slot;
        if (insn.is(a64::branch_register))
            state.x[insn.rn()] = insn.is(a64::br) && i % 2 == 0 ? last : trial_exit;
        if (memory) {
            const std::uint64_t offset = random() % (STATE_MEMORY_SIZE - longest_access);
            const std::uint64_t alignment = insn.is(exclusive_or_ordered) ? 16 : 1;
            state.x[memory->base] =
                memory_address + align_down(offset, alignment) - memory->displacement(state);
        }
    }
    return trial;
}

std::optional<std::string> difference(const MachineState& expected, const MachineState& actual) {
    if (std::memcmp(&expected, &actual, sizeof expected) == 0)
        return std::nullopt;
    for (unsigned i = 0; i < 32; ++i) {
        if (expected.x[i] != actual.x[i])
            return fmt::format("x{} is {:x}, not {:x}", i, actual.x[i], expected.x[i]);
        const V128& wanted = expected.v[i];
        const V128& found = actual.v[i];
        if (!std::ranges::equal(wanted.d, found.d))
            return fmt::format("v{} is {}, not {}", i, text_of(found), text_of(wanted));
    }
    if (expected.fpcr != actual.fpcr)
        return fmt::format("FPCR is {:x}, not {:x}", actual.fpcr, expected.fpcr);
    if (expected.nzcv != actual.nzcv)
        return fmt::format("NZCV is {:04b}, not {:04b}", actual.nzcv >> 28, expected.nzcv >> 28);
    if (!std::ranges::equal(expected.memory, actual.memory))
        return fmt::format("memory is {}, not {}", hex(actual.memory), hex(expected.memory));
    return std::nullopt;
}

std::string describe_inputs(const Disassembled& subject, const MachineState& state) {
    static const std::regex operand(R"(\b([xwvbhsdq])(\d+))");
    std::string text = fmt::format("NZCV {:04b}, FPCR {:x}", state.nzcv >> 28, state.fpcr);
    for (std::sregex_iterator found(subject.text.begin(), subject.text.end(), operand), end;
         found != end; ++found) {
        const auto reg = parse_integer<unsigned>(found->str(2)).value();
        const bool general = found->str(1) == "x" || found->str(1) == "w";
        text += fmt::format(", {} {}", found->str(),
                            general ? fmt::format("{:x}", state.x[reg]) : text_of(state.v[reg]));
    }
    return text;
}

}  // namespace ks::test
