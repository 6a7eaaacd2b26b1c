// The pieces that an instruction's syntax is made of. Each turns its text, which is in capitals and
// has no spaces, into bits of the instruction word.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "gfx/shader/decode/fields.h"
#include "gfx/shader/stage.h"

namespace ks::shader_asm {

using gfx::shader::Field;
namespace field = gfx::shader::field;

using Bits = std::uint64_t;
using Labels = std::map<std::string, std::uint32_t, std::less<>>;  // their word numbers

constexpr Bits put(Field where, std::uint64_t value) {
    return bits(value, 0, where.width) << where.low;
}

// An integer, or the bits of a float if it is written as one.
std::optional<std::uint32_t> parse_word(std::string_view text);

// The bit of each of R, G, B and A that the text has.
std::optional<unsigned> parse_components(std::string_view text);

// One of some names, as it follows a dot.
struct Modifier {
    std::vector<std::pair<std::string_view, Bits>> choices;
    std::optional<Bits> otherwise = 0;  // nothing if it must be given

    std::optional<Bits> find(std::string_view name) const;
};

// The names of the field's values from 0 on, with "-" for one that has none.
Modifier one_of(Field where, std::string_view names, std::optional<unsigned> otherwise = 0);
Modifier option(std::string_view name, Field where, unsigned value = 1);

struct Place {
    gfx::nvn_shader_stage stage;
    std::uint32_t word;
    const Labels& labels;
};

struct Operand {
    std::function<std::optional<Bits>(std::string_view, const Place&)> parse;
    std::string_view otherwise{};  // the text that stands in if it is left out

    Operand or_else(std::string_view text) const { return {parse, text}; }
    Operand setting(Bits more) const;

    // With the prefixes, and the part after a dot, that the fields allow.
    Operand with(field::Signs signs) const;
    Operand with(Modifier suffix) const;
};

Operand either(Operand first, Operand second);

Operand reg(Field where);
Operand predicate(Field where);
Operand predicate(field::Predicate where);
Operand number(Field where);
Operand named(Modifier names);
Operand components(Field where);

enum class Immediate { integer, single, half_pair };
Operand short_immediate(Immediate kind);
Operand long_immediate(Immediate kind);

Operand constant();
Operand indexed_constant();

// "[R1+8]" or "[8]". The field counts units of `scale` bytes.
Operand address(Field offset, unsigned scale = 1);
Operand attribute(Field where, unsigned scale = 1);

Operand label();
Operand jump_register();  // holds a byte address within the code
Operand texture_unit();
Operand image_slot();

}  // namespace ks::shader_asm
