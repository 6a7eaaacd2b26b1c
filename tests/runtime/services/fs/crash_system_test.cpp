// A commit and a recovery, with the process killed at each of their system calls in turn and with
// each failing in turn. The faults come from outside, through ptrace, so no call escapes them.
#include <gtest/gtest.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <algorithm>
#include <csignal>

#include "tests/runtime/support/guest.h"
#include "trees.h"

namespace ks::fs {
namespace {

enum class Fault { kill, fail_once, fail_from_then_on };

constexpr long file_calls[] = {
    SYS_openat, SYS_read,  SYS_write,      SYS_fsync,      SYS_close, SYS_rename, SYS_unlink,
    SYS_mkdir,  SYS_rmdir, SYS_newfstatat, SYS_getdents64, SYS_stat,  SYS_fstat,  SYS_flock,
};

// The calls of a victim count from here on; a second call ends that.
void mark() { syscall(SYS_getppid); }

struct Attempt {
    bool met_fault = false;
    int code = -1;
};

// Runs `victim` in a child process, whose file call number `at` after mark() meets the fault.
Attempt attempt(Fault fault, int at, const std::function<int()>& victim) {
    const pid_t child = fork();
    if (child == 0) {
        dup2(test::must(File::create("/dev/null")).descriptor(), STDOUT_FILENO);
        _exit(ptrace(PTRACE_TRACEME, 0, 0, 0) == 0 && raise(SIGSTOP) == 0 ? victim() : 99);
    }
    Attempt result;
    int status = 0, calls = 0;
    bool entering = false, counting = false, failing = false;
    waitpid(child, &status, 0);
    while (WIFSTOPPED(status)) {
        ptrace(PTRACE_SYSCALL, child, 0, 0);
        waitpid(child, &status, 0);
        user_regs_struct registers;
        if (!WIFSTOPPED(status))
            break;
        if (WSTOPSIG(status) != SIGTRAP || ptrace(PTRACE_GETREGS, child, 0, &registers) != 0)
            throw std::runtime_error("the victim has crashed");
        if ((entering = !entering)) {
            const long call = static_cast<long>(registers.orig_rax);
            counting ^= call == SYS_getppid;
            failing = counting && std::ranges::count(file_calls, call) != 0 &&
                      (calls++ == at || (result.met_fault && fault == Fault::fail_from_then_on));
            // A close that fails has closed all the same.
            if (failing && call != SYS_close)
                registers.orig_rax = -1;
        } else if (failing) {
            registers.rax = -EIO;
        }
        result.met_fault |= failing;
        ptrace(PTRACE_SETREGS, child, 0, &registers);
        if (failing && fault == Fault::kill) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
        }
    }
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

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

class UserData {
public:
    UserData() {
        for (const auto& [path, contents] : old_save) {
            if (contents != a_folder)
                folder_.write("save/" + path, contents);
        }
    }

    // Makes the changes, and then ends as a game would: with the save data unmounted.
    Attempt commit(Fault fault, int at, const std::function<int(FileSystem&)>& afterwards = {}) {
        return attempt(fault, at, [&] {
            FileSystem files(settings_);
            if (!make_changes(files))
                return went_wrong;
            mark();
            const int code = files.commit("s") ? succeeded : reported_failure;
            mark();
            return afterwards ? afterwards(files) : code;
        });
    }

    Attempt recover(Fault fault, int at) {
        return attempt(fault, at, [&] {
            FileSystem files(settings_);
            mark();
            return files.mount_save_data("s") ? succeeded : reported_failure;
        });
    }

    bool is_decided() const { return is_file(folder_ / "save.commit"); }

    Tree at_next_mount() const {
        FileSystem files(settings_);
        test::console_of([&] { EXPECT_TRUE(files.mount_save_data("s")); });
        const Tree tree = tree_in_mount(files, "s:");
        files.unmount("s");
        EXPECT_EQ(list_folder(folder_.path()), std::vector<std::string>{"save"});
        return tree;
    }

private:
    test::Scratch folder_;
    Settings settings_{.user_data = folder_.path()};
};

// Calls `check` with 0, 1, ... until its attempt has ended before the fault.
void at_every_call(const std::function<Attempt(UserData&, int)>& check) {
    for (int at = 0; !testing::Test::HasFailure(); ++at) {
        SCOPED_TRACE(fmt::format("at call {}", at));
        UserData data;
        if (const Attempt last = check(data, at); !last.met_fault) {
            EXPECT_EQ(last.code, succeeded);
            EXPECT_GT(at, 50);
            return;
        }
    }
}

class SaveCrash : public testing::TestWithParam<Fault> {};

TEST_P(SaveCrash, ACommitLeavesTheOldSaveOrTheNew) {
    at_every_call([](UserData& data, int at) {
        const Attempt commit = data.commit(GetParam(), at);
        const bool promised = commit.code == succeeded || data.is_decided();
        const Tree found = data.at_next_mount();
        if (promised || found != old_save)
            EXPECT_EQ(found, new_save);
        return commit;
    });
}

TEST_P(SaveCrash, ARecoveryLosesNothing) {
    int decision = 0;
    for (bool decided = false; !decided; decision += !decided) {
        UserData data;
        ASSERT_TRUE(data.commit(Fault::kill, decision).met_fault);
        decided = data.is_decided();
    }
    at_every_call([decision](UserData& data, int at) {
        data.commit(Fault::kill, decision);
        const Attempt recovery = data.recover(GetParam(), at);
        EXPECT_FALSE(recovery.code == succeeded && data.is_decided());
        EXPECT_EQ(data.at_next_mount(), new_save);
        return recovery;
    });
}

INSTANTIATE_TEST_SUITE_P(Faults, SaveCrash,
                         testing::Values(Fault::kill, Fault::fail_once, Fault::fail_from_then_on));

TEST(SaveCrashes, AGameCanGoOnAfterAFailedCommit) {
    Tree newer_save = new_save;
    newer_save["again"] = "newer";
    at_every_call([&](UserData& data, int at) {
        const Attempt commit = data.commit(Fault::fail_from_then_on, at, [](FileSystem& files) {
            const bool fine = tree_in_mount(files, "s:") == new_save &&
                              write_into(files, "s:again", "newer") && files.commit("s");
            return fine ? succeeded : went_wrong;
        });
        EXPECT_EQ(commit.code, succeeded);
        EXPECT_EQ(data.at_next_mount(), newer_save);
        return commit;
    });
}

}  // namespace
}  // namespace ks::fs
