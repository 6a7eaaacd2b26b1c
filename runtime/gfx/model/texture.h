// Textures and samplers: the builders and views that the host lays out in the game's storage, and
// the host's record of a texture. Texture memory stays where the game put it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "gfx/model/attachment.h"
#include "gfx/model/states.h"
#include "gfx/texture/layout.h"

namespace ks::gfx {

// The source of red, green, blue and alpha: 0 zero, 1 one, 2 red to 5 alpha.
using Swizzle = std::array<std::uint8_t, 4>;
inline constexpr Swizzle identity_swizzle = {2, 3, 4, 5};

inline constexpr std::uint32_t texture_flag_linear = 0x10;
inline constexpr std::uint32_t texture_flag_linear_render_target = 0x40;

// A texture builder. A default-constructed one is what SetDefaults gives.
struct TextureDescription {
    std::uint32_t flags = 0;
    texture::Target target = texture::Target::tex_2d;
    std::uint32_t format = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;
    std::int32_t levels = 1;
    std::int32_t samples = 0;
    std::uint32_t depth_stencil_mode = 0;  // 1: shaders read the stencil
    std::uint32_t has_packaged_layout = 0;
    Swizzle swizzle = identity_swizzle;
    std::array<std::uint8_t, 8> packaged_layout{};  // see shape()
    std::uint64_t pool = 0;                         // the guest's memory-pool object
    std::uint64_t offset = 0;
    std::uint64_t packaged_data = 0;  // when set, the texels lie here instead of in the pool
    std::uint64_t stride = 0;         // of a linear texture; 0 is tight
    std::uint32_t gl_name = 0;
    std::uint32_t unused = 0;

    bool linear() const { return flags & texture_flag_linear; }
    texture::Shape shape() const;
    bool operator==(const TextureDescription&) const = default;
};

struct TextureExtent {
    std::uint64_t layout_size;
    std::uint64_t data_span;  // the same without the padding after a single layer
};

// The storage that the host reads for such a texture. The game goes by the SDK's size instead.
TextureExtent nvn_texture_storage_size(const TextureDescription& description);

// What a view changes about a texture. An all-zero view, which stands for none, changes nothing.
struct nvn_texture_view {
    enum Property : std::uint8_t {
        sets_levels = 0x01,
        sets_layers = 0x02,
        sets_format = 0x04,
        sets_swizzle = 0x08,
        sets_depth_stencil_mode = 0x10,
        sets_target = 0x20,
    };
    static constexpr std::uint8_t initialized = 0x80;

    std::uint8_t flags = 0;
    std::uint8_t target = 0;
    std::uint8_t depth_stencil_mode = 0;
    std::uint8_t unused = 0;
    std::uint16_t format = 0;
    std::int16_t base_level = 0;
    std::uint16_t level_count = 0;
    std::int16_t base_layer = 0;
    std::uint16_t layer_count = 0;
    Swizzle swizzle{};

    bool has(Property property) const { return (flags & initialized) && (flags & property); }
    int first_level() const { return has(sets_levels) ? base_level : 0; }
    int first_layer() const { return has(sets_layers) ? base_layer : 0; }
    bool operator==(const nvn_texture_view&) const = default;
};
static_assert(sizeof(nvn_texture_view) == 18);

// Where the view's first level and layer begin in the storage; 0 if the texture has none such.
std::uint64_t nvn_texture_view_address(const TextureDescription& description,
                                       const nvn_texture_view& view);

struct CopyRegion {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t z = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t depth = 0;

    bool operator==(const CopyRegion&) const = default;
};

// The record outlives the texture, so a command list may always look at `finalized`.
struct nvn_texture {
    // Fixed when the texture is initialised.
    TextureDescription description;
    std::uint64_t address = 0;   // of its storage; 0 without any
    std::uint64_t pool_end = 0;  // of the memory pool that holds the storage
    std::uint64_t guest_object = 0;
    std::uint64_t layout_size = 0;
    std::uint64_t data_span = 0;

    // Set by the game's threads; the render thread clears the last two.
    std::atomic<bool> finalized = false;
    std::atomic<bool> cpu_written = false;
    std::atomic<bool> labelled = false;

    // The render thread's, emptied when the texture's finalization is applied.
    Attachment attachment;   // the renderer's image
    Attachment tracking;     // what change detection knows about the contents
    Attachment preparation;  // texels decoded ahead of their use
    // The walk that makes textures ahead of their first draw: 0 not seen yet, -1 done with (made,
    // or not to be made ahead), else the frame number + 1 at which it was first seen.
    std::int64_t ahead_stamp = 0;

    // Where the texels lie; 0 when the texture has none.
    std::uint64_t data_address() const {
        return description.packaged_data != 0 ? description.packaged_data : address;
    }
};

inline bool is_live(const nvn_texture* texture) { return texture && !texture->finalized; }

// A texture as a command or a pool entry names it. `texture` is null if the game gave none.
struct ViewedTexture {
    nvn_texture* texture = nullptr;
    nvn_texture_view view;

    bool live() const { return is_live(texture); }
    bool operator==(const ViewedTexture&) const = default;
};

enum class ColorKind : std::uint32_t { floating, signed_integer, unsigned_integer };

// Four floats or integers, as a ColorKind beside them says.
using ColorBits = std::array<std::uint32_t, 4>;

// A sampler builder, and a sampler. A default-constructed one is what SetDefaults gives.
struct nvn_sampler_desc {
    static constexpr std::uint8_t filter_linear = 1;
    static constexpr std::uint8_t wrap_clamp_to_edge = 7;

    std::uint8_t min_filter = filter_linear;
    std::uint8_t mag_filter = filter_linear;
    std::array<std::uint8_t, 3> wrap = {wrap_clamp_to_edge, wrap_clamp_to_edge, wrap_clamp_to_edge};
    std::uint8_t compare_mode = 0;
    std::uint8_t compare_function = compare_less;
    std::uint8_t reduction_filter = 0;
    float min_lod = 0;
    float max_lod = 1000;
    float lod_bias = 0;
    float max_anisotropy = 1;
    ColorBits border_color{};
    ColorKind border_kind = ColorKind::floating;
    float lod_snap = 0;
};
static_assert(sizeof(nvn_sampler_desc) == 48, "without padding, so its bytes can be compared");

}  // namespace ks::gfx
