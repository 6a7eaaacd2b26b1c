/*
 * Decides from plain numbers whether an image is scaled and what size it gets. scale_of() is the
 * way in: is_scaled() filters by kind, flags and size, then scaled_size() picks the factor, caps
 * or widens it and rounds. The remaining functions turn the options into factors, print them, and
 * convert coordinates and level counts for images already scaled. No state is kept between calls.
 */
#include "gfx/vulkan/images/scaling.h"

#include <fmt/format.h>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "base/env.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;

constexpr std::uint32_t cloud_width = 520, cloud_height = 360;
constexpr std::uint32_t least_width = 40, least_height = 22;
constexpr std::uint32_t deepest_halving = 64;
constexpr double aspect_tolerance = 0.015;
constexpr double wide_low = 16.0 / 9 * (1 - aspect_tolerance),
                 wide_high = 16.0 / 9 * (1 + aspect_tolerance);

bool is_cloud(std::uint32_t width, std::uint32_t height) {
    return width == cloud_width && height == cloud_height;
}

bool is_window_or_halving(std::uint32_t width, std::uint32_t height, const ResolutionScale& s) {
    // For a 1280 x 720 window this accepts sizes down to 80 x 45 (by 16); 720 does not divide by
    // 32, and a halving has to be exact on both sides.
    for (std::uint32_t by = 1; by <= deepest_halving; by *= 2) {
        if (s.window_width % by == 0 && s.window_height % by == 0 && width == s.window_width / by &&
            height == s.window_height / by)
            return true;
    }
    return false;
}

bool large_enough(std::uint32_t width, std::uint32_t height) {
    return width >= least_width && height >= least_height;
}

bool of_window_aspect(std::uint32_t width, std::uint32_t height, const ResolutionScale& s) {
    // Rejecting small sizes first also keeps a zero height out of the divisions below.
    if (!large_enough(width, height) || s.window_height == 0)
        return false;
    const double window = double(s.window_width) / s.window_height;
    return std::abs(double(width) / height / window - 1) <= aspect_tolerance;
}

bool of_sixteen_by_nine(std::uint32_t width, std::uint32_t height) {
    const double aspect = double(width) / height;
    return large_enough(width, height) && aspect > wide_low && aspect < wide_high;
}

}  // namespace

ResolutionScale ResolutionScale::from_environment(ResolutionScale factors) {
    if (const auto cap = env::text("KS_VK_CLOUD_SCALE"))
        factors.cloud_cap = std::strtof(cap->c_str(), nullptr);
    factors.ui_native = env::integer("KS_VK_UI_NATIVE").value_or(0) != 0;
    return factors;
}

std::string scale_start_lines(const ResolutionScale& s, std::uint64_t largest_local_heap) {
    if (!s.any())
        return {};
    std::string lines = fmt::format(
        "nvn_vk_scale: internal resolution scale {:.3f} ({}): screen-class targets are made at {} "
        "x {} instead of {} x {} (until the game's window says otherwise); fragment stages are "
        "another translation\n",
        s.output, s.by_switch ? "KS_VK_SCALE" : "graphics.ini",
        std::lround(s.window_width * double(s.output)),
        std::lround(s.window_height * double(s.output)), s.window_width, s.window_height);
    if (s.output > 1)
        lines += fmt::format(
            "nvn_vk_scale: supersampling (scale above 1.0, at most {:.1f}): the screen-class "
            "targets take {:.1f} times their memory at 1.0 (the device's largest local heap: {} "
            "MB; what they took is printed at exit); a GPU with little memory may stop at an "
            "allocation\n",
            3.0, double(s.output) * s.output, largest_local_heap >> 20);
    return lines;
}

float picture_scale(float option, const std::optional<std::string>& override_text) {
    float chosen = option;
    if (override_text) {
        const char* text = override_text->c_str();
        char* end = nullptr;
        const float value = std::strtof(text, &end);
        // Text such as "1.5x" counts as 1.5, since its start is enough; "abc", 0 or infinity leave
        // the option in force.
        if (end != text && std::isfinite(value) && value > 0)
            chosen = value;
    }
    if (!std::isfinite(chosen))
        chosen = 1;
    return std::clamp(chosen, 0.25f, 3.0f);
}

