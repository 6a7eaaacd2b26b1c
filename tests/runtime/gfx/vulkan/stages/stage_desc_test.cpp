/*
 * Checks how a shader stage is described and how its key is hashed from that description and the
 * settings. Some keys are compared with fixed numbers, others only with each other, to show which
 * fields count for which stage. The later tests fill descriptions from a program and classify code
 * by its hash. The table of known shaders is shared state, so the test that replaces it also puts
 * it back.
 */
#include "gfx/vulkan/stages/desc/stage_desc.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>
#include <set>

#include "base/fnv.h"

namespace ks::gfx::vk {
namespace {

// Sample bytes that are all different: the code runs from 0 to 31 and the constants from 0xA0 to
// 0xAF. The descriptions only view these arrays, so a Bytes32 has to outlive every description
// made from it.
struct Bytes32 {
    std::array<std::uint8_t, 32> code;
    std::array<std::uint8_t, 16> constants;
    Bytes32() {
        std::iota(code.begin(), code.end(), 0);
        std::iota(constants.begin(), constants.end(), 0xA0);
    }
};

// The expected keys were worked out apart from this code, step by step from the key's rules.
TEST(StageKey, MatchesTheKeyWorkedOutByHand) {
    const Bytes32 bytes;
    StageDesc compute{
        .stage = nvn_shader_stage::compute,
        .code = bytes.code,
        .constants = bytes.constants,
        .compute = {.work_group = {8, 4, 2}, .shared_memory = 256, .local_memory = 64}};
    // A fixed number catches a changed field order or hash step, which a comparison of two
    // computed keys would let through.
    EXPECT_EQ(stage_key_hash(compute, {}), 0x3ac668d461bf7cf6u);

    const StageDesc fragment{.stage = nvn_shader_stage::fragment,
                             .scaled = true,
                             .no_grain = true,
                             .hdr = 0x40000009,
                             .code = bytes.code};
    // Here the look fields and two settings differ from their defaults, so their part in the key
    // is fixed too.
    EXPECT_EQ(stage_key_hash(fragment, {.loop_debug = 100, .early_z_off = true}),
              0xadf50e448090f5fcu);

    const StageDesc vertex{.stage = nvn_shader_stage::vertex, .code = bytes.code};
    EXPECT_EQ(stage_key_hash(vertex, {.subgroup_stages = 0}), 0x3b542d66e0f3ed35u);
}

TEST(StageKey, EveryFieldThatChangesTheStageChangesItsKey) {
    const Bytes32 bytes;
    // The other fields keep their defaults, so each row below changes one thing against this base.
    const StageDesc base{.stage = nvn_shader_stage::tess_evaluation,
                         .code = bytes.code,
                         .constants = bytes.constants};
    const StageKeySettings settings;
    using Change = void (*)(StageDesc&);
    // The code and constants rows only cut off the last byte, so a key that ignored the end of the
    // data would fail. Having no constants is a case of its own, different from having 15 bytes of
    // them.
    const std::pair<const char*, Change> changes[] = {
        {"stage", [](StageDesc& d) { d.stage = nvn_shader_stage::tess_control; }},
        {"code", [](StageDesc& d) { d.code = d.code.first(31); }},
        {"constants", [](StageDesc& d) { d.constants = d.constants.first(15); }},
        {"no constants", [](StageDesc& d) { d.constants = {}; }},
        {"tessellation", [](StageDesc& d) { d.tessellation.winding = 1; }},
        {"hdr", [](StageDesc& d) { d.hdr = 8; }},
        {"no grain", [](StageDesc& d) { d.no_grain = true; }},
        {"scaled", [](StageDesc& d) { d.scaled = true; }},
    };
    const std::uint64_t key = stage_key_hash(base, settings);
    EXPECT_EQ(stage_key_hash(base, settings), key);
    // The set starts with the base key and collects the others, so insert() fails when a key
    // equals the base or any earlier change, not just the base.
    std::set<std::uint64_t> keys{key};
    for (const auto& [name, change] : changes) {
        // A fresh copy for each row, so that changes do not add up and hide a field that has no
        // effect.
        StageDesc changed = base;
        change(changed);
        EXPECT_TRUE(keys.insert(stage_key_hash(changed, settings)).second) << name;
    }
    // The loop setting is not part of the description but still has to give a new key for this
    // stage.
    EXPECT_TRUE(keys.insert(stage_key_hash(base, {.loop_debug = 4096})).second);
    // The program number is for messages only.
    StageDesc numbered = base;
    numbered.program = 77;
    EXPECT_EQ(stage_key_hash(numbered, settings), key);
}

TEST(StageKey, SubgroupsAndLoopDebugCountOnlyWhereTheyApply) {
    const Bytes32 bytes;
    StageDesc compute{.stage = nvn_shader_stage::compute, .code = bytes.code};
    // Neither setting reaches a compute key: 9 and 0 give the same key as the defaults.
    EXPECT_EQ(stage_key_hash(compute, {.loop_debug = 9, .subgroup_stages = 0}),
              stage_key_hash(compute, {}));
    StageDesc fragment{.stage = nvn_shader_stage::fragment, .code = bytes.code};
    EXPECT_EQ(stage_key_hash(fragment, {.subgroup_stages = 0}), stage_key_hash(fragment, {}));
    StageDesc control{.stage = nvn_shader_stage::tess_control, .code = bytes.code};
    // The two values differ in bit 1. 5 is 0b101 and lacks it, so the key changes; 2 is 0b010 and
    // has it, so the key is that of the default settings, whatever the other bits are.
    EXPECT_NE(stage_key_hash(control, {.subgroup_stages = 5}), stage_key_hash(control, {}));
    EXPECT_EQ(stage_key_hash(control, {.subgroup_stages = 2}), stage_key_hash(control, {}));
    // The early-z tag is the fragment stage's only.
    StageDesc vertex{.stage = nvn_shader_stage::vertex, .code = bytes.code};
    EXPECT_EQ(stage_key_hash(vertex, {.early_z_off = true}), stage_key_hash(vertex, {}));
}

TEST(StageDesc, TakesTheSlotsCodeAndOnlyAFragmentStageTakesTheLook) {
    const Bytes32 bytes;
    nvn_program program;
    program.serial = 12;
    program.stage(nvn_shader_stage::vertex).code = bytes.code;
    program.stage(nvn_shader_stage::fragment).code = bytes.code;
    program.stage(nvn_shader_stage::fragment).constants = bytes.constants;
    // Every part of the look is switched on, so a part that is missing from a description was left
    // out by the fill.
    const StageLook look{.scaled = true, .film_grain_off = true, .tone_map = 9};

    // The program has no code in its compute slot, so there is nothing to describe.
    EXPECT_FALSE(stage_desc_fill(program, nvn_shader_stage::compute, look));
    const auto vertex = stage_desc_fill(program, nvn_shader_stage::vertex, look);
    ASSERT_TRUE(vertex);
    EXPECT_FALSE(vertex->scaled);
    EXPECT_EQ(vertex->program, 12u);
    const auto fragment = stage_desc_fill(program, nvn_shader_stage::fragment, look);
    ASSERT_TRUE(fragment);
    EXPECT_TRUE(fragment->scaled);
    // Not one of the game's tone-map programs: no grain switch, no tone map.
    EXPECT_FALSE(fragment->no_grain);
    EXPECT_EQ(fragment->hdr, 0u);
    // The pointers are equal: the description views the slot's constants and does not copy them.
    EXPECT_EQ(fragment->constants.data(), bytes.constants.data());
    EXPECT_EQ(classify_shader(fragment->code), KnownShader::none);
}

// The classifier knows the programs of the game that the host chose; a stage described after the
// choice takes the tone map's look.
TEST(StageDesc, TheChosenGamesProgramsAreTheKnownOnes) {
    const std::array<std::uint8_t, 4> tone_code = {1, 2, 3, 4}, bloom_code = {5, 6, 7, 8};
    const ByteView tone(tone_code.data(), tone_code.size()), bloom(bloom_code.data(), 4);
    constexpr std::uint64_t basis = 0xCBF29CE484222324;
    // The code is hashed with the same basis that the table carries, or the classifier would not
    // find it.
    const std::array tone_maps = {fnv1a(tone, basis)};
    const std::array blooms = {fnv1a(bloom, basis)};
    const KnownShaders& game = known_shaders();
    // Unknown before the choice, which shows that the later match comes from the new table.
    EXPECT_EQ(classify_shader(tone), KnownShader::none);

    const KnownShaders other{.basis = basis, .tone_map = tone_maps, .bloom_downsample = blooms};
    choose_known_shaders(other);
    EXPECT_EQ(classify_shader(tone), KnownShader::tone_map);
    EXPECT_EQ(classify_shader(bloom), KnownShader::bloom_downsample);
    // The same switches had no effect on the unknown fragment code in the test above. Here the
    // code is classified as a tone map, so film_grain_off becomes no_grain and tone map 9 becomes
    // hdr 9.
    const StageDesc desc = describe_stage(nvn_shader_stage::fragment, tone, {},
                                          {.film_grain_off = true, .tone_map = 9});
    EXPECT_TRUE(desc.no_grain);
    EXPECT_EQ(desc.hdr, 9u);

    // The choice stays in force after the test, so the earlier table is put back for whatever runs
    // next in the process.
    choose_known_shaders(game);
    EXPECT_EQ(classify_shader(tone), KnownShader::none);
}

}  // namespace
}  // namespace ks::gfx::vk
