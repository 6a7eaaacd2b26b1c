// The renderers that every scene is run on. A new one needs a row in renderers.cpp and no more.
#pragma once

#include <span>

#include "display/window.h"
#include "gfx/common/renderer.h"

namespace ks::test {

struct TestedRenderer {
    const char* name;
    std::unique_ptr<gfx::Renderer> (*make)(display::Window& window);
    const char* complaints;  // a regular expression for the lines that tell of a fault
    bool draws = true;       // false: only scenes without draws and dispatches run on it
};

std::span<const TestedRenderer> tested_renderers();
// Those that draw and dispatch.
std::vector<TestedRenderer> drawing_renderers();
// The Vulkan renderer's paths.
std::vector<TestedRenderer> vulkan_renderers();
const TestedRenderer& opengl_renderer();

}  // namespace ks::test
