/*
 * Works out which part of a texture is shown, where it lands in the target, and through which
 * intermediate sizes a large picture is shrunk. Placement clips the crop first and then fits what
 * is left; the halving steps are a separate calculation on sizes alone.
 */
#include "gfx/vulkan/present/picture.h"

#include <algorithm>
#include <cstdint>

namespace ks::gfx::vk {

PixelRectangle shown_part(PixelRectangle crop, Extent texture) {
    const std::int64_t width = texture.width, height = texture.height;
    if (crop.width <= 0 || crop.height <= 0)
        return {0, 0, static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)};
    // Sums are 64-bit so that x plus width cannot overflow. A crop at -10 of width 50 becomes 0 to
    // 40; one wholly outside gets width 0.
    const std::int64_t x0 = std::clamp<std::int64_t>(crop.x, 0, width);
    const std::int64_t y0 = std::clamp<std::int64_t>(crop.y, 0, height);
    const std::int64_t x1 = std::clamp<std::int64_t>(std::int64_t{crop.x} + crop.width, 0, width);
    const std::int64_t y1 = std::clamp<std::int64_t>(std::int64_t{crop.y} + crop.height, 0, height);
    return {static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0),
            static_cast<std::int32_t>(std::max<std::int64_t>(x1 - x0, 0)),
            static_cast<std::int32_t>(std::max<std::int64_t>(y1 - y0, 0))};
}

PicturePlacement place_picture(PixelRectangle crop, Extent texture, Extent target,
                               options::Aspect aspect) {
    PicturePlacement placement;
    placement.from = shown_part(crop, texture);
    const display::Size window{static_cast<int>(target.width), static_cast<int>(target.height)};
    // With nothing to draw, `to` keeps its default and bars are reported.
    if (placement.from.width <= 0 || placement.from.height <= 0 || !target.has_area()) {
        placement.from = {};
        placement.bars = true;
        return placement;
    }
    const display::Rectangle to =
        display::picture_rectangle({placement.from.width, placement.from.height}, window, aspect);
    placement.to = {to.x, to.y, to.width, to.height};
    placement.bars = to.x > 0 || to.y > 0 || to.width < window.width || to.height < window.height;
    return placement;
}

std::vector<Extent> halving_steps(Extent picture, Extent target) {
    std::vector<Extent> steps;
    // Strictly more than double: a width of 4000 for a target of 900 gives 2000, then 1000, and
    // stops. Odd sides round up, and a side already within the limit stays unchanged.
    const auto above = [](std::uint32_t side, std::uint32_t limit) {
        return std::uint64_t{side} > 2 * std::uint64_t{limit};
    };
    while (static_cast<int>(steps.size()) < most_halvings && target.has_area() &&
           (above(picture.width, target.width) || above(picture.height, target.height))) {
        if (above(picture.width, target.width))
            picture.width = (picture.width + 1) / 2;
        if (above(picture.height, target.height))
            picture.height = (picture.height + 1) / 2;
        steps.push_back(picture);
    }
    return steps;
}

}  // namespace ks::gfx::vk
