// Turns one stage of the console GPU's machine code into one self-contained GLSL text, for OpenGL
// or for Vulkan. A translation keeps no state: any thread may ask for one at any time.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.h"
#include "gfx/shader/stage.h"

namespace ks::gfx {

inline constexpr unsigned mx_constant_buffer_count = 18;
inline constexpr unsigned mx_storage_buffer_count = 16;
inline constexpr unsigned mx_texture_unit_count = 32;
inline constexpr unsigned mx_image_count = 8;

// What the text expects the renderer to put into constant buffer 2, by word. A unit's handle takes
// two words; its size takes four: width, height, depth or layers, (is 3D << 16) | levels.
inline constexpr unsigned mx_texture_buffer = 2;
constexpr unsigned mx_texture_handle_word(unsigned unit) { return 8 + 2 * unit; }
constexpr unsigned mx_image_handle_word(unsigned slot) { return 72 + 2 * slot; }
constexpr unsigned mx_texture_size_word(unsigned unit) { return 96 + 4 * unit; }

// Vulkan vertex, fragment and compute stages that store into storage buffers find in their push
// constants, from this byte on, a byte for each storage buffer k (byte k of 16): the words by which
// its range starts past the offset it is bound at. The renderer binds a range that lies at an
// offset the device cannot bind at the nearest one below, and the text adds the rest to every
// access. Other stages and dialects bind each range at its own offset.
constexpr bool mx_has_storage_shifts(nvn_shader_stage stage) {
    return stage == nvn_shader_stage::vertex || stage == nvn_shader_stage::fragment ||
           stage == nvn_shader_stage::compute;
}
constexpr std::uint32_t mx_storage_shift_offset(nvn_shader_stage stage) {
    return stage == nvn_shader_stage::vertex ? 32 : stage == nvn_shader_stage::fragment ? 48 : 0;
}
inline constexpr std::uint32_t mx_storage_shift_bytes = 16;

// Added to the binding of a texture unit's second sampler type.
inline constexpr unsigned mx_second_sampler_offset = 240;

// In a fragment stage's link_mask: keep the alpha test in the text, declare no early tests.
inline constexpr std::uint32_t mx_link_alpha_test = 1u << 31;

// Tessellation state is given as OpenGL enums.
inline constexpr std::uint32_t mx_tess_triangles = 4;
inline constexpr std::uint32_t mx_tess_quads = 7;
inline constexpr std::uint32_t mx_tess_isolines = 0x8e7a;
inline constexpr std::uint32_t mx_tess_fractional_odd = 0x8e7b;
inline constexpr std::uint32_t mx_tess_fractional_even = 0x8e7c;
inline constexpr std::uint32_t mx_tess_clockwise = 0x900;

struct mx_stage_input {
    nvn_shader_stage stage = nvn_shader_stage::vertex;
    ByteView code;        // the 80-byte program header (none for compute), then the instructions
    ByteView const_data;  // constant buffer 1 as shipped with the code

    // Bit i: vertex attribute or texture unit i holds integers; signed ones if set in both.
    std::uint32_t attr_int_mask = 0;
    std::uint32_t attr_signed_mask = 0;
    std::uint32_t tex_int_mask = 0;
    std::uint32_t tex_signed_mask = 0;

    // Constant and storage buffers are both declared as storage blocks, at their base + number.
    std::uint32_t cb_binding_base = 0;
    std::uint32_t sb_binding_base = 0;

    bool frag_debug = false;  // colour output 0 becomes magenta

    // Compute: the work-group size (0 counts as 1); shared and local memory in bytes.
    std::uint32_t local_size_x = 0;
    std::uint32_t local_size_y = 0;
    std::uint32_t local_size_z = 0;
    std::uint32_t smem_size = 0;
    std::uint32_t lmem_size = 0;

    std::uint32_t img_binding_base = 0;
    std::array<std::uint16_t, mx_image_count> img_formats{};  // OpenGL internal formats; 0 is none

    // A write to storage buffer k also sets bit k of the one word in the buffer at wm_binding.
    bool wm_enabled = false;
    std::uint32_t wm_binding = 0;

