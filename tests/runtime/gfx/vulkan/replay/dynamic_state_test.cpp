#include "gfx/vulkan/replay/draws/dynamic_state.h"

#include <gtest/gtest.h>

#include "tests/runtime/gfx/vulkan/support/vulkan_test.h"

namespace ks::gfx::vk {
namespace {

class DynamicStates : public test::VulkanTest {};

// Every command of each call is counted, recorded or left out, the same number every call: a call
// whose values are all the shadow's counts them all as left out, and without the shadow none is.
TEST_F(DynamicStates, EachCallCountsEveryCommandRecordedOrLeftOut) {
    DrawState state;
    state.viewport = {0, 0, 64, 32};
    state.viewport_changed = true;
    const DynamicFeatures features = dynamic_features(device());
    const CoreDynamicValues first = core_dynamic_values(state, {64, 32}, features, {});
    state.stencil_reference = {1, 2};
    const CoreDynamicValues second = core_dynamic_values(state, {64, 32}, features, {});
    for (const bool shadow : {true, false}) {
        SCOPED_TRACE(shadow);
        CommandStream stream(device(), {});
        Commands commands(device(), stream);
        DynamicState dynamic(device().calls(), commands, stream, features, shadow);
        stream.recording();
        dynamic.record(first);
        const DynamicCounters once = dynamic.counters();
        EXPECT_EQ(once.left_out, 0u);
        const std::uint64_t per_call = once.recorded;
        EXPECT_GE(per_call, 21u);
        dynamic.record(first);
        dynamic.record(second);  // the front and back references differ: two commands
        const DynamicCounters after = dynamic.counters();
        EXPECT_EQ(after.recorded + after.left_out, 3 * per_call);
        EXPECT_EQ(after.left_out, shadow ? 2 * per_call - 2 : 0u);
        dynamic.forget();
        dynamic.record(second);
        EXPECT_EQ(dynamic.counters().recorded, after.recorded + per_call);
        stream.submit();
        stream.wait_all();
    }
}

}  // namespace
}  // namespace ks::gfx::vk
