/*
 * Checks that work on mounted save data shows in the mount at once, but reaches the save folder
 * only with a commit. The main test runs random calls against the real file system and a small
 * model side by side and compares both the mount and the disk after each step. The others cover
 * threads, several mounts of one save, and commit files left behind, which a mount must either
 * finish or refuse without touching anything outside the save.
 */
#include <gmock/gmock.h>

#include <random>
#include <thread>

#include "base/text.h"
#include "other_process.h"
#include "save_fixture.h"
#include "services/fs/save_volume.h"
#include "tests/runtime/support/guest.h"

namespace ks::fs {
namespace {

using testing::HasSubstr;

// Save data as the platform promises it, by lower-case paths.
struct Model {
    Outcome<> create(const std::string& path, const std::string& contents) {
        if (now.contains(path))
            return path_exists;
        if (const std::string parent(parent_of(path)); !parent.empty() && !has(parent, true))
            return path_not_found;
        now[path] = contents;
        return {};
    }

    Outcome<> write(const std::string& path, const std::string& text, std::size_t offset) {
        if (!has(path, false))
            return path_not_found;
        // Grows the file with zeros up to the offset and never shrinks it. Text "12" at offset 3
        // of a file of one byte gives that byte, two zeros and "12", five bytes in all.
        now[path].resize(std::max(now[path].size(), offset));
        now[path].replace(offset, text.size(), text);
        return {};
    }

    Outcome<> remove(const std::string& path, bool folder) {
        if (!has(path, folder))
            return path_not_found;
        // What lies in a folder follows it directly in the map only because the names here are
        // single letters, which sort after '/'. A name such as "a-b" would come between "a" and
        // "a/b" and hide the child.
        if (const auto next = now.upper_bound(path);
            next != now.end() && next->first.starts_with(path + "/"))
            return directory_not_empty;
        now.erase(path);
        return {};
    }

    bool has(const std::string& path, bool folder) {
        // The lookup comes first, as operator[] would add a missing path to the model.
        return now.contains(path) && (now[path] == a_folder) == folder;
    }

