/*
 * Builds the parsers that turn operand text into bits of an instruction word. Small helpers read
 * numbers, put_unsigned() and put_signed() check the range and place them in a field, and the
 * functions at the end wrap these in closures that an instruction's syntax combines. Text that
 * does not fit gives an empty result, not an error, and both() passes that on, so the caller can
 * go on to another operand or another row. Values must be checked before put(), which cuts off
 * excess bits silently.
 */
#include "sample/shader_asm/operands.h"

#include "base/text.h"
#include "gfx/shader/decode/attributes.h"
#include "gfx/shader/decode/program.h"

namespace ks::shader_asm {
namespace {

using namespace gfx::shader;
using Text = std::string_view;
using Parsed = std::optional<Bits>;

// These remove what they find.
bool take_front(Text& text, Text front) {
    const bool found = text.starts_with(front);
    text.remove_prefix(found ? front.size() : 0);
    return found;
}

// The text must be longer than both ends together, so "[]" is not taken, nor a lone "|" as both
// its own front and back.
bool take_around(Text& text, Text front, Text back) {
    const bool found =
        text.size() > front.size() + back.size() && text.starts_with(front) && text.ends_with(back);
    if (found)
        text = text.substr(front.size(), text.size() - front.size() - back.size());
    return found;
}

// The sign comes before the prefix, as in "-0X10", which is -16. The magnitude has up to 32 bits,
// so the result needs 64 to hold either sign.
std::optional<std::int64_t> integer(Text text) {
    const bool negative = take_front(text, "-");
    const int base = take_front(text, "0X") ? 16 : 10;
    const auto magnitude = parse_integer<std::uint32_t>(text, base);
    if (!magnitude)
        return std::nullopt;
    return negative ? -std::int64_t{*magnitude} : *magnitude;
}

std::optional<std::uint32_t> float_bits(Text text) {
    float value = 0;
    const auto [end, error] = std::from_chars(text.begin(), text.end(), value);
    // Text left over after the number is an error: "1.5" gives 0x3fc00000, but "1.5X" gives
    // nothing.
    if (error != std::errc() || end != text.end())
        return std::nullopt;
    return std::bit_cast<std::uint32_t>(value);
}

// For a float operand "2" means 2.0, so 0x40000000, while "0X2" is taken as the bits themselves.
// For the other kinds "2" is the integer 2.
std::optional<std::uint32_t> immediate(Text text, Immediate kind) {
    return kind == Immediate::single && !text.starts_with("0X") ? float_bits(text)
                                                                : parse_word(text);
}

// "R12" and the like.
std::optional<unsigned> numbered(Text text, Text prefix, unsigned count) {
    const auto number = take_front(text, prefix) ? parse_integer<unsigned>(text) : std::nullopt;
    // An empty optional compares less than any number, so a failed parse is returned here as it
    // is, still empty.
    return number < count ? number : std::nullopt;
}

std::optional<unsigned> register_number(Text text) {
    // The zero register's own number is out of range for "R", so it can only be written as RZ.
    return text == "RZ" ? zero_register : numbered(text, "R", zero_register);
}

// Refuses what the field can't hold exactly. With a scale of 4, 0x10 is stored as 4 and 0x12 is
// refused. Negative values stay non-zero after the shift and fail too. A field of width 0 takes
// nothing but 0.
Parsed put_unsigned(Field where, std::optional<std::int64_t> value, unsigned scale = 1) {
    if (!value || *value % scale != 0 || (*value / scale) >> where.width != 0)
        return std::nullopt;
    return put(where, *value / scale);
}

// The value fits if its low bits, sign-extended, give it back: in 8 bits 127 passes, but 128 would
// come back as -128 and is refused.
Parsed put_signed(Field where, std::optional<std::int64_t> value, unsigned scale = 1) {
    if (!value || *value % scale != 0 || sign_extend(*value / scale, where.width) != *value / scale)
        return std::nullopt;
    return put(where, *value / scale);
}

Parsed both(Parsed first, Parsed second) {
    return first && second ? Parsed(*first | *second) : std::nullopt;
}

// Without a register the text is an offset from RZ. "R1+8" loses its plus, while in "R1-8" the
// minus stays for integer() to read; "R1" alone has the offset 0.
Parsed register_and_offset(Text text, Field offset, unsigned scale) {
    if (!text.starts_with('R'))
        return both(put(field::a, zero_register), put_signed(offset, integer(text), scale));
    const Text base = text.substr(0, text.find_first_of("+-"));
    text.remove_prefix(base.size());
    take_front(text, "+");
    return both(put_unsigned(field::a, register_number(base)),
                put_signed(offset, text.empty() ? 0 : integer(text), scale));
}

// "C[bank][inner]": leaves the inner text.
Parsed take_bank(Text& text, Field where) {
    // In "C[3][0X10]" the middle is at 3, so the bank is "3" and `text` becomes "0X10". As `text`
    // is rewritten, callers must finish this call before they read it, not make both in one
    // argument list.
    const std::size_t middle = text.find("][");
    if (middle == Text::npos || !text.starts_with("C[") || !text.ends_with(']'))
        return std::nullopt;
    const Text bank = text.substr(2, middle - 2);
    text = text.substr(middle + 2, text.size() - middle - 3);
    return put_unsigned(where, integer(bank));
}

// The byte in c[0] where the console's driver puts the address of a storage buffer.
unsigned storage_descriptor(Stage stage, unsigned buffer) {
    // Indexed by the stage's number, with 16 bytes for each buffer: buffer 2 of a vertex shader is
    // at 0x110 + 0x20 = 0x130.
    constexpr unsigned tables[] = {0x110, 0x510, 0x410, 0x210, 0x310, 0x310};
    return tables[static_cast<unsigned>(stage)] + 16 * buffer;
}

std::optional<std::int64_t> attribute_address(Text text) {
    namespace at = gfx::shader::attribute;
    constexpr std::pair<Text, unsigned> names[] = {
        {"OUTER", at::outer_levels.start},
        {"INNER", at::inner_levels.start},
        {"PRIMITIVE_ID", at::primitive_id},
        {"LAYER", at::layer},
        {"VIEWPORT", at::viewport_index},
        {"POINT_SIZE", at::point_size},
        {"POSITION", at::position.start},
        {"CLIP", at::clip_distances.start},
        {"POINT_COORD", at::point_coordinate.start},
        {"TESS_COORD", at::tess_coordinate.start},
        {"INSTANCE_ID", at::instance_id},
        {"VERTEX_ID", at::vertex_id},
        {"FRONT_FACING", at::front_facing},
    };
    if (take_around(text, "A[", "]"))
        return integer(text);

    unsigned component = 0;
    // Only a final .X, .Y, .Z or .W is cut off; without one, component 0 is meant. Any other
    // suffix stays and matches no name below.
    if (text.size() > 2 && text.end()[-2] == '.' && Text("XYZW").contains(text.back())) {
        component = Text("XYZW").find(text.back());
        text.remove_suffix(2);
    }
    // Each generic attribute has four components of 4 bytes, so "ATTR1.Y" is 16 + 4 bytes after
    // the first one.
    if (const auto number = numbered(text, "ATTR", attribute_count))
        return at::generic.start + 16 * *number + 4 * component;
    for (const auto& [name, start] : names) {
        if (text == name)
            return start + 4 * component;
    }
    return std::nullopt;
}

Operand plain(std::function<Parsed(Text)> parse) {
    return {[=](Text text, const Place&) { return parse(text); }};
}

// put() does not check the range, so whatever word_of() returns for a number below `count` must
// fit the field.
Operand handle(Text prefix, unsigned count, unsigned (*word_of)(unsigned)) {
    return plain([=](Text text) -> Parsed {
        const auto number = numbered(text, prefix, count);
        return number ? Parsed(put(field::handle_word, word_of(*number))) : std::nullopt;
    });
}

}  // namespace

// Negative integers wrap, so "-1" gives 0xffffffff. Text that is no integer is tried as a float
// only if it has a "." or an "N", the latter for INF and NAN; "1E5" is therefore refused.
std::optional<std::uint32_t> parse_word(Text text) {
    if (const auto value = integer(text))
        return *value;
    return text.find_first_of(".N") != Text::npos ? float_bits(text) : std::nullopt;
}

// Takes each letter at most once and in this order: "RB" gives 0b0101, but "GR" leaves its "R"
// over and fails. "NONE" loses no letter and gives 0.
std::optional<unsigned> parse_components(Text text) {
    unsigned mask = 0;
    for (unsigned k = 0; k < 4; ++k)
        mask |= take_front(text, Text("RGBA").substr(k, 1)) << k;
    return text.empty() || text == "NONE" ? std::optional(mask) : std::nullopt;
}

Parsed Modifier::find(Text name) const {
    for (const auto& [choice, value] : choices) {
        if (choice == name)
            return value;
    }
    return std::nullopt;
}

// A name's position is its value. Names whose value doesn't fit are dropped, so a field of one bit
// keeps the first two. A field that doesn't exist must be asked about separately, as 0 would fit
// even a width of 0.
Modifier one_of(Field where, Text names, std::optional<unsigned> otherwise) {
    Modifier modifier{.otherwise = otherwise ? Parsed(put(where, *otherwise)) : std::nullopt};
    std::int64_t value = 0;
    for (const Text name : split_words(names)) {
        if (const Parsed encoded = put_unsigned(where, value++); encoded && where.exists())
            modifier.choices.emplace_back(name, *encoded);
    }
    return modifier;
}

// Without the field, the result has no choices and a default of 0: the name is refused, and
// leaving it out adds nothing.
Modifier option(Text name, Field where, unsigned value) {
    if (!where.exists())
        return {};
    return {{{name, put(where, value)}}};
}

// This returns a new Operand without the default text, as with() and either() do too, so or_else()
// has to come last in a chain.
Operand Operand::setting(Bits more) const {
    return {[=, inner = parse](Text text, const Place& place) {
        return both(inner(text, place), more);
    }};
}

Operand Operand::with(field::Signs signs) const {
    return {[=, inner = parse](Text text, const Place& place) {
        // The plain text comes first, so that an operand which reads a minus itself, such as an
        // integer, keeps it as part of its value.
        if (const Parsed bare = inner(text, place))
            return bare;
        // One prefix at most, outside the bars: "-|R1|" is accepted, "|-R1|" is not. A prefix
        // whose field has width 0 fails in put_unsigned().
        const bool negate = take_front(text, "-") || take_front(text, "~") || take_front(text, "!");
        const bool absolute = take_around(text, "|", "|");
        return both(inner(text, place), both(put_unsigned(signs.negate, negate),
                                             put_unsigned(signs.absolute, absolute)));
    }};
}

// Only a last part that is one of the choices is cut off, so the dots in "1.5" or "ATTR0.X" reach
// the inner parser. If the suffix has no default, leaving it out fails.
Operand Operand::with(Modifier suffix) const {
    return {[=, inner = parse](Text text, const Place& place) {
        const std::size_t dot = text.rfind('.');
        if (const Parsed chosen =
                dot == Text::npos ? std::nullopt : suffix.find(text.substr(dot + 1)))
            return both(inner(text.substr(0, dot), place), chosen);
        return both(inner(text, place), suffix.otherwise);
    }};
}

// If both would accept the text, the first one wins.
Operand either(Operand first, Operand second) {
    return {[=](Text text, const Place& place) {
        const Parsed parsed = first.parse(text, place);
        return parsed ? parsed : second.parse(text, place);
    }};
}

Operand reg(Field where) {
    return plain([=](Text text) { return put_unsigned(where, register_number(text)); });
}

Operand predicate(Field where) {
    return plain([=](Text text) {
        // Numbers end below true_predicate, so the predicate that is always true must be written
        // PT.
        return put_unsigned(where,
                            text == "PT" ? true_predicate : numbered(text, "P", true_predicate));
    });
}

Operand predicate(field::Predicate where) {
    return predicate(where.number).with(field::Signs{where.negate});
}

Operand number(Field where) {
    return plain([=](Text text) { return put_unsigned(where, integer(text)); });
}

// Uses only the choices; the modifier's own default has no effect here.
Operand named(Modifier names) {
    return plain([=](Text text) { return names.find(text); });
}

Operand components(Field where) {
    return plain([=](Text text) { return put_unsigned(where, parse_components(text)); })
        .or_else("RGBA");
}

// Holds a sign bit and a field for the rest. A value that would lose bits is refused, which lets
// fit_best_row() go on to a row with a longer immediate.
Operand short_immediate(Immediate kind) {
    return plain([=](Text text) -> Parsed {
        const std::optional<std::uint32_t> value = immediate(text, kind);
        if (!value)
            return std::nullopt;
        const Bits sign = put(field::imm_sign, *value >> 31);
        const std::uint32_t rest = bits(*value, 0, 31);
        switch (kind) {
        case Immediate::single:
            // The field holds the upper bits of the float, so the bits below the shift must all be
            // zero.
            return both(sign, put_unsigned(field::imm19, rest, 1 << field::float_immediate_shift));
        case Immediate::half_pair: {
            constexpr unsigned scale = 1 << field::half_immediate_shift;
            // Each half loses its low bits in the same way. The top bit of the upper half is
            // already in `sign`, and `rest` no longer has it.
            return both(sign, both(put_unsigned(field::half_immediate_low, rest & 0xffff, scale),
                                   put_unsigned(field::half_immediate_high, rest >> 16, scale)));
        }
        default:
            // For a negative number, adding one unit above the field wraps the leading ones away:
            // 0xffffffff + 0x80000 is 0x7ffff, which fits in 19 bits. Numbers below -0x80000 don't
            // wrap and are refused.
            return both(sign,
                        put_unsigned(field::imm19, *value + (sign ? 1u << field::imm19.width : 0)));
        }
    });
}

Operand long_immediate(Immediate kind) {
    return plain([=](Text text) { return put_unsigned(field::imm32, immediate(text, kind)); });
}

Operand constant() {
    return {[](Text text, const Place& place) {
        // "SB2" is short for a place in bank 0, so the bank's bits stay 0. The field counts words
        // of 4 bytes: 0x130 becomes 0x4c.
        if (const auto buffer = numbered(text, "SB", gfx::mx_storage_buffer_count))
            return put_unsigned(field::cbuf_word, storage_descriptor(place.stage, *buffer), 4);
        const Parsed bank = take_bank(text, field::cbuf_bank);
        return both(bank, put_unsigned(field::cbuf_word, integer(text), 4));
    }};
}

Operand indexed_constant() {
    return plain([](Text text) {
        // The bank goes first because it leaves just the inner text, such as "R1+4", for the next
        // line.
        const Parsed bank = take_bank(text, field::ldc::bank);
        return both(bank, register_and_offset(text, field::ldc::offset, 1));
    });
}

Operand address(Field offset, unsigned scale) {
    return plain([=](Text text) {
        return take_around(text, "[", "]") ? register_and_offset(text, offset, scale)
                                           : std::nullopt;
    });
}

// The address is fixed, so the register field is set to RZ.
Operand attribute(Field where, unsigned scale) {
    return plain([=](Text text) { return put_unsigned(where, attribute_address(text), scale); })
        .setting(put(field::a, zero_register));
}

Operand label() {
    return {[](Text text, const Place& place) -> Parsed {
        const auto found = place.labels.find(text);
        if (found == place.labels.end())
            return std::nullopt;
        // Jumps count from the word after the instruction: from word 5 to a label at 9 is 3 words,
        // and to one at 2 it is -4. The 64-bit type keeps backward jumps negative.
        return put_signed(field::jump_offset,
                          (std::int64_t{found->second} - place.word - 1) * word_bytes);
    }};
}

Operand jump_register() {
    return {[](Text text, const Place& place) {
        // The register holds an offset from the start of the code, but the jump counts from the
        // next word. The offset cancels that: in word 5 it is minus 6 words.
        return both(put_unsigned(field::a, register_number(text)),
                    put_signed(field::jump_offset, -std::int64_t{place.word + 1} * word_bytes));
    }};
}

Operand texture_unit() {
    return handle("T", gfx::mx_texture_unit_count, gfx::mx_texture_handle_word);
}

Operand image_slot() { return handle("I", gfx::mx_image_count, gfx::mx_image_handle_word); }

}  // namespace ks::shader_asm
