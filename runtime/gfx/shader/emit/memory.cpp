/*
 * Turns loads, stores and atomics on constant buffers, global memory and the local and shared
 * arrays into GLSL. WordPart and Array produce text that refers to a local named ad, the byte
 * address, so an emitter must declare ad before it appends anything they return. Accesses below a
 * word go to the part helpers, and wider ones are split into one statement per word. Along the way
 * the emitters set flags in e.used() that record which kinds of memory the program touches.
 */
#include <algorithm>

#include "gfx/shader/emit/instructions.h"
#include "gfx/shader/text/global_memory.h"

namespace ks::gfx::shader {
namespace {

// A byte or a half within the word that holds the address `ad`.
struct WordPart {
    // A GLSL expression for the part's first bit, worked out from ad when the shader runs.
    std::string_view position;
    unsigned width;
    bool is_signed;

    // 0xff for a byte and 0xffff for a half. The width must stay below 32, or the shift is
    // undefined.
    std::uint32_t mask() const { return (1u << width) - 1; }
    // Reads the emitted local w, which the caller's text must declare first.
    std::string of_loaded_word() const { return extract("w", position, width, is_signed); }
};

// An address ending in binary 11 gives bit 24 as a byte. As a half it gives bit 16, because the
// lowest address bit is ignored.
constexpr std::string_view byte_position = "int((ad & 3u) * 8u)";
constexpr std::string_view half_position = "int((ad & 2u) * 8u)";

// By access size, for the sizes below a word.
constexpr WordPart word_parts[] = {{byte_position, 8, false},
                                   {byte_position, 8, true},
                                   {half_position, 16, false},
                                   {half_position, 16, true}};

// One word for b32, doubling with each size step; larger codes count as b128. Sizes below b32
// would make the subtraction wrap, so callers send them to the part helpers first.
unsigned word_count(unsigned size) {
    return 1u << (std::min<unsigned>(size, field::b128) - field::b32);
}

// Local or shared memory. Outside it, loads give 0 and stores are dropped.
struct Array {
    std::string_view name;
    std::uint32_t words;
    bool shared;

