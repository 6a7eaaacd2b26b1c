/*
 * Plays the game's side of queues, syncs and windows and checks what reaches the renderer, and in
 * which order. Calls post work to a render thread, and the renderer notes each piece as a line of
 * text that calls() or take_calls() hands over and clears. HeldRenderThread keeps that thread
 * back, which separates what the game's thread does alone from what must wait. A frame runs
 * through acquire, wait, submit and present in that order, and early presents depend on the steps
 * before them.
 */
#include <thread>

#include "base/text.h"
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

using enum WaitResult;
using std::uint64_t;

constexpr uint64_t forever = ~0ull;
// With sync_poll the game's thread can look at a fence itself; with paced_present a frame may go
// out before the game presents it.
constexpr RendererCapabilities polling{.sync_poll = true, .paced_present = true};

// Never blocks: a tick arrives at once, since ++ticks is non-zero and so true, and an early
// present is always allowed. The counters show whether a frame was paced twice.
struct PacedHost : Host {
    bool wait_for_tick() override { return ++ticks; }
    bool early_present_begin() override { return true; }
    void plan_present() override { ++plans; }
    void frame_done() override { ++frames; }
    std::optional<double> latency_trace_ms() const override { return trace_ms; }

    int ticks = 0, frames = 0, plans = 0;
    std::optional<double> trace_ms;
};

// A game with a window of three textures.
struct Game : Nvn {
    explicit Game(RendererCapabilities capabilities = {})
        : Nvn(capabilities, std::make_unique<PacedHost>()) {}

    PacedHost& host() { return static_cast<PacedHost&>(device().host); }
    WaitResult wait(uint64_t timeout) { return call<WaitResult>("nvnSyncWait", sync, timeout); }
    void fence() { call("nvnQueueFenceSync", queue(), sync, 0, 1); }

    int acquire() {
        // No valid index is -1, so a call that writes nothing cannot pass for texture 0.
        int index = -1;
        call("nvnWindowAcquireTexture", screen, sync, &index);
        return index;
    }

    // Members are initialised in the order of their declaration and window() reads textures, so
    // textures must stay above screen.
    const std::array<NvnObject, 3> textures = {texture(small_texture), texture(small_texture),
                                               texture(small_texture)};
    const NvnObject screen = window(textures);
    const NvnObject sync = initialized("Sync");
};

TEST(NvnQueue, WorkIsPostedInOrderWithACopyOfItsHandles) {
    Game game;
    {
        const HeldRenderThread held(game.device());
        game.command("DispatchCompute", 1, 1, 1);
        // The first list holds the dispatch, the second is empty and 77 is no known handle. The
        // renderer thus notes one name and one question mark, and the statistics count two lists
        // and one unknown handle.
        std::array handles = {game.end_recording(), game.end_recording(), CommandHandle{77}};
        game.call("nvnQueueSubmitCommands", game.queue(), 3, &handles);
        // The list is finalized and the array cleared before the render thread gets to run, so the
        // posted work must not depend on either of them.
        game.call("nvnDeviceFinalizeCommandHandle", nullptr, handles[0]);
        handles = {};
        game.call("nvnQueueSubmitCommands", game.queue(), -1, &handles);
        game.fence();
        game.call("nvnQueueFlush", game.queue());
        EXPECT_THAT(game.renderer().take_calls(), IsEmpty());
    }
    EXPECT_THAT(game.calls(), ElementsAre("submit DispatchCompute ?", "fence 1", "flush"));
    EXPECT_EQ(game.call<int>("nvnQueueGetTotalControlMemoryUsed", game.queue()), 64);
    EXPECT_EQ(game.call<int>("nvnQueueGetTotalComputeMemoryUsed", game.queue()), 256);
    EXPECT_THAT(nvn::front_end().nvn_gl_print_stats(),
                HasSubstr("2 command lists (1 unknown handles)"));
}

TEST(NvnQueue, QueueMemoryIsThreeSizesInWholePages) {
    Nvn nvn;
    const NvnObject builder = nvn.defaults("QueueBuilder");
    // One byte over 0x10000 costs a whole page: 348160 - 344064 = 4096. The other two sizes make
    // up 344064 - 65536 = 278528 bytes.
    for (const auto& [command_size, total] : {std::pair{0x10000, 344064}, {0x10001, 348160}}) {
        nvn.call("nvnQueueBuilderSetCommandMemorySize", builder, command_size);
        EXPECT_EQ(nvn.call<int>("nvnQueueBuilderGetQueueMemorySize", builder), total);
    }
}

