// Recognises the jump tables that a compiler makes of a switch statement, in the SDK's code.
#pragma once

#include <optional>

#include "a64/instruction.h"
#include "base/bytes.h"

namespace ks::tables {

using a64::Address;

// A 32-bit register set to a constant.
struct Move {
    std::int64_t value;
    unsigned destination;
};

std::optional<Move> decode_mov(a64::Instruction instruction);

// The cases of a switch are the values from `bias` to `bias + bound`.
struct CaseRange {
    std::int64_t bias = 0;
    std::int64_t bound = 0;

    std::int64_t last() const { return bias + bound; }
    bool holds(std::int64_t value) const { return value >= bias && value <= last(); }
};

// Its table holds 32-bit offsets from the table itself.
struct WordSwitch {
    CaseRange cases;
    Address table = 0;
    Address last_call = 0;  // the target of the last call before the jump
    std::optional<Address> default_target;
};

// Its table holds bytes that count instructions from `base`.
struct ByteSwitch {
    CaseRange cases;
    Address table = 0;
    Address base = 0;
    std::optional<Move> preset;  // an answer loaded before the jump, which some cases keep
};

class SwitchReader {
public:
    explicit SwitchReader(ByteView image) : image_(image) {}

    Result<a64::Instruction> read_word(Address address) const;

    // The first instruction of a kind from `first` up to `limit`.
    Result<std::optional<Address>> find(a64::Pattern kind, Address first, Address limit) const;

    // The switch that a function begins with.
    Result<WordSwitch> parse_switch(Address start) const;

    // The switch that ends in the BR at `jump`, if it is one.
    Result<std::optional<ByteSwitch>> switch_before(Address jump) const;

    // Where a value leads; nothing when it is not among the cases.
    Result<std::optional<Address>> case_target(const WordSwitch& jump, std::int64_t value) const;
    Result<std::optional<Address>> case_target(const ByteSwitch& jump, std::int64_t value) const;

private:
    ByteView image_;
};

// How far into a function, or after a call, the jump of a switch is looked for.
constexpr Address switch_reach = 32 * a64::instruction_size;

}  // namespace ks::tables
