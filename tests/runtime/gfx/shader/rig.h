// Runs assembled shaders: through the translator, the compiler library and spirv-val onto Mesa's
// software Vulkan. On the way their OpenGL dialect is compiled and linked. Any refusal throws.
#pragma once

#include <vulkan/vulkan_core.h>

#include <bit>
#include <functional>
#include <map>

#include "gfx/shader/translator.h"

namespace ks::gfx::test {

using Words = std::vector<std::uint32_t>;

inline std::uint32_t U(float value) { return std::bit_cast<std::uint32_t>(value); }

inline float F(std::uint32_t bits) { return std::bit_cast<float>(bits); }

// Sampled without filtering, and compared by "less".
struct Picture {
    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    VkFormat format = VK_FORMAT_R32G32B32A32_SFLOAT;
    VkExtent3D size{1, 1, 1};
    std::uint32_t layers = 1;
    std::vector<Words> levels;
};

inline constexpr unsigned target_side = 4;

struct Job {
    std::vector<std::string> stages;  // their assembly, in the order of the pipeline
    std::function<void(mx_stage_input&)> adjust = [](mx_stage_input&) {};
    TranslatorSettings settings;

    // By number; all stages share them.
    std::map<unsigned, Words> constants, previous_constants, storage;
    std::map<unsigned, Picture> textures, images;

    unsigned groups = 1;
    Words push_constants;
    Words vertices;  // attribute 0 of a triangle's three
    VkFormat vertex_format = VK_FORMAT_R32G32B32A32_SFLOAT;
};

struct Outcome {
    std::map<unsigned, Words> storage, images;
    std::uint32_t write_marks = 0;
    Words pixels;  // four floats each; -1 where nothing was drawn

    float colour(unsigned x, unsigned y, unsigned component) const {
        return F(pixels[4 * (y * target_side + x) + component]);
    }
};

Outcome run(const Job& job);

// For what the rig cannot run: all of the above but that.
void compile(const Job& job);

// A vertex stage whose triangle covers the target. It leaves x and y, -1 to 3, in R0 and R1.
inline constexpr std::string_view covering_triangle = R"(.stage vertex
    ALD R4, vertex_id
    LOP.AND R0, R4, 1; I2F R0, R0; SHR R1, R4, 1; I2F R1, R1
    MOV R2, -1.0; FFMA R0, R0, 4, R2; FFMA R1, R1, 4, R2; MOV R2, 0; MOV R3, 1.0
    AST.128 position, R0
)";

// The parts of the rig.

struct BuiltStage {
    mx_stage_input input;  // without the code
    mx_stage_output output;
    Bytes constants;
    Words spirv;
};

void link_in_opengl(const std::vector<BuiltStage>& stages);
Outcome run_in_vulkan(const Job& job, const std::vector<BuiltStage>& stages);

}  // namespace ks::gfx::test
