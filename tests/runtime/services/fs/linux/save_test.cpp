// What keeps other processes out on Linux, and save folders on other disks.
#include <gtest/gtest.h>
#include <sys/file.h>

#include "services/fs/journal.h"
#include "tests/runtime/services/fs/save_fixture.h"

namespace ks::fs {
namespace {

TEST_F(Save, AJournalKeepsOtherProcessesOut) {
    // A lock of flock(2) belongs to the open file, so this second opening competes with the
    // journal as another process would.
    const File other = test::must(File::open(folder / "user"));
    {
        const SaveJournal journal(save);
        // Even a shared lock is refused, so the journal holds an exclusive one.
        EXPECT_NE(flock(other.descriptor(), LOCK_SH | LOCK_NB), 0);
    }
    EXPECT_EQ(flock(other.descriptor(), LOCK_EX | LOCK_NB), 0);
}

TEST_F(Save, ACommitFileCannotFollowALinkOut) {
    std::filesystem::create_directory_symlink(elsewhere, save / "link");
    // The second link poses as a work folder, so both the path of a change and the folder it comes
    // from are tried.
    std::filesystem::create_directory_symlink(elsewhere, folder / "user/save.work.4294967293");
    expect_refused(fmt::format("W\t{0}.work.4294967294\nR\t{0}\nD\tlink/precious\n", save));
    expect_refused(fmt::format("W\t{0}.work.4294967293\nR\t{0}\nF\tprecious\n", save));

    // Deleting the link itself is allowed and must leave its target whole.
    folder.write("user/save.commit", fmt::format("W\tsave.work.5\nR\t{}\nD\tlink\n", save));
    EXPECT_TRUE(files.mount_save_data("s"));
    EXPECT_EQ(tree_on_disk(elsewhere), outside);
    EXPECT_EQ(tree_on_disk(save), Tree());
}

TEST_F(Save, TheFolderMayBeALinkToAnotherDisk) {
    // Set before the Scratch below, which is to lie in memory; rename(2) cannot move files between
    // file systems.
    const test::ScopedEnv in_memory("TMPDIR", "/dev/shm");
    const test::Scratch other_disk;
    std::filesystem::remove(save);
    std::filesystem::create_directory_symlink(other_disk.path(), save);
    EXPECT_TRUE(files.mount_save_data("s") && files.create_file("s:/a", 0) &&
                write_into(files, "s:/a", "far") && files.commit("s"));
    EXPECT_EQ(tree_on_disk(other_disk.path()), (Tree{{"a", "far"}}));
}

}  // namespace
}  // namespace ks::fs
