#include "crash.h"

#include <gtest/gtest.h>

#include <functional>

#include "tests/runtime/support/guest.h"
#include "trees.h"

namespace ks::fs::crash {
namespace {

// The new save changes a file, deletes one, makes one anew, and turns a folder into a file and a
// file into a folder.
const Tree old_save = {{"changed", "old"}, {"kept", "same"}, {"gone", "old"}, {"again", "old old"},
                       {"d", a_folder},    {"d/in", "old"},  {"f", "old"}};
const Tree new_save = {{"changed", "new"}, {"kept", "same"}, {"again", "new"},
                       {"d", "new"},       {"f", a_folder},  {"f/in", "new"}};

Outcome<> make_changes(FileSystem& files) {
    FS_TRY(files.mount_save_data("s"));
    for (const char* path : {"s:gone", "s:again", "s:d/in", "s:f"})
        FS_TRY(files.delete_file(path));
    FS_TRY(files.delete_directory("s:d"));
    FS_TRY(files.create_directory("s:f"));
    for (const char* path : {"s:again", "s:d", "s:f/in"})
        FS_TRY(files.create_file(path, 0));
    for (const char* path : {"s:changed", "s:again", "s:d", "s:f/in"})
        FS_TRY(write_into(files, path, "new"));
    return {};
}

constexpr int succeeded = 0, reported_failure = 1, went_wrong = 2;

// Where a fault leaves the child running, one child makes several attempts, each in a folder of its
// own: under wine, starting a process costs more than an attempt.
constexpr int attempts_in_one_child = 16;

class UserData {
public:
    UserData() {
        for (const auto& [path, contents] : old_save) {
            if (contents != a_folder)
                folder_.write("save/" + path, contents);
        }
    }

    const Path& folder() const { return folder_.path(); }

    Attempt commit(Fault fault, int at) {
        return attempt(fault, at, Victim::commit, {folder_.path()}).at(0);
    }

    // In place of what it holds.
    void copy(const UserData& other) {
        std::filesystem::remove_all(folder_ / "save");
        for (const Path& entry : std::filesystem::directory_iterator(other.folder()))
            std::filesystem::copy(entry, folder_ / entry.filename(),
                                  std::filesystem::copy_options::recursive);
    }

    bool is_decided() const { return is_file(folder_ / "save.commit"); }

    Tree at_next_mount() const {
        FileSystem files({.user_data = folder_.path()});
        test::console_of([&] { EXPECT_TRUE(files.mount_save_data("s")); });
        const Tree tree = tree_in_mount(files, "s:");
        files.unmount("s");
        EXPECT_EQ(list_folder(folder_.path()), std::vector<std::string>{"save"});
        return tree;
    }

private:
    test::Scratch folder_;
};

// Runs `victim` with the fault at call 0, 1, ... until its attempt has ended before the fault, and
// has each attempt judged. Each starts from fresh user data, which `prepare` may change.
void at_every_call(Fault fault, Victim victim,
                   const std::function<void(const UserData&, const Attempt&)>& judge,
                   const std::function<void(UserData&)>& prepare = {}) {
    const int batch = fault == Fault::kill ? 1 : attempts_in_one_child;
    for (int first = 0; !testing::Test::HasFailure(); first += batch) {
        std::vector<std::unique_ptr<UserData>> data;
        std::vector<Path> folders;
        for (int i = 0; i < batch; ++i) {
            data.push_back(std::make_unique<UserData>());
            if (prepare)
                prepare(*data.back());
            folders.push_back(data.back()->folder());
        }
        const std::vector<Attempt> attempts = attempt(fault, first, victim, folders);
        EXPECT_EQ(ssize(attempts), batch);
        for (int i = 0; i < ssize(attempts) && !testing::Test::HasFailure(); ++i) {
            SCOPED_TRACE(fmt::format("at call {}", first + i));
            judge(*data[i], attempts[i]);
            if (!attempts[i].met_fault) {
                EXPECT_EQ(attempts[i].code, succeeded);
                EXPECT_GT(first + i, 50);
                return;
            }
        }
    }
}

}  // namespace

// Ends as a game would: with the save data unmounted.
int run_victim(Victim victim, const Path& folder) {
    FileSystem files({.user_data = folder});
    if (victim == Victim::recover) {
        mark();
        const int code = files.mount_save_data("s") ? succeeded : reported_failure;
        mark();
        return code;
    }
    if (!make_changes(files))
        return went_wrong;
    mark();
    const int code = files.commit("s") ? succeeded : reported_failure;
    mark();
    if (victim == Victim::commit)
        return code;
    const bool fine = tree_in_mount(files, "s:") == new_save &&
                      write_into(files, "s:again", "newer") && files.commit("s");
    return fine ? succeeded : went_wrong;
}

void check_that_a_commit_leaves_the_old_save_or_the_new(Fault fault) {
    at_every_call(fault, Victim::commit, [](const UserData& data, const Attempt& commit) {
        const bool promised = commit.code == succeeded || data.is_decided();
        const Tree found = data.at_next_mount();
        if (promised || found != old_save)
            EXPECT_EQ(found, new_save);
    });
}

namespace {

// A commit killed at the first call at which it is decided. It stays decided for as many calls as
// its applying takes, so steps of a few calls reach one of them, and halving then finds the first.
struct Decided {
    std::unique_ptr<UserData> data;
    Attempt killed{};
};

Decided first_decided_commit() {
    constexpr int step = 8;
    const auto killed_at = [](int at) {
        Decided commit{std::make_unique<UserData>()};
        commit.killed = commit.data->commit(Fault::kill, at);
        EXPECT_TRUE(commit.killed.met_fault) << "at call " << at;
        return commit;
    };
    int high = 0;
    Decided found = killed_at(high);
    while (!found.data->is_decided() && !testing::Test::HasFailure())
        found = killed_at(high += step);
    for (int low = high - step; high - low > 1;) {  // the commit killed at `low` was undecided
        const int middle = (low + high) / 2;
        if (Decided tried = killed_at(middle); tried.data->is_decided()) {
            high = middle;
            found = std::move(tried);
        } else {
            low = middle;
        }
    }
    return found;
}

}  // namespace

// From that commit, copied for each attempt.
void check_that_a_recovery_loses_nothing(Fault fault) {
    const Decided decided = first_decided_commit();
    ASSERT_TRUE(decided.data->is_decided());
    at_every_call(
        fault, Victim::recover,
        [](const UserData& data, const Attempt& recovery) {
            EXPECT_FALSE(recovery.code == succeeded && data.is_decided());
            EXPECT_EQ(data.at_next_mount(), new_save);
        },
        [&decided](UserData& data) { data.copy(*decided.data); });
}

void check_that_a_game_can_go_on_after_a_failed_commit() {
    Tree newer_save = new_save;
    newer_save["again"] = "newer";
    at_every_call(Fault::fail_from_then_on, Victim::commit_and_go_on,
                  [&](const UserData& data, const Attempt& commit) {
                      EXPECT_EQ(commit.code, succeeded);
                      EXPECT_EQ(data.at_next_mount(), newer_save);
                  });
}

}  // namespace ks::fs::crash
