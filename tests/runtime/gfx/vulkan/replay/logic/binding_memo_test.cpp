/*
 * Tests when a remembered texture binding may answer for a new request. One helper builds the
 * binding and another a query that agrees with it in kind, epochs and image, so a test changes one
 * thing and knows what caused the refusal. No device is needed, as the handles are only values
 * here.
 */
#include "gfx/vulkan/replay/bindings/binding_memo.h"

#include <gtest/gtest.h>

#include <functional>

namespace ks::gfx::vk {
namespace {

const TextureEpochs made_under{.textures = 7, .samplers = 2, .landings = 11, .restarts = 1};

// The view and sampler are made-up addresses that must not be passed to Vulkan.
BoundTexture kept(bool scaled = false) {
    return {.valid = true,
            .kind = VK_IMAGE_VIEW_TYPE_2D,
            .epochs = made_under,
            .image = 40,
            .view = reinterpret_cast<VkImageView>(0x1000),
            .sampler = reinterpret_cast<VkSampler>(0x2000),
            .scaled = scaled};
}

// Must stay in step with kept(): if the epochs or the image differed, the refusals below would
// pass for the wrong reason.
MemoQuery unchanged() {
    return {.kind = VK_IMAGE_VIEW_TYPE_2D,
            .epochs = made_under,
            .image = 40,
            .readable = true,
            .plain = true};
}

// Each thing a binding depends on, changed alone, makes the next binding of the handle afresh.
TEST(BindingMemo, AChangeOfAnythingItDependsOnBindsAfresh) {
    // Without this first check, a memo that refused everything would pass each row.
    ASSERT_TRUE(kept().answers(unchanged()));
    const struct {
        const char* change;
        std::function<void(MemoQuery&)> apply;
    } rows[] = {
        {"another view kind declared", [](MemoQuery& q) { q.kind = VK_IMAGE_VIEW_TYPE_2D_ARRAY; }},
        {"a new batch, or a barrier that invalidates textures",
         [](MemoQuery& q) { ++q.epochs.textures; }},
        {"the samplers made again", [](MemoQuery& q) { ++q.epochs.samplers; }},
        {"guest memory written by the renderer", [](MemoQuery& q) { ++q.epochs.landings; }},
        {"the stream ring started again", [](MemoQuery& q) { ++q.epochs.restarts; }},
        {"the texture's image made again", [](MemoQuery& q) { q.image = 41; }},
        {"the texture has no image now", [](MemoQuery& q) { q.image = 0; }},
        {"the image left the shader-read layout, or is a target",
         [](MemoQuery& q) { q.readable = false; }},
        {"something may stand in for the texture", [](MemoQuery& q) { q.plain = false; }},
    };
    // Each row starts from a new query, so changes do not add up from row to row.
    for (const auto& row : rows) {
        MemoQuery now = unchanged();
        row.apply(now);
        EXPECT_FALSE(kept().answers(now)) << row.change;
    }
    // A forgotten binding is refused although the rest of it still matches.
    BoundTexture forgotten = kept();
    forgotten.valid = false;
    EXPECT_FALSE(forgotten.answers(unchanged()));
}

// A compute stage's sampling of a scaled image has a log line of its own, so it is not answered.
TEST(BindingMemo, AComputeStageSamplingAScaledImageBindsAfresh) {
    // Neither compute nor scaling is enough alone: the three checks show that only the two
    // together are refused.
    MemoQuery compute = unchanged();
    compute.compute = true;
    EXPECT_TRUE(kept(false).answers(compute));
    EXPECT_FALSE(kept(true).answers(compute));
    EXPECT_TRUE(kept(true).answers(unchanged()));
}

}  // namespace
}  // namespace ks::gfx::vk
