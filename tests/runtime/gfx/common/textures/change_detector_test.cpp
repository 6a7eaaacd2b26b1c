/*
 * Checks the detector that decides whether a texture must be uploaded again because the guest
 * memory behind it was written. Textures are laid over one block of memory, bytes are written
 * through it, and the answers are compared with a copy of the bytes or with fixed expectations.
 * Answers belong to a batch, so a test bumps the batch epoch before it expects a new write to be
 * seen.
 */
#include "gfx/common/textures/change_detector.h"

#include <gtest/gtest.h>

#include <random>

#include "gfx/common/statistics.h"
#include "tests/runtime/gfx/common/textures/guest_textures.h"

namespace ks::gfx {
namespace {

constexpr std::size_t kb = 1024, mb = 1024 * kb;
constexpr TextureDescription square{.format = 37, .width = 256, .height = 256};

class Changes : public testing::Test {
protected:
    // The bump has to come first: a texture already checked in a batch may not be looked at again
    // until the next one.
    bool changed_in_next_batch(nvn_texture& texture) {
        detector.nvn_bump_batch_epoch();
        return detector.changed(texture, 0);
    }

    GuestTextures guest;
    FakePrompts prompts;
    // Keeps using `prompts` after construction, so it must be declared after it.
    ChangeDetector detector{prompts, {}, std::nullopt};
};

TEST_F(Changes, EpochsRiseOnlyForTheUnitsWritten) {
    WriteEpochs& epochs = detector.epochs();
    EXPECT_EQ(epochs.nvn_write_epoch(guest.address(), mb), unwatched);
    guest.watch();
    EXPECT_EQ(epochs.nvn_write_epoch(guest.address(), 0), unwatched);
    const Epoch before = epochs.nvn_write_epoch(guest.address(), 16 * mb);
    // The offset of 1 keeps this boundary above the start of the mapping even if that start is
    // aligned to 4 MB, so `region - 1` is still guest memory.
    const std::uint64_t region = align_up(guest.address(1), 4 * mb);

    guest[region - guest.address()] = 1;
    // `recorded` does not scan, so the write shows only after `nvn_write_epoch` has looked at the
    // range.
    EXPECT_EQ(epochs.recorded(region, 1), before);
    EXPECT_EQ(epochs.nvn_write_epoch(region - 1, 2), before + 1);
    EXPECT_EQ(epochs.recorded(region - 1, 1, WriteEpochs::regions), before);
    for (const auto grain : {WriteEpochs::pages, WriteEpochs::blocks, WriteEpochs::regions}) {
        // A grain is the binary logarithm of its unit's size. The written unit's last byte has the
        // new epoch, the next unit's first byte the old one.
        EXPECT_EQ(epochs.recorded(region + (1 << grain) - 1, 1, grain), before + 1) << grain;
        EXPECT_EQ(epochs.recorded(region + (1 << grain), 1, grain), before) << grain;
    }
}

// Overlapping textures, checked now and then in either way, against a copy of their bytes.
TEST_F(Changes, AnswersExactlyWhetherTheBytesDiffer) {
    std::vector<std::pair<nvn_texture*, Bytes>> uploaded;
    // At 16 KB each, the first six overlap their neighbours: the fifth covers 24 to 40 KB and the
    // sixth starts at 37.5 KB. The later ones lie apart.
    for (std::size_t index = 0; index < 24; ++index)
        uploaded.emplace_back(
            &guest.add({.format = 37, .width = 64, .height = 64}, index * index * 1536), Bytes());
    guest.watch();
    std::mt19937 random(1);
    int changes = 0;
    for (int batch = 0; batch < 600; ++batch) {
        nvn_set_presented_frames(batch / 3);
        detector.nvn_bump_batch_epoch();
        std::uint32_t generation = 0;
        for (auto& [texture, copy] : uploaded) {
            if (random() % 4 == 0) {
                // A stored 0 or 1 is often what the byte held already, so a page can be written
                // without any change to report.
                guest[random() % mb] = random() % 2;
                ++generation;
            }
            if (random() % 2 == 0)
                continue;
            const ByteView bytes = *texture_bytes(*texture);
            const bool differs = copy != Bytes(bytes.begin(), bytes.end());
            ASSERT_EQ(
                detector.changed(*texture, random() % 8 ? std::optional(generation) : std::nullopt),
                differs)
                << batch;
            copy.assign(bytes.begin(), bytes.end());
            changes += differs;
        }
    }
    EXPECT_GT(changes, 200);
    EXPECT_GT(detector.epochs().timing().block_shortcuts, 1000u);
}

TEST_F(Changes, NearTexturesShareOneScanWhileTheyAreInUse) {
    guest.watch();
    // At 256 KB each, the gaps are 256 KB and 260 KB. The first is bridged and the second is not,
    // so a batch takes two scans: one for the first pair, gap included, and one for the third
    // texture.
    nvn_texture* textures[] = {&guest.add(square), &guest.add(square, 512 * kb),
                               &guest.add(square, 1028 * kb)};
    const auto check_all = [&] {
        detector.nvn_bump_batch_epoch();
        for (nvn_texture* texture : textures)
            detector.changed(*texture, 0);
    };
    EXPECT_TRUE(detector.clusters().overlaps(guest.address(9 * mb), 1));
    check_all();
    const std::int64_t hashed = statistics().counts[Counter::hashed_bytes];
    detector.epochs().timing() = {};
    check_all();
    EXPECT_EQ(detector.epochs().timing().scans, 2u);
    EXPECT_EQ(statistics().counts[Counter::hashed_bytes], hashed);
    EXPECT_TRUE(detector.clusters().overlaps(guest.address(300 * kb), 1));
    EXPECT_FALSE(detector.clusters().overlaps(guest.address(768 * kb), 260 * kb));
    EXPECT_TRUE(detector.clusters().overlaps(guest.address(768 * kb), 260 * kb + 1));

    for (int frame = 0; frame < 2; ++frame) {
        nvn_set_presented_frames(nvn_presented_frames() + 1);
        changed_in_next_batch(*textures[0]);
    }
    // After two frames without a check, the second and third textures no longer count as in use.
    EXPECT_FALSE(detector.clusters().overlaps(guest.address(512 * kb), mb));
}

TEST_F(Changes, WithoutClustersEachTextureIsScannedByItself) {
    ChangeDetector alone{prompts, {.clusters = WriteWatchSettings::Clusters::off}, std::nullopt};
    guest.watch();
    nvn_texture* textures[] = {&guest.add(square), &guest.add(square, 512 * kb)};
    for (int batch = 0; batch < 2; ++batch) {
        alone.nvn_bump_batch_epoch();
        for (nvn_texture* texture : textures)
            alone.changed(*texture, 0);
    }
    EXPECT_EQ(alone.epochs().timing().scans, 4u);
    EXPECT_EQ(alone.epochs().timing().cluster_scans, 0u);
    EXPECT_TRUE(alone.clusters().overlaps(guest.address(4 * mb), 1));
}

TEST_F(Changes, EveryByteOfAnUnwatchedTextureCountsOnceABatch) {
    nvn_texture& texture =
        guest.add({.flags = texture_flag_linear, .format = 1, .width = 999, .height = 201});
    EXPECT_TRUE(detector.changed(texture));
    EXPECT_FALSE(changed_in_next_batch(texture));
    for (const std::size_t offset : {std::size_t{9}, texture.data_span - 1}) {
        ++guest[offset];
        // The batch has already had its look at this texture, so the write waits for the next
        // batch.
        EXPECT_FALSE(detector.changed(texture));
        EXPECT_TRUE(changed_in_next_batch(texture)) << offset;
    }
    ++guest[0];
    detector.accept_contents(texture);
    EXPECT_FALSE(changed_in_next_batch(texture));
}

TEST_F(Changes, AFlushOrANewPromptStyleAsksForOneUpload) {
    guest.watch();
    nvn_texture& plain = guest.add(square);
    nvn_texture& atlas = guest.add({.format = 37, .width = FakePrompts::atlas_width, .height = 8});
    EXPECT_TRUE(changed_in_next_batch(plain) && changed_in_next_batch(atlas));
    ++prompts.style;
    EXPECT_FALSE(changed_in_next_batch(plain));
    EXPECT_TRUE(changed_in_next_batch(atlas));
    plain.cpu_written = true;
    EXPECT_TRUE(changed_in_next_batch(plain));
    EXPECT_FALSE(changed_in_next_batch(plain) || changed_in_next_batch(atlas));
}

TEST_F(Changes, SomeTexturesDoNotFollowGuestMemory) {
    nvn_texture& rendered = guest.add(square);
    tracking_of(rendered).gpu_written = true;
    nvn_texture& packaged =
        guest.add({.format = 37, .width = 8, .height = 8, .packaged_data = guest.address()});
    EXPECT_TRUE(changed_in_next_batch(packaged));
    ++guest[0];
    // None of these may ask for an upload, even at a first check. The last one starts 1 KB before
    // the end of its pool but needs 256 KB.
    for (nvn_texture* texture :
         {&rendered, &packaged, &guest.add({.format = 52}), &guest.add({.format = 81}),
          &guest.add({.format = 37, .samples = 4}), &guest.add(square, 16 * mb - kb)})
        EXPECT_FALSE(changed_in_next_batch(*texture)) << texture->description.format;
}

TEST_F(Changes, TheLogHoldsTheFramesAskedFor) {
    const test::Scratch folder;
    const test::ScopedEnv range("KS_VK_TEXLOG", fmt::format("2,3,{}", folder / "log"));
    ChangeDetector logged(prompts);
    guest.watch();
    nvn_texture& texture = guest.add(square);
    for (int frame = 1; frame <= 4; ++frame) {
        nvn_set_presented_frames(frame - 1);
        // Fresh memory holds zeros, so this write changes no byte. The log still ends its line
        // with 1, so that column tells of writes, not of different contents.
        if (frame == 3)
            guest[0] = 0;
        logged.changed(texture, 7);
        logged.nvn_bump_batch_epoch();
    }
    EXPECT_EQ(folder.read("log"),
              fmt::format("2 2 7 {0:x} 262144 0\n3 3 7 {0:x} 262144 1\n", guest.address()));
}

}  // namespace
}  // namespace ks::gfx
