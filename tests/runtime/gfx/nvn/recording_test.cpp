/*
 * Issues commands to a command buffer and reads them back as typed records, to check how raw
 * arguments become fields and which calls leave no record. The record helper returns the fields of
 * a single command, while recorded() gives a whole list to walk. A finished list is known by the
 * handle from end_recording, which nvn_cmdlist_lookup turns back into a list. Presents act as the
 * clock: the later tests count them to see when a list is dropped.
 */
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

using std::uint64_t;

// The views are used after the list passed in may be gone, so nvn_command_name has to return text
// that does not live in the list.
std::vector<std::string_view> names_in(const CommandList& list) {
    std::vector<std::string_view> names;
    for (const nvn_cmd_record& record : list)
        names.push_back(nvn_command_name(record.opcode));
    return names;
}

TEST(NvnRecording, DrawsCarryTheirArgumentsAndDefaults) {
    Nvn nvn;
    // The two 77s are no arguments of DrawArrays and must not leak in; the last two fields keep
    // their defaults 0 and 1.
    EXPECT_THAT(nvn.record<cmd::DrawArrays>("DrawArrays", 4, 1, 3, 77, 77),
                FieldsAre(4, 1, 3, 0, 1));
    EXPECT_THAT(nvn.record<cmd::DrawArrays>("DrawArraysInstanced", 4, 1, 3, 2, 9),
                FieldsAre(4, 1, 3, 2, 9));
    EXPECT_THAT(nvn.record<cmd::DrawElements>("DrawElementsBaseVertex", 4, 1, 6, 0x1000, -2),
                FieldsAre(4, 1, 6, 0x1000, -2, 0, 1));
    EXPECT_THAT(nvn.record<cmd::DrawElements>("DrawElementsInstanced", 4, 1, 6, 0x1000, 2, 3, 5),
                FieldsAre(4, 1, 6, 0x1000, 2, 3, 5));
    // All indirect draws share one record. The first flag marks indexed draws, the second those
    // that read their count from memory; without a count the last three fields are 0, 1 and 0.
    EXPECT_THAT(nvn.record<cmd::DrawIndirect>("DrawElementsIndirect", 4, 2, 0x10, 0x20),
                FieldsAre(4, true, false, 2, 0x10, 0x20, 0, 1, 0));
    EXPECT_THAT(nvn.record<cmd::DrawIndirect>("MultiDrawArraysIndirectCount", 4, 0x20, 0x30, 8, 32),
                FieldsAre(4, false, true, 0, 0, 0x20, 0x30, 8, 32));
    EXPECT_THAT(nvn.record<cmd::DrawIndirect>("MultiDrawElementsIndirectCount", 4, 2, 0x10, 0x20,
                                              0x30, 8, 32),
                FieldsAre(4, true, true, 2, 0x10, 0x20, 0x30, 8, 32));
}

TEST(NvnRecording, FloatsAndIntegersComeFromTheirOwnRegisters) {
    Nvn nvn;
    // The AArch64 calling convention numbers floats and integers apart, so true comes right after
    // the command buffer although 0.5f stands before it. Counting them together would shift the
    // later arguments.
    EXPECT_THAT(nvn.record<cmd::ClearDepthStencil>("ClearDepthStencil", 0.5f, true, 7, 0xF0),
                FieldsAre(true, 0.5f, 7, 0xF0));
    // The first argument, 2, is read as false, where a C++ conversion to bool would give true.
    EXPECT_THAT(nvn.record<cmd::SetDepthBounds>("SetDepthBounds", 2, 0.25f, 0.75f),
                FieldsAre(false, 0.25f, 0.75f));
    EXPECT_THAT(nvn.record<cmd::SetViewports>("SetViewport", -1, 2, 30, 40).viewports[0],
                FieldsAre(-1.0f, 2.0f, 30.0f, 40.0f));
    // The array has only two levels, so reading four to fill the record would run past its end.
    const float levels[] = {3, 5};
    EXPECT_THAT(nvn.record<cmd::SetTessellationLevels>("SetInnerTessellationLevels", &levels),
                FieldsAre(false, ElementsAre(3, 5, 0, 0)));
}

