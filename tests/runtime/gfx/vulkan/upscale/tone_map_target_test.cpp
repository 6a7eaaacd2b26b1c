#include "gfx/vulkan/upscale/tone_map_target.h"

#include <gtest/gtest.h>

#include <array>

namespace ks::gfx::vk {
namespace {

// The classifier knows a fragment stage whose code begins with 0x7E as the tone map.
KnownShader classify(ByteView code) {
    return code[0] == 0x7E ? KnownShader::tone_map : KnownShader::none;
}

struct Programs {
    std::array<std::uint8_t, 4> tone_code{0x7E}, other_code{0x01};
    nvn_program tone, other;
    Programs() {
        tone.stage(nvn_shader_stage::fragment).code = ByteView(tone_code);
        other.stage(nvn_shader_stage::fragment).code = ByteView(other_code);
    }
};

DrawState drawing(nvn_program& program, std::initializer_list<nvn_texture*> targets) {
    DrawState state;
    state.programs[1] = &program;
    for (nvn_texture* target : targets)
        state.colours[state.colour_count++].texture = target;
    return state;
}

// In each frame the widest target that a draw of the tone map writes; other draws, finalized
// textures and the frames before do not count.
TEST(ToneMapTarget, IsTheFramesWidestTargetOfTheToneMap) {
    Programs programs;
    std::array<nvn_texture, 4> textures;
    for (std::size_t i = 0; i < textures.size(); ++i)
        textures[i].description.width = std::int32_t(320 * (i + 1));
    nvn_texture &narrow = textures[0], &middle = textures[1], &wide = textures[2],
                &widest = textures[3];
    ToneMapTarget target(classify);

    target.before_draw(drawing(programs.other, {&widest}), 1);
    EXPECT_EQ(target.target(1), nullptr) << "not the tone map";
    target.before_draw(drawing(programs.tone, {&narrow}), 1);
    target.before_draw(drawing(programs.tone, {&middle, &narrow}), 1);
    target.before_draw(drawing(programs.tone, {&narrow}), 1);
    EXPECT_EQ(target.target(1), &middle);
    EXPECT_EQ(target.target(2), nullptr) << "another frame";

    wide.finalized = true;
    target.before_draw(drawing(programs.tone, {&wide}), 2);
    EXPECT_EQ(target.target(2), nullptr) << "a finalized texture";
    target.before_draw(drawing(programs.tone, {&narrow}), 2);
    EXPECT_EQ(target.target(2), &narrow) << "the frame before is forgotten";
    EXPECT_EQ(target.target(1), nullptr);

    target.forget(narrow);
    EXPECT_EQ(target.target(2), nullptr);
}

}  // namespace
}  // namespace ks::gfx::vk
