/*
 * Checks how textures in guest memory are turned into levels ready for upload, either at once or
 * ahead of time on worker threads. Each result is compared with a plain decoding of the same bytes
 * on the test's own thread. The fixture lays random textures one behind the other and builds the
 * preparer at its first use, so settings must be complete by then. Other tests cover the texture
 * pack, prompt atlases, memory limits and the diagnostic dumps.
 */
#include "gfx/common/textures/texture_preparer.h"

#include <gmock/gmock.h>

#include <thread>

#include "gfx/common/textures/texture_contents.h"
#include "gfx/texture/encode.h"
#include "gfx/texture/swizzle.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"
#include "tests/support/textures/images.h"
#include "tests/support/textures/pack_writer.h"

namespace ks::gfx {
namespace {

using test::must;
using testing::HasSubstr;
using enum UploadMode;

constexpr std::uint32_t astc_6x5 = 124;
// Neither side is a multiple of the 6x5 block, so 50x33 takes 9 by 7 blocks with the edge ones
// partly used. Two layers of three levels make six images.
constexpr TextureDescription small_array{.target = texture::Target::array_2d,
                                         .format = astc_6x5,
                                         .width = 50,
                                         .height = 33,
                                         .depth = 2,
                                         .levels = 3};

class Preparation : public testing::Test {
protected:
    nvn_texture& add(const TextureDescription& description) {
        nvn_texture& texture = guest.add(description, used);
        std::ranges::copy(test::random_bytes(texture.data_span, used), &guest[used]);
        used += texture.data_span;
        return texture;
    }

    // The plain way: one slice after another, on this thread.
    static Bytes expected(const nvn_texture& texture, UploadMode mode) {
        const texture::tex_layout layout = texture::tex_layout_init(texture.description.shape());
        Bytes all;
        // Runs through all levels of a layer before the next layer, the order in which the
        // preparer hands them over. With three levels, index 4 is level 1 of layer 1.
        for (std::uint32_t index = 0; index < layout.layers * layout.levels; ++index) {
            const texture::Level& level = layout.level[index % layout.levels];
            Bytes tight(level.tight_size());
            texture::tex_level_unswizzle(level,
                                         texture_bytes(texture)->data() + level.offset +
                                             index / layout.levels * layout.layer_stride,
                                         tight.data());
            if (mode == raw)
                append(all, tight);
            for (std::uint32_t z = 0; mode != raw && z < level.slices; ++z) {
                const Bytes texels = CompressedImage{texture.description.format,
                                                     &tight[z * level.rows * level.row_bytes],
                                                     level.width, level.height}
                                         .decoded();
                // Partial blocks count as whole ones: 50x33 gives 13 by 9 blocks of 16 bytes, 1872
                // bytes.
                Bytes blocks(divide_up(level.width, 4) * divide_up(level.height, 4) * 16);
                (mode == bc3 ? texture::tex_encode_bc3 : texture::tex_encode_bc7)(
                    texels.data(), level.width, level.height, blocks.data());
                append(all, mode == rgba8 ? texels : blocks);
            }
        }
        return all;
    }

    // Built at the first call and kept, so a change to `settings` after that has no effect. A test
    // must finish its settings, and call `put_in_pack`, before anything that comes through here.
    TexturePreparer& preparer() {
        return preparer_ ? *preparer_ : preparer_.emplace(prompts, settings);
    }

    Bytes prepared(nvn_texture& texture, UploadMode mode) {
        Bytes all;
        must(preparer().prepare(texture, mode,
                                [&](const PreparedLevel& level) { append(all, level.data); }));
        return all;
    }

    AheadStatus finish_ahead(nvn_texture& texture) {
        // The first call queues the job and the later ones only ask for its state. Asking does not
        // use up the result, so the last call can still return it.
        while (preparer().prepare_async(texture).state == AheadStatus::pending)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return preparer().prepare_async(texture);
    }

    // Gives the texture pack data that no decoder would.
    Bytes put_in_pack(const nvn_texture& texture) {
        // As long as a real bc7 result, but one repeated byte, so a test can tell whether the data
        // came from the pack or from the decoder. The entry's key holds the hash of the texture's
        // present bytes.
        const Bytes data(expected(texture, bc7).size(), 0x40);
        test::write_texture_pack(folder.path(), {{{texture::tex_key_hash(*texture_bytes(texture)),
                                                   texture.data_span, astc_6x5, 50, 33, 3, 2},
                                                  data}});
        settings.use_pack = true;
        settings.pack_folder = folder.path();
        return data;
    }

