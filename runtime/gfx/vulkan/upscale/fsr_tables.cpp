/*
 * Lists what each of the nine compute passes binds and turns an image or resource number into the
 * image, mip level, size and format a run needs. Passes name resources by number, and the image
 * pairs that swap roles between frames are resolved by the run's parity, so the binding tables
 * stay constant. Sizes come from the caller's FsrSizes and the image table in the header. Nothing
 * here keeps state or calls Vulkan.
 */
#include "gfx/vulkan/upscale/fsr_tables.h"

#include <algorithm>
#include <bit>

namespace ks::gfx::vk {
namespace {

using enum BindingKind;

// Each entry is binding, kind, resource: the scene depth (26) is sampled, the motion vectors (21)
// are written, and the camera constants (43) are read.
constexpr PassBinding camera_bindings[] = {{0, sampled, 26}, {1, storage, 21}, {2, uniform, 43}};
constexpr PassBinding prepare_inputs_bindings[] = {
    {0, sampled, 21}, {1, sampled, 26}, {2, sampled, 25}, {3, storage, 19}, {4, storage, 18},
    {5, storage, 20}, {6, storage, 4},  {7, storage, 33}, {8, uniform, 41}};
constexpr PassBinding luma_pyramid_bindings[] = {
    {0, sampled, 33},  {1, sampled, 4},   {2, storage, 13}, {3, storage, 17}, {4, storage, 35},
    {5, storage, 36},  {6, storage, 37},  {7, storage, 38}, {8, storage, 39}, {9, storage, 40},
    {10, storage, 10}, {11, uniform, 41}, {12, uniform, 42}};
constexpr PassBinding shading_change_pyramid_bindings[] = {
    {0, sampled, 33},  {1, sampled, 34},  {2, sampled, 19}, {3, sampled, 17}, {4, storage, 13},
    {5, storage, 35},  {6, storage, 36},  {7, storage, 37}, {8, storage, 38}, {9, storage, 39},
    {10, storage, 40}, {11, uniform, 41}, {12, uniform, 42}};
constexpr PassBinding shading_change_bindings[] = {
    {0, sampled, 9}, {1, storage, 5}, {2, uniform, 41}};
// Bindings 3 and 4 share image 16, one image for both masks. Binding 5 samples one accumulation
// image (27) while binding 11 writes its partner (28).
constexpr PassBinding prepare_reactivity_bindings[] = {
    {0, sampled, 20}, {1, sampled, 19},  {2, sampled, 18}, {3, sampled, 16}, {4, sampled, 16},
    {5, sampled, 27}, {6, sampled, 5},   {7, sampled, 33}, {8, sampled, 17}, {9, storage, 14},
    {10, storage, 6}, {11, storage, 28}, {12, uniform, 41}};
// Binding 8 overwrites image 4, which pass 2 has sampled by then and pass 7 samples next, so this
// pass must stay between them.
constexpr PassBinding luma_instability_bindings[] = {
    {0, sampled, 17}, {1, sampled, 14}, {2, sampled, 19}, {3, sampled, 17}, {4, sampled, 31},
    {5, sampled, 10}, {6, sampled, 33}, {7, storage, 32}, {8, storage, 4},  {9, uniform, 41}};
// Samples upscaled colour 29 and writes 30; when the parity flips, the image written here is the
// one sampled.
constexpr PassBinding accumulate_bindings[] = {
    {0, sampled, 17},  {1, sampled, 14}, {2, sampled, 19}, {3, sampled, 29}, {4, sampled, 15},
    {5, sampled, 10},  {6, sampled, 33}, {7, sampled, 4},  {8, sampled, 25}, {9, storage, 30},
    {10, storage, 22}, {11, storage, 6}, {12, uniform, 41}};
constexpr PassBinding sharpen_bindings[] = {{0, sampled, 22}, {1, storage, 23}, {2, uniform, 44}};

}  // namespace

// The index is the pass number, and passes 1 to 7 take their text from FsrPassTexts at that number
// minus one, so the order must match.
const std::array<FsrPassRow, fsr_pass_count> fsr_passes{{
    {nullptr, "camera motion vectors", camera_bindings},
    {"ffx_fsr3upscaler_prepare_inputs_pass.glsl", "ffx_fsr3upscaler_prepare_inputs_pass.glsl",
     prepare_inputs_bindings},
    {"ffx_fsr3upscaler_luma_pyramid_pass.glsl", "ffx_fsr3upscaler_luma_pyramid_pass.glsl",
     luma_pyramid_bindings},
    {"ffx_fsr3upscaler_shading_change_pyramid_pass.glsl",
     "ffx_fsr3upscaler_shading_change_pyramid_pass.glsl", shading_change_pyramid_bindings},
    {"ffx_fsr3upscaler_shading_change_pass.glsl", "ffx_fsr3upscaler_shading_change_pass.glsl",
     shading_change_bindings},
    {"ffx_fsr3upscaler_prepare_reactivity_pass.glsl",
     "ffx_fsr3upscaler_prepare_reactivity_pass.glsl", prepare_reactivity_bindings},
    {"ffx_fsr3upscaler_luma_instability_pass.glsl", "ffx_fsr3upscaler_luma_instability_pass.glsl",
     luma_instability_bindings},
    {"ffx_fsr3upscaler_accumulate_pass.glsl", "ffx_fsr3upscaler_accumulate_pass.glsl",
     accumulate_bindings},
    {nullptr, "sharpening", sharpen_bindings},
}};

namespace {
bool same(VkExtent2D a, VkExtent2D b) { return a.width == b.width && a.height == b.height; }
}  // namespace

bool FsrSizes::operator==(const FsrSizes& other) const {
    return same(render, other.render) && same(output, other.output) && same(natural, other.natural);
}

VkExtent2D fsr_image_extent(int image, const FsrSizes& sizes) {
    switch (fsr_images[image].size) {
    case SizeClass::render: return sizes.render;
    case SizeClass::half_render:
        // 1281 gives 640, and a side of 1 stays 1, because Vulkan refuses an extent of 0.
        return {std::max(sizes.render.width / 2, 1u), std::max(sizes.render.height / 2, 1u)};
    case SizeClass::output: return sizes.output;
    case SizeClass::one: return {1, 1};
    case SizeClass::lanczos: return {128, 1};
    case SizeClass::natural_output:
        if (sizes.natural.width == sizes.output.width &&
            sizes.natural.height == sizes.output.height)
            return {1, 1};
        return sizes.natural;
    }
    return {1, 1};
}

std::uint32_t fsr_image_levels(int image, const FsrSizes& sizes) {
    if (!fsr_images[image].mip_chain)
        return 1;
    const VkExtent2D extent = fsr_image_extent(image, sizes);
    // The full chain down to 1 x 1: at 1280 x 720 the half-size pyramid is 640 x 360, and
    // bit_width(640) gives 10 levels.
    return std::bit_width(std::max(extent.width, extent.height));
}

VkFormat fsr_image_format(int image, VkFormat output_format) {
    const VkFormat format = fsr_images[image].format;
    return format == VK_FORMAT_UNDEFINED ? output_format : format;
}

// With parity 0, accumulation_now is image 0 and accumulation_other image 1; with parity 1 they
// trade places.
ResourceImage fsr_resource_image(int resource, int parity) {
    using namespace fsr_resource;
    if (resource < fsr_image_count)
        return {resource};
    switch (resource) {
    case accumulation_now: return {fsr_image::accumulation + parity};
    case accumulation_other: return {fsr_image::accumulation + 1 - parity};
    case upscaled_now: return {fsr_image::upscaled_colour + parity};
    case upscaled_other: return {fsr_image::upscaled_colour + 1 - parity};
    case history_now: return {fsr_image::luma_history + parity};
    case history_other: return {fsr_image::luma_history + 1 - parity};
    case luma_now: return {fsr_image::luma + parity};
    case luma_other: return {fsr_image::luma + 1 - parity};
    default: break;
    }
    // Resource 37 becomes level 2 of image 9, as a single-level binding.
    if (resource >= pyramid_level0 && resource < pyramid_level0 + pyramid_levels)
        return {fsr_image::luma_pyramid, std::uint32_t(resource - pyramid_level0), false};
    return {};
}

}  // namespace ks::gfx::vk
