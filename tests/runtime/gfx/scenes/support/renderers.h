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
    // false: scenes with dispatches, indirect draws, counters or events do not run on it yet
    bool computes = true;
    // false: the scenes of what it lacks so far do not run on it (DrawTexture)
    bool complete = true;
};

std::span<const TestedRenderer> tested_renderers();
// Those that draw.
std::vector<TestedRenderer> drawing_renderers();
// Those that also dispatch, draw indirectly and count.
std::vector<TestedRenderer> computing_renderers();
std::vector<TestedRenderer> complete_renderers();
// The Vulkan renderer's paths.
std::vector<TestedRenderer> vulkan_renderers();
const TestedRenderer& opengl_renderer();
// Vulkan without the validation layer, for benchmarks: its finish waits for the GPU as OpenGL's
// does, or, without `finish_waits`, only for the replay (nothing is read back).
const TestedRenderer& unvalidated_vulkan_renderer(bool finish_waits = true);

}  // namespace ks::test
