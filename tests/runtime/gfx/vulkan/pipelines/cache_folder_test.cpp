#include "gfx/vulkan/pipelines/cache_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace ks::gfx::vk {
namespace {

// Run from a folder of its own, so that what the default would make beside it can be seen.
class CacheFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(make_folders(run_));
        std::filesystem::current_path(run_);
    }
    void TearDown() override { std::filesystem::current_path(before_); }

    const TempFolder folder_ = TempFolder::create("ksvk_").value();
    const Path run_ = folder_ / "game/run";
    const Path before_ = std::filesystem::current_path();
};

// Only the chosen folder is made, with its stage and SPIR-V folders; a name past the limit is not
// shortened into another folder but left for the default.
TEST_F(CacheFolderTest, MakesTheChosenFolderOnlyAndTakesNoNameOverTheLimit) {
    const Path chosen = folder_ / "elsewhere/vk";
    const CacheFolder folder = CacheFolder::open(chosen.string());
    EXPECT_EQ(folder.root, chosen);
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "spv"));
    EXPECT_TRUE(std::filesystem::is_directory(chosen / "stage"));
    EXPECT_FALSE(std::filesystem::exists(folder_ / "game/cache"));

    std::string longest = (folder_ / "").string();
    longest += std::string(CacheFolder::longest_name - longest.size(), 'a');
    EXPECT_EQ(CacheFolder::open(longest).root, Path(longest));
    EXPECT_EQ(CacheFolder::open(longest + "b").root, Path("../cache/vk"));
    EXPECT_TRUE(std::filesystem::is_directory(folder_ / "game/cache/vk/stage"));
}

}  // namespace
}  // namespace ks::gfx::vk
