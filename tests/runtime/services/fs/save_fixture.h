// Save data in a scratch folder, as a file system of its own finds it, and a folder outside it
// that no commit may reach.
#pragma once

#include <gmock/gmock.h>

#include "tests/runtime/services/fs/trees.h"
#include "tests/runtime/support/guest.h"

namespace ks::fs {

class Save : public testing::Test {
protected:
    Save() { EXPECT_TRUE(files.ensure_save_data()); }

    // Leaves `commit_file` as the save's decided commit, which the next mount then refuses and
    // keeps: it touches nothing outside the save data, nor the working folder of 4294967294.
    void expect_refused(const std::string& commit_file) {
        const Path kept = folder.write("user/save.work.4294967294/kept", "");
        folder.write("user/save.commit", commit_file);
        EXPECT_THAT(test::console_of([&] { EXPECT_EQ(files.mount_save_data("s"), host_failure); }),
                    testing::HasSubstr("cannot be mounted"));
        EXPECT_EQ(tree_on_disk(elsewhere), outside) << commit_file;
        EXPECT_TRUE(is_file(kept)) << commit_file;
        EXPECT_TRUE(is_file(folder / "user/save.commit")) << commit_file;
    }

    const test::Scratch folder;
    FileSystem files{{.user_data = folder / "user"}};
    const Path save = folder / "user/save";

    const Tree outside = {{"precious", "mine"}};
    const Path elsewhere = folder.write("elsewhere/precious", "mine").parent_path();
};

}  // namespace ks::fs
