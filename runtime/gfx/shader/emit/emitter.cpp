/*
 * Turns decoded operands into GLSL text and notes in used_ which registers, predicates and buffers
 * that text names, so asking for an operand has a side effect even if the text is dropped. Reads
 * of bank 0 go through driver_constant(), which answers buffer descriptors with words built from a
 * selector. The free functions at the end build strings and touch no state. A failure is recorded,
 * not thrown, so callers still get some text back and carry on.
 */
#include "gfx/shader/emit/emitter.h"

#include "gfx/shader/text/global_memory.h"

namespace ks::gfx::shader {
namespace {

// The console's driver describes each buffer in c0 by four words.
enum DescriptorWord : unsigned { address_low, address_high, size, spare, descriptor_words };

// Where the descriptors of the storage buffers start, by stage.
constexpr unsigned storage_descriptors[shader_stage_count] = {68, 324, 260, 132, 196, 196};

// Where a compute stage has those of its constant buffers.
constexpr unsigned constant_descriptors = 132;

// The low address word is what tells buffers apart, as it carries the selector. The size reads as
// the same limit for each buffer, and the other two words as zero.
std::string descriptor_word(unsigned offset, std::uint32_t selector) {
    switch (offset % descriptor_words) {
    case address_low: return literal(selector << selector_shift);
    case size: return literal(addressable_bytes);
    default: return "0u";
    }
}

}  // namespace

void Emitter::fail_untranslated(Instruction i) {
    mx_fail(i.name(), "instruction {} ({:016x}) at word {} is not translated", i.name(), i.word(),
            word_);
}

void Emitter::fail_form(Instruction i) { mx_fail(i.name(), "{} form {:016x}", i.name(), i.word()); }

std::string Emitter::reg(unsigned number) {
    return number >= zero_register ? "0u" : target(number);
}

std::string Emitter::float_reg(unsigned number) { return "F(" + reg(number) + ")"; }

std::string Emitter::int_reg(unsigned number) { return "int(" + reg(number) + ")"; }

std::string Emitter::target(unsigned number) {
    // RZ needs a variable's name here, because an assignment to the literal 0u would not compile.
    if (number >= zero_register)
        return "rz";
    used_.registers.set(number);
    return "r" + std::to_string(number);
}

std::string Emitter::b(Instruction i) {
    switch (i.form()) {
    case Form::cbuf: return constant(i);
    case Form::rc: return reg(i[field::c]);
    case Form::imm: return literal(i.integer_immediate());
    case Form::imm32: return literal(i[field::imm32]);
    default: return reg(i[field::b]);
    }
}

std::string Emitter::float_b(Instruction i) {
    if (i.form() != Form::imm)
        return b(i);
    // Shifted as unsigned, so bits pushed past bit 31 fall away. A 32-bit immediate has already
    // returned above, since it fills the whole word.
    return literal(static_cast<std::uint32_t>(i.integer_immediate())
                   << field::float_immediate_shift);
}

// In the rc form the constant is the third operand and b() reads register c instead. With a 32-bit
// immediate the third operand is the destination register's old value.
std::string Emitter::c(Instruction i) {
    switch (i.form()) {
    case Form::rc: return constant(i);
    case Form::imm32: return reg(i[field::dest]);
    default: return reg(i[field::c]);
    }
}

std::string Emitter::predicate(unsigned number, bool negated) {
    if (number == true_predicate)
        return negated ? "false" : "true";
    used_.predicates.set(number);
    return fmt::format("{}p{}", when(negated, "!"), number);
}

std::string Emitter::predicate(Instruction i, field::Predicate where) {
    return predicate(i[where.number], i.has(where.negate));
}

std::string Emitter::constant_buffer(unsigned bank) {
    // A bank past the end stays out of the mask, but still yields a name.
    if (bank < mx_constant_buffer_count)
        used_.constant_buffers |= 1u << bank;
    else
        mx_fail("constant buffer", "constant buffer {} does not exist", bank);
    return "c" + std::to_string(bank);
}

std::string Emitter::constant(Instruction i) {
    if (i[field::cbuf_bank] == 0)
        return driver_constant(i[field::cbuf_word]);
    return fmt::format("{}[{}u]", constant_buffer(i[field::cbuf_bank]), i[field::cbuf_word]);
}

// With a table that starts at word 68, word 72 is offset 4: the low address word of buffer 1,
// which is marked used and answered with its selector. Word 74 is the same buffer's size and marks
// nothing.
std::string Emitter::driver_constant(unsigned word) {
    // Below a table the offset wraps around, and so lies past its end.
    const unsigned storage_offset = word - storage_descriptors[program_.stage_number()];
    if (const unsigned k = storage_offset / descriptor_words; k < mx_storage_buffer_count) {
        if (storage_offset % descriptor_words == address_low)
            used_.storage_buffers |= 1u << k;
        return descriptor_word(storage_offset, storage_selector(k));
    }

    // This wraps around too: word 131 becomes 4294967295, and a quarter of that is far past the
    // last bank.
    const unsigned constant_offset = word - constant_descriptors;
    const unsigned bank = first_addressable_constant_buffer + constant_offset / descriptor_words;
    if (program_.is(Stage::compute) && bank < mx_constant_buffer_count) {
        if (constant_offset % descriptor_words == address_low) {
            used_.constant_buffers |= 1u << bank;
            used_.addressable_constant_buffers |= 1u << bank;
        }
        return descriptor_word(constant_offset, constant_selector(bank));
    }
    return lacks_driver_constants() ? "0u" : fmt::format("{}[{}u]", constant_buffer(0), word);
}

void Emitter::set_predicate(unsigned number, std::string_view value) {
    if (number != true_predicate)
        mx_append(" {} = {};", predicate(number), value);
}

// The value is pasted in twice, once before ==, so pass a variable or a bracketed expression: a &
// b == 0u would group as a & (b == 0u).
void Emitter::set_integer_cc(std::string_view value) {
    mx_append(" cz = {0} == 0u; cs = int({0}) < 0; ccf = false; cov = false;", value);
}

// With both modifiers set this gives -abs(F(x)): the absolute value is taken first.
std::string float_operand(Instruction i, field::Signs signs, std::string_view value) {
    return fmt::format("{}{}(F({}))", when(i.has(signs.negate), "-"),
                       when(i.has(signs.absolute), "abs"), value);
}

// The cast to int makes bitfieldExtract copy the field's top bit upwards: eight bits of 0xff
// become 0xffffffff, against 0xff unsigned. GLSL leaves the result undefined when low plus width
// passes 32.
std::string extract(std::string_view value, std::string_view low, unsigned width, bool is_signed) {
    if (is_signed)
        return fmt::format("uint(bitfieldExtract(int({}), {}, {}))", value, low, width);
    return fmt::format("bitfieldExtract({}, {}, {})", value, low, width);
}

std::string extract(std::string_view value, unsigned low, unsigned width, bool is_signed) {
    return extract(value, std::to_string(low), width, is_signed);
}

std::string extreme(std::string_view function, std::string_view a, std::string_view b,
                    bool is_signed) {
    if (is_signed)
        return fmt::format("uint({}(int({}), int({})))", function, a, b);
    return fmt::format("{}({}, {})", function, a, b);
}

}  // namespace ks::gfx::shader