TEST(NvnRecording, ObjectsBecomeRecordsAndStructuresAreCopied) {
    Nvn nvn;
    const NvnObject texture = nvn.texture(small_texture);
    nvn_texture* const record = &record_at<nvn::TextureObject>(texture);
    const NvnObject view = nvn.defaults("TextureView");
    nvn.call("nvnTextureViewSetLevels", view, 2, 1);
    const CopyRegion region = {1, 2, 3, 4, 5, 6};
    const ColorBits color = {9, 8, 7, 6};

    const auto clear =
        nvn.record<cmd::ClearTexture>("ClearTexturei", texture, view, nullptr, &color, 3);
    EXPECT_THAT(clear,
                FieldsAre(FieldsAre(record, _), true, _, 3, ColorKind::signed_integer, color));
    EXPECT_EQ(clear.target.view.first_level(), 2);

    // The stride belongs to the command buffer and outlasts end_recording: the copy in the next
    // list still has 512.
    nvn.command("SetCopyRowStride", 512);
    nvn.end_recording();
    EXPECT_THAT(nvn.record<cmd::CopyBufferToTexture>("CopyBufferToTexture", 0x1000, texture,
                                                     nullptr, &region),
                FieldsAre(FieldsAre(0x1000, 512, 0), ViewedTexture{record, {}}, region));

    // Entry 1 was never initialized as a texture and becomes null. Entry 7 is the last of the
    // eight that are kept; the two after it are dropped.
    const std::vector<NvnObject> ten = {texture, nvn.object(), 0,       0,      0, 0,
                                        0,       texture,      texture, texture};
    const auto targets = nvn.record<cmd::SetRenderTargets>("SetRenderTargets", 10, ten.data(),
                                                           nullptr, texture, view);
    ASSERT_EQ(targets.colors.size(), 8u);
    EXPECT_EQ(targets.colors[1].texture, nullptr);
    EXPECT_EQ(targets.colors[7].texture, record);
    EXPECT_EQ(targets.depth, clear.target);

    EXPECT_EQ(nvn.record<cmd::DebugGroup>("PushDebugGroup", 1, std::string(300, 'g').c_str()).text,
              std::string(255, 'g'));
}

TEST(NvnRecording, ArraysAreCutToTheirTable) {
    Nvn nvn;
    const BufferRange ranges[] = {{1, 2}, {3, 4}};
    constexpr uint64_t noise = 0xABCD'0000'0000;
    // The noise above bit 31 is ignored. Of the 1000 ranges only slots 14 and 15 exist, so two are
    // read, which is all the array holds.
    const auto bind = nvn.record<cmd::BindUniformBuffer>("BindUniformBuffers", noise | 1,
                                                         noise | 14, noise | 1000, &ranges);
    EXPECT_THAT(bind, FieldsAre(nvn_shader_stage::fragment, 14, ElementsAreArray(ranges)));
    EXPECT_THAT(nvn.record<cmd::BindVertexBuffer>("BindVertexBuffers", 0, 2, nullptr).ranges,
                ElementsAre(BufferRange{}, BufferRange{}));
    EXPECT_THAT(
        nvn.record<cmd::BindVertexAttribState>("BindVertexAttribState", 0, nullptr).attributes,
        IsEmpty());
    // At offset 13 of 16 bytes there is room for 16 - 13 = 3, so only "abc" is kept.
    EXPECT_THAT(
        nvn.record<cmd::UpdateUniformBuffer>("UpdateUniformBuffer", 0x1000, 16, 13, 8, "abcdefgh"),
        FieldsAre(0x1000, 13, ElementsAre('a', 'b', 'c')));
}

