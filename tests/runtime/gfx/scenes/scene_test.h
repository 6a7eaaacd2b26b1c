// TEST_P(Scenes, ...) runs a scene on every renderer.
#pragma once

#include <gmock/gmock.h>

#include "tests/runtime/gfx/scenes/support/scene.h"

namespace ks::test {

class Scenes : public testing::TestWithParam<TestedRenderer> {
protected:
    Scene scene{GetParam()};
};

// Scenes that neither draw nor dispatch, run on every renderer.
class CopyScenes : public Scenes {};

// Scenes with dispatches, indirect draws, counters or events.
class ComputeScenes : public Scenes {};

// Scenes of what not every renderer does yet (TestedRenderer::complete).
class CompleteScenes : public Scenes {};

// Scenes with dispatches, and with at most direct draws and counters, run on every renderer that
// draws.
class DispatchScenes : public Scenes {};

// Scenes of what only the Vulkan renderer does, on each of its paths.
class VulkanScenes : public Scenes {};

inline void PrintTo(const TestedRenderer& renderer, std::ostream* out) { *out << renderer.name; }

// Paints these areas, later ones over earlier ones, on a clear ground.
inline Painter areas(std::vector<std::pair<Area, Pixel>> painted) {
    return [=](int x, int y) {
        Pixel pixel = clear;
        for (const auto& [area, color] : painted)
            pixel = area.holds(x, y) ? color : pixel;
        return pixel;
    };
}

inline constexpr Area top_left = {{0, 0, 16, 16}}, top_right = {{16, 0, 16, 16}},
                      bottom_left = {{0, 16, 16, 16}}, bottom_right = {{16, 16, 16, 16}},
                      middle = {{8, 8, 16, 16}};

// A colour in each quarter, and the vertices of the four as triangle strips of four, in this order.
inline const std::vector<std::pair<Area, Pixel>> quarters = {
    {top_left, red}, {top_right, green}, {bottom_left, blue}, {bottom_right, white}};

inline void bind_quarters(Scene& scene) {
    std::vector<Vertex> vertices;
    for (const auto& [area, color] : quarters)
        std::ranges::copy(Scene::corners(area, color), std::back_inserter(vertices));
    scene.bind_vertices(scene.store(vertices), vertices.size());
}

}  // namespace ks::test
