/*
 * Checks how container files are listed, matched to the game data they came from and put in order
 * for preparation, then how programs are traced to containers. The store tests work on real files
 * in temporary folders, because the state they check is kept in files: a source text, a building
 * mark, the preparation's marker and the late list. A fingerprint made from the game data is
 * compared with the stored source, and a mismatch empties the folder. The index test works purely
 * in memory.
 */
#include "gfx/vulkan/prepare/store.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "gfx/vulkan/prepare/program_index.h"

namespace ks::gfx::vk {
namespace {

TEST(ContainerStore, ListsItsContainersLargestFirstAndEqualSizesByName) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    // Two files are missing from the expected list: notes.txt, though it is the largest, because
    // of its ending, and the .dat whose name is 40 characters long with its ending. The two files
    // of 100 bytes are written b first, so their order in the result comes from the name.
    const std::pair<const char*, std::size_t> files[] = {
        {"b.bnsh", 100}, {"a.bnsh", 100},    {"c.dat", 300},
        {"d.bnsh", 50},  {"notes.txt", 900}, {"a_name_that_is_forty_characters_long.dat", 10}};
    for (const auto& [name, size] : files)
        ASSERT_TRUE(write_file(folder / name, Bytes(size)));
    std::vector<std::string> names;
    for (const StoreFile& file : list_store(folder.path()))
        names.push_back(file.name);
    EXPECT_EQ(names, (std::vector<std::string>{"c.dat", "a.bnsh", "b.bnsh", "d.bnsh"}));
    // A folder that does not exist lists as empty, so a caller needs no check of its own.
    EXPECT_TRUE(list_store(folder / "missing").empty());
}

TEST(ContainerStore, TheFolderIsTheSwitchElseBesideTheCache) {
    EXPECT_EQ(store_folder(std::nullopt), Path("../cache/vk_containers2"));
    // An empty switch counts as unset and does not become an empty path.
    EXPECT_EQ(store_folder(""), Path("../cache/vk_containers2"));
    EXPECT_EQ(store_folder("/data/store"), Path("/data/store"));
}

TEST(ContainerStore, IsStaleOnlyWhenBothFingerprintsExistAndDiffer) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const TempFolder data = TempFolder::create("ksvk_").value();
    ASSERT_TRUE(write_file(data / "main.arc", Bytes(1234)));
    const std::string print = store_fingerprint(data.path(), "main.arc");
    // Only the start is compared, since the time that follows depends on when the test wrote the
    // file.
    EXPECT_TRUE(print.starts_with("main.arc size 1234 time "));
    // Without a file the fingerprint is empty, and an empty one never makes a store stale, as the
    // check further down shows.
    EXPECT_EQ(store_fingerprint(data.path(), "missing.arc"), "");
    EXPECT_EQ(store_fingerprint(data.path(), ""), "");

    EXPECT_FALSE(store_is_stale(folder.path(), print));  // no store_source.txt yet
    ASSERT_TRUE(write_text(folder / store_source_name, print));
    EXPECT_FALSE(store_is_stale(folder.path(), print));
    EXPECT_FALSE(store_is_stale(folder.path(), ""));
    EXPECT_TRUE(store_is_stale(folder.path(), "main.arc size 1 time 0000000000000000\n"));
}

