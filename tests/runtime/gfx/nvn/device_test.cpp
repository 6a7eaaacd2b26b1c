// The render thread and the reports, seen through the front end.
#include <thread>

#include "base/text.h"
#include "gfx/common/renderer_choice.h"
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

// An empty value counts as unset and leaves the configured renderer. Names are matched by case, so
// GL is an error and not a fallback.
TEST(Device, TheVariableOverridesTheConfiguredRenderer) {
    const auto chosen = [](const char* value) {
        const ScopedEnv setting("KS_RENDERER", value);
        return choose_renderer(RendererKind::vulkan);
    };
    EXPECT_EQ(chosen("")->kind, RendererKind::vulkan);
    EXPECT_EQ(chosen("gl")->kind, RendererKind::opengl);
    EXPECT_EQ(error_of(chosen("GL")), "nvn: KS_RENDERER=GL is not a renderer (gl, vk)");
}

// The text of the renderer's own error must come through unchanged, with no prefix.
TEST(Device, AFailedStartIsTheRenderersError) {
    struct Broken : RecordingRenderer {
        Result<> start(Device&) override { return fail("no driver"); }
    };
    Host host;
    EXPECT_EQ(error_of(Device::nvn_renderer_start(std::make_unique<Broken>(), host)), "no driver");
}

TEST(Device, TheRenderThreadsOwnJobsRunAtOnce) {
    Nvn nvn({.shuts_down = true});
    RenderThread& thread = nvn.device().render_thread;
    std::string order;
    // The outer job occupies the render thread. Were the inner post queued, its letter would come
    // after the c; were the inner wait queued, it would wait for a job behind itself and never
    // return.
    thread.nvn_job_run_and_wait(JobKind::other, [&] {
        thread.nvn_job_post(JobKind::other, [&] { order += 'a'; });
        thread.nvn_job_run_and_wait(JobKind::other, [&] { order += 'b'; });
        order += 'c';
    });
    EXPECT_EQ(order, "abc");
    nvn.device().shut_down();
    EXPECT_THAT(nvn.renderer().take_calls(), ElementsAre("shutdown"));
}

// The pacer's refresh clock and the deadline timer post these from threads of their own.
TEST(Device, HeldPicturesAreShownByPostedJobsOnlyForARendererThatHoldsThem) {
    for (const bool holds : {true, false}) {
        Nvn nvn({.held_presents = holds});
        std::thread([&] {
            nvn.device().nvn_post_present_now();
            nvn.device().nvn_post_present_late();
        }).join();
        // The thread is joined first, so both posts are queued ahead of this barrier and have run
        // when it returns.
        nvn.device().render_thread.nvn_job_barrier();
        const std::vector<std::string> calls = nvn.renderer().take_calls();
        const std::vector<std::string> held = {"present_held at_tick",
                                               "present_held after_generated"};
        if (holds)
            EXPECT_THAT(calls, IsSupersetOf(held));
        else
            EXPECT_THAT(calls, Not(Contains(StartsWith("present_held"))));
    }
}

TEST(Device, FramesAreReportedEveryThreeHundred) {
    const Scratch folder;
    const ScopedEnv times("KS_FRAMETIMES", folder / "times");
    const std::string printed = console_of([] {
        // The front end is destroyed inside the capture, so whatever it prints on the way out is
        // among the lines too.
        Nvn nvn;
        for (int frame = 1; frame <= 600; ++frame) {
            // Frames 451 to 600 call Finish, 150 of the second 300, hence 0.50 calls a frame there
            // and no Finish at all in the first report.
            if (frame > 450)
                nvn.call("nvnQueueFinish", nvn.queue());
            nvn.present(0, 0);
        }
    });
    const auto lines = split_lines(printed);
    // The space after "frame" matters: it keeps the "frames 300..600" summaries out of this count.
    EXPECT_THAT(lines, Contains(StartsWith("nvn_test: frame ")).Times(3 + 40 + 1));
    EXPECT_THAT(
        lines,
        IsSupersetOf<Matcher<std::string_view>>({
            StartsWith("nvn_perf: frames 0..300 frame time ms: avg "),
            AllOf(StartsWith("nvn_jobwait: frames 0..300"), Not(HasSubstr("Finish"))),
            AllOf(StartsWith("nvn_jobwait: frames 300..600"), HasSubstr(" | Finish 0.50 calls "),
                  HasSubstr(" | PresentTexture (waited) 1.00 calls ")),
            AllOf(StartsWith("nvn_test: frames 300..600: "), EndsWith(" fps, 2 draws per frame")),
            StartsWith("nvn_perf: cpu ms/frame by thread"),
        }));
    // A frame time lies between two presents, so 600 frames give 599.
    EXPECT_EQ(split_lines(folder.read("times")).size(), 599u);
}