TEST(NvnRecording, NegativeAndOutOfRangeArgumentsRecordNothing) {
    Nvn nvn;
    const FloatRectangle no_width = {7, 9, 7, 30};
    // Its address serves as the array argument, so those calls are refused for their numbers and
    // not for a null pointer.
    const uint64_t word = 0;
    nvn.command("BindUniformBuffers", 0, 0, -1, &word);
    nvn.command("BindUniformBuffer", 0, 16, 0x1000, 16);
    nvn.command("BindStorageBuffer", 6, 0, 0x1000, 16);
    nvn.command("BindTextures", 0, -1, 2, &word);
    nvn.command("BindImage", 5, 8, 1);
    nvn.command("BindVertexStreamState", -3, &word);
    nvn.command("SetViewports", 16, 1, &word);
    nvn.command("CallCommands", -1, &word);
    nvn.command("ClearColor", 8, nullptr, 0xF);
    nvn.command("UpdateUniformBuffer", 0x1000, 16, 0, -8, &word);
    nvn.command("UpdateUniformBuffer", 0x1000, 16, -8, 8, &word);
    nvn.command("DispatchCompute", 1, -1, 1);
    nvn.command("DrawArrays", 4, -1, 3);
    nvn.command("DrawArraysInstanced", 4, 0, 3, 0, -1);
    nvn.command("DrawElements", 4, 1, -6, &word);
    nvn.command("DrawElementsInstanced", 4, 1, 6, &word, 0, -1, 1);
    nvn.command("DrawTexture", 1, &no_width, &no_width);
    EXPECT_THAT(names_in(nvn.recorded()), IsEmpty());
}

TEST(NvnRecording, TheChainSkipsStateUnlessTheWayIsTooFar) {
    // The chain leads past plain state from one important record to the next. With 524,280 bytes
    // from Barrier to DrawArrays it meets three records; eight bytes more are too far for one
    // step, and a fourth is met.
    for (const auto& [distance, met] : {std::pair{524'280u, 3u}, {524'288u, 4u}}) {
        Nvn nvn;
        const cmd::UpdateUniformBuffer update{};
        // The barrier, the fixed part of the update and this data add up to distance, which is
        // where the draw begins.
        const Bytes data(distance - record_size(cmd::Barrier{}) - record_size(update));
        nvn.command("Barrier", 0);
        nvn.command("UpdateUniformBuffer", 0x1000, data.size(), 0, data.size(), data.data());
        nvn.command("DrawArrays", 4, 0, 3);
        nvn.command("SetLineWidth", 1.0f);
        nvn.command("BindProgram", nullptr, 1);
        const auto names = names_in(nvn.recorded().chain());
        EXPECT_EQ(names.size(), met) << distance;
        EXPECT_THAT(names, IsSupersetOf({"Barrier", "DrawArrays", "BindProgram"}));
    }
}

