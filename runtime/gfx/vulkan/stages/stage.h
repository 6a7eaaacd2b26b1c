// One made shader stage: a stage of one of the game's programs, translated for one draw key and
// compiled to a shader module. The stage table makes each exactly once and never frees it while
// the renderer runs, so the replay may keep pointers to stages. What the replay reads of a stage
// is here; how it is made belongs to the stage table.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "gfx/vulkan/device/calls.h"

namespace ks::gfx::vk {

// In the fixed order of a program's stage slots.
enum class StageKind : std::uint8_t {
    vertex = 0,
    fragment = 1,
    geometry = 2,
    tess_control = 3,
    tess_evaluation = 4,
    compute = 5,
};

// What a draw asks of a stage beside its code. At a draw, k0 and k1 of a vertex stage are the
// vertex attributes' integer and signed masks and k2, k3 the integer-texture masks of the stage;
// the key word of a vertex stage is the mask of outputs it must write for its fragment stage.
struct DrawKey {
    std::array<std::uint32_t, 4> words{};
    std::uint32_t key_word = 0;

    bool operator==(const DrawKey&) const = default;
};

// The image-view kind of a texture binding, as the translation declares the sampler.
enum class ViewKind : std::uint8_t {
    d1 = 0,
    d2 = 1,
    d3 = 2,
    cube = 3,
    d1_array = 4,
    d2_array = 5,
    cube_array = 6,
};

struct TextureBinding {
    std::uint8_t unit = 0;  // the texture unit as the translation gives it
    ViewKind view = ViewKind::d2;
    std::uint8_t second = 0;    // the translation's second byte: the sampler's other type
    std::uint16_t binding = 0;  // set 1; 240 added where a unit's second sampler type is meant
};

struct Stage {
    static constexpr std::size_t most_textures = 64;
    static constexpr std::size_t most_storage_images = 8;

    std::uint64_t variant_hash = 0;  // names its record on disk
    std::uint64_t stage_key = 0;
    StageKind kind = StageKind::vertex;
    std::int32_t code_size = 0;
    std::uint32_t serial = 0;  // 1, 2, 3, ... in order of creation: the pipelines' keys name it

    DrawKey key;               // as made: reduced to the bits that masks A and B keep
    std::uint32_t mask_a = 0;  // vertex stages: the attributes the code reads (k0, k1)
    std::uint32_t mask_b = 0;  // k2, k3

    std::uint32_t inputs = 0;            // vertex attributes or fragment inputs the code reads
    std::uint32_t outputs = 0;           // output locations the code writes
    std::uint32_t constant_buffers = 0;  // used, of 18
    std::uint32_t storage_buffers = 0;   // used, of 16
    std::uint32_t written_storage = 0;   // 0 when the stage writes no storage buffer
    std::uint32_t storage_image_units = 0;
    bool alpha_test = false;  // the text declares the alpha-test uniform
    std::uint32_t early_fragment_tests = 0;

    std::uint32_t texture_count = 0;
    std::array<TextureBinding, most_textures> textures{};
    std::array<std::uint16_t, most_storage_images> storage_image_formats{};  // 0 untyped
    std::array<std::uint8_t, most_storage_images> storage_image_types{};

    VkShaderModule module = VK_NULL_HANDLE;     // null when the stage could not be made
    bool from_record = false;                   // made from the records of an earlier run
    std::array<std::uint32_t, 3> group_size{};  // compute: copied at dispatches

    // 1 being made, 2 done; the replay only ever sees done stages.
    std::atomic<std::int32_t> state = 0;

    bool made() const { return module != VK_NULL_HANDLE; }

    // Whether this stage serves a draw that asks for `wanted`: every bit the masks keep agrees.
    bool serves(const DrawKey& wanted) const {
        if (wanted.key_word != key.key_word)
            return false;
        const std::uint32_t a = kind == StageKind::vertex ? mask_a : 0;
        return ((wanted.words[0] ^ key.words[0]) & a) == 0 &&
               ((wanted.words[1] ^ key.words[1]) & a) == 0 &&
               ((wanted.words[2] ^ key.words[2]) & mask_b) == 0 &&
               ((wanted.words[3] ^ key.words[3]) & mask_b) == 0;
    }
};

// The stages a worker made of one program, as its draws will use them: the vertex variant is the
// one that writes what the fragment stage reads. The pipeline side pairs them.
struct MadeProgram {
    const Stage& vertex;
    const Stage* fragment = nullptr;
    std::uint16_t container = 0;  // its container's number, 0 for none
    std::uint8_t sample_shading = 0;
    // Handed over by the game or found in its memory, not a store container queued whole: its
    // pair library and its blind predictions are made ahead.
    bool in_play = false;
};

}  // namespace ks::gfx::vk
