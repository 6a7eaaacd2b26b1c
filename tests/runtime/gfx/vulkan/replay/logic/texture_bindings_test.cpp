/*
 * Checks what binding texture handles to a shader stage leaves behind: bit masks of integer and
 * signed textures, a size record per slot, and a count of changes. Handles are resolved through a
 * texture pool and a sampler pool, with a memo in front in modes 1 and 2. The fixture registers
 * textures through the shared descriptors, which moves the pools' generation on and so makes the
 * memo look again. Mode 0 resolves each bind afresh, mode 1 reuses answers, and mode 2 compares
 * the kept answer with the pools.
 */
#include "gfx/vulkan/replay/texture_bindings.h"

#include <gmock/gmock.h>

#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

using texture::Target;

constexpr std::uint32_t r32ui = 11, r32i = 12, rgba8 = 37, fragment = 1;

// The sampler index sits above the texture index in one value. Leaving it at 0 picks the one
// sampler the fixture registers.
nvn_texture_handle handle(std::uint32_t texture, std::uint32_t sampler = 0) {
    return {texture | sampler << nvn_texture_handle::sampler_shift};
}

class TextureBindingsTest : public testing::Test {
protected:
    TextureBindingsTest() {
        textures.size = 16;
        samplers.size = 4;
        descriptors.set(samplers, 0, std::optional(nvn_sampler_desc{}));
    }

    // The pool entry and the tests hold pointers to these textures, so they live in a deque, where
    // emplace_back leaves earlier elements in place. Registering at a used index replaces the
    // entry, but the old texture stays alive in kept.
    nvn_texture& texture(const TextureDescription& description, std::uint32_t index) {
        nvn_texture& made = kept.emplace_back();
        made.description = description;
        descriptors.set(textures, index, ViewedTexture{&made, {}});
        return made;
    }
    void bind(TextureBindings& bindings, std::uint32_t first,
              std::initializer_list<nvn_texture_handle> handles) {
        bindings.bind(fragment, first, std::span(handles.begin(), handles.size()), &textures,
                      &samplers);
    }
    const TextureSizeRecord& size_at(const TextureBindings& bindings, std::uint32_t slot) {
        return bindings.stage(fragment).block.entries[StageSupportBlock::first_texture_size + slot];
    }

    Descriptors descriptors;
    nvn_texture_pool textures;
    nvn_sampler_pool samplers;
    std::deque<nvn_texture> kept;
};

TEST_F(TextureBindingsTest, IntegerTexturesAreMarkedForTheirStage) {
    texture({.format = r32ui, .width = 4, .height = 4}, 1);
    texture({.format = r32i, .width = 4, .height = 4}, 2);
    texture({.format = rgba8, .width = 4, .height = 4}, 3);
    TextureBindings bindings(descriptors, 1);
    bind(bindings, 0, {handle(1), handle(2), handle(3)});
    // Slots 0 and 1 hold integer formats and slot 2 a float one, giving 0b011; only slot 1 is
    // signed, giving 0b010.
    EXPECT_EQ(bindings.stage(fragment).integer_mask, 0b011u);
    EXPECT_EQ(bindings.stage(fragment).signed_mask, 0b010u);
    EXPECT_EQ(bindings.stage(0).integer_mask, 0u);
    // A slot bound again with a float texture loses its bits; slots past 31 are left alone.
    bind(bindings, 1, {handle(3)});
    // The first handle lands in slot 31, the last bit of the mask, and the second would be slot
    // 32, which has no bit.
    bind(bindings, 31, {handle(1), handle(2)});
    EXPECT_EQ(bindings.stage(fragment).integer_mask, 0b1u | 1u << 31);
    EXPECT_EQ(bindings.stage(fragment).signed_mask, 0u);
}

