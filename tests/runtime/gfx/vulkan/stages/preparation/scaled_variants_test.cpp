#include "gfx/vulkan/stages/scaled_variants.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "sample/shader_asm/assembler.h"
#include "tests/support/places.h"
#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

using namespace std::chrono_literals;

const shader_asm::Shader fragment =
    shader_asm::assemble(
        ".stage fragment; IPA R0, attr0.x; MOV R1, R0; MOV R2, R0; MOV R3, R0; "
        "EXIT")
        .value();

class ScaledVariantsTest : public ::testing::Test {
protected:
    void SetUp() override {
        compiler_ = *ShaderCompiler::load(ks::test::build_folder() / "bin/libks_glslang.so");
    }

    std::unique_ptr<StageTable> table() const {
        return std::make_unique<StageTable>(*compiler_, StageKeySettings{},
                                            StageTableSettings{.cache = cache_});
    }

    // Until `done` holds, for at most ten seconds.
    static bool eventually(const std::function<bool()>& done) {
        for (int i = 0; i < 1000 && !done(); ++i)
            std::this_thread::sleep_for(10ms);
        return done();
    }

    std::size_t scaled_records(const StageTable& stages) const {
        StageDesc scaled = desc(true);
        return read_variant_list(variant_list_path(cache_, 1, stages.stage_key(scaled))).size();
    }

    static StageDesc desc(bool scaled) {
        StageDesc made = describe_stage(fragment.stage, fragment.code, fragment.constants, {});
        made.scaled = scaled;
        return made;
    }

    std::unique_ptr<ShaderCompiler> compiler_;
    ks::test::Scratch scratch_;
    const Path cache_ = scratch_.path() / "cache/vk";
};

// A fragment stage made unscaled is made again scaled, into the cache only, once the game is idle;
// the next run finds that variant in the cache. Stages made scaled or for the cache only are not
// offered, and what the host closes on is not reached.
TEST_F(ScaledVariantsTest, TheScaledVariantOfAFragmentStageIsMadeWhileTheGameIdles) {
    std::atomic<bool> idle = false;
    {
        auto stages = table();
        ScaledVariants variants(*stages, {.idle_step = 1ms}, [&] { return idle.load(); });
        stages->on_unscaled_fragment(
            [&](const StageDesc& made, const DrawKey& key) { variants.offer(made, key); });
        const StageDesc plain = desc(false);
        EXPECT_TRUE(stages->ensure(plain, stages->stage_key(plain), {}).made());
        (void)stages->prepare(plain, {.key_word = 1});
        EXPECT_EQ(variants.counts().queued, 1u);
        std::this_thread::sleep_for(20ms);
        EXPECT_EQ(variants.counts().made, 0u);  // not while the game is busy
        idle = true;
        ASSERT_TRUE(eventually([&] { return variants.counts().made == 1; }));
        EXPECT_EQ(scaled_records(*stages), 1u);
        EXPECT_EQ(stages->counts().made, 1u);  // nothing was entered for it

        // Made scaled for a draw: from the record just made, and not offered again.
        const StageDesc scaled = desc(true);
        EXPECT_TRUE(stages->ensure(scaled, stages->stage_key(scaled), {}).made());
        EXPECT_EQ(stages->counts().from_records, 1u);
        EXPECT_EQ(variants.counts().queued, 1u);
    }
    {
        auto stages = table();
        ScaledVariants variants(*stages, {.idle_step = 1ms}, [] { return true; });
        stages->on_unscaled_fragment(
            [&](const StageDesc& made, const DrawKey& key) { variants.offer(made, key); });
        const StageDesc plain = desc(false);
        EXPECT_TRUE(stages->ensure(plain, stages->stage_key(plain), {}).made());
        ASSERT_TRUE(eventually([&] { return variants.counts().in_cache == 1; }));
        EXPECT_EQ(variants.counts().made, 0u);
        EXPECT_EQ(stages->counts().translated, 0u);
    }
    {
        auto stages = table();
        ScaledVariants variants(*stages, {.idle_step = 1ms}, [] { return false; });
        stages->on_unscaled_fragment(
            [&](const StageDesc& made, const DrawKey& key) { variants.offer(made, key); });
        const StageDesc plain = desc(false);
        (void)stages->ensure(plain, stages->stage_key(plain), {.key_word = 2});
        variants.stop();
        EXPECT_EQ(variants.counts().not_reached, 1u);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