TEST(NvnQueue, TheGameWaitsForALongSubmissionOrWhenToldTo) {
    for (const auto& [lists, always] :
         {std::pair<int, std::optional<std::string>>{4097, std::nullopt}, {1, ""}}) {
        const ScopedEnv setting("KS_SYNC_SUBMIT", always);
        Nvn nvn;
        const std::vector handles(lists, nvn.end_recording());
        nvn.call("nvnQueueSubmitCommands", nvn.queue(), lists, handles.data());
        // One wait in both rounds, so the count has to begin again with the second Nvn.
        EXPECT_EQ(statistics().calls[TimeCategory::wait_submit], 1) << lists;
    }
}

TEST(NvnQueue, ManyThreadsRecordSubmitAndWait) {
    constexpr int rounds = 100;
    Game game(polling);
    std::vector<std::array<NvnObject, 4>> objects(4);
    for (auto& own : objects)
        own = {game.object(), game.initialized("Sync"), game.object(), game.object()};
    // All four threads write to this pool, each to slot n in its round n, so they meet on the same
    // slots.
    const NvnObject pool = game.initialized("TexturePool", 0, 0, rounds);
    {
        // A jthread joins when it is destroyed, so the end of this block waits for all four. Only
        // then is the count of 4 * 100 submissions below complete.
        std::vector<std::jthread> threads;
        for (const auto& own : objects) {
            // Here own refers to an element of objects, so the captured reference stays valid when
            // the loop moves on. The vector must outlive the threads and must not grow while they
            // run.
            threads.emplace_back([&] {
                const auto [commands, sync, texture, queue] = own;
                NvnCaller caller;
                for (int round = 0; round < rounds; ++round) {
                    caller.call("nvnTextureInitialize", texture, &small_texture);
                    caller.call("nvnTexturePoolRegisterTexture", pool, round, texture, nullptr);
                    caller.call("nvnCommandBufferDrawArrays", commands, 4, 0, 3);
                    const auto list =
                        caller.call<CommandHandle>("nvnCommandBufferEndRecording", commands);
                    caller.call("nvnQueueSubmitCommands", queue, 1, &list);
                    caller.call("nvnDeviceFinalizeCommandHandle", nullptr, list);
                    caller.call("nvnQueueFenceSync", queue, sync, 0, 0);
                    // The fence may pass before or during the wait, so already_signalled and
                    // condition_satisfied are both fine. The comparison relies on these being the
                    // lowest values of WaitResult.
                    EXPECT_LE(caller.call<WaitResult>("nvnSyncWait", sync, forever),
                              condition_satisfied);
                    caller.call("nvnTextureFinalize", texture);
                }
            });
        }
        for (int frame = 0; frame < rounds; ++frame)
            game.present(game.screen, 0);
    }
    EXPECT_THAT(game.calls(), Contains("submit DrawArrays").Times(4 * rounds));
}

TEST(NvnSyncs, WithoutSyncPollTheRendererAnswers) {
    Game game;
    // No fence has been queued yet, so even an endless wait must fail instead of hanging.
    EXPECT_EQ(game.wait(forever), failed);
    EXPECT_FALSE(game.call<bool>("nvnQueueWaitSync", game.queue(), game.sync));
    game.fence();
    EXPECT_EQ(game.wait(5), already_signalled);
    game.call("nvnSyncFinalize", game.sync);
    // A finalized sync fails without asking the renderer: no sync_wait follows sync_finalize in
    // the list below.
    EXPECT_EQ(game.wait(5), failed);
    EXPECT_THAT(game.calls(), ElementsAre("sync_wait", "queue_wait_sync", "fence 1", "sync_wait",
                                          "sync_finalize"));
}

TEST(NvnSyncs, APassedFenceIsSeenPastABusyRenderThread) {
    Game game(polling);
    EXPECT_FALSE(game.call<bool>("nvnQueueWaitSync", game.queue(), game.sync));
    game.fence();
    EXPECT_THAT(game.calls(), ElementsAre("fence 1"));
    {
        const HeldRenderThread held(game.device(), 0);
        game.renderer().gpu_idle = false;
        EXPECT_EQ(game.wait(0), timeout_expired);
        // The endless wait can end only once this thread sets gpu_idle. Locals are destroyed in
        // reverse order, so it is joined before the render thread is let go.
        const std::jthread gpu([&] { game.renderer().gpu_idle = true; });
        EXPECT_LE(game.wait(forever), condition_satisfied);
        EXPECT_EQ(game.wait(0), already_signalled);
        EXPECT_TRUE(game.call<bool>("nvnQueueWaitSync", game.queue(), game.sync));
    }
    EXPECT_THAT(game.calls(), IsEmpty());

    // A fence that is only recorded has not passed.
    game.command("FenceSync", game.sync, 0, 0);
    // With the new fence not yet submitted, the game's thread cannot answer alone, and the wait
    // goes to the renderer even with sync_poll.
    game.wait(0);
    EXPECT_THAT(game.calls(), ElementsAre("sync_wait"));
}