    std::uint32_t bytes() const { return 4 * words; }
    // The clamp keeps the index inside the array, while the callers' own test of ad decides
    // whether the access counts. With 256 words, ad = 2000 gives min(500, 255) = 255. An array of
    // no words must be refused beforehand, because words - 1 would wrap.
    std::string element() const { return fmt::format("{}[min(ad >> 2, {}u)]", name, words - 1); }
    std::string element(unsigned k) const {
        return fmt::format("{}[min((ad >> 2) + {}u, {}u)]", name, k, words - 1);
    }
};

Array use_array(Emitter& e, bool shared) {
    (shared ? e.used().shared_memory : e.used().local_memory) = true;
    if (shared)
        return {"smem", e.program().shared_words(), true};
    return {"lmem", e.program().local_words(), false};
}

void access_array_part(Emitter& e, Instruction i, const Array& array, const WordPart& part) {
    if (i.writes_register()) {
        return e.mx_append(" uint w = ad < {}u ? {} : 0u; {} = {};", array.bytes(), array.element(),
                           e.dest(i), part.of_loaded_word());
    }
    const std::string value = e.reg(i[field::dest]);
    // Other invocations may be writing the neighbouring bytes of a shared word, so a plain read,
    // insert and write back could lose their change. The two atomics alter only this part's bits:
    // storing 0xab at byte 1 clears 0xff00, then ors in 0xab00.
    if (array.shared) {
        e.mx_append(
            " if (ad < {0}u) {{ uint m = 0x{1:x}u << {2}; atomicAnd({3}, ~m); atomicOr({3}, ({4} "
            "<< {2}) & m); }}",
            array.bytes(), part.mask(), part.position, array.element(), value);
    } else {
        // Local memory belongs to one invocation, so an ordinary insert is enough.
        e.mx_append(" if (ad < {0}u) {1} = bitfieldInsert({1}, {2}, {3}, {4});", array.bytes(),
                    array.element(), value, part.position, part.width);
    }
}

void access_global_part(Emitter& e, Instruction i, const WordPart& part) {
    if (i.writes_register())
        return e.mx_append(" uint w = mx_ldg(ad); {} = {};", e.dest(i), part.of_loaded_word());
    e.used().stores_global_parts = true;
    // The value is shifted into place but not trimmed to the part's width; the mask goes along as
    // a separate argument.
    e.mx_append(" {0}mx_stg_part(ad, {1} << {2}, 0x{3:x}u << {2});", e.unless_killed(),
                e.reg(i[field::dest]), part.position, part.mask());
}

// Gives the kind and operation to emit, or nothing when the pair isn't supported. Operation 10 is
// treated as an ordinary add. Floats support addition only, 64-bit types are refused, and so are
// operations after exchange.
std::optional<Atomic> atomic_of(Instruction i, const field::AtomicLayout& layout) {
    enum Type : unsigned { unsigned32, signed32, unsigned64, float32 };
    constexpr unsigned safe_add = 10;
    const auto op = i[layout.operation] == safe_add ? AtomicOp::add : AtomicOp{i[layout.operation]};
    const unsigned type = i[layout.type];
    if (type == float32 && op == AtomicOp::add)
        return Atomic{AtomicKind::float32, op};
    if (type > signed32 || op > AtomicOp::exchange)
        return std::nullopt;
    return Atomic{type == signed32 ? AtomicKind::signed32 : AtomicKind::unsigned32, op};
}

void fail_atomic(Emitter& e, Instruction i, const field::AtomicLayout& layout) {
    e.mx_fail(i.name(), "{} size {} op {}", i.name(), i[layout.type], i[layout.operation]);
}

}  // namespace

void mx_emit_ldc(Emitter& e, Instruction i) {
    const unsigned size = i[field::access_size];
    if (i.has(field::ldc::mode))
        return e.mx_fail("LDC.IS", "LDC mode {}", i[field::ldc::mode]);
    if (size > field::b64)
        return e.mx_fail("LDC", "LDC size {}", size);

    std::string second = "0u";
    // Where the driver's constants are lacking, a read of bank 0 gives 0, and second keeps its
    // "0u" so that a 64-bit load clears both registers.
    if (i[field::ldc::bank] == 0 && e.lacks_driver_constants()) {
        e.mx_append("{} = 0u;", e.dest(i));
    } else {
        const std::string buffer = e.constant_buffer(i[field::ldc::bank]);
        // ad is declared ahead of w in the same statement because w's initialiser uses it.
        e.mx_append("uint ad = {} + {}, w = {}[ad >> 2]; {} = {};", e.a(i),
                    literal(i.signed_value(field::ldc::offset)), buffer, e.dest(i),
                    size < field::b32 ? word_parts[size].of_loaded_word() : "w");
        // Indexes through ad and not the base register, which the first half of the load may just
        // have overwritten.
        second = buffer + "[(ad >> 2) + 1u]";
    }
    if (size == field::b64)
        e.mx_append(" {} = {};", e.target(i[field::dest] + 1), second);
}

void mx_emit_global_access(Emitter& e, Instruction i) {
    if (i[field::a] == zero_register) {
        return e.mx_fail(fmt::format("{} (absolute)", i.name()),
                         "global memory access at an absolute address");
    }
    const bool loads = i.writes_register();
    e.used().accesses_global = true;
    e.used().stores_global |= !loads;
    // The address is fixed before any register is written, so a wide load may overwrite its own
    // base without disturbing the later words.
    e.mx_append("uint ad = {} + {};", e.a(i), literal(i.signed_value(field::access_offset)));

    const unsigned size = i[field::access_size];
    if (size < field::b32)
        return access_global_part(e, i, word_parts[size]);
    const unsigned first = i[field::dest];
    for (unsigned k = 0; k < word_count(size); ++k) {
        // Stores carry the unless_killed prefix and loads don't. A load into the zero register
        // emits no read at all.
        if (!loads)
            e.mx_append(" {}mx_stg(ad + {}u, {});", e.unless_killed(), 4 * k, e.reg(first + k));
        else if (first != zero_register)
            e.mx_append(" {} = mx_ldg(ad + {}u);", e.target(first + k), 4 * k);
    }
}

void mx_emit_array_access(Emitter& e, Instruction i) {
    const Array array = use_array(e, i.op() == Op::lds || i.op() == Op::sts);
    const unsigned size = i[field::access_size];
    if (array.shared && !e.program().is(Stage::compute))
        return e.mx_fail(i.name(), "shared memory outside a compute shader");
    // This must come before any use of element(), which subtracts one from the word count.
    if (array.words == 0) {
        return e.mx_fail(i.name(), "{} memory access but the program declares none",
                         array.shared ? "shared" : "local");
    }
    if (size > field::b128)
        return e.mx_fail(i.name(), "size {}", size);

    // Without a base register the offset is the whole address and is read as unsigned; with one it
    // is signed and can step backwards.
    if (i[field::a] == zero_register)
        e.mx_append("uint ad = {};", literal(i[field::access_offset]));
    else
        e.mx_append("uint ad = ({} + {});", e.a(i), literal(i.signed_value(field::access_offset)));
    if (size < field::b32)
        return access_array_part(e, i, array, word_parts[size]);
    for (unsigned k = 0; k < word_count(size); ++k) {
        // Each word has its own bounds test, so an access across the end is carried out in part.
        // In a 64-byte array a 128-bit load at 56 reads the words at 56 and 60 and gives 0 for the
        // other two.
        const std::string inside = fmt::format("ad + {}u < {}u", 4 * k, array.bytes());
        if (i.writes_register())
            e.mx_append(" {} = {} ? {} : 0u;", e.target(i[field::dest] + k), inside,
                        array.element(k));
        else
            e.mx_append(" if ({}) {} = {};", inside, array.element(k), e.reg(i[field::dest] + k));
    }
}

void mx_emit_global_atomic(Emitter& e, Instruction i) {
    const field::AtomicLayout layout = field::atomic_layout(i.op());
    const std::optional<Atomic> atomic = atomic_of(i, layout);
    if (!atomic)
        return fail_atomic(e, i, layout);
    if (i[field::a] == zero_register)
        return e.mx_fail(i.name(), "global atomic at an absolute address");

    Usage& used = e.used();
    used.accesses_global = true;
    used.stores_global = true;
    // The list holds each pair of kind and operation once, however many instructions use it.
    if (std::ranges::count(used.atomics, *atomic) == 0)
        used.atomics.push_back(*atomic);
    // old starts at 0, so the destination still gets a defined value when the prefix skips the
    // atomic.
    e.mx_append("uint old = 0u; {}old = {}({} + {}, {});", e.unless_killed(),
                atomic_function(*atomic), e.a(i), literal(i.signed_value(layout.offset)),
                e.reg(i[layout.value]));
    if (i.writes_register() && i[field::dest] != zero_register)
        e.mx_append(" {} = old;", e.dest(i));
}

void mx_emit_atoms(Emitter& e, Instruction i) {
    const field::AtomicLayout layout = field::atomic_layout(i.op());
    const std::optional<Atomic> atomic = atomic_of(i, layout);
    const Array array = use_array(e, true);
    // Besides unsupported pairs, this refuses atomics with no GLSL builtin for shared variables,
    // and programs that declare no shared words.
    if (!atomic || atomic_builtin(*atomic).empty() || array.words == 0)
        return fail_atomic(e, i, layout);
    // The encoded offset counts words, so 3 means 12 bytes. An address past the end leaves memory
    // alone and returns 0.
    e.mx_append("uint ad = {} + {}; uint old = 0u; if (ad < {}u) old = {}({}, {}); {} = old;",
                e.a(i), literal(4 * i.signed_value(layout.offset)), array.bytes(),
                atomic_builtin(*atomic), array.element(), e.reg(i[layout.value]), e.dest(i));
}

}  // namespace ks::gfx::shader