TEST(Device, TheJobLogShowsItsWindowOfFrames) {
    // The log starts at frame 2 and covers one frame. Each of the four frames calls Finish, but
    // only the lines of frame 2 may appear, and the total of 8 events is for that window.
    const ScopedEnv setting("KS_JOBLOG", "2,1");
    Nvn nvn;
    const std::string printed = console_of([&] {
        for (int frame = 1; frame <= 4; ++frame) {
            nvn.call("nvnQueueFinish", nvn.queue());
            nvn.present(0, 0);
        }
    });
    EXPECT_THAT(split_lines(printed),
                AllOf(Contains(AllOf(StartsWith("joblog: frame 2 "), EndsWith(" Finish"))).Times(4),
                      Contains("joblog: 8 events").Times(1)));
}

TEST(Device, TheJobLogReportsOnlySoManyLongBlocks) {
    using namespace std::chrono_literals;
    // Blocks of 4 ms or more are reported, and one report at most: 3 ms prints nothing, the first
    // 5 ms prints, and the second finds the allowance spent.
    JobLog log("slow,4,1");
    // One fixed moment serves all the times below, so the lengths are exact and do not depend on
    // how fast the test runs.
    const auto now = platform::Clock::now();
    // This event is 25 ms older than the block and must be left out of the report, which lists the
    // one wait.
    log.nvn_joblog_record("post", JobKind::flush, nullptr, now - 30ms);
    log.nvn_joblog_record("wait", JobKind::finish, nullptr, now - 5ms);
    EXPECT_EQ(console_of([&] { log.note_block(now - 3ms, now); }), "");
    EXPECT_THAT(
        console_of([&] { log.note_block(now - 5ms, now); }),
        AllOf(HasSubstr("blocked 5.00 ms"), EndsWith("wait     Finish\njoblog: 1 events\n")));
    EXPECT_EQ(console_of([&] { log.note_block(now - 5ms, now); }), "");
}

TEST(Device, TheRaceCheckFollowsCallsAndNamesTheMoment) {
    const ScopedEnv setting("KS_RACECHK", "");
    Nvn nvn;
    std::array<std::uint32_t, 4> uniforms{}, vertices{};
    nvn.command("BindUniformBuffer", 1, 3, &uniforms, sizeof uniforms);
    // The uniform buffer is bound in a list of its own and reached through CallCommands, so the
    // check has to follow the call to find it.
    const CommandHandle called = nvn.end_recording();
    nvn.command("CallCommands", 1, &called);
    nvn.command("BindVertexBuffer", 0, &vertices, sizeof vertices);
    // Written while the batch replays, this change can only be caught by a comparison after the
    // replay; the uniform's is there before it starts.
    nvn.renderer().during_replay = [&] { vertices[0] = 1; };
    const std::string printed = console_of([&] {
        // The render thread stays held through the one job that submitting queues, so the uniform
        // changes after the submit and before the replay. The barrier in calls() is one job more
        // than expected and lets it go; without that limit the barrier would wait forever.
        const HeldRenderThread held(nvn.device(), 1);
        nvn.submit();
        // Element 2 of 32-bit values lies at byte 8, the +8 of the report.
        uniforms[2] = 0xAB00;
        nvn.calls();
    });
    EXPECT_THAT(
        split_lines(printed),
        ElementsAre(
            AllOf(HasSubstr(
                      "UNIFORM range 0 of the batch (BindUniformBuffer, stage/first 1, slot 3)"),
                  HasSubstr("start of its replay; first difference at +8: at submit 00000000"),
                  HasSubstr("now 0000ab00")),
            AllOf(HasSubstr("vertex range 1"), EndsWith("DURING its replay"))));
}

TEST(Device, ComputeResultsAreCapturedOnceForEachInput) {
    const Scratch folder;
    const ScopedEnv setting("KS_COMPUTE_CMP", folder.path());
    ComputeCompare compare;
    std::array<char, 2> memory{};
    const BufferRange storage[] = {{core::guest_address(&memory[0]), 1},
                                   {core::guest_address(&memory[1]), 1}};
    // The mask 0b10 marks the second range as the output, so the first byte is the input. Input a
    // comes twice and keeps its first result, x; y is not captured, and the new input b adds z.
    for (const std::array<char, 2> contents : {std::array{'a', 'x'}, {'a', 'y'}, {'b', 'z'}}) {
        memory = contents;
        compare.nvn_compute_compare({{}, storage, 0b10, bytes_of("code"), {1, 1, 1}});
        // Flushed in every round, before the next contents overwrite the memory that the ranges
        // point to.
        compare.nvn_compute_compare_flush();
    }
    std::vector<std::string> captured;
    for (const auto& file : std::filesystem::directory_iterator(folder.path()))
        captured.push_back(must(read_text(file)));
    EXPECT_THAT(captured, UnorderedElementsAre("x", "z"));
}

}  // namespace
}  // namespace ks::test
