// What the body of a stage used. The declarations in front of it are written from this.
#pragma once

#include <bitset>

#include "gfx/shader/decode/instruction.h"
#include "gfx/shader/translator.h"

namespace ks::gfx::shader {

enum class AtomicKind : unsigned { unsigned32, signed32, float32 };

// In the hardware's order.
enum class AtomicOp : unsigned {
    add,
    min,
    max,
    increment,
    decrement,
    bit_and,
    bit_or,
    bit_xor,
    exchange
};

struct Atomic {
    AtomicKind kind;
    AtomicOp op;

    bool operator==(const Atomic&) const = default;
};

// Masks have a bit for each buffer, attribute, unit or slot.
struct Usage {
    std::bitset<zero_register> registers;
    std::bitset<true_predicate> predicates;

    std::uint32_t constant_buffers = 0;
    std::uint32_t addressable_constant_buffers = 0;  // those also read as global memory
    std::uint32_t storage_buffers = 0;
    bool accesses_global = false;
    bool stores_global = false;
    bool stores_global_parts = false;
    std::vector<Atomic> atomics;
    bool local_memory = false;
    bool shared_memory = false;

    std::uint32_t inputs = 0;
    std::uint32_t outputs = 0;
    std::uint32_t clip_distances = 0;
    bool layer_or_viewport = false;
    bool scaled_position = false;

    std::uint32_t texture_units = 0;
    std::vector<TextureBinding> samplers;
    bool scaled_fetch = false;
    bool shadow_lod = false;
    bool offset_choice = false;

    std::uint32_t images_read = 0;
    std::uint32_t images_written = 0;
    std::array<std::uint16_t, mx_image_count> image_formats{};
    std::array<ImageDimension, mx_image_count> image_dimensions{};

    bool subgroups = false;
    bool kills = false;
    bool counts_back_jumps = false;
    bool shows_spinning = false;  // turns magenta when it has jumped back too often

    std::uint32_t images() const { return images_read | images_written; }
    bool writes_memory() const { return stores_global || images_written != 0; }
};

}  // namespace ks::gfx::shader
