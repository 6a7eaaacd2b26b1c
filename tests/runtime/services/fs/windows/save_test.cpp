// What keeps other processes out on Windows: a mutex of the system, which another process waits
// for before it touches the save data.
#include <gtest/gtest.h>

#include <optional>
#include <thread>

#include "services/fs/journal.h"
#include "tests/runtime/services/fs/save_fixture.h"
#include "tests/runtime/services/fs/windows/debugged.h"

namespace ks::fs {
namespace {

TEST_F(Save, AJournalKeepsOtherProcessesOut) {
    const Path left_behind = folder.write("user/save.journal.4294967294", "");
    std::optional<SaveJournal> journal(std::in_place, save);
    bool waited_first = false;
    const crash::Attempt recovery =
        crash::attempt_watching_the_lock(crash::Victim::recover, folder / "user", [&](HANDLE lock) {
            waited_first = is_file(left_behind);
            // The mutex that the other process waits for is held by this thread...
            std::jthread([lock] { EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_TIMEOUT); });
            journal.reset();
            // ...until the journal lets it go.
            std::jthread([lock] {
                EXPECT_EQ(WaitForSingleObject(lock, 0), WAIT_OBJECT_0);
                ReleaseMutex(lock);
            });
        });
    EXPECT_TRUE(waited_first);
    EXPECT_EQ(recovery.code, 0);
    EXPECT_FALSE(is_file(left_behind));
}

// A drive ("C:") or a file's stream ("a:b") would lead out of the save data.
TEST_F(Save, ANameWithAColonLeadsNowhere) {
    ASSERT_TRUE(files.mount_save_data("s") && files.create_file("s:/a", 0));
    for (const std::string& path :
         {"s:/" + text_of(elsewhere / "precious"), std::string("s:/a:b")}) {
        EXPECT_EQ(files.entry_type(path), path_not_found) << path;
        EXPECT_EQ(files.delete_file(path), path_not_found) << path;
        EXPECT_EQ(files.create_file(path, 0), path_not_found) << path;
    }
    EXPECT_TRUE(files.commit("s"));
    EXPECT_EQ(tree_on_disk(elsewhere), outside);
    EXPECT_EQ(tree_on_disk(save), (Tree{{"a", ""}}));
}

}  // namespace
}  // namespace ks::fs
