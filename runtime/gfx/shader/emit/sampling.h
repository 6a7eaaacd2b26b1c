// What the long and the short texture instructions share. They differ in the registers that hold
// their operands; once those are read, the call that leaves the result in `tv` is the same.
#pragma once

#include "gfx/shader/emit/emitter.h"

namespace ks::gfx::shader {

// In the hardware's order.
enum class TextureType : unsigned { d1, d1_array, d2, d2_array, d3, d3_array, cube, cube_array };

constexpr bool is_array(TextureType type) { return static_cast<unsigned>(type) % 2 != 0; }

constexpr bool is_cube(TextureType type) { return type >= TextureType::cube; }

// Without the layer.
constexpr unsigned axis_count(TextureType type) {
    return is_cube(type) ? 3 : static_cast<unsigned>(type) / 2 + 1;
}

// The registers that hold a position in a texture; the type says which of them count.
struct Position {
    std::array<unsigned, 3> axes;
    unsigned layer = zero_register;
};

// The operands as texts; those that the instruction lacks are empty.
struct TextureAccess {
    unsigned unit;
    TextureType type;
    Position position;
    std::string lod{};  // sampling without one is implicit; the sample of a multisample fetch
    std::string bias{};
    std::string gradients{};  // both
    std::string offset{};
    std::string reference{};
    bool multisample = false;
    bool short_form = false;
};

// The unit that the instruction's handle word names, or a failure.
std::optional<unsigned> texture_unit(Emitter& e, Instruction i);

// The sampler expression. Vulkan also gets a binding for it.
std::string mx_sampler_decl(Emitter& e, unsigned unit, std::string_view type_name,
                            bool depth_compare);
std::string_view type_name(TextureType type);

// A scalar or a vector of the axes, as floats, without the layer.
std::string float_axes(Emitter& e, TextureType type, const Position& position);

// Where the signed offsets of the axes lie in their register.
struct OffsetFields {
    unsigned low, stride, width;
};
inline constexpr OffsetFields texel_offsets{0, 4, 4}, gradient_offsets{16, 4, 4},
    gather_offsets{0, 8, 6};

std::string offset_vector(Emitter& e, TextureType type, unsigned source, OffsetFields fields);

void write_sample(Emitter& e, const TextureAccess& access);
void write_fetch(Emitter& e, const TextureAccess& access);
void write_gather(Emitter& e, const TextureAccess& access, unsigned component);

// A gather that has an offset for each texel, in two registers from `offsets` on.
void write_scattered_gather(Emitter& e, TextureAccess access, unsigned component, unsigned offsets);

// A component of `tv` as a register's bits.
std::string result_bits(Emitter& e, const TextureAccess& access, unsigned component);

}  // namespace ks::gfx::shader
