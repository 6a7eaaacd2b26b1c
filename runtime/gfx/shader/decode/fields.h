// Where the operands and modifiers of each instruction lie in its word. Instructions whose forms
// differ in this have a layout for each form.
#pragma once

#include "gfx/shader/decode/instruction.h"

namespace ks::gfx::shader::field {

struct Predicate {
    Field number, negate;
};

struct Signs {
    Field negate{}, absolute{};
};

// Common to most instructions.

inline constexpr Field dest{0, 8}, a{8, 8}, b{20, 8}, c{39, 8};
inline constexpr Predicate guard{{16, 3}, flag(19)};
inline constexpr Field cc = flag(47);
inline constexpr Field imm16{20, 16}, imm19{20, 19}, imm_sign = flag(56), imm32{20, 32};
inline constexpr Field cbuf_word{20, 14}, cbuf_bank{34, 5};

// A short float immediate is the top of a single-precision number.
inline constexpr unsigned float_immediate_shift = 12;

// The predicate that an instruction selects by, or combines its comparison with.
inline constexpr Predicate condition{{39, 3}, flag(42)};
inline constexpr Field combine{45, 2};
inline constexpr Field first_predicate{3, 3}, second_predicate{0, 3}, result_predicate{48, 3};

// Single precision.

struct FloatLayout {
    Signs a, b, c;
    Field saturate, cc, zero_mode, scale;
};

inline constexpr unsigned zero_factor_wins = 2;  // the zero mode FMZ

constexpr FloatLayout float_layout(Op op, Form form) {
    constexpr Signs a{flag(48), flag(46)}, b{flag(45), flag(49)};
    const bool wide = form == Form::imm32;
    switch (op) {
    case Op::fadd:
        if (wide)
            return {.a{flag(56), flag(54)}, .b{flag(53), flag(57)}, .cc = flag(52)};
        return {.a = a, .b = b, .saturate = flag(50), .cc = cc};
    case Op::fmul:
        if (wide)
            return {.saturate = flag(55), .cc = flag(52), .zero_mode{53, 2}};
        return {.b{flag(48)}, .saturate = flag(50), .cc = cc, .zero_mode{44, 2}, .scale{41, 3}};
    case Op::ffma:
        if (wide)
            return {.a{flag(56)},
                    .c{flag(57)},
                    .saturate = flag(55),
                    .cc = flag(52),
                    .zero_mode{53, 2}};
        return {.b{flag(48)}, .c{flag(49)}, .saturate = flag(50), .cc = cc, .zero_mode{53, 2}};
    case Op::fmnmx: return {.a = a, .b = b, .cc = cc};
    case Op::mufu: return {.a = a, .saturate = flag(50)};
    case Op::rro: return {.b = b};
    case Op::f2f: return {.b = b, .saturate = flag(50), .cc = cc};
    case Op::fset: return {.a{flag(43), flag(54)}, .b{flag(53), flag(44)}, .cc = cc};
    case Op::fsetp: return {.a{flag(43), flag(7)}, .b{flag(6), flag(44)}};
    default: return {};
    }
}

inline constexpr Field mufu_function{20, 4};
inline constexpr Field float_compare{48, 4};
inline constexpr Field fset_as_float = flag(52);

namespace convert {
inline constexpr Field dest_size{8, 2}, source_size{10, 2};  // log2 of the bytes
inline constexpr Field dest_signed = flag(12), source_signed = flag(13);
inline constexpr Field rounding{39, 2}, to_integral = flag(42);
inline constexpr Field half = flag(41), byte{41, 2};
inline constexpr Signs signs{flag(45), flag(49)};
inline constexpr Field saturate = flag(50);
}  // namespace convert

// Integers.

struct AddLayout {
    Field negate_a, negate_b, extend, saturate, cc, shift;
};

constexpr AddLayout add_layout(Op op, Form form) {
    const bool wide = form == Form::imm32;
    if (op == Op::iscadd && wide)
        return {.cc = flag(52), .shift{53, 5}};
    if (op == Op::iscadd)
        return {.negate_a = flag(49), .negate_b = flag(48), .cc = cc, .shift{39, 5}};
    if (wide)
        return {flag(56), flag(55), flag(53), flag(54), flag(52), {}};
    return {flag(49), flag(48), flag(43), flag(50), cc, {}};
}

struct Add3Layout {
    Field negate_a = flag(51), negate_b = flag(50), negate_c = flag(49), extend = flag(48);
    Field half_a, half_b, half_c, shift;
};

constexpr Add3Layout add3_layout(Form form) {
    if (form != Form::reg)
        return {};
    return {.half_a{35, 2}, .half_b{33, 2}, .half_c{31, 2}, .shift{37, 2}};
}

struct XmadLayout {
    Field signed_a = flag(48), signed_b = flag(49), high_a = flag(53);
    Field high_b, mode{50, 3}, extend = flag(38), shift_product = flag(36), merge = flag(37);
};

constexpr XmadLayout xmad_layout(Form form) {
    if (form == Form::reg)
        return {.high_b = flag(35)};
    if (form == Form::imm)
        return {};
    const bool rc = form == Form::rc;
    return {.high_b = flag(52),
            .mode{50, 2},
            .extend = flag(54),
            .shift_product = rc ? Field{} : flag(55),
            .merge = rc ? Field{} : flag(56)};
}

struct LeaLayout {
    Field shift, negate, extend;
};

constexpr LeaLayout lea_layout(Op op, Form form) {
    if (op == Op::lea)
        return {{39, 5}, flag(45), flag(46)};
    if (form == Form::reg)
        return {{28, 5}, flag(37), flag(38)};
    return {{51, 5}, flag(56), flag(57)};
}

inline constexpr Field is_signed = flag(48);  // of compares, IMNMX, SHR, BFE and FLO
inline constexpr Field imnmx_mode{43, 2};
inline constexpr Field integer_compare{49, 3}, compare_extend = flag(43);
inline constexpr Field set_as_float = flag(44);  // of ISET, PSET and CSET
inline constexpr Field isberd_modes[] = {{31, 4}, {47, 2}};

// Logic, shifts and bit fields.

struct LogicLayout {
    Field operation, invert_a, invert_b, extend, cc, predicate, predicate_test;
};

// The operation of LOP3 is its truth table.
constexpr LogicLayout logic_layout(Op op, Form form) {
    if (op == Op::lop3 && form == Form::reg)
        return {{28, 8}, {}, {}, flag(38), cc, result_predicate, {36, 2}};
    if (op == Op::lop3)
        return {.operation{48, 8}, .cc = cc};
    if (form == Form::imm32)
        return {{53, 2}, flag(55), flag(56), flag(57), flag(52), {}, {}};
    return {{41, 2}, flag(39), flag(40), flag(43), cc, result_predicate, {44, 2}};
}

inline constexpr Field shift_wrap = flag(39), shl_extend = flag(43), shr_extend = flag(44);
inline constexpr Field bit_reverse = flag(40);  // of SHR and BFE
inline constexpr Field invert = flag(40);       // of POPC and FLO
inline constexpr Field flo_as_shift = flag(41);

namespace funnel {
// HI takes the high word of the shifted pair.
inline constexpr Field type{37, 2}, high = flag(48), extend = flag(49), wrap = flag(50);
}  // namespace funnel

// Predicates.

inline constexpr Predicate pset_a{{12, 3}, flag(15)}, pset_b{{29, 3}, flag(32)};
inline constexpr Field pset_combine{24, 3};
inline constexpr Field cset_test{8, 5};
inline constexpr Field predicate_byte{41, 2}, moves_condition_code = flag(40);  // of P2R and R2P

// Half-precision pairs.

struct HalfOperand {
    Field swizzle;
    Signs signs{};
};

struct HalfLayout {
    HalfOperand a, b, c;
    Field output, saturate, zero_mode;
    Field compare, as_float_or_both;
};

HalfLayout half_layout(Op op, Form form);

// A pair as an immediate has the top ten bits of each half; the high one's sign is imm_sign.
inline constexpr Field half_immediate_low{20, 10}, half_immediate_high{30, 9};
inline constexpr unsigned half_immediate_shift = 6;

namespace video {
// A part is 0 to 3 for a byte, 4 or 5 for a half, 6 for the whole word.
inline constexpr Field part_a{36, 3}, part_b{28, 3};
inline constexpr unsigned first_half = 4, whole_word = 6;
inline constexpr Field signed_a = flag(48), signed_b = flag(49), b_is_register = flag(50);
inline constexpr Field second_operation{51, 3}, signed_result = flag(54), maximum = flag(56);
inline constexpr Field vmad_modes{51, 5};
inline constexpr Field compare{43, 5};
}  // namespace video

// Control flow and warp operations.

inline constexpr Field flow_test{0, 5}, jump_offset{20, 24}, jump_through_cbuf = flag(5);
inline constexpr unsigned always_test = 15;

// BAR.SYNC 0 for all threads, without predicates: the barrier and the count as immediates, or
// both read from RZ.
inline constexpr std::uint64_t barrier_form_mask = 0x189bfff0ff00, plain_barrier = 0x188000000000;
inline constexpr std::uint64_t barrier_from_zero_registers = 0x00800ff0ff00;

inline constexpr Field vote_mode{48, 2}, vote_predicate{45, 3};
inline constexpr Field fswzadd_pattern{28, 8};
inline constexpr Field special_register{20, 8};

namespace shuffle {
inline constexpr Field lane{20, 5}, lane_is_immediate = flag(28);
inline constexpr Field control{34, 13}, control_is_immediate = flag(29);
inline constexpr Field mode{30, 2};
}  // namespace shuffle

// Attributes and memory.

namespace attribute {
inline constexpr Field address{20, 10}, extra_words{47, 2}, patch = flag(31), output = flag(32);
}

namespace ipa {
inline constexpr Field word{30, 8}, indexed = flag(38), saturate = flag(51), mode{54, 2};
inline constexpr unsigned multiply = 1;
// Where in the pixel: its centre, the centroid, or at an offset held in register C.
inline constexpr Field sample_mode{52, 2};
enum SampleMode : unsigned { centre, centroid, at_offset };
}  // namespace ipa

enum AccessSize : unsigned { u8, s8, u16, s16, b32, b64, b128 };
inline constexpr Field access_size{48, 3}, access_offset{20, 24};

namespace ldc {
inline constexpr Field offset{20, 16}, bank{36, 5}, mode{44, 2};
}

struct AtomicLayout {
    Field value, operation, type, offset;
};

// The offset of ATOMS counts words.
constexpr AtomicLayout atomic_layout(Op op) {
    if (op == Op::red)
        return {dest, {23, 3}, {20, 3}, {28, 20}};
    if (op == Op::atoms)
        return {b, {52, 4}, {28, 2}, {30, 22}};
    return {b, {52, 4}, {49, 3}, {28, 20}};
}

// Images and textures.

inline constexpr Field handle_word{36, 13};

namespace image {
inline constexpr Field size{20, 4}, mask{20, 4}, dimension{33, 3}, clamp{49, 2};
inline constexpr Field constant_handle = flag(51), sized = flag(52);
}  // namespace image

namespace texture {
inline constexpr Field type{28, 3}, mask{31, 4}, compare = flag(50), predicate{51, 3};
inline constexpr Field tex_offset = flag(54), tex_lod_mode{55, 2}, tex_clamp = flag(58);
inline constexpr Field tld_offset = flag(35), tld_multisample = flag(50), tld_clamp = flag(54);
inline constexpr Field tld_lod = flag(55);
inline constexpr Field tld4_offsets{54, 2}, tld4_component{56, 2};
inline constexpr Field txd_offset = flag(35), txd_clamp = flag(50);
inline constexpr Field txq_mode{22, 6};

// The short forms.
inline constexpr Field second_dest{28, 8}, swizzle{50, 3}, variant{53, 4};
inline constexpr Field full_precision = flag(59);
inline constexpr Field tld4s_offset = flag(51), tld4s_component{52, 2}, tld4s_half = flag(55);
}  // namespace texture

}  // namespace ks::gfx::shader::field
