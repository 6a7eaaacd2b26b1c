// Save data. What the game writes goes to a working folder and what it deletes is only noted; the
// save folder itself changes by a commit alone. Uncommitted changes end with the mount.
#pragma once

#include <mutex>
#include <vector>

#include "services/fs/volume.h"

namespace ks::fs {

class SaveVolume final : public Volume {
public:
    // Recovers the folder first. A process can have only one mounted volume of a folder.
    static Result<std::shared_ptr<SaveVolume>> mount(const Path& folder);
    ~SaveVolume() override { unmount(); }

    Outcome<EntryType> entry_type(const RelativePath& path) override;
    Outcome<Listing> list(const RelativePath& path) override;
    Outcome<Opened> open(const RelativePath& path, int mode) override;
    Outcome<> create_file(const RelativePath& path, std::int64_t size) override;
    Outcome<> create_directory(const RelativePath& path) override;
    Outcome<> delete_file(const RelativePath& path) override;
    Outcome<> delete_directory(const RelativePath& path) override;
    Outcome<> commit(std::string_view mount_name) override;
    void unmount() override;

private:
    explicit SaveVolume(const Path& folder);

    // An entry as the game sees it: its working copy lies over the committed one.
    struct Layers {
        Found working;
        Found committed;

        const Found& top() const { return working ? working : committed; }
    };

    // All of these need the lock.
    bool is_deleted(std::string_view path) const;
    Outcome<Layers> find(std::string_view path);
    Outcome<Layers> find(std::string_view path, EntryKind kind);
    Outcome<Listing> list(const Layers& directory) const;
    Outcome<Path> make_working_place(const RelativePath& spelling) const;
    Outcome<Path> prepare_create(const RelativePath& path);
    Outcome<Path> working_copy(const Layers& file) const;
    Outcome<> remove(const Layers& entry);
    Result<int> commit_changes();
    Result<> finish_commit();

    const Path folder_;
    const Path working_folder_;

    std::mutex mutex_;  // taken before the journal's lock
    std::vector<RelativePath> deletions_;
    std::vector<std::weak_ptr<OpenFile>> writers_;

    // A commit was decided and then failed. It owns the working folder until it is finished.
    bool commit_unfinished_ = false;

    // Once it is not, the working folder may be that of the next mount.
    bool mounted_ = true;
};

}  // namespace ks::fs