float wide_factor(double aspect) {
    // 16:9 as the single-precision value, so that exactly 16:9 never widens.
    constexpr float sixteen_by_nine = 16.0f / 9.0f;
    const float a = float(aspect);
    // A 21:9 aspect gives 9 x 2.333 / 16 = 1.3125; a NaN fails the comparison and gives 1.
    return a > sixteen_by_nine && a <= 8 ? 9 * a / 16 : 1.0f;
}

std::int32_t ImageScale::at(std::int32_t coordinate, float factor, std::uint32_t limit) {
    // Adjoining regions share an edge value and so meet without a gap: 3 at factor 1.5 is 4.5,
    // which becomes 5 for both.
    const auto scaled = std::int64_t(std::floor(double(coordinate) * factor + 0.5));
    return std::int32_t(std::clamp<std::int64_t>(scaled, 0, std::max(limit, 1u)));
}

bool is_scaled(const ScaleCandidate& t, const ResolutionScale& s) {
    if (!s.any())
        return false;
    const bool cloud = is_cloud(t.width, t.height);
    const bool flat =
        (t.target == Target::tex_2d || t.target == Target::multisample_2d) && t.layers == 1;
    // Arrays pass in the 520 x 360 class alone; other scaled images have one layer.
    if (!flat && !(t.target == Target::array_2d && cloud))
        return false;
    if (t.decoded || t.never_scaled || (s.ui_native && (t.window_texture || t.hud)))
        return false;
    if (!cloud && !is_window_or_halving(t.width, t.height, s) &&
        !of_window_aspect(t.width, t.height, s) && !of_sixteen_by_nine(t.width, t.height))
        return false;
    return t.depth_or_stencil || t.drawable_colour;
}

void scaled_size(std::uint32_t width, std::uint32_t height, bool screen_class,
                 const ResolutionScale& s, std::uint32_t& out_width, std::uint32_t& out_height) {
    double factor = screen_class ? s.output : s.render;
    if (is_cloud(width, height)) {
        const double capped = std::min<double>(s.cloud_cap, factor);
        // With a factor of 2 and a cap of 1.5 the image becomes 780 x 540. A cap below 1 does not
        // shrink it unless the factor itself is below 1.
        factor = factor >= 1 && s.cloud_cap < 1 ? 1 : capped;
    }
    // With a 1720 x 720 window and wide at 1.34375, a 640 x 360 image becomes 860 x 360 at factor
    // 1. Sizes of the window's own aspect already have its shape and keep it.
    const bool widened = of_sixteen_by_nine(width, height) &&
                         !is_window_or_halving(width, height, s) &&
                         !of_window_aspect(width, height, s);
    const double widen = widened ? s.wide : 1;
    out_width = std::max(std::uint32_t(double(width) * factor * widen + 0.5), 1u);
    out_height = std::max(std::uint32_t(double(height) * factor + 0.5), 1u);
}

ImageScale scale_of(const ScaleCandidate& t, const ResolutionScale& s) {
    ImageScale scale{.width = t.width, .height = t.height};
    if (!is_scaled(t, s))
        return scale;
    scale.scaled = true;
    // The exact window size or the output list picks the output factor; a halving of the window
    // takes the render factor.
    scale.screen_class =
        (t.width == s.window_width && t.height == s.window_height) || t.follows_output;
    scaled_size(t.width, t.height, scale.screen_class, s, scale.width, scale.height);
    scale.x = float(scale.width) / float(std::max(t.width, 1u));
    scale.y = float(scale.height) / float(std::max(t.height, 1u));
    return scale;
}

std::uint32_t levels_of(std::uint32_t levels, std::uint32_t width, std::uint32_t height) {
    // 80 x 45 has bit_width(80) = 7 levels, down to 1 x 1.
    return std::min(levels, std::uint32_t(std::bit_width(std::max({width, height, 1u}))));
}

}  // namespace ks::gfx::vk
