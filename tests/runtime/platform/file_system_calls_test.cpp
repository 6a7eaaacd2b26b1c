/*
 * Runs the file system functions on real files in a scratch folder: kinds and listings, writes in
 * place, moves, removal of trees, write times and folder locks, and also asks which processes
 * live. must unwraps a result that has to succeed, so a missing entry reported through it is an
 * answer and not an error. Calls that are meant to fail are tested without it.
 */
#include "platform/file_system.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

using test::must;

TEST(FileSystem, TellsKindsAndListsInByteOrder) {
    const test::Scratch scratch;
    scratch.write("b.bin", "12345");
    scratch.write("Sub/inner.txt", "x");
    scratch.write("a.txt", "");
    EXPECT_EQ(must(entry_kind(scratch / "b.bin")), EntryKind::file);
    EXPECT_EQ(must(entry_kind(scratch / "Sub")), EntryKind::folder);
    EXPECT_EQ(must(entry_kind(scratch / "none")), EntryKind::missing);
    // A path whose parent is missing too is still just missing.
    EXPECT_EQ(must(entry_kind(scratch / "none" / "deeper")), EntryKind::missing);
    EXPECT_FALSE(must(is_symbolic_link(scratch / "b.bin")));

    std::vector<std::string> listed;
    for (const FolderEntry& entry : must(list_entries(scratch.path())))
        listed.push_back(fmt::format("{} {} {}", entry.name,
                                     entry.kind == EntryKind::folder ? "folder" : "file",
                                     entry.size));
    // In byte order capitals come before small letters, so Sub is ahead of a.txt. A folder's size
    // is given as 0.
    EXPECT_EQ(listed, (std::vector<std::string>{"Sub folder 0", "a.txt file 0", "b.bin file 5"}));
    EXPECT_TRUE(must(list_entries(scratch / "none")).empty());
    EXPECT_TRUE(must(list_entries(Path())).empty()) << "an empty path names no folder";
    EXPECT_EQ(must(entry_kind(Path())), EntryKind::missing);
    // The answer is the name as it is stored, not as it was asked for.
    EXPECT_EQ(must(find_name_ignoring_case(scratch.path(), "sUB")), "Sub");
    EXPECT_EQ(must(find_name_ignoring_case(scratch.path(), "c.txt")), std::nullopt);
}

TEST(FileSystem, WritesInPlaceMovesOverAndRemovesTrees) {
    const test::Scratch scratch;
    const Path file = scratch.write("data", "abcdef");
    {
        const File open = must(open_for_update(file));
        must(write_at(open, 2, bytes_of("XY")));
        // The file has 6 bytes, so writing at 8 leaves a gap: bytes 6 and 7 read as zero and the
        // length becomes 9. The expected string needs its length spelled out because of those
        // zeros.
        must(write_at(open, 8, bytes_of("Z")));
    }
    EXPECT_EQ(scratch.read("data"), std::string("abXYef\0\0Z", 9));
    must(resize(must(open_for_update(file)), 3));
    EXPECT_EQ(scratch.read("data"), "abX");
    must(sync_entry(file));
    must(sync_entry(scratch.path()));
    // Opening for update does not create a missing file.
    EXPECT_FALSE(open_for_update(scratch / "none"));
    {
        // A file that the game writes can still be moved aside and removed.
        const File open = must(open_for_update(file));
        must(move_file(file, scratch / "aside"));
        must(remove_tree(scratch / "aside"));
        // The open file can be written even after its name is gone, and the write does not bring
        // the name back.
        must(write_at(open, 0, bytes_of("still open")));
    }
    EXPECT_FALSE(is_file(scratch / "aside"));
    // Puts the file back so that the move below has something to replace.
    scratch.write("data", "abX");

    must(move_file(scratch.write("new", "fresh"), file));
    EXPECT_EQ(scratch.read("data"), "fresh");
    EXPECT_FALSE(is_file(scratch / "new"));

    scratch.write("tree/a/b/c.txt", "1");
    scratch.write("tree/d.txt", "2");
    must(remove_tree(scratch / "tree"));
    EXPECT_EQ(must(entry_kind(scratch / "tree")), EntryKind::missing);
    // Removing what is already gone succeeds, and the next line shows that a single file may be
    // given as well.
    must(remove_tree(scratch / "tree"));
    must(remove_tree(file));
    EXPECT_FALSE(is_file(file));
}

// A file's write time tells two saves apart that come within the same second.
TEST(FileSystem, WriteTimesTellQuickWritesApart) {
    const test::Scratch scratch;
    const Path file = scratch.write("controllers.ini", "[a]\r\n");
    const std::optional<std::chrono::nanoseconds> first = write_time(file);
    ASSERT_TRUE(first);
    // Writes again every 10 ms until the time changes, at most 100 times, since two quick writes
    // may get the same time from the system.
    for (int tries = 0; tries < 100 && write_time(file) == first; ++tries) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        scratch.write("controllers.ini", "[b]\r\n");
    }
    const std::optional<std::chrono::nanoseconds> second = write_time(file);
    ASSERT_TRUE(second);
    EXPECT_GT(*second, *first);
    // Times kept in whole seconds could only differ by a second or more, so a smaller gap proves a
    // finer resolution.
    EXPECT_LT(*second - *first, std::chrono::milliseconds(900));
    EXPECT_FALSE(write_time(scratch / "none"));
}

TEST(FileSystem, AFolderLockKeepsOthersWaiting) {
    const test::Scratch scratch;
    std::atomic<bool> released = false;
    std::atomic<bool> taken_while_held = false;
    // Held through a pointer so that it can be given up in the middle of the test.
    auto lock = std::make_unique<FolderLock>(scratch.path());
    std::thread other([&] {
        const FolderLock second(scratch.path());
        // Runs once the second lock is obtained; finding released still false would mean that both
        // were held together.
        taken_while_held = !released;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Has to come before the reset: otherwise the other thread could rightly take the lock and
    // still read false.
    released = true;
    lock.reset();
    other.join();
    EXPECT_FALSE(taken_while_held);
}

TEST(FileSystem, KnowsLivingProcesses) {
    EXPECT_TRUE(process_is_alive(current_process_id()));
    EXPECT_FALSE(process_is_alive(0));
    // This is 2 to the power of 40, which would turn into 0 if it were cut to 32 bits.
    EXPECT_FALSE(process_is_alive(std::uint64_t{1} << 40));
}

}  // namespace
}  // namespace ks::platform
