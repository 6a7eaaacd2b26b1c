/*
 * Compares what the launcher says about the computer with a second source, and moves files between
 * two file systems. Python's os module answers for processors and free space. The move goes from a
 * scratch folder to one in /dev/shm.
 */
#include "launcher/jobs/system.h"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include "launcher/jobs/paths.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

TEST(ThisComputer, AgreesWithPython) {
    // sched_getaffinity counts the processors this process may run on, which can be fewer than the
    // machine has; f_bavail leaves out the blocks reserved for root.
    const std::string answer =
        test::output_of({"python3",
                         {"-c",
                          "import os; s = os.statvfs('/'); print(len(os.sched_getaffinity(0)), "
                          "s.f_bavail * s.f_frsize)"}});
    unsigned processors = 0;
    unsigned long long bytes = 0;
    ASSERT_EQ(std::sscanf(answer.c_str(), "%u %llu", &processors, &bytes), 2) << answer;
    EXPECT_EQ(processor_count(), processors);
    const auto free = free_bytes("/");
    ASSERT_TRUE(free);
    // Others write meanwhile: the same within 64 MiB.
    EXPECT_NEAR(static_cast<double>(*free), static_cast<double>(bytes), 64.0 * (1 << 20));
    EXPECT_FALSE(free_bytes("/no/such/folder"));
}

// /dev/shm is a file system of its own: a rename from the temporary folder cannot reach it.
Path must_folder() {
    // mkdtemp writes the name it chose over the X's, so this must be a writable array.
    char name[] = "/dev/shm/kstest_XXXXXX";
    if (!::mkdtemp(name))
        throw std::runtime_error("no folder in /dev/shm");
    return name;
}

TEST(ThisComputer, MovesAcrossFileSystems) {
    const test::Scratch scratch;
    const Path elsewhere = must_folder();
    struct stat here{}, there{};
    ASSERT_EQ(::stat(scratch.path().c_str(), &here), 0);
    ASSERT_EQ(::stat(elsewhere.c_str(), &there), 0);
    // On one file system a plain rename would do, and the test would prove nothing.
    ASSERT_NE(here.st_dev, there.st_dev) << "both folders lie on one file system";

    scratch.write("cache/vk/a", "a");
    scratch.write("cache/vk/b/c", "c");
    ASSERT_TRUE(move_path(scratch / "cache/vk", elsewhere / "vk"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "cache/vk"));
    EXPECT_EQ(test::must(read_text(elsewhere / "vk/b/c")), "c");
    scratch.write("file", "new");
    // The target exists already: the move must replace it.
    test::must(write_text(elsewhere / "file", "old"));
    ASSERT_TRUE(move_path(scratch / "file", elsewhere / "file"));
    EXPECT_EQ(test::must(read_text(elsewhere / "file")), "new");
    // This folder is not a Scratch, so the test removes it itself.
    std::filesystem::remove_all(elsewhere);
}

}  // namespace
}  // namespace ks::launcher