// A store made from other game data is emptied with the preparation's marker and its source; a
// store without a source, or one being made, takes the fingerprint as its source.
TEST(ContainerStore, AStaleStoreIsEmptiedAndAStoreWithoutASourceGetsOne) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path marker = folder / "prepared.txt";
    const std::string now = "main.arc size 2 time 0000000000000002\n";
    ASSERT_TRUE(write_file(folder / "a.bnsh", Bytes(100)));
    ASSERT_TRUE(write_file(folder / "b.dat", Bytes(100)));
    ASSERT_TRUE(write_text(marker, "1 containers, 2 variations\n"));

    EXPECT_FALSE(check_store_source(folder.path(), "", marker).stale);  // nothing to compare
    EXPECT_FALSE(std::filesystem::exists(folder / store_source_name));
    // The same store with a real fingerprint: it has no source to differ from, so its containers
    // stay and the fingerprint is written.
    EXPECT_FALSE(check_store_source(folder.path(), now, marker).stale);
    EXPECT_EQ(read_text(folder / store_source_name).value(), now);  // it had none
    EXPECT_FALSE(store_missing_or_building(folder.path()));
    ASSERT_TRUE(write_text(folder / store_building_name, ""));
    EXPECT_TRUE(store_missing_or_building(folder.path()));
    // The source now holds more than the fingerprint, so the read below shows that the file was
    // really written again and not just left alone.
    ASSERT_TRUE(write_text(folder / store_source_name, now + "the rest is not compared"));
    EXPECT_FALSE(check_store_source(folder.path(), now, marker).stale);
    EXPECT_EQ(read_text(folder / store_source_name).value(), now);  // being made: written again
    // With the mark gone the store counts as finished, so the next fingerprint that differs
    // empties it instead of becoming its source.
    std::filesystem::remove(folder / store_building_name);

    const StoreCheck stale =
        check_store_source(folder.path(), "main.arc size 3 time 0000000000000003\n", marker);
    EXPECT_TRUE(stale.stale);
    EXPECT_TRUE(stale.line.starts_with(
        "nvn_vk_store: STALE: the container store in " + folder.path().string() +
        " was made from another version of the game's data (main.arc size 2 time "
        "0000000000000002; now main.arc size 3 time 0000000000000003)"))
        << stale.line;
    EXPECT_TRUE(list_store(folder.path()).empty());
    // No building mark is left here: a store without containers counts as missing.
    EXPECT_TRUE(store_missing_or_building(folder.path()));
    EXPECT_FALSE(std::filesystem::exists(marker));
    EXPECT_FALSE(std::filesystem::exists(folder / store_source_name));
}

TEST(ContainerStore, PreparesKeptThenLateThenLayoutArchivesSmallestFirstThenTheRest) {
    std::vector<StoreFile> files;
    for (std::uint64_t size : {900, 800, 700, 600, 500, 400, 300})
        files.push_back({.name = std::to_string(size), .size = size});
    files[2].late = true;
    files[3].layout_archive = true;
    files[5].layout_archive = true;
    files[6].late = true;
    // The 1 keeps the first file in front. After index 0 come the late ones in list order (2, 6),
    // the layout archives by size (5 with 400 before 3 with 600), then the rest in list order (1,
    // 4).
    const PreparationOrder order = preparation_order(files, 1);
    EXPECT_EQ(order.order, (std::vector<std::size_t>{0, 2, 6, 5, 3, 1, 4}));
    EXPECT_EQ(order.late, 2u);
    EXPECT_EQ(order.layout_archives, 2u);
    EXPECT_EQ(order.others, 2u);
    EXPECT_TRUE(is_layout_archive("ui_layout_shaders", "layout"));
    // An empty pattern matches no name, although an empty text is part of every string.
    EXPECT_FALSE(is_layout_archive("ui_layout_shaders", ""));
}

TEST(ContainerStore, TheLateListGrowsByOneNameALine) {
    const TempFolder folder = TempFolder::create("ksvk_").value();
    const Path path = folder / "late_containers.txt";
    EXPECT_TRUE(read_late_list(path).empty());
    ASSERT_TRUE(append_late(path, "a.bnsh"));
    ASSERT_TRUE(append_late(path, "b.dat"));
    EXPECT_EQ(read_late_list(path), (std::set<std::string>{"a.bnsh", "b.dat"}));
    EXPECT_EQ(read_text(path).value(), "a.bnsh\nb.dat\n");
}

TEST(ProgramIndex, TracesAProgramToAtMostFourContainers) {
    ProgramIndex index;
    // Program 0 is refused and leaves no entry, as the count of 4 at the end confirms.
    EXPECT_FALSE(index.add(0, 1));
    EXPECT_TRUE(index.add(77, 3));
    EXPECT_FALSE(index.add(77, 3));
    for (std::uint16_t c : {4, 5, 6})
        EXPECT_TRUE(index.add(77, c));
    // The program already has its four containers; a fifth is dropped and replaces none.
    EXPECT_FALSE(index.add(77, 7));
    EXPECT_EQ(index.containers(77), (std::vector<std::uint16_t>{3, 4, 5, 6}));
    EXPECT_TRUE(index.containers(78).empty());
    EXPECT_EQ(index.entries(), 4u);
    // Three of the four entries joined a program that already had a container.
    EXPECT_EQ(index.shared(), 3u);
}

}  // namespace
}  // namespace ks::gfx::vk
