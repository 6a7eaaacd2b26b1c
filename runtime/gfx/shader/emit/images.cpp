/*
 * Writes image loads and stores as imageLoad and imageStore on numbered images. An access is first
 * traced from its handle to a slot, then checked, given a format and recorded in the usage, and
 * last written as text. The slot must come first, because the format of a typeless access is
 * looked up by it. A case that cannot be expressed is recorded as a failure on the emitter.
 */
#include "gfx/shader/emit/instructions.h"
#include "gfx/shader/text/image_formats.h"

namespace ks::gfx::shader {
namespace {

namespace image = field::image;

// The reverse of mx_image_handle_word(), by trying the slots in turn; a word that belongs to no
// slot gives nullopt.
std::optional<unsigned> slot_at(unsigned handle_word) {
    for (unsigned slot = 0; slot < mx_image_count; ++slot) {
        if (mx_image_handle_word(slot) == handle_word)
            return slot;
    }
    return std::nullopt;
}

// A handle in a register can be followed only if it came straight from a slot.
std::optional<unsigned> slot_in_register(Emitter& e, unsigned number) {
    const std::uint32_t word = e.program().find_before(
        e.word(), [&](Instruction i) { return i[field::dest] == number && i.writes_register(); });
    const Instruction source = e.program()[word];
    // Word 0 counts as nothing found. Otherwise the write must be a plain move from the texture
    // buffer, as any arithmetic on the handle would hide its slot.
    if (word == 0 || source.op() != Op::mov || source.form() != Form::cbuf ||
        source[field::cbuf_bank] != mx_texture_buffer)
        return std::nullopt;
    return slot_at(source[field::cbuf_word]);
}

// An empty result means that the failure is already recorded, so the caller just returns.
std::optional<unsigned> find_slot(Emitter& e, Instruction i) {
    const bool constant = i.has(image::constant_handle);
    const auto slot = constant ? slot_at(i[field::handle_word]) : slot_in_register(e, i[field::c]);
    if (!slot && constant) {
        e.mx_fail(i.name(), "image handle at constant buffer word {}", i[field::handle_word]);
    } else if (!slot) {
        e.mx_fail(fmt::format("{} (bindless)", i.name()),
                  "{} with an image handle in a register not loaded from an image slot", i.name());
    }
    return slot;
}

void declare_image(Emitter& e, Instruction i, unsigned slot, const ImageFormat& format) {
    Usage& used = e.used();
    const auto dimension = static_cast<ImageDimension>(i[image::dimension]);
    // A slot has one dimension and one format for the whole program, so a later access has to
    // agree with the earlier ones. The stored values mean something only once the slot's bit is
    // set, which is why the bit is tested first.
    if (has_bit(used.images(), slot) && (used.image_dimensions[slot] != dimension ||
                                         used.image_formats[slot] != format.internal_format))
        e.mx_fail(i.name(), "image {} used with two types or formats", slot);
    used.image_dimensions[slot] = dimension;
    used.image_formats[slot] = format.internal_format;
    (i.op() == Op::suld ? used.images_read : used.images_written) |= 1u << slot;
}

// Coordinates lie in consecutive registers from a on, with the layer last and cut to its low 16
// bits. A d2_array at r4 gives ivec3(int(r4), int(r5), int(r6 & 0xffffu)).
std::string coordinates(Emitter& e, Instruction i) {
    const auto axis = [&](unsigned k) { return e.int_reg(i[field::a] + k); };
    const auto layer = [&](unsigned k) {
        return fmt::format("int({} & 0xffffu)", e.reg(i[field::a] + k));
    };
    switch (static_cast<ImageDimension>(i[image::dimension])) {
    case ImageDimension::d1_array: return fmt::format("ivec2({}, {})", axis(0), layer(1));
    case ImageDimension::d2: return fmt::format("ivec2({}, {})", axis(0), axis(1));
    case ImageDimension::d2_array:
        return fmt::format("ivec3({}, {}, {})", axis(0), axis(1), layer(2));
    case ImageDimension::d3: return fmt::format("ivec3({}, {}, {})", axis(0), axis(1), axis(2));
    default: return axis(0);
    }
}

constexpr unsigned all_components = 0b1111;

// For a sized access the mask follows from the width: four registers for 128 bits, two for 64 and
// one for anything narrower. Sizes above b128 must be refused beforehand, or they would count as
// one register.
unsigned component_mask(Instruction i) {
    if (!i.has(image::sized))
        return i[image::mask];
    return i[image::size] == field::b128  ? all_components
           : i[image::size] == field::b64 ? 0b11
                                          : 0b1;
}

void store(Emitter& e, Instruction i, unsigned slot, const ImageFormat& format) {
    const unsigned mask = component_mask(i);
    if (!i.has(image::sized) && mask != all_components)
        return e.mx_fail("SUST.P (partial)", "typeless image store with component mask {}", mask);
    const auto value = [&](unsigned k) {
        // Adding k is right because the masks that get here have no gaps: they are full, or filled
        // from bit 0 up. A 64-bit store at r8 sends r8, r9 and two zeros.
        const unsigned source = has_bit(mask, k) ? i[field::dest] + k : zero_register;
        return format.prefix.empty() ? e.float_reg(source) : e.reg(source);
    };
    e.mx_append("{}imageStore(mx_img{}, {}, {}vec4({}, {}, {}, {}));", e.unless_killed(), slot,
                coordinates(e, i), format.prefix, value(0), value(1), value(2), value(3));
}

void load(Emitter& e, Instruction i, unsigned slot, const ImageFormat& format) {
    // A load needs a known format, while a store goes ahead without this test.
    if (format.name.empty()) {
        return e.mx_fail("SULD.P",
                         "typeless image load from image {} whose format (0x{:x}) is not known",
                         slot, format.internal_format);
    }
    if (component_mask(i) == 0)
        return e.mx_fail("SULD.P", "SULD with an empty component mask");
    e.mx_append("{}vec4 tv = imageLoad(mx_img{}, {});", format.prefix, slot, coordinates(e, i));
    // Unlike a store, a load packs its results: mask 0b1010 into r8 puts component 1 in r8 and
    // component 3 in r9. The coordinates were read into tv beforehand, so the destination may
    // overlap them.
    unsigned next = i[field::dest];
    for (const unsigned k : set_bits(component_mask(i)))
        e.mx_append(" {} = {}(tv[{}]);", e.target(next++), format.prefix.empty() ? "U" : "uint", k);
}

}  // namespace

void mx_emit_image_access(Emitter& e, Instruction i) {
    const std::optional<unsigned> slot = find_slot(e, i);
    if (!slot)
        return;
    if (i.has(image::clamp))
        return e.mx_fail(i.name(), "{} with clamp mode {}", i.name(), i[image::clamp]);
    const bool sized = i.has(image::sized);
    // Both limits are checked before use: the dimension is cast to the enum further on, and the
    // size picks the format and the mask.
    if (i[image::dimension] > static_cast<unsigned>(ImageDimension::d3) ||
        (sized && i[image::size] > field::b128))
        return e.mx_fail(i.name(), "{} type {} size {}", i.name(), i[image::dimension],
                         i[image::size]);

    const ImageFormat format = sized ? sized_image_format(i[image::size])
                                     : image_format(e.program().input().img_formats[*slot]);
    declare_image(e, i, *slot, format);
    (i.op() == Op::suld ? load : store)(e, i, *slot, format);
}

}  // namespace ks::gfx::shader