    GuestTextures guest;
    std::size_t used = 0;
    FakePrompts prompts;
    test::Scratch folder;
    PreparationSettings settings{.ahead_threads = 2, .decode_threads = 3};

private:
    // Declared last and so destroyed first, while the guest memory and the prompts its threads may
    // be using still exist.
    std::optional<TexturePreparer> preparer_;
};

TEST_F(Preparation, EveryModeGivesWhatOneThreadWould) {
    // Chosen for a layered image, one large enough to be split among threads, and a volume with
    // more levels than it needs: 9x14 is down to 1x1 at level 3, and levels 4 to 8 stay there.
    const TextureDescription descriptions[] = {
        small_array,
        {.format = astc_6x5, .width = 203, .height = 417, .levels = 2},  // decoded in slices
        {.target = texture::Target::tex_3d,
         .format = 66,
         .width = 9,
         .height = 14,
         .depth = 5,
         .levels = 9},
    };
    for (const TextureDescription& description : descriptions)
        for (const UploadMode mode : {raw, rgba8, bc3, bc7}) {
            nvn_texture& texture = add(description);
            EXPECT_TRUE(prepared(texture, mode) == expected(texture, mode))
                << description.width << " in mode " << std::to_underlying(mode);
        }
    // Random bytes contain blocks that are not valid, so the comparison above covered rejected
    // blocks too.
    EXPECT_GT(preparer().decoder().counts().rejected, 0u);
}

// Six threads and the caller make 7, times four is 28 slices. 2048 texels are 256 block rows, and
// 256 / 28 rounds up to 10 rows, which gives 26 slices. For BC3 the 10 becomes 12, a multiple of
// four, which ends every slice on a BC3 row whatever the block height; that leaves 22. Likewise
// 417 texels are 84 rows: 3 rows in 28 slices, or 4 in 21.
TEST(ImageSlices, AboutFourForEachThreadAndTheCallerInWholeRowsOfBc3Blocks) {
    constexpr std::uint32_t astc_8x8 = 128;
    const struct {
        CompressedImage image;
        bool encodes_bc3;
        SlicePlan plan;
    } cases[] = {
        {{astc_8x8, nullptr, 2048, 2048}, false, {10, 26}},
        {{astc_8x8, nullptr, 2048, 2048}, true, {12, 22}},
        {{astc_6x5, nullptr, 203, 417}, false, {3, 28}},
        {{astc_6x5, nullptr, 203, 417}, true, {4, 21}},
    };
    for (const auto& [image, encodes_bc3, plan] : cases) {
        const SlicePlan planned = slice_plan(image, 6, encodes_bc3);
        EXPECT_EQ(planned.block_rows, plan.block_rows) << image.format << " " << encodes_bc3;
        EXPECT_EQ(planned.count, plan.count) << image.format << " " << encodes_bc3;
    }
}

TEST_F(Preparation, StopsAtTheFirstLevelPastThePool) {
    nvn_texture& texture = add(small_array);
    // The pool ends one byte into level 1 of layer 1. The four images before it are still handed
    // over, while work ahead is refused for the texture as a whole.
    texture.pool_end =
        texture.address + texture::tex_layout_init(small_array.shape()).offset_of(1, 1) + 1;
    std::string seen;
    const Result<> result = preparer().prepare(texture, raw, [&](const PreparedLevel& l) {
        seen += fmt::format("{}/{} {}x{} ", l.layer, l.level, l.width, l.height);
    });
    EXPECT_EQ(seen, "0/0 50x33 0/1 25x16 0/2 12x8 1/0 50x33 ");
    EXPECT_EQ(test::error_of(result), "level 1 layer 1 runs past its memory pool");
    EXPECT_EQ(preparer().prepare_async(texture).state, AheadStatus::impossible);
}

TEST_F(Preparation, ALinearTextureIsHandedOverWhereItLies) {
    nvn_texture& texture =
        add({.flags = texture_flag_linear, .format = 37, .width = 5, .height = 3, .stride = 32});
    PreparedLevel level;
    must(preparer().prepare(texture, raw, [&](const PreparedLevel& given) { level = given; }));
    // The level points into guest memory, without a copy. Its size counts the full stride of each
    // row, 3 times 32, so a pool of 95 bytes is one too short.
    EXPECT_EQ(std::tuple(level.data.data(), level.data.size(), level.row_stride),
              std::tuple(&guest[0], 96u, 32u));
    texture.pool_end = texture.address + 95;
    EXPECT_FALSE(preparer().prepare(texture, raw, nullptr));
    EXPECT_FALSE(
        preparer().prepare(add({.flags = texture_flag_linear, .format = 66}), raw, nullptr));
}

TEST_F(Preparation, WorkDoneAheadServesOnlyWhileItIsCurrent) {
    nvn_texture &kept = add(small_array), &rewritten = add(small_array),
                &other_mode = add(small_array);
    for (nvn_texture* texture : {&kept, &rewritten, &other_mode})
        EXPECT_EQ(finish_ahead(*texture).size, expected(*texture, bc3).size());
    // `rewritten` lies directly behind `kept`, so this clears its bytes alone, after its job has
    // finished.
    std::memset(&guest[kept.data_span], 0, rewritten.data_span);

    // Decoding these random bytes again would raise the count, so an equal count shows that the
    // finished work was used.
    const std::uint64_t rejected = preparer().decoder().counts().rejected;
    EXPECT_TRUE(prepared(kept, bc3) == expected(kept, bc3));
    EXPECT_EQ(preparer().decoder().counts().rejected, rejected) << "decoded again";
    EXPECT_TRUE(prepared(rewritten, bc3) == expected(rewritten, bc3));
    EXPECT_TRUE(prepared(other_mode, rgba8) == expected(other_mode, rgba8));
    EXPECT_THAT(preparer().report(),
                HasSubstr("by 2 threads: 2 used, 1 stale (the memory changed), 0 not finished"));
}

TEST_F(Preparation, JobsMayBeUsedOrCancelledAtAnyStageAndGiveBackTheirShare) {
    // With a limit of zero a job is accepted only while no other holds a share. The rounds meet
    // jobs at varying stages; a share that was not given back would keep the later ones from being
    // queued.
    settings.max_pending_bytes = 0;
    nvn_texture &first = add(small_array), &second = add(small_array);
    const Bytes wanted = expected(first, bc3);
    for (int round = 0; round < 50; ++round) {
        preparer().prepare_async(first);
        preparer().prepare_async(second);
        ASSERT_TRUE(prepared(first, bc3) == wanted);
        TexturePreparer::cancel_prepared(second);
    }
    EXPECT_EQ(finish_ahead(first).state, AheadStatus::ready);
    preparer().prepare_async(second);
    EXPECT_FALSE(AheadWorkers::status(second)) << "queued beyond the limit";
    TexturePreparer::cancel_prepared(first);
    EXPECT_EQ(finish_ahead(second).state, AheadStatus::ready);
}

TEST_F(Preparation, ThePackServesUntilTheGameChangesTheTexture) {
    nvn_texture &packed = add(small_array), &absent = add(small_array);
    const Bytes data = put_in_pack(packed);
    // Room for exactly one texture in rgba8. `absent` takes it, and asking about it again does not
    // charge it twice. `packed`, once its bytes no longer match the pack, has to settle for bc3.
    settings.rgba8_budget = expected(absent, rgba8).size();
    settings.check_pack = true;

    EXPECT_EQ(preparer().pack_lookup(packed), bc7);
    EXPECT_TRUE(prepared(packed, bc7) == data);
    EXPECT_EQ(finish_ahead(packed).mode, bc7);
    EXPECT_TRUE(prepared(packed, bc7) == data);
    ++guest[0];
    EXPECT_TRUE(prepared(packed, bc7) == expected(packed, bc7));

    EXPECT_EQ(finish_ahead(absent).mode, rgba8);
    EXPECT_EQ(preparer().pack_lookup(absent), rgba8);
    EXPECT_EQ(preparer().pack_lookup(packed), bc3) << "the budget is spent";
    EXPECT_THAT(preparer().report(),
                HasSubstr("1 textures from the pack, 1 not in it, 1 read again"));
    // The pack's data was served twice, six images each time.
    EXPECT_THAT(preparer().report(), HasSubstr("12 levels under 30 dB"));
}

TEST_F(Preparation, APromptAtlasIsRedrawnEvenIfPreparedAhead) {
    nvn_texture& atlas = add({.format = 68, .width = FakePrompts::atlas_width, .height = 4});
    tracking_of(atlas).prompt_atlas = 1;
    finish_ahead(atlas);
    // The fake redraws atlases as zeros. 24x4 texels are 6 BC3 blocks of 16 bytes, which is also
    // 24 times 4.
    EXPECT_EQ(prepared(atlas, bc3), Bytes(FakePrompts::atlas_width * 4));
}

TEST_F(Preparation, TheDiagnosticsLogAndDumpWholeImages) {
    const test::ScopedEnv log("KS_ASTC_LOG", ""), dump("KS_ASTC_DUMP", folder.path()),
        raw_dump("KS_TEX_RAWDUMP", folder.path());
    settings = PreparationSettings::from_environment(false);
    nvn_texture& texture = guest.add({.format = 121, .width = 256, .height = 4});
    // Makes block 0 one that the decoder accepts. The byte at 32 lies in block 2, so of the 63
    // rejected blocks 62 are all zero, and block 2 is the one printed.
    store<std::uint16_t>(&guest[0], 0xFDFC);
    guest[32] = 0x10;
    EXPECT_EQ(preparer().prepare_async(texture).state, AheadStatus::impossible);

    testing::internal::CaptureStdout();
    prepared(texture, rgba8);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "tex_decode: TEST: ASTC_4x4 256x4 (64x1 blocks): 63 rejected, 62 of them all zero, "
              "block indices 1..63; the first non-zero one: 10000000000000000000000000000000\n"
              "tex_decode: TEST: 63 rejected in format 0x79 256x4 level 0 of 1 layer 0, layout 00 "
              "00 00 00 00 00 00 00, flags 0x0\n");
    std::map<Path, std::uintmax_t> sizes;
    for (const auto& file : std::filesystem::directory_iterator(folder.path()))
        sizes[file.path().extension()] = file.file_size();
    // 64 blocks of 16 bytes are 1024. The decoded picture is 256 * 4 texels of 4 bytes behind a
    // header of 67. The raw dump is the tiled storage, where the single row of blocks takes up a
    // full tile height of 8 rows.
    EXPECT_EQ(sizes, (decltype(sizes){{".astc", 1024}, {".pam", 67 + 4096}, {".raw", 8192}}));
}

}  // namespace
}  // namespace ks::gfx
