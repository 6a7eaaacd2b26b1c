// A commit and a recovery in a child process, with the child killed at each of its file calls in
// turn and with each call failing in turn. Each system puts the faults in from outside the child,
// through its debugging interface, so that no call escapes them; the expectations are the same.
#pragma once

#include <memory>
#include <vector>

#include "base/files.h"

namespace ks::fs::crash {

enum class Fault { kill, fail_once, fail_from_then_on };

// What the child does with the user data.
enum class Victim {
    commit,            // makes the changes, commits them and unmounts
    commit_and_go_on,  // the same, and then changes a file and commits again
    recover,           // mounts the save data
};

struct Attempt {
    bool met_fault = false;
    int code = -1;  // what run_victim answered; -1 when the child was killed
    // The ended child, held so that no other process gets its number while its work is judged.
    std::shared_ptr<const void> ended{};
};

// Runs `victim` on the user data in each of `folders` in turn, in child processes, with the fault
// at file call number `first_at` + i after the first mark() of the run in folders[i]. Each system
// has its own.
std::vector<Attempt> attempt(Fault fault, int first_at, Victim victim,
                             const std::vector<Path>& folders);

// The calls of a child count from here on; a second call ends that. Each system has its own.
void mark();

// What the child runs, and its exit code.
int run_victim(Victim victim, const Path& folder);

// The expectations, each over every call of the child in turn.
void check_that_a_commit_leaves_the_old_save_or_the_new(Fault fault);
void check_that_a_recovery_loses_nothing(Fault fault);
void check_that_a_game_can_go_on_after_a_failed_commit();

}  // namespace ks::fs::crash