TEST(NvnRecording, TheGameIsAskedForMoreCommandMemory) {
    Nvn nvn;
    std::vector<std::array<uint64_t, 4>> asked;
    NvnCaller inner;
    // The callback records a command, adds 30 bytes and overwrites x0 to x7, so the code that
    // called it must not count on those registers afterwards.
    nvn.command("SetMemoryCallback", guest_function([&](Ctx& c) {
                    asked.push_back({c.x[0], c.x[1], c.x[2], c.x[3]});
                    // The first 24 bytes are full at this point. The barrier must not ask for
                    // memory again, and it lands before the command that is still waiting.
                    inner.call("nvnCommandBufferBarrier", c.x[0], 0);
                    inner.call("nvnCommandBufferAddCommandMemory", c.x[0], 0, 0, 30);
                    std::fill_n(c.x, 8, 0xDEAD);
                }));
    nvn.command("SetMemoryCallbackData", 0x55);
    // A BindUniformBuffer takes 24 bytes: the first fills this memory exactly, the second has to
    // ask, and 30 - 24 leaves the 6 checked below.
    nvn.command("AddCommandMemory", 0, 0, 24);
    nvn.command("BindUniformBuffer", 0, 0, 0x1000, 16);
    EXPECT_THAT(asked, IsEmpty());
    nvn.command("BindUniformBuffer", 0, 1, 0x2000, 16);
    EXPECT_THAT(asked, ElementsAre(ElementsAre(nvn.command_buffer(), 0, 256, 0x55)));
    EXPECT_EQ(nvn.command<uint64_t>("GetCommandMemoryFree"), 6u);

    nvn.command("SetCommandMemoryCallbackEnabled", false);
    nvn.command("SetRenderTargets", 0, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(asked.size(), 1u);
    // With the callback off, the 296 bytes are recorded all the same. Used rises to 320, past the
    // 30 added, and free stops at 0 instead of wrapping round.
    EXPECT_EQ(nvn.command<uint64_t>("GetCommandMemoryUsed"), 24u + 296);
    EXPECT_EQ(nvn.command<uint64_t>("GetCommandMemoryFree"), 0u);
    EXPECT_THAT(names_in(nvn.recorded()), ElementsAre("BindUniformBuffer", "Barrier",
                                                      "BindUniformBuffer", "SetRenderTargets"));
}

TEST(NvnRecording, AListLivesWhileItIsUsedAndUntilItIsFinalized) {
    Nvn nvn;
    CommandLists& lists = nvn.device().command_lists;
    const CommandHandle used = nvn.end_recording(), idle = nvn.end_recording(),
                        spare = nvn.end_recording();
    EXPECT_FALSE(lists.nvn_cmdlist_lookup(0));
    EXPECT_FALSE(lists.nvn_cmdlist_lookup(used | 1ull << 63));
    const CommandList empty = lists.nvn_cmdlist_lookup(used).value();
    EXPECT_EQ(empty.begin(), empty.end());

    for (int frame = 1; frame <= 240; ++frame)
        nvn.present(0, 0);
    // A lookup counts as use: this one carries the list past the next present, which drops idle.
    // Looking up idle here would save it too.
    EXPECT_TRUE(lists.nvn_cmdlist_lookup(used));
    nvn.present(0, 0);
    EXPECT_TRUE(lists.nvn_cmdlist_lookup(used));
    EXPECT_FALSE(lists.nvn_cmdlist_lookup(idle));
    // The place of spare is used again with the high half of the handle raised by one, so the old
    // handle cannot find the new list.
    EXPECT_EQ(nvn.end_recording(), spare + (1ull << 32));

    nvn.call("nvnDeviceFinalizeCommandHandle", nullptr, used);
    nvn.present(0, 0);
    EXPECT_FALSE(lists.nvn_cmdlist_lookup(used));
}

TEST(NvnRecording, AListIsKeptForFourSecondsOfFramesAtLeastThirty) {
    struct RatedHost : Host {
        explicit RatedHost(int rate) : rate(rate) {}
        int frame_rate() const override { return rate; }
        int rate;
    };
    // Frames kept are four times the rate, taken as at least 30: 20 gives 30 * 4 = 120 and 144
    // gives 576.
    for (const auto& [rate, kept] : {std::pair{20, 120}, {30, 120}, {144, 576}}) {
        Nvn nvn({}, std::make_unique<RatedHost>(rate));
        CommandLists& lists = nvn.device().command_lists;
        // Two lists are needed because checking the first extends its life; the second stays
        // untouched until the present that ends it.
        const CommandHandle first = nvn.end_recording(), second = nvn.end_recording();
        for (int frame = 1; frame <= kept; ++frame)
            nvn.present(0, 0);
        EXPECT_TRUE(lists.nvn_cmdlist_lookup(first)) << rate;
        nvn.present(0, 0);
        EXPECT_FALSE(lists.nvn_cmdlist_lookup(second)) << rate;
    }
}

TEST(NvnRecording, ALargeBufferServesALaterRecording) {
    Nvn nvn;
    const auto record_frame = [&] {
        for (int i = 0; i < 5000; ++i)
            nvn.command("DrawArrays", 4, 0, 3);
        const CommandHandle handle = nvn.end_recording();
        const void* start = &*nvn.device().command_lists.nvn_cmdlist_lookup(handle)->begin();
        // Finalizing and then presenting lets go of the list, so that its buffer is free for the
        // next round.
        nvn.call("nvnDeviceFinalizeCommandHandle", nullptr, handle);
        nvn.present(0, 0);
        return start;
    };
    // Only good for comparing: the list it pointed into is gone by now.
    const void* first = record_frame();
    EXPECT_EQ(record_frame(), first);
}

}  // namespace
}  // namespace ks::test
