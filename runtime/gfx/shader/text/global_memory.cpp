/*
 * Writes the GLSL functions through which a shader loads, stores and does atomics at made-up
 * 32-bit addresses. Each function splits the address into a selector and a word offset and
 * switches over the buffers the stage uses, with one case a buffer. An address that selects none
 * of them loads 0 and stores nothing. The declarations of the buffers, the push constants and
 * mx_wm must stand earlier in the text.
 */
#include "gfx/shader/text/global_memory.h"

#include <utility>

namespace ks::gfx::shader {
namespace {

// Opens two braces, the function's and the switch's, which each writer closes. Address 0x08000010
// gives selector 1, which is storage buffer 0, and word 4. The lowest two bits of the address are
// dropped.
constexpr std::string_view select_buffer =
    "{ uint o = (ad & 0x07ffffffu) >> 2; switch (ad >> 27) {";

// The new value, from the old one `ov` and the operand `v`, where GLSL has no function.
std::string_view swapped_value(Atomic atomic) {
    switch (atomic.op) {
    // The words are uint, so signed order needs the casts: 0xffffffff has to count as -1, below 1.
    case AtomicOp::min: return "uint(min(int(ov), int(v)))";
    case AtomicOp::max: return "uint(max(int(ov), int(v)))";
    // Both of these wrap at the operand. With v = 3, incrementing turns 2 into 3 and 3 into 0;
    // decrementing turns 2 into 1, and both 0 and 5 into 3.
    case AtomicOp::increment: return "ov >= v ? 0u : ov + 1u";
    case AtomicOp::decrement: return "(ov == 0u || ov > v) ? v : ov - 1u";
    default: return "U(F(ov) + F(v))";
    }
}

// Moves the word offset `o` on to where storage buffer k's range starts in its binding.
std::string shift(const Program& program, const Usage& used, unsigned buffer) {
    if (!reads_storage_shifts(program, used))
        return "";
    // Each shift takes 8 bits, four to a component: buffer 6 reads bits 16 to 23 of mx_sbs[1]. It
    // is added after the byte offset was divided by four, so it counts words.
    return fmt::format(" o += bitfieldExtract(mx_sbs[{}], {}, 8);", buffer / 4, 8 * (buffer % 4));
}

// Records that the buffer was written, one bit a buffer: buffer 3 sets 8u. Invocations share the
// word, hence the atomic.
std::string write_mark(const Program& program, unsigned buffer) {
    return program.input().wm_enabled ? fmt::format(" atomicOr(mx_wm, {}u);", 1u << buffer) : "";
}

void write_load(Text& out, const Program& program, const Usage& used) {
    out.line("uint mx_ldg(uint ad) {}", select_buffer);
    for (const unsigned k : set_bits(used.storage_buffers))
        out.line(" case {}u:{} return s{}[o];", storage_selector(k), shift(program, used, k), k);
    // Constant buffers get cases here alone, since they are declared readonly, and they take no
    // shift.
    for (const unsigned k : set_bits(used.addressable_constant_buffers))
        out.line(" case {}u: return c{}[o];", constant_selector(k), k);
    out.line(" }} return 0u; }}");
}

void write_store(Text& out, const Program& program, const Usage& used) {
    out.line("void mx_stg(uint ad, uint v) {}", select_buffer);
    for (const unsigned k : set_bits(used.storage_buffers))
        out.line(" case {}u:{} s{}[o] = v;{} break;", storage_selector(k), shift(program, used, k),
                 k, write_mark(program, k));
    out.line(" }} }}");
}

// Other invocations may be writing the other bytes of the word.
void write_part_store(Text& out, const Program& program, const Usage& used) {
    // The value must already sit at its place in the word. With m = 0xff00 and v = 0xab00,
    // 0x11223344 becomes 0x11220044 and then 0x1122ab44.
    out.line("void mx_stg_part(uint ad, uint v, uint m) {}", select_buffer);
    for (const unsigned k : set_bits(used.storage_buffers)) {
        out.line(" case {0}u:{3} atomicAnd(s{1}[o], ~m); atomicOr(s{1}[o], v & m);{2} break;",
                 storage_selector(k), k, write_mark(program, k), shift(program, used, k));
    }
    out.line(" }} }}");
}

void write_atomic(Text& out, const Program& program, const Usage& used, Atomic atomic) {
    out.line("uint {}(uint ad, uint v) {}", atomic_function(atomic), select_buffer);
    for (const unsigned k : set_bits(used.storage_buffers)) {
        // The mark comes before the operation because the case returns from within. The braces
        // give each case a scope for its own `ov`.
        out.add(" case {}u: {{{}{}", storage_selector(k), shift(program, used, k),
                write_mark(program, k));
        if (const std::string_view builtin = atomic_builtin(atomic); !builtin.empty()) {
            out.line(" return {}(s{}[o], v); }}", builtin, k);
        } else {
            // If another invocation changed the word in between, r differs from ov and the loop
            // tries again from r. Like the built-in functions, this returns the old value.
            out.line(
                " uint ov = s{0}[o]; for (;;) {{ uint nv = {1}, r = atomicCompSwap(s{0}[o], ov, "
                "nv);"
                " if (r == ov) return ov; ov = r; }} }}",
                k, swapped_value(atomic));
        }
    }
    out.line(" }} return 0u; }}");
}

}  // namespace

// Decides both whether mx_sbs is declared and whether the functions read it, so the two can't
// disagree.
bool reads_storage_shifts(const Program& program, const Usage& used) {
    return program.vulkan() && used.stores_global && used.storage_buffers != 0 &&
           mx_has_storage_shifts(program.input().stage);
}

std::string_view atomic_builtin(Atomic atomic) {
    // Indexed by the value of AtomicOp; the gaps are increment and decrement.
    constexpr std::string_view builtins[] = {"atomicAdd", "atomicMin", "atomicMax",
                                             "",          "",          "atomicAnd",
                                             "atomicOr",  "atomicXor", "atomicExchange"};
    // On a uint the built-in minimum and maximum compare unsigned, so signed ones go through the
    // loop. A signed add gives the same bits either way.
    const bool orders = atomic.op == AtomicOp::min || atomic.op == AtomicOp::max;
    if (atomic.kind == AtomicKind::float32 || (atomic.kind == AtomicKind::signed32 && orders))
        return {};
    return builtins[std::to_underlying(atomic.op)];
}

std::string atomic_function(Atomic atomic) {
    return fmt::format("mx_atom{}_{}", std::to_underlying(atomic.kind),
                       std::to_underlying(atomic.op));
}

void write_global_memory_functions(Text& out, const Program& program, const Usage& used) {
    if (used.accesses_global)
        write_load(out, program, used);
    if (used.stores_global)
        write_store(out, program, used);
    if (used.stores_global_parts)
        write_part_store(out, program, used);
    // Each entry defines a function named after its kind and operation, so the same pair must not
    // occur twice.
    for (const Atomic atomic : used.atomics)
        write_atomic(out, program, used, atomic);
}

}  // namespace ks::gfx::shader
