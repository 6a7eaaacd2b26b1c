/*
 * Checks how a game's texture view, together with the image and texture it looks at, becomes the
 * key of a Vulkan view. The key is built from the image's own format, levels and layers, then
 * narrowed or changed by those parts of the game's view whose flags are set. The first test
 * compares whole keys over formats, swizzles, aspects and attachments; the second sends ranges
 * that reach outside the image and checks that they are brought inside. Where no valid Vulkan view
 * exists, view_key returns nothing, and both tests end with such requests.
 */
#include "gfx/vulkan/images/view_keys.h"

#include <gtest/gtest.h>

namespace ks::gfx::vk {
namespace {

// Makes a view marked as initialized, with the given sets_ flags added. The flags say which parts
// of the view apply, so a test that fills in a field has to pass the matching flag as well.
nvn_texture_view viewing(std::uint8_t flags) {
    nvn_texture_view view;
    view.flags = nvn_texture_view::initialized | flags;
    return view;
}

TEST(ViewKeys, FromTheGamesViews) {
    // 14 layers are not a multiple of six, so the cube array case has to drop two of them.
    const ImageInfo colour{.format = VK_FORMAT_R8G8B8A8_UNORM, .levels = 4, .layers = 14};
    const ImageInfo depth_stencil{.format = VK_FORMAT_D24_UNORM_S8_UINT, .levels = 1};
    const ImageInfo volume{.type = VK_IMAGE_TYPE_3D, .format = VK_FORMAT_R8G8B8A8_UNORM};
    // The texture's format 57 is kept here in a Vulkan format that names red and blue the other
    // way round. The view has to swap the two back, which is why even a view without a swizzle of
    // its own gets B, identity, R, identity.
    const ImageInfo rgba4_as_bgra4{
        .format = VK_FORMAT_B4G4R4A4_UNORM_PACK16, .levels = 1, .red_blue_swapped = true};
    const TextureDescription rgba4{.format = 57};
    // The Vulkan format has an alpha bit that the game's format lacks. opaque marks that, and a
    // swizzle that asks for alpha must then read one.
    const ImageInfo rgb5{.format = VK_FORMAT_R5G5B5A1_UNORM_PACK16, .levels = 1, .opaque = true};
    const TextureDescription rgb5_texture{.format = 58};
    const TextureDescription rgba8{.format = 37};
    // depth_stencil_mode 1 asks for sampling to read the stencil. The same texture is used again
    // as an attachment, where the mode must make no difference.
    const TextureDescription with_stencil{.format = 53, .depth_stencil_mode = 1};

    nvn_texture_view levels = viewing(nvn_texture_view::sets_levels);
    levels.base_level = 1;
    levels.level_count = 2;
    // 56 is the sRGB partner of format 37, as the expected key's VK_FORMAT_R8G8B8A8_SRGB shows.
    nvn_texture_view srgb = viewing(nvn_texture_view::sets_format);
    srgb.format = 56;
    nvn_texture_view depth_format = viewing(nvn_texture_view::sets_format);
    depth_format.format = 50;
    nvn_texture_view swizzled = viewing(nvn_texture_view::sets_swizzle);
    // In the game's numbering 1 is the constant one, 4 is blue and 5 is alpha, as the expected
    // keys show. 9 lies past the last valid value and reads zero.
    swizzled.swizzle = {5, 4, 1, 9};
    // Used twice: as an attachment the view keeps base layer 3, and on the 3D image the layer is
    // dropped.
    nvn_texture_view layer_three = viewing(nvn_texture_view::sets_layers);
    layer_three.base_layer = 3;
    layer_three.layer_count = 1;

    struct Case {
        const char* name;
        // The image and texture are references to the locals above, while the view is held by
        // value, so a case can write {} for a game view that sets nothing.
        const ImageInfo& image;
        const TextureDescription& texture;
        nvn_texture_view view;
        VkImageViewType kind;
        ViewKey::Mode mode;
        ViewKey expected;
    };
    // A 2D view has one layer even though the image has 14, and a cube array takes whole cubes: 14
    // / 6 = 2 cubes, so 12 layers. The game's swizzle is applied first and then sent through the
    // image's own mapping: on the swapped image blue becomes R while alpha, one and zero stay, and
    // on the opaque image alpha becomes ONE. A format the image cannot be viewed in, a depth
    // format on colour or another format on swapped bits, is ignored and the image's own format is
    // kept.
    const Case cases[] = {
        {"the whole image",
         colour,
         rgba8,
         {},
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 4,
          .layers = 1}},
        {"levels of a view",
         colour,
         rgba8,
         levels,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .base_level = 1,
          .levels = 2,
          .layers = 1}},
        {"a cube array of 14 layers shows 12",
         colour,
         rgba8,
         {},
         VK_IMAGE_VIEW_TYPE_CUBE_ARRAY,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_CUBE_ARRAY,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 4,
          .layers = 12}},
        {"an sRGB view of a linear image",
         colour,
         rgba8,
         srgb,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_SRGB,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 4,
          .layers = 1}},
        {"a depth format is never a colour image's view",
         colour,
         rgba8,
         depth_format,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 4,
          .layers = 1}},
        {"swizzle, and values above alpha read zero",
         colour,
         rgba8,
         swizzled,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 4,
          .layers = 1,
          .swizzle = {VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_ONE,
                      VK_COMPONENT_SWIZZLE_ZERO}}},
        {"red and blue of bits kept in a format that names them the other way round",
         rgba4_as_bgra4,
         rgba4,
         {},
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_B4G4R4A4_UNORM_PACK16,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .layers = 1,
          .swizzle = {VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_R,
                      VK_COMPONENT_SWIZZLE_IDENTITY}}},
        {"and the game's swizzle on top",
         rgba4_as_bgra4,
         rgba4,
         swizzled,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_B4G4R4A4_UNORM_PACK16,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .layers = 1,
          .swizzle = {VK_COMPONENT_SWIZZLE_A, VK_COMPONENT_SWIZZLE_R, VK_COMPONENT_SWIZZLE_ONE,
                      VK_COMPONENT_SWIZZLE_ZERO}}},
        {"no view in another format of the swapped bits",
         rgba4_as_bgra4,
         rgba4,
         srgb,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_B4G4R4A4_UNORM_PACK16,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .layers = 1,
          .swizzle = {VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_R,
                      VK_COMPONENT_SWIZZLE_IDENTITY}}},
        {"the alpha bit of RGB5 is not the game's: it reads one",
         rgb5,
         rgb5_texture,
         swizzled,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R5G5B5A1_UNORM_PACK16,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .layers = 1,
          .swizzle = {VK_COMPONENT_SWIZZLE_ONE, VK_COMPONENT_SWIZZLE_B, VK_COMPONENT_SWIZZLE_ONE,
                      VK_COMPONENT_SWIZZLE_ZERO}}},
        {"stencil mode samples the stencil",
         depth_stencil,
         with_stencil,
         {},
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_D24_UNORM_S8_UINT,
          .aspect = VK_IMAGE_ASPECT_STENCIL_BIT,
          .levels = 1,
          .layers = 1}},
        {"an attachment: one level, one layer, every aspect",
         depth_stencil,
         with_stencil,
         {},
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::attachment,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_D24_UNORM_S8_UINT,
          .aspect = VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT,
          .levels = 1,
          .layers = 1,
          .mode = ViewKey::attachment}},
        {"an attachment at a view's layer",
         colour,
         rgba8,
         layer_three,
         VK_IMAGE_VIEW_TYPE_2D,
         ViewKey::attachment,
         {.type = VK_IMAGE_VIEW_TYPE_2D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .base_layer = 3,
          .layers = 1,
          .mode = ViewKey::attachment}},
        {"a 3D view has its one layer",
         volume,
         rgba8,
         layer_three,
         VK_IMAGE_VIEW_TYPE_3D,
         ViewKey::sampled,
         {.type = VK_IMAGE_VIEW_TYPE_3D,
          .format = VK_FORMAT_R8G8B8A8_UNORM,
          .aspect = VK_IMAGE_ASPECT_COLOR_BIT,
          .levels = 1,
          .layers = 1}},
    };
    for (const Case& c : cases) {
        const auto key = view_key(c.image, c.texture, c.view, c.kind, c.mode, {});
        // An empty result must stop the test here, since the next line reads the key.
        ASSERT_TRUE(key) << c.name;
        // Compares the whole key, so a field that a case leaves out must have its default value in
        // the result too.
        EXPECT_TRUE(*key == c.expected) << c.name;
    }
    // A 3D image gives no key for a 2D attachment view, so the caller gets an empty result instead
    // of a key Vulkan would not accept.
    EXPECT_FALSE(view_key(volume, rgba8, {}, VK_IMAGE_VIEW_TYPE_2D, ViewKey::attachment, {}))
        << "a 3D texture as a render target";
    // A format passed as the last argument takes the place of the image's own. Both formats have
    // 32 bits per texel, which Vulkan requires of colour formats that share an image in this way.
    EXPECT_EQ(
        view_key(colour, rgba8, {}, VK_IMAGE_VIEW_TYPE_2D, ViewKey::storage, {}, VK_FORMAT_R32_UINT)
            ->format,
        VK_FORMAT_R32_UINT);
}

