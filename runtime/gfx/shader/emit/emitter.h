// What every instruction's emitter writes through: the body text, the texts of operands, and the
// first failure. Asking for an operand's text records that it is used.
//
// Registers are uint variables; F and U turn their bits into a float and back. The condition code
// is the bools cz, cs, ccf and cov. The renderers patch some statements by their exact text.
#pragma once

#include <optional>

#include "gfx/shader/decode/fields.h"
#include "gfx/shader/emit/usage.h"
#include "gfx/shader/flow/control_flow.h"
#include "gfx/shader/text/text.h"

namespace ks::gfx::shader {

class Emitter {
public:
    Emitter(const Program& program, const ControlFlow& flow) : program_(program), flow_(flow) {}

    const Program& program() const { return program_; }
    const ControlFlow& flow() const { return flow_; }
    Usage& used() { return used_; }
    Text& body() { return body_; }

    // The word that is being emitted.
    std::uint32_t word() const { return word_; }
    void move_to(std::uint32_t word) { word_ = word; }

    template <class... Args>
    void mx_append(fmt::format_string<Args...> format, Args&&... args) {
        body_.add(format, std::forward<Args>(args)...);
    }

    // Only the first failure is kept.
    template <class... Args>
    void mx_fail(std::string_view construct, fmt::format_string<Args...> detail, Args&&... args) {
        if (!failure_)
            failure_ = refuse(construct, detail, std::forward<Args>(args)...).error();
    }
    void fail_untranslated(Instruction i);
    void fail_form(Instruction i);
    const std::optional<Refusal>& failure() const { return failure_; }

    // A register to read, as it is or as a float or an int; and one to write. Numbers that run past
    // the last register are RZ.
    std::string reg(unsigned number);
    std::string float_reg(unsigned number);
    std::string int_reg(unsigned number);
    std::string target(unsigned number);

    std::string dest(Instruction i) { return target(i[field::dest]); }
    std::string a(Instruction i) { return reg(i[field::a]); }
    std::string b(Instruction i);        // a short immediate is an integer
    std::string float_b(Instruction i);  // a short immediate is a float's bits
    std::string c(Instruction i);

    std::string predicate(unsigned number, bool negated = false);
    std::string predicate(Instruction i, field::Predicate where);

    // The name of a constant buffer's array.
    std::string constant_buffer(unsigned bank);

    // Whether c0, the console driver's own buffer, reads as zeros rather than being bound.
    bool lacks_driver_constants() const {
        return program_.vulkan() && !program_.is(Stage::compute);
    }

    // These append to the statement. A predicate write to PT is left out.
    void set_predicate(unsigned number, std::string_view value);
    void set_integer_cc(std::string_view value);

    // What a store must start with, since a killed fragment runs on to the end.
    std::string_view unless_killed() const {
        return when(program_.is(Stage::fragment), "if (!mx_kill) ");
    }

private:
    std::string constant(Instruction i);
    std::string driver_constant(unsigned word);

    const Program& program_;
    const ControlFlow& flow_;
    std::uint32_t word_ = 0;
    Text body_;
    Usage used_;
    std::optional<Refusal> failure_;
};

// The bits in `value` as a float with the instruction's sign modifiers.
std::string float_operand(Instruction i, field::Signs signs, std::string_view value);

// `width` bits of `value` from bit `low` on, as a uint.
std::string extract(std::string_view value, std::string_view low, unsigned width, bool is_signed);
std::string extract(std::string_view value, unsigned low, unsigned width, bool is_signed);

// min or max of two uints, or of the ints that they hold.
std::string extreme(std::string_view function, std::string_view a, std::string_view b,
                    bool is_signed);

}  // namespace ks::gfx::shader
