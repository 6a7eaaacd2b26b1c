// Mesa's nouveau compiler as an independent encoder of the console GPU's instructions: it turns a
// TGSI program into code words and prints, beside them, the IR instruction that each one encodes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::gfx::test {

// An operand of an IR instruction as printed: "$r4", "$p0", "c15[0x8]", "0x00000004",
// "g[$r2d+0x4]", with the modifiers in front of it.
struct IrOperand {
    std::string text;
    bool negated = false, absolute = false, inverted = false;
    bool defined = false;  // a result, written in the braces that gather several results

    bool is_predicate() const { return text.starts_with("$p"); }
    // The register number of "$r4", "$r4d" and the like; 255 for "$r255".
    std::optional<unsigned> register_number() const;
};

// One line of the compiler's final listing, such as
// "not $p0 atom add u32 $r3 g[$r0d+0x0] $r2" or "sat mul ftz f32 $r1 $r1 c0[0x10]".
struct IrInstruction {
    std::string line;
    std::optional<unsigned> guard;  // the predicate number
    bool guard_negated = false;
    bool saturates = false;
    std::string op;
    std::optional<unsigned> subop;
    std::vector<std::string> types;     // in order, the result's first
    std::vector<std::string> keywords;  // everything else, in order
    std::vector<IrOperand> operands;    // results first, then sources

    bool has(std::string_view keyword) const;
    // The operands that are not results; `results` says how many lead the list.
    std::vector<IrOperand> sources(unsigned results = 1) const;
};

IrInstruction parse_ir(std::string_view line);

struct EncodedInstruction {
    std::uint64_t word;
    IrInstruction ir;
};

// The instructions of a TGSI program compiled for the first Maxwell GPUs with the scheduling words
// taken out, in order. Throws with the compiler's output when it fails.
std::vector<EncodedInstruction> compile_tgsi(const Path& tgsi);

// Where the TGSI programs are, and all of them.
Path tgsi_folder();
std::vector<Path> tgsi_programs();

}  // namespace ks::gfx::test