TEST(NvnSyncs, TightPollingIsSlowedDown) {
    Game game(polling);
    game.renderer().gpu_idle = false;
    game.fence();
    game.calls();
    // The test leaves open how many polls it takes until the slowdown sets in. The bound keeps a
    // missing one from looping forever; the check below then sees a timeout of 0.
    for (int tries = 0; tries < 100'000 && game.renderer().sync_timeout == 0; ++tries)
        ASSERT_EQ(game.wait(0), timeout_expired);
    EXPECT_EQ(game.renderer().sync_timeout, 1'000'000u);
}

TEST(NvnWindows, TheActiveTexturesTakeTurns) {
    Game game;
    // None, a negative number and more than the window's three textures are all refused, so the
    // turn below still runs over three.
    for (const int refused : {0, -1, 4})
        game.call("nvnWindowSetNumActiveTextures", game.screen, refused);
    // Elements in braces are evaluated from left to right, so the acquires happen in the order
    // written; function arguments would not promise that.
    EXPECT_THAT((std::array{game.acquire(), game.acquire(), game.acquire()}), ElementsAre(1, 2, 0));
    game.call("nvnWindowSetNumActiveTextures", game.screen, 2);
    // A null index pointer still uses up a turn: this call takes texture 1, so the next acquire
    // gives 0.
    game.call("nvnWindowAcquireTexture", game.screen, game.sync, nullptr);
    EXPECT_THAT((std::array{game.acquire(), game.acquire(), game.acquire()}), ElementsAre(0, 1, 0));

    const NvnObject builder = game.defaults("WindowBuilder");
    game.call("nvnWindowBuilderSetTextures", builder, 3, &game.textures);
    game.call("nvnWindowBuilderSetNumActiveTextures", builder, 5);
    EXPECT_EQ(game.call<int>("nvnWindowGetNumActiveTextures", game.initialized("Window", builder)),
              3);
}

TEST(NvnWindows, ABuilderTakesAtMostSixTexturesAndCountsOfThirtyTwoBits) {
    Game game;
    std::array<NvnObject, 8> textures{};
    for (NvnObject& texture : textures)
        texture = game.texture(small_texture);
    const NvnObject builder = game.defaults("WindowBuilder");
    // Only the low 32 bits count, and without a sign: ~0ull is a huge number cut to 6, not -1, and
    // 1ull << 32 becomes 0.
    const struct {
        std::uint64_t count;
        int kept;
    } cases[] = {{2, 2}, {9, 6}, {~0ull, 6}, {0xFFFF'FFFF'0000'0003, 3}, {1ull << 32, 0}};
    for (const auto& [count, kept] : cases) {
        game.call("nvnWindowBuilderSetTextures", builder, count, &textures);
        EXPECT_EQ(game.call<int>("nvnWindowBuilderGetNumTextures", builder), kept) << count;
    }
    game.call("nvnWindowBuilderSetTextures", builder, 6, &textures);
    EXPECT_EQ(game.call<NvnObject>("nvnWindowBuilderGetTexture", builder, (1ull << 32) + 5),
              textures[5]);
    EXPECT_EQ(game.call<NvnObject>("nvnWindowBuilderGetTexture", builder, 6), 0u);
    EXPECT_EQ(game.call<int>("nvnWindowGetNumTextures", game.initialized("Window", builder)), 6);
}

TEST(NvnWindows, APresentNamesItsTextureCropAndFightFrame) {
    Game game;
    PixelRectangle crop;
    game.call("nvnWindowGetCrop", game.screen, &crop);
    EXPECT_THAT(crop, FieldsAre(0, 0, 64, 32));
    game.call("nvnWindowSetCrop", game.screen, 1, 2, 30, 20);
    game.device().markers.nvn_set_fight_frame(9);
    game.present(game.screen, 2);
    const auto texture = [&](int i) { return &record_at<nvn::TextureObject>(game.textures[i]); };
    // With the window's list of textures, which the renderer keeps tables of.
    const auto window_list = testing::ElementsAre(texture(0), texture(1), texture(2), nullptr,
                                                  nullptr, nullptr, nullptr, nullptr);
    EXPECT_THAT(game.renderer().presented,
                FieldsAre(texture(2), 2, FieldsAre(1, 2, 30, 20), 9, window_list));
    // An index outside the window still reaches the renderer as given, but with no texture.
    for (const int index : {-1, 3}) {
        game.present(game.screen, index);
        EXPECT_THAT(game.renderer().presented, FieldsAre(nullptr, index, _, 0, window_list));
    }
}

TEST(NvnWindows, AFrameIsPacedOnceAndPresentedOnce) {
    // Without the capabilities the game's own present does the work. With them the frame goes out
    // early, after the submit if KS_L1_PIPE is "1" and before it if "0". The game's present then
    // adds no second one, at most a capture marked with fight frame 5.
    const struct {
        RendererCapabilities capabilities;
        const char* pipe;
        std::vector<std::string> before_present, at_present;
    } cases[] = {
        {{}, "1", {"sync_wait", "submit"}, {"present 1"}},
        {polling, "1", {"submit", "present 1"}, {"capture 5"}},
        {polling, "0", {"present 1", "submit"}, {}},
    };
    for (const auto& [capabilities, pipe, before_present, at_present] : cases) {
        const ScopedEnv setting("KS_L1_PIPE", pipe);
        Game game(capabilities);
        const int index = game.acquire();
        // No fence was queued on this sync; the acquire alone is enough for the wait to succeed.
        EXPECT_EQ(game.wait(forever), condition_satisfied);
        game.submit();
        EXPECT_EQ(game.calls(), before_present);
        game.device().markers.nvn_set_fight_frame(5);
        game.present(game.screen, index);
        EXPECT_EQ(game.calls(), at_present);
        EXPECT_THAT(std::tuple(game.host().ticks, game.host().frames, game.host().plans),
                    FieldsAre(1, 1, capabilities.paced_present ? 1 : 0));
    }
}

TEST(NvnWindows, TheSubmitHoldWaitsForTheFirstReplayOfAFrame) {
    const ScopedEnv hold("KS_L1_SUBMIT_HOLD", "1"), pipe("KS_L1_PIPE", "0");
    Game game;
    game.acquire();
    game.wait(forever);
    {
        const HeldRenderThread held(game.device(), 1);
        game.submit();
        // The first submit of the frame returned only after its list had been replayed, so the
        // entry is there without any further waiting.
        EXPECT_THAT(game.renderer().take_calls(), ElementsAre("sync_wait", "submit"));
    }
    // Held again, so that the second submit cannot be replayed before the check: it returns at
    // once and its list is still outstanding.
    const HeldRenderThread held(game.device(), 1);
    game.submit();
    EXPECT_THAT(game.renderer().take_calls(), IsEmpty());
}

TEST(NvnWindows, TheLatencyTraceFollowsAFrame) {
    Game game;
    game.host().trace_ms = 1.5;
    const std::string printed = console_of([&] {
        const int index = game.acquire();
        game.wait(0);
        game.submit();
        game.present(game.screen, index);
    });
    EXPECT_THAT(printed, StartsWith("l1-trace:    +1.50 ?                          lr "));
    // Asks for these four lines in whatever order and lets other trace lines pass.
    EXPECT_THAT(
        split_lines(printed),
        IsSupersetOf({EndsWith(" window acquire (index 1)"), EndsWith(" (WINDOW texture)"),
                      EndsWith(" SUBMIT 1 lists: 1 0 0 0"), EndsWith(" PRESENT texture 1")}));
}

TEST(NvnWindows, AnEarlyPresentOfAnotherTextureIsReplaced) {
    Game game(polling);
    game.acquire();
    game.wait(forever);
    game.submit();
    // Texture 1 was acquired and went out early after the submit. Presenting 2 sends a second
    // present, so the game's choice comes last, and the statistics count one mismatch.
    game.present(game.screen, 2);
    EXPECT_THAT(game.calls(), ElementsAre("submit", "present 1", "present 2"));
    EXPECT_EQ(nvn::front_end().presenter.nvn_print_early_presents(),
              "l1: early presents 1, game presents that did not match an early present 1\n");
}

}  // namespace
}  // namespace ks::test
