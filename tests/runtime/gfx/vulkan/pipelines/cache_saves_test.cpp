#include "gfx/vulkan/pipelines/files/cache_saves.h"

#include <gtest/gtest.h>

#include "base/files.h"

namespace ks::gfx::vk {
namespace {

// A pipeline table's running count, a preparation that may be due its marker, and a driver
// whose cache is 5000 bytes.
struct Saves {
    TempFolder folder = TempFolder::create("ksvk_").value();
    std::uint64_t made = 0;
    bool marker_due = false;
    int read_outs = 0;
    std::string printed;

    PipelineCacheSaves make() {
        return PipelineCacheSaves(
            {.file = folder / "pipelines.bin", .marker = folder / "prepared.txt"},
            [this](std::uint64_t) {
                ++read_outs;
                return Result<CacheData>(CacheData{Bytes(5000, 7)});
            },
            [this](std::string_view line) { printed += line; },
            {.pipelines_made = [this] { return made; },
             .marker_due = [this] { return marker_due; },
             .prepared = [] { return PreparedCounts{.containers = 3, .variations = 40}; }});
    }
};

TEST(PipelineCacheSaves, PipelinesMadeSinceTheLastSaveMakeItDirtyAndEachSaveCountsOnlyTheNewOnes) {
    Saves saves;
    PipelineCacheSaves cache = saves.make();
    EXPECT_FALSE(cache.dirty());
    saves.made = 5;
    EXPECT_TRUE(cache.dirty());
    // Five creations are not worth a rewrite at the exit, but a file that is not there is.
    cache.save(SaveCaller::exit_path);
    EXPECT_FALSE(cache.dirty());
    EXPECT_EQ(saves.read_outs, 1);
    EXPECT_EQ(cache.saver()->unsaved(), 0);
    EXPECT_EQ(read_file(saves.folder / "pipelines.bin")->size(), 5000u);

    // The next save is told of the creations since, not of all of them again.
    saves.made = 9;
    EXPECT_TRUE(cache.dirty());
    cache.save(SaveCaller::exit_path);
    EXPECT_EQ(saves.read_outs, 1) << "4 new creations are not worth a rewrite";
    EXPECT_EQ(cache.saver()->unsaved(), 4);
    EXPECT_FALSE(cache.dirty());
    EXPECT_NE(saves.printed.find("NOT rewritten"), std::string::npos);
}

TEST(PipelineCacheSaves, TheMarkerIsWrittenWithTheSaveThatFindsItDueAndNothingAfterTheFinish) {
    Saves saves;
    PipelineCacheSaves cache = saves.make();
    saves.made = 1;
    saves.marker_due = true;
    cache.save(SaveCaller::exit_path);
    EXPECT_EQ(read_text(saves.folder / "prepared.txt").value(), "3 containers, 40 variations\n");

    cache.finish();
    EXPECT_EQ(cache.saver(), nullptr);
    saves.made = 100;
    cache.save(SaveCaller::exit_path);  // nothing after the finish
    cache.frame_presented();
    EXPECT_EQ(saves.read_outs, 1);
}

// The save at the end of the first-run screen: nothing to write when no pipeline was made since
// the last save and no marker is due; either one makes it save.
TEST(PipelineCacheSaves, ASaveIfDueWritesOnlyForNewPipelinesOrADueMarker) {
    Saves saves;
    PipelineCacheSaves cache = saves.make();
    EXPECT_FALSE(cache.save_if_due(SaveCaller::render_thread));
    EXPECT_EQ(saves.read_outs, 0);

    saves.marker_due = true;
    EXPECT_TRUE(cache.save_if_due(SaveCaller::render_thread));
    cache.finish();  // waits for the render thread's save
    EXPECT_EQ(saves.read_outs, 1);
    EXPECT_EQ(read_text(saves.folder / "prepared.txt").value(), "3 containers, 40 variations\n");

    Saves changed;
    PipelineCacheSaves later = changed.make();
    changed.made = 3;
    EXPECT_TRUE(later.save_if_due(SaveCaller::render_thread));
    later.finish();
    EXPECT_EQ(changed.read_outs, 1);
    EXPECT_FALSE(later.dirty());
}

// A save is pending while the preparation's marker is due; a save that finds it due and still
// leaves it due (its file could not be written) is tried again only once more pipelines were made.
TEST(PipelineCacheSaves, TheMarkersSaveIsPendingUntilASaveTriesItAndAgainAfterNewPipelines) {
    Saves saves;
    PipelineCacheSaves cache = saves.make();
    EXPECT_FALSE(cache.pending());
    saves.marker_due = true;
    EXPECT_TRUE(cache.pending());
    cache.save(SaveCaller::exit_path);
    EXPECT_FALSE(cache.pending());  // still due, as when its write failed
    saves.made = 1;
    EXPECT_TRUE(cache.pending());
    saves.marker_due = false;
    EXPECT_FALSE(cache.pending());
}

}  // namespace
}  // namespace ks::gfx::vk
