// The calls as the game makes them, with the platform's results as plain numbers.
#pragma once

#include <gmock/gmock.h>

#include "services/fs/directory.h"
#include "services/fs/fs.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::fs {

using Handle = std::uint64_t;

// `failed` answers several unlike mistakes, such as a mount name of 16 letters, a negative offset
// or a stale handle, so a test that expects it does not tell which check refused.
constexpr int not_found = 514, exists = 1026, not_empty = 3586, name_in_use = 30722,
              failed = 256002, no_save = 513026, past_end = 1538562, no_append = 3174914,
              no_write = 3175938, read_only = 3276802, unmounted = 3535362;

// ReadFile has two forms, so its bare name would not tell them apart. This one refuses a range
// that passes the end; the other reads what is there and stores the count.
constexpr const char* read_all = "ReadFile(nn::fs::FileHandle, long, void*, unsigned long)";
constexpr const char* read_some =
    "ReadFile(unsigned long*, nn::fs::FileHandle, long, void*, unsigned long)";
constexpr const char* open_file = "OpenFile(nn::fs::FileHandle*, char const*, int)";

class FsHandlers : public testing::Test {
protected:
    // The callback captures nothing, so its counter is static, outlasts each test and has to be
    // zeroed here.
    FsHandlers() {
        folder.write("romfs/Data/Level.bin", "0123456789");
        folder.write("secret", "outside");
        saves_loaded = 0;
        fs_install({.achievements_save_loaded = [] { ++saves_loaded; }});
        test::console_of(fsdir_install);
    }
    ~FsHandlers() override { fs_install(); }

    int call(std::string_view name, auto... arguments) {
        return guest.call<int>(fmt::format("nn::fs::{}", name), arguments...);
    }

    // EnsureSaveData must come first, as MountSaveData answers no_save without it. A failed ASSERT
    // leaves only this helper, and the test goes on.
    void mount_both() {
        ASSERT_EQ(call("MountRom", "rom"), 0);
        ASSERT_EQ(call("EnsureSaveData"), 0);
        ASSERT_EQ(call("MountSaveData", "save"), 0);
    }

    Handle open(const char* path, int mode) {
        Handle file = 0;
        EXPECT_EQ(call(open_file, &file, path, mode), 0) << path;
        return file;
    }

    int write(Handle file, std::int64_t offset, std::string_view text) {
        const int flush = 1;
        return call("WriteFile", file, offset, text.data(), text.size(), &flush);
    }

    static inline int saves_loaded;
    // Members are built in this order and destroyed in reverse: the folder is there before the
    // variables name it, and they are set before the guest is made.
    const test::Scratch folder;
    const test::ScopedEnv romfs{"KS_ROMFS", text_of(folder / "romfs")};
    const test::ScopedEnv user_data{"KS_USERDATA", text_of(folder / "user")};
    const test::ScopedEnv mods{"KS_MODS", "None"};
    test::Guest guest{{"_ZN2nn2fs13OpenDirectoryEPNS0_15DirectoryHandleEPKci",
                       "_ZN2nn2fs13ReadDirectoryEPlPNS0_14DirectoryEntryENS0_15DirectoryHandleEl",
                       "_ZN2nn2fs14CloseDirectoryENS0_15DirectoryHandleE",
                       "_ZN2nn2fs15DeleteDirectoryEPKc"}};
};

}  // namespace ks::fs