    Tree now, committed;
};

Tree in_lower_case(const Tree& tree) {
    Tree folded;
    // Two names that differ only in case fall on one key, and the failed emplace reports them.
    for (const auto& [path, contents] : tree)
        EXPECT_TRUE(folded.emplace(to_lower(path), contents).second) << path << " is there twice";
    return folded;
}

TEST_F(Save, RandomOperationsMatchAModel) {
    ASSERT_TRUE(files.mount_save_data("s"));
    // The fixed seed gives the same steps in each run, so a failing step can be repeated.
    std::mt19937 random(1);
    Model model;
    for (int step = 0; step < 2000; ++step) {
        std::string spelled;
        // One to three names deep, from a and b in either case: only 14 different paths, so that
        // calls often meet what earlier ones have left.
        for (int depth = random() % 3; depth >= 0; --depth)
            spelled = join(spelled, std::string(1, "abAB"[random() % 4]));
        const std::string path = "s:/" + spelled, key = to_lower(spelled);
        const std::string text = std::to_string(step);
        // The length of a new file, or the offset of a write, which may lie past the end.
        const std::size_t size = random() % 4;
        SCOPED_TRACE(fmt::format("step {}, {}", step, path));

        if (const int choice = random() % 32; choice < 5) {
            ASSERT_EQ(files.create_file(path, size), model.create(key, std::string(size, '\0')));
        } else if (choice < 10) {
            ASSERT_EQ(files.create_directory(path), model.create(key, a_folder));
        } else if (choice < 15) {
            ASSERT_EQ(write_into(files, path, text, size), model.write(key, text, size));
        } else if (choice < 22) {
            ASSERT_EQ(files.delete_file(path), model.remove(key, false));
        } else if (choice < 29) {
            ASSERT_EQ(files.delete_directory(path), model.remove(key, true));
        } else if (choice < 31) {
            ASSERT_TRUE(files.commit("s"));
            model.committed = model.now;
        } else {
            // Unmounting without a commit drops the work, so the model goes back to its last
            // commit.
            files.unmount("s");
            ASSERT_TRUE(files.mount_save_data("s"));
            model.now = model.committed;
        }
        ASSERT_EQ(in_lower_case(tree_in_mount(files, "s:")), model.now);
        ASSERT_EQ(in_lower_case(tree_on_disk(save)), model.committed);
    }
}

TEST_F(Save, ThreadsWriteAndCommitSideBySide) {
    ASSERT_TRUE(files.mount_save_data("s"));
    std::vector<std::jthread> threads;
    for (const std::string path : {"s:/a", "s:/b", "s:/c"})
        threads.emplace_back([this, path] {
            EXPECT_TRUE(files.create_file(path, 0));
            for (int i = 0; i < 10; ++i) {
                EXPECT_TRUE(write_into(files, path, std::to_string(i), i));
                // Another thread may be in the middle of its own write, so other refusals are let
                // pass here; only a failure of the host is an error.
                EXPECT_NE(files.commit("s"), host_failure);
            }
        });
    // Destroying the threads joins them, so the last commit runs alone and must succeed.
    threads.clear();
    EXPECT_TRUE(files.commit("s"));
    EXPECT_EQ(tree_on_disk(save),
              (Tree{{"a", "0123456789"}, {"b", "0123456789"}, {"c", "0123456789"}}));
}

TEST_F(Save, ASecondMountKeepsTheWorkOfTheFirst) {
    ASSERT_TRUE(files.mount_save_data("one") && files.create_file("one:/a", 0));
    ASSERT_TRUE(files.mount_save_data("two"));
    // Ending the second mount must not clear away the first one's uncommitted file.
    files.unmount("two");
    EXPECT_TRUE(files.commit("one"));
    EXPECT_EQ(tree_on_disk(save), (Tree{{"a", ""}}));
}

TEST_F(Save, ACallThatOutlivesItsMountLeavesTheNextOneAlone) {
    std::shared_ptr<SaveVolume> held_by_the_call = test::must(SaveVolume::mount(save));
    held_by_the_call->unmount();
    ASSERT_TRUE(files.mount_save_data("s") && files.create_file("s:/a", 0));
    // The old volume names the same save and the same path as the new mount, so a call that still
    // worked would delete the new file. Letting go of it must not harm that file either.
    EXPECT_EQ(held_by_the_call->delete_file("a"), not_mounted);
    EXPECT_EQ(held_by_the_call->commit("old"), not_mounted);
    held_by_the_call.reset();
    EXPECT_TRUE(files.commit("s"));
    EXPECT_EQ(tree_on_disk(save), (Tree{{"a", ""}}));
}

TEST_F(Save, ACommitFileCannotReachOutsideAndIsKeptWhenRefused) {
    const std::string header = fmt::format("W\t{0}.work.4294967294\nR\t{0}\n", save);
    // The ways out are a climb with either separator, an absolute path, the save folder itself,
    // and a working folder that lies elsewhere, from which precious would be moved.
    for (const std::string& text : {
             header + "D\t../../elsewhere\n",
             header + "D\t..\\..\\elsewhere\n",
             header + fmt::format("D\t{}\n", elsewhere),
             header + "D\t.\n",
             fmt::format("W\t{}\nR\t{}\nF\tprecious\n", elsewhere, save),
         })
        expect_refused(text);

    // This one is not refused, although its root is the outside folder: precious must survive, so
    // deletions do not follow the root that the file names.
    folder.write("user/save.commit",
                 fmt::format("W\tsave.work.5\nR\t{}\nD\tprecious\n", elsewhere));
    EXPECT_TRUE(files.mount_save_data("s"));
    EXPECT_EQ(tree_on_disk(elsewhere), outside);
    EXPECT_EQ(tree_on_disk(save), Tree());
}

TEST_F(Save, RecoveryFinishesACommitFromAnotherPlaceAndSparesTheLiving) {
    OtherProcess alive, ended;
    ended.end();
    const std::string living = fmt::format("save.work.{}", alive.id());
    const std::string dead = fmt::format("save.journal.{}", ended.id());
    // The numbered leftovers go, except those of the living process. The names ending in 0 and x
    // stay as well.
    for (const std::string& name :
         {std::string("save.work.4294967295/d/new"), std::string("save.journal.4294967294"),
          std::string("save.work.0"), std::string("save.work.x"), std::string("save/old"), living,
          dead})
        folder.write("user/" + name, "");
    // The paths are those of another machine, so only the names below the save can be of use. The
    // folder d has no line of its own and must be made for the file.
    folder.write(
        "user/save.commit",
        "W\tC:\\user\\save.work.4294967295\r\nR\tC:\\user\\save\r\nD\told\r\nF\td\\new\r\n");
    EXPECT_THAT(test::console_of([&] { EXPECT_TRUE(files.mount_save_data("s")); }),
                HasSubstr("finished now (2 changes)"));
    files.unmount("s");
    EXPECT_EQ(tree_on_disk(folder / "user"), (Tree{{"save", a_folder},
                                                   {"save/d", a_folder},
                                                   {"save/d/new", ""},
                                                   {"save.work.0", ""},
                                                   {"save.work.x", ""},
                                                   {living, ""}}));
}

}  // namespace
}  // namespace ks::fs
