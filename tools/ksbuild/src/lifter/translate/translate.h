// The instruction translator: one AArch64 word becomes one line of C on the guest context `c`.
//
// It keeps no state, and its text is fixed byte for byte, because the game's rewrites match on it.
// A word is translated as what it means or not at all: reserved encodings are untranslated.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "a64/instruction.h"
#include "base/result.h"

namespace ks::lifter {

using a64::Address;

// The function that an instruction belongs to. Branches inside it become `goto`.
struct FunctionRange {
    Address start = 0;
    Address end = 0;              // exclusive
    bool needs_dispatch = false;  // set by a computed jump, which needs `jt` and `L_dispatch`

    bool contains(Address address) const { return start <= address && address < end; }
};

// The statement that calls the guest function at an address.
using CallEmitter = std::function<std::string(Address target)>;

// The C text, or as the error the short name of the class of words that has no translation.
using Translation = Result<std::string>;

Translation translate(FunctionRange& range, const CallEmitter& call, std::uint32_t word,
                      Address address);

// The plain call emitter: "f_7100001000(c);".
std::string emit_call(Address target);

// Hexadecimal without prefix or leading zeros, as addresses stand in names and labels.
std::string signed_text(std::int64_t value);

}  // namespace ks::lifter