// What the game's view asks beyond the image is brought inside it, as the Vulkan view must be.
TEST(ViewKeys, AViewReachingPastTheImageStaysInsideIt) {
    // Valid levels are 0 to 3 and valid layers 0 to 13. The flag is what Vulkan asks of an image
    // before cube views may be made of it.
    const ImageInfo colour{.format = VK_FORMAT_R8G8B8A8_UNORM,
                           .levels = 4,
                           .layers = 14,
                           .flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT};
    const TextureDescription rgba8{.format = 37};
    // Sets the level range alone, so the layers of these cases follow from the view's type: a 2D
    // view has one.
    const auto levels = [](std::int32_t base, std::uint16_t count) {
        nvn_texture_view view = viewing(nvn_texture_view::sets_levels);
        view.base_level = base;
        view.level_count = count;
        return view;
    };
    // Sets the layer range alone, so these cases expect all four levels.
    const auto layers = [](std::int32_t base, std::uint16_t count) {
        nvn_texture_view view = viewing(nvn_texture_view::sets_layers);
        view.base_layer = base;
        view.layer_count = count;
        return view;
    };
    struct Case {
        const char* name;
        nvn_texture_view view;
        VkImageViewType kind;
        // In this order in the rows below: first level, level count, first layer, layer count.
        std::uint32_t base_level, levels, base_layer, layers;
    };
    // A first index outside the image becomes 0, and the count is then cut to what is left:
    // levels(1, 4) would end at 5 of 4, so 3 remain, and layers(10, 8) leaves 14 - 10 = 4. A count
    // of 0 takes the rest, so levels(-1, 0) gives all four. Cube types are cut further to whole
    // cubes: seven layers give 6 as a cube but stay 7 as a 2D array. layers(2, 12) ends exactly at
    // 14 and keeps its 12.
    const Case cases[] = {
        {"a first level past the last starts at 0", levels(4, 1), VK_IMAGE_VIEW_TYPE_2D, 0, 1, 0,
         1},
        {"a negative first level starts at 0", levels(-1, 0), VK_IMAGE_VIEW_TYPE_2D, 0, 4, 0, 1},
        {"a level count past the last takes the rest", levels(1, 4), VK_IMAGE_VIEW_TYPE_2D, 1, 3, 0,
         1},
        {"levels that end at the last stay", levels(1, 3), VK_IMAGE_VIEW_TYPE_2D, 1, 3, 0, 1},
        {"a first layer past the last starts at 0", layers(14, 2), VK_IMAGE_VIEW_TYPE_2D_ARRAY, 0,
         4, 0, 2},
        {"a layer count past the last takes the rest", layers(10, 8), VK_IMAGE_VIEW_TYPE_2D_ARRAY,
         0, 4, 10, 4},
        {"seven layers as a 2D array", layers(0, 7), VK_IMAGE_VIEW_TYPE_2D_ARRAY, 0, 4, 0, 7},
        {"seven layers as a cube", layers(0, 7), VK_IMAGE_VIEW_TYPE_CUBE, 0, 4, 0, 6},
        {"twelve layers stay a cube array", layers(2, 12), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, 0, 4, 2,
         12},
    };
    for (const Case& c : cases) {
        const auto key = view_key(colour, rgba8, c.view, c.kind, ViewKey::sampled, {});
        ASSERT_TRUE(key) << c.name;
        EXPECT_EQ(key->base_level, c.base_level) << c.name;
        EXPECT_EQ(key->levels, c.levels) << c.name;
        EXPECT_EQ(key->base_layer, c.base_layer) << c.name;
        EXPECT_EQ(key->layers, c.layers) << c.name;
    }
    // A count of 0 from layer 10 takes the remaining 14 - 10 = 4 layers, fewer than the six faces
    // of a cube. Cutting down cannot help here, so there is no key.
    EXPECT_FALSE(
        view_key(colour, rgba8, layers(10, 0), VK_IMAGE_VIEW_TYPE_CUBE, ViewKey::sampled, {}))
        << "four layers left make no cube";
    // This range lies inside the image, but rounding five layers down to whole cubes leaves none.
    EXPECT_FALSE(
        view_key(colour, rgba8, layers(0, 5), VK_IMAGE_VIEW_TYPE_CUBE_ARRAY, ViewKey::sampled, {}))
        << "five layers make no cube array";
}

}  // namespace
}  // namespace ks::gfx::vk
