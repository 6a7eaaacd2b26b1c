// The sample game's render profile against its own shaders, assembled as its assets are.
#include <gtest/gtest.h>

#include "base/files.h"
#include "base/fnv.h"
#include "games/afterglow/render/draw_facts.h"
#include "gfx/model/shader_sections.h"
#include "gfx/vulkan/replay/render_profile.h"
#include "sample/shader_asm/assembler.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks {
namespace {

using test::must;

// The code of one of the sample's shaders as the host sees it, from its program header on.
Bytes code_of(std::string_view shader) {
    // The shader is assembled from its source in the repository, so an edit of that source reaches
    // this test without a stored binary.
    const Path file = test::repository() / "sample/game/assets/shaders" / shader;
    const shader_asm::Sections sections =
        must(shader_asm::assemble_sections(must(read_text(file))));
    const auto control = gfx::parse_control_section(ByteView(sections.control));
    EXPECT_TRUE(control) << shader;
    // A failed EXPECT doesn't end the function, so a control section that couldn't be parsed must
    // not be dereferenced. The caller then gets empty bytes along with the failure.
    const auto code =
        control ? gfx::locate_machine_code(*control, ByteView(sections.data)) : std::nullopt;
    EXPECT_TRUE(code) << shader;
    // Copied into bytes of its own, as `sections` ends with this function.
    return code ? Bytes(code->code.begin(), code->code.end()) : Bytes();
}

TEST(AfterglowProfile, ItsToneMapIsTheSampleGamesOwnProgram) {
    const gfx::vk::RenderProfile& profile = gfx::vk::profile_of_game("Afterglow");
    // Compares addresses: a game's name must lead to the one shared profile object, and an empty
    // name to Orrin's.
    EXPECT_EQ(&profile, &gfx::vk::afterglow_profile());
    EXPECT_EQ(&gfx::vk::profile_of_game(""), &gfx::vk::orrin_profile());
    // classify_shader takes no set of shaders and goes by the one chosen last, which outlives this
    // test. The set in force is noted here so that it can be chosen again after the loop.
    const gfx::vk::KnownShaders& game = gfx::vk::known_shaders();
    gfx::vk::choose_known_shaders(profile.known_shaders);
    // The two shaders that must come out as `none` show that the classifier tells programs apart
    // and doesn't answer tone_map for everything.
    for (const auto [shader, known] : {std::pair{"tone.shader", gfx::vk::KnownShader::tone_map},
                                       {"picture.shader", gfx::vk::KnownShader::none},
                                       {"text.shader", gfx::vk::KnownShader::none}}) {
        const Bytes code = code_of(shader);
        // On a mismatch the message gives the code's hash under the profile's own basis, in hex,
        // so a changed shader shows its new value.
        EXPECT_EQ(gfx::vk::classify_shader(ByteView(code)), known)
            << shader << ": " << std::hex << fnv1a(ByteView(code), profile.known_shaders.basis);
    }
    gfx::vk::choose_known_shaders(game);
}

}  // namespace
}  // namespace ks