    bool vulkan = false;
    std::uint32_t tex_binding_base = 0;  // Vulkan, in descriptor set 1; OpenGL is bindless

    // The outputs that the next stage reads, declared even if never written. Fragment stages take
    // mx_link_alpha_test.
    std::uint32_t link_mask = 0;

    // Vulkan fragment stages: the target's size differs from the one the game asked for.
    bool scaled_fragcoord = false;

    std::uint32_t tess_mode = 0;
    std::uint32_t tess_spacing = 0;
    bool tess_point_mode = false;
    std::uint32_t tess_winding = 0;

    // Graphics stages end after this many backward jumps (0 means 4096). When it is given, a
    // fragment stage that ends so is magenta.
    std::uint32_t loop_limit = 0;

    // Vulkan vertex stages: the constant buffers whose previous frame is bound, for motion vectors.
    std::uint32_t prev_cb_mask = 0;
    std::uint32_t prev_cb_binding_base = 0;

    bool one_lane_warp = false;  // Vulkan: translate as if a subgroup had one invocation
};

enum class ImageDimension : std::uint8_t { d1, buffer, d1_array, d2, d2_array, d3 };

// One combined image sampler that a Vulkan text declares.
struct TextureBinding {
    std::uint8_t unit = 0;
    bool depth_compare = false;
    std::uint16_t binding = 0;
    std::string type;  // such as "usampler2DArray"

    bool operator==(const TextureBinding&) const = default;
};

enum class EarlyTests : std::int32_t {
    none,
    declared,
    alpha_test_outside,  // the alpha test was left out of the text, or comes after early tests
};

struct mx_stage_output {
    std::string glsl;  // empty when the translation failed
    std::string fail_detail;
    std::string fail_construct;

    // What the text declares, a bit each.
    std::uint32_t cb_mask = 0;
    std::uint32_t in_attr_mask = 0;
    std::uint32_t out_attr_mask = 0;
    std::uint32_t tex_unit_mask = 0;
    std::uint32_t sb_mask = 0;
    std::uint32_t sb_write_mask = 0;  // sb_mask when the stage writes to any of them, else 0
    std::uint32_t img_mask = 0;
    std::uint32_t img_read_mask = 0;
    std::uint32_t img_write_mask = 0;
    std::array<std::uint16_t, mx_image_count> img_format{};
    std::array<ImageDimension, mx_image_count> img_dim{};
    std::uint32_t aux_mask = 0;  // in_attr_mask of a vertex stage, tex_unit_mask of any other

    std::uint32_t instr_count = 0;
    std::uint32_t block_count = 0;

    // The text expects mx_alpha, {function 1 to 8, reference as float bits}: a uniform at location
    // 0 in OpenGL, the start of the push constants in Vulkan.
    bool alpha_test = false;

    std::vector<TextureBinding> tex_bindings;  // at most two a unit

    std::uint32_t prev_cb_used = 0;  // not 0: the text is the motion-vector variant
    std::uint32_t prev_location = 0;
    EarlyTests early_tests = EarlyTests::none;

    // A stage translated for the resolution scale: it reads the pixel position, or fetches texels
    // by integer position, at the scale.
    bool scaled_position = false;
    bool scaled_fetch = false;
};

// The switches that change the Vulkan dialect.
struct TranslatorSettings {
    int early_z = 2;    // KS_VK_EARLYZ: 0 no early tests; 2 also leaves the alpha test out
    int loops = 2;      // KS_MX_LOOPS: 0 no structured loops; 1 none in stages that shuffle
    int clip = 0;       // KS_VK_CLIP: 1 clears the clip distances first; 2 does not output them
    int invariant = 1;  // KS_VK_INVARIANT: 1 makes the position invariant; 2 also precise

    static TranslatorSettings from_environment();

    // The environment's, read once.
    static const TranslatorSettings& current();
};

// Whether `output` now holds a text; if not, it says why.
bool mx_translate_stage(const mx_stage_input& input, mx_stage_output& output,
                        const TranslatorSettings& settings = TranslatorSettings::current());

}  // namespace ks::gfx
