/*
 * Checks how the front end finds procedures by name and what it does with names it lacks, features
 * it ignores, device integers and debug labels. The first tests go over the tables themselves; the
 * later ones make calls through a front end with a recording renderer and compare results, printed
 * notices or the way the process ends.
 */
#include "gfx/nvn/procedures.h"

#include "base/text.h"
#include "gfx/nvn/selftest.h"
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

TEST(NvnProcedures, EveryProcedureOfTheSdkIsServed) {
    const std::string listing =
        must(read_text(repository() / "sample/sdk/module/nvn/procedure_names.inc"));
    int names = 0;
    for (const std::string_view line : split_lines(listing)) {
        for (const std::string_view word : split_words(line)) {
            if (line.starts_with("procedures") && word != "procedures") {
                EXPECT_TRUE(nvn::nvn_api_lookup("nvn" + std::string(word))) << word;
                ++names;
            }
        }
    }
    // Guards the loop above: if the listing changed its form and no line matched, the test would
    // otherwise pass without looking up a name.
    EXPECT_GT(names, 500);
}

// The look-up takes the first row of a name, so a second one would never be reached.
TEST(NvnProcedures, EachNameHasOneRow) {
    std::map<std::string_view, int> rows;
    // The tables are listed by hand, so a new one is checked for duplicates only once it is added
    // here. Counting across all of them also finds a name that two tables share.
    for (const core::HandlerTable table :
         {nvn::binding_commands, nvn::command_buffer_calls, nvn::descriptor_pool_calls,
          nvn::device_calls, nvn::event_calls, nvn::inert_calls, nvn::memory_calls,
          nvn::ordering_commands, nvn::program_calls, nvn::queue_calls, nvn::render_state_calls,
          nvn::sampler_calls, nvn::state_commands, nvn::sync_calls, nvn::texture_calls,
          nvn::texture_view_calls, nvn::window_calls, nvn::work_commands}) {
        for (const core::host_handler_entry& row : table)
            ++rows[row.name];
    }
    for (const auto& [name, count] : rows)
        EXPECT_EQ(count, 1) << name;
}

TEST(NvnProcedures, ANameKeepsItsAddress) {
    Nvn nvn;
    const auto fetch = [&](const char* name) {
        return nvn.call<core::GuestAddress>("nvnDeviceGetProcAddress", nullptr, name);
    };
    EXPECT_EQ(fetch("nvnDeviceGetProcAddress"), nvn.address_of("nvnDeviceGetProcAddress"));
    EXPECT_NE(fetch("nvnCommandBufferCallCommands"), fetch("nvnCommandBufferCopyCommands"));
}

TEST(NvnProcedures, AnUnknownNameStopsTheHostOnlyWhenItIsCalled) {
    // The setting is matched by case: WARN is not warn, so the call still stops the host. The next
    // test gives the lower-case word and gets 0 back.
    const ScopedEnv capitals("KS_NVN_MISSING", "WARN");
    Nvn nvn;
    EXPECT_THAT(console_of([&] { EXPECT_NE(nvn.address_of("nvnNope"), 0u); }),
                StartsWith("nvn: MISSING at fetch: the game obtained nvnNope,"));
    // Fetching the name has only printed a notice; the call itself ends the process, after showing
    // the first four arguments in hexadecimal.
    const Ending ending = ending_of([&] { nvn.call("nvnNope", 1, 2, 3, 0xab); });
    EXPECT_EQ(ending.code, 6);
    EXPECT_THAT(ending.console,
                HasSubstr("nvn: MISSING function nvnNope was called (x0=1 x1=2 x2=3 x3=ab)\n"
                          "nvn: stopping: nvnNope has no implementation"));
}

TEST(NvnProcedures, AnUnknownNameMayAnswerZero) {
    const ScopedEnv warn("KS_NVN_MISSING", "warn");
    EXPECT_EQ(Nvn().call<int>("nvnNope", 7), 0);
}

TEST(NvnProcedures, IgnoredFeaturesShareThreeNotices) {
    Nvn nvn;
    const std::string printed = console_of([&] {
        for (const char* name : {"BeginTransformFeedback", "EndTransformFeedback"}) {
            nvn.command(name, 1, 2, 3);
            nvn.command(name, 1, 2, 3);
        }
    });
    // Four calls give three lines: two for Begin and the first End, which is matched here. The
    // second End is silent, so the limit is common to the names and not one for each.
    EXPECT_THAT(split_lines(printed),
                ElementsAre(_, _, "nvn55: nvnCommandBufferEndTransformFeedback (x1 1 x2 2 x3 3)"));
}

TEST(NvnDevice, TheSdksValuesComeBeforeTheBuiltInOnes) {
    static constexpr std::int32_t from_sdk[] = {-1, 99};
    Nvn nvn({}, std::make_unique<Host>(), [] { return nvn::SdkFacts{.device_info = from_sdk}; });
    const std::string trace = trace_of([&] {
        // The SDK gives two values. Its -1 for parameter 0 is passed over for the built-in 55, its
        // 99 for parameter 1 is used, and later parameters lie beyond its list.
        for (const auto& [parameter, expected] :
             {std::pair{0, 55}, {1, 99}, {36, 1 << 20}, {88, 0}, {300, 0}}) {
            // Starts at a value that is never expected, so the zeros below must have been written
            // by the call.
            std::int32_t value = -1;
            nvn.call("nvnDeviceGetInteger", nullptr, parameter, &value);
            EXPECT_EQ(value, expected) << parameter;
        }
        // A null result pointer must be harmless and is still counted: the counts are keyed in
        // hexadecimal, and 36 appears as 24:2. Parameter 300 answers 0 but is not in them.
        nvn.call("nvnDeviceGetInteger", nullptr, 36, nullptr);
    });
    EXPECT_EQ(split_lines(trace).size(), 4u) << trace;
    EXPECT_THAT(nvn::front_end().device_info.nvn_print_getinteger_counts(),
                EndsWith(": 0:1 1:1 24:2 58:1\n"));
}

TEST(NvnDevice, LabelsAreCutAndGoWithTheirObject) {
    Nvn nvn;
    const NvnObject texture = nvn.texture(small_texture);
    nvn.call("nvnTextureSetDebugLabel", texture, std::string(200, 'x').c_str());
    // A label keeps at most 95 characters of the 200, and finalizing the texture removes it, so a
    // later object at that address does not inherit it.
    EXPECT_EQ(nvn.device().labels.nvn_label_get(texture), std::string(95, 'x'));
    EXPECT_TRUE(record_at<nvn::TextureObject>(texture).labelled);
    nvn.call("nvnTextureFinalize", texture);
    EXPECT_EQ(nvn.device().labels.nvn_label_get(texture), "");

    const NvnObject commands = nvn.object();
    // A null label is accepted, and the object must have its record afterwards.
    nvn.call("nvnCommandBufferSetDebugLabel", commands, nullptr);
    EXPECT_TRUE(core::guest_pointer<nvn::CommandBufferObject>(commands)->record());
}

TEST(NvnSelfTest, HandlesAndDrawTextureWordsAreTheSdks) {
    EXPECT_EQ(
        console_of([] { nvn::nvn_c4(), nvn::nvn_c5(); }),
        "  nvn_c4: 12 DrawTexture encoder cases, 0 failed\n  nvn_c5: 60 handle cases, 0 failed\n");
}

}  // namespace
}  // namespace ks::test
