/*
 * Calls the file system functions by name through the guest and checks the result numbers, handles
 * and text they give back. Each test gets a fresh fixture with its own folder; most first mount
 * "rom" and "save", then open a handle and pass it to the calls under test. Effects on disk are
 * checked through later calls, not by looking at the folder. Tests that need captured output run
 * the calls inside a lambda, and the one that sets up a page fault does so in a child that ends
 * with its answer as exit code.
 */
#include <gmock/gmock.h>

#include "handlers_fixture.h"
#include "platform/faults.h"
#include "platform/virtual_memory.h"

namespace ks::fs {
namespace {

using testing::HasSubstr;

TEST_F(FsHandlers, MountNames) {
    EXPECT_EQ(call("IsSaveDataExisting"), 0);
    EXPECT_EQ(call("MountSaveData", "save"), no_save);
    EXPECT_EQ(call("MountRom", ""), failed);
    EXPECT_EQ(call("MountRom", "sixteen_letters_"), failed);
    // These eight names fill the table, "a" and "A" counting as two, and 15 letters is the longest
    // name taken. The refused names above must not have used up a place. With the table full, a
    // repeated "a" still answers name_in_use, so that check comes before the one for room.
    for (const char* name : {"a", "A", "b", "c", "d", "e", "f", "fifteen_letters"})
        EXPECT_EQ(call("MountRom", name), 0) << name;
    EXPECT_EQ(call("MountRom", "a"), name_in_use);
    EXPECT_EQ(call("MountRom", "ninth"), failed);
    call("Unmount", "a");
    EXPECT_EQ(call("MountRom", "ninth"), 0);
    EXPECT_EQ(call("CommitSaveData", "ninth"), 0);
    EXPECT_EQ(call("CommitSaveData", "a"), unmounted);
    EXPECT_EQ(test::trace_of([&] { call("Unmount", nullptr); }),
              "     fs unmount \"(null)\": not mounted\n");
}

// "secret" lies beside romfs, so a path that climbed out would find a real file and the open would
// succeed. Dots are resolved in the text alone: in "Data/./x/../Level.bin" the folder x does not
// exist, yet ".." cancels it.
TEST_F(FsHandlers, PathsStayInsideTheirMount) {
    mount_both();
    const struct {
        const char* path;
        int mode, result;
    } cases[] = {
        {"rom:/Data/Level.bin", 1, 0},
        {"rom:\\\\data\\LEVEL.BIN//", 1, 0},
        {"rom:Data/./x/../Level.bin", 1, 0},
        {"rom:/Data/Level.bin", 2, read_only},
        {"rom:/Data", 1, not_found},
        {"rom:/Data/Level.bin/x", 1, not_found},
        {"rom:/../secret", 1, not_found},
        {"rom:/Data/../../secret", 1, not_found},
        {"save:/..\\..\\secret", 3, not_found},
        {"ROM:/Data/Level.bin", 1, unmounted},
        {"rom", 1, unmounted},
    };
    for (const auto& [path, mode, result] : cases) {
        // Starts nonzero, so that a refused open is seen to clear the handle.
        Handle file = 1;
        EXPECT_EQ(call(open_file, &file, path, mode), result) << path;
        EXPECT_EQ(file != 0, result == 0) << path;
    }
    EXPECT_EQ(call("DeleteFile", "save:/../../secret"), not_found);
    EXPECT_EQ(call("CreateFile", "save:/../new", 0L), not_found);
    // Commit files are lines of a letter, a tab and a path, as save_test.cpp writes them; after
    // its newline this name would read as such a line.
    EXPECT_EQ(call("CreateFile", "save:/a\nD\tb", 0L), not_found);
    EXPECT_EQ(call("CreateFile", "save:/", 0L), exists);
    EXPECT_EQ(call("DeleteDirectory", "save:/"), failed);
    for (const char* change : {"CreateFile", "CreateDirectory", "DeleteFile", "DeleteDirectory"})
        EXPECT_EQ(call(change, "rom:/Data", 0L), read_only) << change;
}

TEST_F(FsHandlers, ReadsEndWithTheFileAndHandlesWithTheirMount) {
    mount_both();
    const Handle file = open("rom:/Data/Level.bin", 1);
    char text[8] = {};
    std::size_t count = 9;
    EXPECT_EQ(call(read_all, file, 2L, text, 3L), 0);
    EXPECT_STREQ(text, "234");
    // The file has ten bytes, so three from offset 8 pass its end: read_all refuses, while
    // read_some succeeds with a count of 2.
    EXPECT_EQ(call(read_all, file, 8L, text, 3L), past_end);
    EXPECT_EQ(call(read_some, &count, file, 8L, text, 3L), 0);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(call(read_some, &count, file, -1L, text, 3L), failed);
    EXPECT_EQ(count, 0);

    call("Unmount", "rom");
    for (const Handle stale : {file, Handle{0}, Handle{1}}) {
        EXPECT_EQ(call(read_some, &count, stale, 0L, text, 3L), failed);
        EXPECT_EQ(write(stale, 0, "x"), failed);
        EXPECT_EQ(call("SetFileSize", stale, 0L), failed);
        EXPECT_EQ(call("FlushFile", stale), failed);
    }
}

TEST_F(FsHandlers, ReadsIntoAGuardedPageLetItsOwnerServeTheFault) {
    mount_both();
    const Handle file = open("rom:/Data/Level.bin", 1);
    // Static, because the fault handler captures nothing and still has to reach the page.
    static platform::Mapping page;
    const test::Ending ending = test::ending_of([&] {
        page = test::must(platform::Mapping::allocate(platform::page_size));
        test::must(platform::protect(page.address(), page.size(), platform::Access::none));
        platform::add_fault_handler([](const platform::Fault& fault) {
            return fault.address - page.address() < page.size() &&
                   platform::protect(page.address(), page.size(), platform::Access::read_write);
        });
        // The byte at offset 7 of the file is '7', so that exit code shows both that the read
        // succeeded and that its bytes arrived; a failed read ends with 0.
        std::_Exit(call(read_all, file, 0L, page.data(), 10L) == 0 ? page.data()[7] : 0);
    });
    EXPECT_EQ(ending.code, '7');
}

TEST_F(FsHandlers, WritesNeedTheirModes) {
    mount_both();
    ASSERT_EQ(call("CreateFile", "save:/save0.sav", 4L), 0);
    EXPECT_EQ(call("CreateFile", "save:/negative", -1L), failed);
    EXPECT_EQ(call("DeleteFile", "save:/negative"), not_found);
    const Handle reader = open("save:/save0.sav", 1), writer = open("save:/save0.sav", 2);
    EXPECT_EQ(write(reader, 0, "x"), no_write);
    EXPECT_EQ(call("SetFileSize", reader, 0L), no_write);
    // The file is four bytes long, so one byte at offset 4 would make it grow, which mode 2 does
    // not allow. An empty write there is fine, and once SetFileSize has made it five bytes, the
    // same write fits.
    EXPECT_EQ(write(writer, 4, "x"), no_append);
    EXPECT_EQ(write(writer, 4, ""), 0);
    EXPECT_EQ(call("SetFileSize", writer, 5L), 0);
    EXPECT_EQ(write(writer, 4, "x"), 0);
}

TEST_F(FsHandlers, OnlyReadingASavedGameCountsAsLoadingOne) {
    mount_both();
    for (const char* path : {"save:/SAVE1.sav", "save:/SaveSystem.sav", "save:/other"}) {
        ASSERT_EQ(call("CreateFile", path, 0L), 0);
        open(path, 3);
        open(path, 1);
    }
    // Six opens, three files each in mode 3 and then in mode 1, may add only one to the count.
    EXPECT_EQ(saves_loaded, 1);
}

TEST_F(FsHandlers, DirectoriesAreReadInOrderAndInPieces) {
    mount_both();
    for (const char* path : {"save:/d", "save:/d/b", "save:/d/C", "save:/d/a"})
        ASSERT_EQ(call("CreateDirectory", path), 0);
    EXPECT_EQ(call("DeleteDirectory", "save:/d"), not_empty);

    Handle directory = 0;
    ASSERT_EQ(call("OpenDirectory", &directory, "save:/D", 1), 0);
    DirectoryEntry entries[2];
    std::int64_t count = 0;
    std::string names;
    // A negative capacity yields no entries and does not move the position. Two at a time then
    // give "ab", "C" and nothing; C comes last because order ignores case, where byte order would
    // put it first.
    for (const std::int64_t capacity : {-1, 2, 2, 2}) {
        EXPECT_EQ(call("ReadDirectory", &count, entries, directory, capacity), 0);
        for (const DirectoryEntry& entry : std::span(entries, count))
            names += entry.name;
        names += '|';
    }
    EXPECT_EQ(names, "|ab|C||");
    call("CloseDirectory", directory);
    // Closing a handle a second time must do no harm.
    call("CloseDirectory", directory);
    EXPECT_EQ(call("ReadDirectory", &count, entries, directory, 2L), failed);
}

TEST_F(FsHandlers, DirectoriesOpenOnlyOnceTheirHandlersAreThere) {
    // Installing again drops the directory handlers that the fixture added, so OpenDirectory fails
    // until fsdir_install runs. The mounts made in between survive that.
    fs_install();
    mount_both();
    Handle directory = 1;
    EXPECT_EQ(call("OpenDirectory", &directory, "save:/", 3), not_found);
    EXPECT_EQ(directory, 0);
    test::console_of(fsdir_install);
    EXPECT_EQ(call("OpenDirectory", &directory, "save:/", 3), 0);
    EXPECT_NE(directory, 0);
}

TEST_F(FsHandlers, CacheSizeIsThatOfTheRomfsTables) {
    for (int i = 0; i < 23; ++i)
        folder.write(fmt::format("romfs/f{:02}", i), "");
    std::size_t size = 0;
    EXPECT_EQ(call("QueryMountRomCacheSize(unsigned long*)", &size), 0);
    // Two directories in 3 buckets; 24 files in 29, the next number without a small factor.
    EXPECT_EQ(size, (24 + 28) + (44 + 23 * 36) + 4 * (3 + 29));
}

TEST_F(FsHandlers, OnlyTheFirstOpensAndFailuresAreTraced) {
    mount_both();
    // With these 199, the first open below is the 200th and is still traced; the next is not, but
    // a failure is traced even then.
    for (int i = 0; i < 199; ++i)
        call("CloseFile(nn::fs::FileHandle)", open("rom:/Data/Level.bin", 1));
    EXPECT_EQ(test::trace_of([&] {
                  open("rom:/Data/Level.bin", 1);
                  open("rom:/Data/Level.bin", 1);
                  call(open_file, nullptr, "x:/", 1);
              }),
              "     fs open \"rom:/Data/Level.bin\" mode 1 -> ok\n"
              "     fs open \"x:/\" mode 1 -> NOT MOUNTED\n");
}

TEST_F(FsHandlers, TheLogShowsOpensAndShortReads) {
    const test::ScopedEnv log("KS_FSLOG", "");
    mount_both();
    char text[16];
    EXPECT_THAT(test::console_of([&] {
                    const Handle file = open("rom:/Data/Level.bin", 1);
                    call(read_all, file, 0L, text, 10L);
                    // Asks for 16 bytes from offset 1 and gets 9. The size in the log line is the
                    // file's 10, not the 16 asked for.
                    call(read_all, file, 1L, text, 16L);
                }),
                testing::MatchesRegex("fslog: open \"rom:/Data/Level.bin\" mode 1 -> ok\n"
                                      "fslog: ReadFile SHORT handle \\w+ offset 1 size 10 got 9 "
                                      "from=\\w+\n"));
}

TEST_F(FsHandlers, SelfTestsPass) {
    // Not zero, so that a zero can only come from the self tests.
    int failures = -1;
    const std::string console = test::console_of(
        [&] { failures = fs_selftest(guest.ctx()) + fsdir_selftest(guest.ctx()); });
    EXPECT_EQ(failures, 0) << console;
    EXPECT_THAT(console, HasSubstr("DeleteDirectory: ok\n"));
}

}  // namespace
}  // namespace ks::fs
