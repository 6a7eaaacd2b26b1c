// A commit on Windows: its journal is a text file of the system's kind, and a failure names the
// error code of the call that failed.
#include <gmock/gmock.h>
#include <windows.h>

#include "base/windows/handle.h"
#include "services/fs/file_system.h"
#include "services/fs/journal.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::fs {
namespace {

using test::must;
using testing::HasSubstr;

class SaveCommit : public testing::Test {
protected:
    SaveCommit() { must(make_folders(save)); }

    void write(std::string_view path, std::string_view text) {
        const FileHandle handle = files.open_file(path, mode_write | mode_append).value();
        ASSERT_TRUE(files.file(handle).value()->write(0, bytes_of(text)));
        files.close(handle);
    }

    const test::Scratch folder;
    const Path save = folder / "user" / "save";
    FileSystem files{{.user_data = folder / "user"}};
};

// The system's own answer to a move over the held file is the number that the host must print.
DWORD error_of_a_move_over(const Path& file, const test::Scratch& folder) {
    const Path other = folder.write("other", "");
    if (MoveFileExW(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw std::runtime_error("the system has moved a file over one that is held");
    return GetLastError();
}

TEST_F(SaveCommit, AFailedMoveIsNamedByItsCodeAndTheDecidedCommitIsFinishedLater) {
    const Path held = folder.write("user/save/a.bin", "old");
    ASSERT_TRUE(files.mount_save_data("s"));
    write("s:/a.bin", "new");
    {
        // Opened as other programs often open a file, without letting anyone delete it.
        const windows::Handle holding(CreateFileW(held.c_str(), GENERIC_READ,
                                                  FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        ASSERT_TRUE(holding);
        const DWORD error = error_of_a_move_over(held, folder);
        EXPECT_THAT(test::console_of([&] { EXPECT_EQ(files.commit("s"), host_failure); }),
                    HasSubstr(fmt::format("nn::fs::Commit(\"s\") failed on the host (Windows error "
                                          "{}); the committed save data is unchanged or will be "
                                          "completed at the next mount",
                                          error)));
        // Decided, and written as the system writes text.
        EXPECT_EQ(must(read_text(commit_file_of(save))),
                  fmt::format("W\t{}\r\nR\t{}\r\nF\ta.bin\r\n", working_folder_of(save), save));
        EXPECT_EQ(must(read_text(held)), "old");
    }
    EXPECT_EQ(files.entry_type("s:/a.bin"), EntryType::file);
    EXPECT_EQ(must(read_text(held)), "new");
    EXPECT_FALSE(is_file(commit_file_of(save)));
}

TEST_F(SaveCommit, AJournalWithLineFeedsAloneIsStillRolledForward) {
    folder.write("user/save.work.4294967294/d/b.bin", "rolled");
    folder.write("user/save/gone", "");
    folder.write("user/save.commit",
                 fmt::format("W\t{0}.work.4294967294\nR\t{0}\nD\tgone\nM\td\nF\td\\b.bin\n", save));
    EXPECT_THAT(test::console_of([&] { EXPECT_TRUE(files.mount_save_data("s")); }),
                HasSubstr("finished now (3 changes)"));
    EXPECT_EQ(must(read_text(save / "d/b.bin")), "rolled");
    EXPECT_EQ(must(list_folder(save)), std::vector<std::string>{"d"});
    EXPECT_FALSE(is_file(commit_file_of(save)));
}

}  // namespace
}  // namespace ks::fs
