/*
 * Calls NVN entry points by name and checks what memory pools, buffers, events, textures and
 * storage queries leave behind. Each test builds its own Nvn, makes its objects through it, and
 * then looks at return values, at the device's registries and records, or at the log of calls that
 * nvn.calls() returns. Two tests hold the render thread before they submit, so that the next call
 * meets work that is still queued. Bad input mostly yields zero, false or no effect, while storage
 * queries that have no answer end the host.
 */
#include "tests/runtime/gfx/nvn/fixture.h"

namespace ks::test {
namespace {

using core::guest_address;
using std::uint64_t;

TEST(NvnMemory, BuffersLieInTheirPool) {
    Nvn nvn;
    const auto memory = nvn.memory(0x1000);
    const uint64_t start = guest_address(memory.data());
    const NvnObject pool = nvn.memory_pool(memory), builder = nvn.defaults("BufferBuilder");
    // The builder is shared, so each call replaces its storage before the next buffer is
    // initialized from it.
    const auto buffer = [&](int offset, int size) {
        nvn.call("nvnBufferBuilderSetStorage", builder, pool, offset, size);
        return nvn.initialized("Buffer", builder);
    };
    const NvnObject outer = buffer(0x100, 0x400), inner = buffer(0x200, 0x10);
    EXPECT_EQ(nvn.call<uint64_t>("nvnMemoryPoolGetBufferAddress", pool), start);
    EXPECT_EQ(nvn.call<uint64_t>("nvnBufferMap", outer), start + 0x100);

    const MemoryRegistry& registry = nvn.device().memory;
    // 0x20F is the last byte of inner (0x200 + 0x10 - 1) and also lies in outer; the nested buffer
    // wins. At 0x210 the lookup falls back to outer, and 0x500 is outer's exclusive end (0x100 +
    // 0x400), where nothing is found.
    const auto found = registry.nvn_pool_find_containing(start + 0x20F).value();
    EXPECT_EQ(found.key, inner);
    EXPECT_EQ(registry.nvn_pool_find_containing(start + 0x210)->key, outer);
    EXPECT_FALSE(registry.nvn_pool_find_containing(start + 0x500));
    // A lookup result can outlive its buffer. nvn_pool_matches compares it with the registry as it
    // is now, so the same result stops matching once inner is finalized.
    EXPECT_TRUE(registry.nvn_pool_matches(found));
    nvn.call("nvnBufferFinalize", inner);
    EXPECT_FALSE(registry.nvn_pool_matches(found));

    // A pool over plain memory logs nothing. Once the memory starts with data_section_magic,
    // making a pool over it is logged as pool_created.
    EXPECT_THAT(nvn.calls(), IsEmpty());
    store(memory.data(), data_section_magic);
    nvn.memory_pool(memory);
    EXPECT_THAT(nvn.calls(), ElementsAre("pool_created"));
}

// The entries of finalized objects serve again, so a reader must never see half of one.
TEST(NvnMemory, ReadersSeeWholeEntriesWhileObjectsComeAndGo) {
    constexpr int writers = 3, rounds = 400;
    Nvn nvn;
    const auto memory = nvn.memory(0x10000);
    const uint64_t start = guest_address(memory.data());
    const NvnObject pool = nvn.memory_pool(memory);
    // Keys less than 8 apart share a bucket.
    const NvnObject buffers = nvn.object(), builders = nvn.object();
    const MemoryRegistry& registry = nvn.device().memory;
    // The writers give each buffer a size equal to its offset, so an entry mixed from two rounds
    // betrays itself: its size or address disagrees with its offset. An entry whose memory is 0
    // belongs to no live buffer and passes.
    const auto whole = [&](const nvn_mem_entry& entry) {
        return entry.memory == 0 || (entry.pool == pool && entry.memory == start + entry.offset &&
                                     entry.size == entry.offset);
    };

    std::atomic<int> running = writers;
    // Declared after everything the writers use, so that its destructor joins them first, even
    // when a failed ASSERT leaves the test early.
    std::vector<std::jthread> threads;
    for (int writer = 0; writer < writers; ++writer) {
        // The writer index is copied because the loop changes it while the threads run.
        threads.emplace_back([&, writer] {
            NvnCaller caller;
            for (int round = 0; round < rounds; ++round) {
                // Writer 0 moves between 0x100 and 0x178 and writer 2 between 0x300 and 0x378.
                // Consecutive rounds always differ, so values left from the round before can be
                // told from new ones.
                const int offset = 0x100 * (writer + 1) + 8 * (round % 16);
                caller.call("nvnBufferBuilderSetStorage", builders + writer, pool, offset, offset);
                caller.call("nvnBufferInitialize", buffers + writer, builders + writer);
                caller.call("nvnBufferFinalize", buffers + writer);
            }
            --running;
        });
    }
    while (running != 0) {
        for (int writer = 0; writer < writers; ++writer) {
            const nvn_mem_entry entry = registry.nvn_pool_entry(buffers + writer);
            ASSERT_TRUE(whole(entry)) << std::hex << entry.memory << " " << entry.size;
        }
        // Writer 1's and writer 2's buffers cover 0x3FF at all of their offsets (0x200 to 0x3FF
        // and 0x300 to 0x5FF at the lowest), so whether there is a hit depends on which of them is
        // alive at this moment.
        if (const auto found = registry.nvn_pool_find_containing(start + 0x3FF)) {
            // The buffer may be finalized or placed elsewhere between the two lookups. The range
            // found and the entry are therefore each checked on their own, not against each other.
            const nvn_mem_entry entry = registry.nvn_pool_entry(found->key);
            ASSERT_EQ(found->range.size, found->range.address - start);
            ASSERT_TRUE(whole(entry));
        }
    }
}

TEST(NvnMemory, AFlushMarksTheLiveTexturesThatItTouches) {
    Nvn nvn;
    const NvnObject pool = nvn.memory_pool(nvn.memory(0x10000));
    const auto texture = [&](uint64_t offset, int rows) {
        return nvn.texture({.flags = texture_flag_linear,
                            .format = 37,
                            .width = 100,
                            .height = rows,
                            .pool = pool,
                            .offset = offset});
    };
    // With rows of 400 bytes the textures cover 0 to 39999, 1000 to 4999, 5000 to 5399 and 4000 to
    // 7999, in the order of the marks below.
    const std::array objects = {texture(0, 100), texture(1000, 10), texture(5000, 1),
                                texture(4000, 10)};
    // The records are collected once, before any texture is finalized, so the fourth mark keeps
    // its place after objects[3] is gone.
    std::vector<nvn_texture*> textures = nvn.device().records.nvn_texture_list();
    const auto marked_by = [&](int offset, int size) {
        nvn.call("nvnMemoryPoolFlushMappedRange", pool, offset, size);
        std::string marks;
        // Reading a mark also clears it, so each string shows the work of one flush.
        for (nvn_texture* record : textures)
            marks += record->cpu_written.exchange(false) ? 'x' : '-';
        return marks;
    };
    // Byte 4999 is the last one of the second texture and lies just before the third.
    EXPECT_EQ(marked_by(4999, 1), "xx-x");
    nvn.call("nvnTextureFinalize", objects[3]);
    // Byte 5000 is also inside the fourth texture, which is finalized by now and must stay
    // unmarked.
    EXPECT_EQ(marked_by(5000, 1), "x-x-");
    // A flush that starts on the first texture's last byte still marks it, though the rest of the
    // flush lies beyond; one byte further on it marks nothing.
    EXPECT_EQ(marked_by(39999, 100), "x---");
    EXPECT_EQ(marked_by(40000, 100), "----");
}

TEST(NvnMemory, AnEventNeedsRoomForItsValue) {
    Nvn nvn;
    const NvnObject pool = nvn.memory_pool(nvn.memory(16));
    const NvnObject builder = nvn.defaults("EventBuilder"), event = nvn.object();
    // The value takes four bytes of the 16-byte pool: 12 + 4 just fits, 13 + 4 does not, and a
    // negative offset is refused. Signals to an event that failed to initialize are dropped and it
    // reads 0. On the good one, mode 1 adds to what is there, so 7 and then 5 read 12.
    for (const auto& [offset, value] : {std::pair{13, 0}, {-4, 0}, {12, 12}}) {
        nvn.call("nvnEventBuilderSetStorage", builder, pool, offset);
        EXPECT_EQ(nvn.call<bool>("nvnEventInitialize", event, builder), value != 0) << offset;
        nvn.call("nvnEventSignal", event, 0, 7);
        nvn.call("nvnEventSignal", event, 1, 5);
        EXPECT_EQ(nvn.call<int>("nvnEventGetValue", event), value) << offset;
    }
    // The recorded command holds the value's address in the pool, the mode and the number; the two
    // zeros between them do not appear in it.
    EXPECT_THAT(nvn.record<cmd::SignalEvent>("SignalEvent", event, 1, 0, 0, 9),
                FieldsAre(nvn.call<uint64_t>("nvnMemoryPoolMap", pool) + 12, 1, 9));
}

TEST(NvnTextures, AViewsOffsetFollowsTheLayout) {
    Nvn nvn;
    const NvnObject texture = nvn.texture({.target = texture::Target::array_2d,
                                           .format = 37,
                                           .width = 16,
                                           .height = 8,
                                           .depth = 3,
                                           .levels = 2});
    const NvnObject view = nvn.defaults("TextureView");
    // Layer 2 starts after two whole layers of two 512-byte levels, at 2 * 1024 = 2048, and its
    // level 1 lies 512 bytes further, at 2560. Levels 2 and -1 do not exist in this texture, and
    // their offset is 0.
    nvn.call("nvnTextureViewSetLayers", view, 2, 1);
    // Each level takes one GOB.
    for (const auto& [level, offset] : {std::pair{0, 2048}, {1, 2560}, {2, 0}, {-1, 0}}) {
        nvn.call("nvnTextureViewSetLevels", view, level, 1);
        EXPECT_EQ(nvn.call<int>("nvnTextureGetViewOffset", texture, view), offset) << level;
    }
    EXPECT_EQ(nvn.call<int>("nvnTextureGetDepth", texture), 3);
    EXPECT_EQ(nvn.call<int>("nvnTextureGetDepth", nvn.object()), 0);
}

TEST(NvnTextures, TexturesOfOneDescriptionCompareEqual) {
    Nvn nvn;
    TextureDescription description = small_texture;
    description.pool = nvn.memory_pool(nvn.memory(0x10000));
    // The twins are separate objects over the same pool and offset, so equality comes from the
    // description and not from identity.
    const NvnObject texture = nvn.texture(description), twin = nvn.texture(description);
    description.width += 1;
    const NvnObject wider = nvn.texture(description);
    for (const auto& [other, equal] :
         {std::pair{texture, true}, {twin, true}, {wider, false}, {nvn.object(), false}}) {
        // Both orders are asked because the object that was never initialized has to be unequal as
        // either argument.
        EXPECT_EQ(nvn.call<bool>("nvnTextureCompare", texture, other), equal) << other;
        EXPECT_EQ(nvn.call<bool>("nvnTextureCompare", other, texture), equal) << other;
    }
}

TEST(NvnTextures, HandlesResolveToWhatWasRegisteredWhenTheListWasSubmitted) {
    Nvn nvn;
    const NvnObject textures = nvn.initialized("TexturePool", 0, 0, 8),
                    samplers = nvn.initialized("SamplerPool", 0, 0, 8);
    const NvnObject first = nvn.texture(small_texture), second = nvn.texture(small_texture);
    const auto resolve = [&, pool = &record_at<nvn::TexturePoolObject>(textures)](uint64_t handle) {
        return nvn.device().descriptors.nvn_resolve_texture_handle(
            pool, &record_at<nvn::SamplerPoolObject>(samplers), {handle});
    };
    nvn.call("nvnTexturePoolRegisterTexture", textures, 5, first, nullptr);
    // The pool has slots 0 to 7, so this registration is one past the end and handle 8 finds no
    // texture.
    nvn.call("nvnTexturePoolRegisterTexture", textures, 8, first, nullptr);
    nvn.call("nvnSamplerPoolRegisterSamplerBuilder", samplers, 3, nvn.defaults("SamplerBuilder"));
    // This handle combines texture slot 5 with sampler slot 3. A bare 5 lacks the sampler part, so
    // it does not reach the sampler in slot 3.
    const auto handle = nvn.call<uint64_t>("nvnDeviceGetTextureHandle", nullptr, 5, 3);
    EXPECT_TRUE(resolve(handle).sampler);
    EXPECT_FALSE(resolve(5).sampler);
    EXPECT_FALSE(resolve(8).texture);

    const nvn_texture* seen = nullptr;
    nvn.renderer().during_replay = [&] { seen = resolve(handle).texture; };
    // Holding the render thread before the submission keeps the list queued when slot 5 is given
    // its second texture.
    const HeldRenderThread held(nvn.device(), 1);
    nvn.submit();
    nvn.call("nvnTexturePoolRegisterTexture", textures, 5, second, nullptr);
    // The check does no waiting of its own, so the replay must have run by the time the
    // registration returned, and it must have seen the slot's old texture.
    EXPECT_EQ(seen, &record_at<nvn::TextureObject>(first));
    EXPECT_EQ(resolve(handle).texture, &record_at<nvn::TextureObject>(second));
    // Finalizing the texture is enough to stop the handle from resolving; slot 5 is not registered
    // anew.
    nvn.call("nvnTextureFinalize", second);
    EXPECT_FALSE(resolve(handle).texture);
}

TEST(NvnTextures, FinalizingWaitsForQueuedWorkAndEmptiesTheAttachment) {
    Nvn nvn;
    const NvnObject texture = nvn.texture(small_texture);
    nvn_texture& record = record_at<nvn::TextureObject>(texture);
    // Gives the texture something to release, so that the empty attachment at the end means
    // something.
    record.attachment.ensure<int>(1);
    nvn.renderer().during_replay = [&] { EXPECT_FALSE(record.finalized); };
    const HeldRenderThread held(nvn.device(), 1);
    nvn.submit();
    nvn.call("nvnTextureFinalize", texture);
    // The second call must be harmless: the log below holds a single release, placed after the
    // submission that was queued first.
    nvn.call("nvnTextureFinalize", texture);
    nvn.call("nvnDeviceApplyDeferredFinalizes", nullptr);
    EXPECT_THAT(nvn.calls(), ElementsAre("submit", "release texture"));
    EXPECT_FALSE(record.attachment.get<int>());
}

TEST(NvnTextures, OnlyStridedTransfersTakeStrides) {
    Nvn nvn;
    const NvnObject texture = nvn.texture(small_texture);
    const CopyRegion region = {0, 0, 0, 4, 4, 1};
    // The plain call is given 64 and 256 too, but its strides must arrive as 0.
    nvn.call("nvnTextureWriteTexels", texture, nullptr, &region, 0x1000, 64, 256);
    EXPECT_THAT(nvn.renderer().transferred, FieldsAre(_, region, FieldsAre(0x1000, 0, 0), false));
    // The strided write takes one stride, so 64 arrives and 256 is ignored. The strided read below
    // takes both.
    nvn.call("nvnTextureWriteTexelsStrided", texture, nullptr, &region, 0x1000, 64, 256);
    EXPECT_THAT(nvn.renderer().transferred.memory, FieldsAre(0x1000, 64, 0));
    nvn.call("nvnTextureReadTexelsStrided", texture, nullptr, &region, 0x1000, 64, 256);
    EXPECT_THAT(nvn.renderer().transferred.memory, FieldsAre(0x1000, 64, 256));
    // A null region, like a texture that was never initialized, stops the call before it reaches
    // the renderer, so the log holds just the three transfers above.
    nvn.call("nvnTextureReadTexels", texture, nullptr, nullptr, 0x1000);
    nvn.call("nvnTextureInvalidateTexels", nvn.object(), nullptr);
    EXPECT_THAT(nvn.calls(), ElementsAre("write_texels", "write_texels", "read_texels"));
}

TEST(NvnStorage, WhatCannotBeAnsweredEndsTheHost) {
    Nvn nvn;
    // Unlike nvnTextureGetDepth, which answers 0 for such an object, a storage size query ends the
    // host with a message. The two endings here have different codes, 6 and 3.
    const Ending no_texture =
        ending_of([&] { nvn.call("nvnTextureGetStorageSize", nvn.object()); });
    EXPECT_THAT(
        no_texture,
        FieldsAre(6,
                  HasSubstr("nvnTextureGetStorageSize on a texture that was never initialized")));
    const NvnObject builder = nvn.defaults("TextureBuilder");
    EXPECT_THAT(ending_of([&] { nvn.call("nvnTextureBuilderGetStorageSize", builder); }),
                FieldsAre(3, HasSubstr("sdk.elf is not mapped")));
}

// The sample SDK is of the newer generation, so the older one's offsets are checked here.
TEST(NvnStorage, TheOlderSdkFindsItsFields) {
    // The table has 38 entries of 52 bytes and is filled in for the last one, entry 37, alone.
    // Being static, the rest starts as zeros.
    static std::array<std::uint8_t, 52 * 38> formats;
    formats[52 * 37] = formats[52 * 37 + 15] = 1;
    // Both helpers are declared before nvn because its guest functions refer to them and still run
    // during the last calls of the test.
    const auto word = [](uint64_t address) {
        return load<std::uint32_t>(core::guest_pointer(address));
    };
    const auto pointer = [](uint64_t address) {
        return load<uint64_t>(core::guest_pointer(address));
    };
    Nvn nvn({}, std::make_unique<Host>(), [&] {
        // Stands in for the SDK's builder query. It checks the device fields that can be reached
        // from the builder, among them the chip descriptor from the facts below, and answers with
        // the product of two builder words.
        const auto builder_size = guest_function([&](Ctx& c) {
            const uint64_t device = pointer(c.x[0]);
            EXPECT_EQ(word(device + 0x80), 0x10000u);
            EXPECT_EQ(pointer(pointer(device + 0x1FC0) + 8), 0xC419u);
            c.x[0] = word(c.x[0] + 32) * word(c.x[0] + 36);
        });
        const auto texture_size = guest_function([&](Ctx& c) {
            EXPECT_EQ(word(c.x[0] + 40), 64u);
            EXPECT_EQ(word(c.x[0] + 84), 2u);
            c.x[0] = word(c.x[0] + 88);
        });
        // The word at 48 of the second argument is written to the start of the layout. The texture
        // query above reads it back at offset 88 of the texture, which is how 37 becomes the
        // storage size expected below.
        const auto lay_out =
            guest_function([&](Ctx& c) { store(core::guest_pointer(c.x[0]), word(c.x[1] + 48)); });
        return nvn::SdkFacts{.symbols = {{.builder_queries = {builder_size},
                                          .texture_queries = {texture_size},
                                          .texture_layout = lay_out,
                                          .format_table = guest_address(&formats),
                                          .format_count = 38,
                                          .chip_descriptor = 0xC419}}};
    });
    EXPECT_EQ(nvn.call<int>("nvnTextureGetStorageSize", nvn.texture(small_texture)), 37);
    // A disagreement about the size is printed but does not change the answer: the SDK's 0x800
    // (2048) is returned although the host works out 0x2000.
    EXPECT_THAT(console_of([&] {
                    EXPECT_EQ(nvn.call<int>("nvnTextureBuilderGetStorageSize", &small_texture),
                              2048);
                }),
                HasSubstr("needs 0x2000 bytes, the SDK's storage size is 0x800"));
    // The facts above supply no function for this query, so asking it ends the host.
    EXPECT_THAT(
        ending_of([&] { nvn.call("nvnTextureBuilderGetRawStorageClass", &small_texture); }).console,
        HasSubstr("nvnTextureBuilderGetRawStorageClass does not exist in NVN 3.6.0"));
}

}  // namespace
}  // namespace ks::test
