#include <gtest/gtest.h>

#include "tests/support/support.h"
#include "util/build_dirs.h"
#include "util/target.h"

namespace ks::util {
namespace {

TEST(BuildDirs, FollowTheProgramNumber) {
    const BuildDirs first("/w", 0), second("/w", 1);
    EXPECT_EQ(fmt::format("{} {} {}", first.targets, first.build, first.gen),
              "/w/targets /w/build /w/runtime/gen");
    EXPECT_EQ(fmt::format("{} {} {}", second.targets, second.build, second.gen),
              "/w/targets/program1 /w/build/program1 /w/build/program1/gen");
}

TEST(Arguments, TheFirstOccurrenceDecides) {
    EXPECT_EQ(parse_target({"--target", "windows", "--target", "macos"}), Target::windows);
    EXPECT_EQ(parse_target({"--target=macos"}), Target::linux);
    EXPECT_EQ(test::error_of(parse_target({"--target"})), "--target : linux, windows or macos");
    EXPECT_EQ(repo_arg({"x", "--repo"}), std::filesystem::current_path());
    EXPECT_EQ(positional_words({"lprof", "--repo", "/r", "s.txt", "--top", "5"}),
              (Arguments{"s.txt", "5"}));
}

}  // namespace
}  // namespace ks::util
