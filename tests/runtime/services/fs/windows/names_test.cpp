// Save data and mods whose names the system's code page cannot spell: Windows keeps names in
// UTF-16, and a path made from UTF-8 text by the code page lands somewhere else or nowhere.
#include <gmock/gmock.h>

#include "services/fs/file_system.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::fs {
namespace {

using test::must;

// Neither Cyrillic nor Japanese nor Greek letters are in the Western code pages.
const std::string user_data_name = "Данные ユーザー";

std::string read_through(FileSystem& files, std::string_view path) {
    const FileHandle handle = files.open_file(path, mode_read).value();
    const std::shared_ptr<OpenFile> file = files.file(handle).value();
    files.close(handle);
    Bytes contents(file->size().value());
    contents.resize(file->read(0, contents).value());
    return std::string(ByteView(contents).text());
}

TEST(NamesOutsideTheCodePage, SaveDataIsCommittedThereAndReadBack) {
    const test::Scratch folder;
    const Path user_data = folder / path_of(user_data_name);
    {
        FileSystem files({.user_data = user_data});
        ASSERT_TRUE(files.ensure_save_data());
        ASSERT_TRUE(files.mount_save_data("save"));
        ASSERT_TRUE(files.create_directory("save:/Ωμέγα"));
        ASSERT_TRUE(files.create_file("save:/Ωμέγα/ψ.bin", 0));
        const FileHandle handle =
            files.open_file("save:/Ωμέγα/ψ.bin", mode_write | mode_append).value();
        ASSERT_TRUE(files.file(handle).value()->write(0, bytes_of("kept")));
        files.close(handle);
        ASSERT_TRUE(files.commit("save"));
        files.unmount("save");
        ASSERT_TRUE(files.mount_save_data("save"));
        EXPECT_EQ(read_through(files, "save:/Ωμέγα/ψ.bin"), "kept");
        EXPECT_EQ(must(list_folder(user_data)).size(), 2u) << "the save and its working folder";
        files.unmount("save");
    }
    EXPECT_EQ(must(read_text(user_data / path_of("save/Ωμέγα/ψ.bin"))), "kept");
    // The working folder, the journal and the commit file lay beside the save folder, and nowhere
    // else.
    EXPECT_EQ(must(list_folder(folder.path())), std::vector{user_data_name});
    EXPECT_EQ(must(list_folder(user_data)), std::vector<std::string>{"save"});
}

TEST(NamesOutsideTheCodePage, AModsFilesAreFoundAndCounted) {
    const test::Scratch folder;
    folder.write(path_of("romfs/Данные/é.bin"), "the game's");
    folder.write(path_of("mods/Мод ユーザー/romfs/Данные/é.bin"), "the mod's");
    std::optional<FileSystem> files;
    const std::string console = test::console_of([&] {
        files.emplace(Settings{.romfs = folder / "romfs",
                               .user_data = folder / "user",
                               .mods = folder / "mods",
                               .mods_ini = folder / "mods.ini"});
    });
    EXPECT_THAT(console, testing::HasSubstr(
                             "romfs mods: Мод ユーザー\\romfs: 1 files (1 replace the game's"));
    ASSERT_TRUE(files->mount_rom("rom"));
    EXPECT_EQ(read_through(*files, "rom:/Данные/é.bin"), "the mod's");
    // Directories: the root (24 bytes) and "Данные" in each folder (24 + its 12 bytes), with 3
    // buckets; files: "é.bin" in each (32 + 6 bytes, rounded up to 8), with 3 buckets.
    EXPECT_EQ(files->rom_cache_size(), (24 + 2 * 36 + 4 * 3) + (2 * 40 + 4 * 3));
}

}  // namespace
}  // namespace ks::fs
