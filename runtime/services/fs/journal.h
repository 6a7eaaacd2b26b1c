// How a save folder changes all at once or not at all. Beside the folder "save" lie
//
//     save.work.PID      the files that a process has written since its last commit
//     save.journal.PID   the list of a commit's changes, while it is being written
//     save.commit        that list once it is whole: the commit is decided, and whoever finds the
//                        file carries it out
//
// A list has a line for each change: a letter, a tab and a path. W and R name the working folder
// and the save folder, D is a deletion, M a directory to make, and F a file to move. Its lines end
// as the system's text files do, and are read with either ending.
#pragma once

#include <vector>

#include "services/fs/paths.h"

namespace ks::fs {

// The right to commit to a save folder or to recover it, which one process has at a time.
class SaveJournal {
public:
    explicit SaveJournal(const Path& save) : save_(save), lock_(save.parent_path()) {}

    // Decides to commit the deletions and then all that this process's working folder holds.
    // After a failure nothing is decided.
    Result<> decide(const std::vector<RelativePath>& deletions);

    // Carries out the decided commit, if there is one, and returns the number of its changes. It
    // may be interrupted at any point, and repeated until it succeeds.
    Result<int> apply();

    // Finishes an interrupted commit, and then discards what dead processes had not committed.
    Result<> recover();

private:
    void discard_abandoned_work();

    Path save_;
    platform::FolderLock lock_;
};

Path working_folder_of(const Path& save);  // this process's
Path commit_file_of(const Path& save);

}  // namespace ks::fs