TEST_F(TextureBindingsTest, SizesAreThoseOfTheViewedLevelAndLayers) {
    texture({.format = rgba8, .width = 1024, .height = 512, .levels = 4}, 1);
    texture({.target = Target::tex_3d,
             .format = rgba8,
             .width = 8,
             .height = 8,
             .depth = 8,
             .levels = 2},
            2);
    texture({.target = Target::cube_array, .format = rgba8, .width = 8, .height = 8, .depth = 12},
            3);
    nvn_texture_view level_two;
    level_two.flags = nvn_texture_view::initialized | nvn_texture_view::sets_levels;
    // A view that starts at level 2 of a 1024x512 texture with 4 levels sees 256x128 and the 2
    // levels that remain.
    level_two.base_level = 2;
    descriptors.set(textures, 4, ViewedTexture{&kept[0], level_two});

    TextureBindings bindings(descriptors, 1);
    bind(bindings, 0, {handle(1), handle(4), handle(2), handle(3), handle(9)});
    EXPECT_EQ(size_at(bindings, 0), (TextureSizeRecord{1024, 512, 1, 4}));
    EXPECT_EQ(size_at(bindings, 1), (TextureSizeRecord{256, 128, 1, 2}));
    // The last field holds the level count, 2, with bit 16 set as well for the 3D texture.
    EXPECT_EQ(size_at(bindings, 2), (TextureSizeRecord{8, 8, 8, 2 | 1u << 16}));
    // The 12 faces of the cube array count as 12 / 6 = 2 cubes.
    EXPECT_EQ(size_at(bindings, 3), (TextureSizeRecord{8, 8, 2, 1}));
    EXPECT_EQ(size_at(bindings, 4), TextureSizeRecord{});  // nothing registered there
}

TEST_F(TextureBindingsTest, TheMemoAnswersUntilThePoolsChange) {
    texture({.format = rgba8, .width = 4, .height = 4}, 1);
    // Both modes must give the same answers; only the number of lookups differs. Each pass ends by
    // putting a 4x4 float texture back at index 1, because the next one starts from that.
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        TextureBindings bindings(descriptors, mode);
        bind(bindings, 0, {handle(1)});
        const std::uint32_t changes = bindings.stage(fragment).changes;
        bind(bindings, 0, {handle(1)});
        EXPECT_EQ(bindings.stage(fragment).changes, changes);  // the same size, no change
        EXPECT_EQ(bindings.counters().resolved, mode == 0 ? 2u : 1u);

        // Another texture at the index: the new generation makes the memo look again.
        texture({.format = r32ui, .width = 2, .height = 2}, 1);
        bind(bindings, 0, {handle(1)});
        EXPECT_EQ(size_at(bindings, 0), (TextureSizeRecord{2, 2, 1, 1}));
        EXPECT_EQ(bindings.stage(fragment).integer_mask, 1u);
        EXPECT_EQ(bindings.resolve(&textures, &samplers, handle(1)).texture, &kept.back());

        // A finalized texture is never an answer.
        kept.back().finalized = true;
        // The flag is written straight into the texture, so no pool generation moves and the pool
        // entry still points at it. The memo has to be told separately.
        bindings.forget(kept.back());
        EXPECT_EQ(bindings.resolve(&textures, &samplers, handle(1)).texture, nullptr);
        texture({.format = rgba8, .width = 4, .height = 4}, 1);
    }
}

// Each kind of disagreement is told once, whichever came first.
TEST_F(TextureBindingsTest, TheCheckModeSaysOnceThatTheMemoDisagrees) {
    texture({.format = rgba8, .width = 4, .height = 4}, 1);
    nvn_texture& other = kept.emplace_back();
    TextureBindings bindings(descriptors, 2);
    // This first lookup fills the memo with kept[0], the answer that the later ones are compared
    // with.
    EXPECT_EQ(bindings.resolve(&textures, &samplers, handle(1)).texture, &kept[0]);
    // Changed behind the generation's back, as a fault in the pools' bookkeeping would.
    textures.entries[1].texture = &other;
    testing::internal::CaptureStdout();
    for (int time = 0; time < 3; ++time) {
        bindings.resolve(&textures, &samplers, handle(1));
        // The units are 4, 5 and 6, yet only the first is printed; the counters below still count
        // all three.
        bindings.disagreed(1, 4 + time);
    }
    // Text still held in the core's own output buffer has to reach stdout before the capture ends,
    // or it would be missing from the string.
    core::stdout_buffer_flush();
    const std::string printed = testing::internal::GetCapturedStdout();
    // Both answers name a texture and a sampler (flags 1 and 2).
    EXPECT_EQ(printed, fmt::format("nvn_vk_texmemo: FAILED: handle {:x}: kept 3 {}, the pools say "
                                   "3 {}\n"
                                   "nvn_vk_texmemo: FAILED: resolved sampler mismatch stage 1 unit "
                                   "4\n",
                                   handle(1).value, static_cast<const void*>(&kept[0]),
                                   static_cast<const void*>(&other)));
    EXPECT_EQ(bindings.counters().disagreements, 3u);
    EXPECT_EQ(bindings.counters().binding_disagreements, 3u);
}

}  // namespace
}  // namespace ks::gfx::vk
