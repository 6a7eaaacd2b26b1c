/*
 * Keeps save data in two layers, a working folder over the committed save folder, with a list of
 * deletions that hides committed entries. Public operations take the lock and look the path up
 * through find, which first finishes a commit that was left half done. Writing copies a committed
 * file into the working folder before it is opened. A commit hands the deletions and the working
 * folder to the journal, which carries them over into the save folder.
 */
#include "services/fs/save_volume.h"

#include <algorithm>

#include "base/text.h"
#include "core/trace.h"
#include "games/orrin/runtime/file_facts.h"
#include "services/fs/journal.h"

namespace ks::fs {
namespace {

bool is_saved_game(const RelativePath& path) {
    const std::string folded = to_lower(path);
    return folded.starts_with(orrin::saved_game_prefix) && folded != orrin::options_save_file;
}

// A file that is half made must not stay, or the next commit would take it.
Outcome<> keep_if_whole(const Path& file, const Result<>& made) {
    // The outcome of the removal is ignored, since the failure to report is the one that came
    // first.
    if (!made)
        std::ignore = remove_file(file);
    return on_host(made);
}

}  // namespace

Result<std::shared_ptr<SaveVolume>> SaveVolume::mount(const Path& folder) {
    // Must come before the working folder is cleared: a commit that was decided but not finished
    // may still need the files in it.
    KS_TRY(SaveJournal(folder).recover());
    const Path working = working_folder_of(folder);
    KS_TRY(about(working, platform::remove_tree(working)));
    KS_TRY(about(working, make_folders(working)));
    // The constructor is private, so std::make_shared could not call it.
    return std::shared_ptr<SaveVolume>(new SaveVolume(folder));
}

SaveVolume::SaveVolume(const Path& folder)
    : folder_(folder), working_folder_(working_folder_of(folder)) {}

void SaveVolume::unmount() {
    const std::scoped_lock lock(mutex_);
    // The exchange lets the destructor follow an explicit unmount without removing a folder that a
    // new mount may own by then. After an unfinished commit the folder stays, because recovery at
    // the next mount needs its files.
    if (std::exchange(mounted_, false) && !commit_unfinished_)
        std::ignore = platform::remove_tree(working_folder_);
}

bool SaveVolume::is_deleted(std::string_view path) const {
    return std::ranges::any_of(deletions_, [path](auto& gone) { return lies_under(path, gone); });
}

// Every operation begins here, and none may see or change a commit that is half carried out.
Outcome<SaveVolume::Layers> SaveVolume::find(std::string_view path) {
    if (!mounted_)
        return not_mounted;
    FS_TRY(on_host(finish_commit()));
    Layers layers{.working = FS_TRY(find_below(working_folder_, path)), .committed = {}};
    // A deletion hides the committed layer only. A file created again under a deleted name lies in
    // the working folder and stays visible.
    if (!is_deleted(path))
        layers.committed = FS_TRY(find_below(folder_, path));
    return layers;
}

Outcome<SaveVolume::Layers> SaveVolume::find(std::string_view path, EntryKind kind) {
    Layers layers = FS_TRY(find(path));
    if (layers.top().kind != kind)
        return path_not_found;
    return layers;
}

Outcome<Listing> SaveVolume::list(const Layers& directory) const {
    Listing listing;
    FS_TRY(add_layer(listing, directory.working));
    // Deletions are checked from this index on. If the working folder gave two entries, they keep
    // their places 0 and 1 even when their names are in deletions_, and only the committed ones
    // after them can be dropped.
    const auto first_committed = std::ssize(listing);
    FS_TRY(add_layer(listing, directory.committed));
    const auto was_deleted = [&](const platform::FolderEntry& entry) {
        return is_deleted(join(directory.committed.spelling, entry.name));
    };
    listing.erase(std::remove_if(listing.begin() + first_committed, listing.end(), was_deleted),
                  listing.end());
    return listing;
}

Outcome<Path> SaveVolume::make_working_place(const RelativePath& spelling) const {
    // The parent may exist in the save folder alone, so its counterpart in the working folder is
    // made here.
    FS_TRY(on_host(make_folders(below(working_folder_, parent_of(spelling)))));
    return below(working_folder_, spelling);
}

Outcome<Path> SaveVolume::prepare_create(const RelativePath& path) {
    if (FS_TRY(find(path)).top())
        return path_exists;
    // The parent may come from either layer. Its spelling as found is used for the new entry, not
    // the caller's.
    const Layers parent = FS_TRY(find(parent_of(path), EntryKind::folder));
    return make_working_place(join(parent.top().spelling, name_of(path)));
}

// Only the first write to a committed file copies it; later ones get the copy that is already
// there. The committed file is read but not changed.
Outcome<Path> SaveVolume::working_copy(const Layers& file) const {
    if (file.working)
        return file.working.host_path;
    const Bytes contents = FS_TRY(on_host(read_file(file.committed.host_path)));
    Path copy = FS_TRY(make_working_place(file.committed.spelling));
    FS_TRY(keep_if_whole(copy, write_file(copy, contents)));
    return copy;
}

// An entry in both layers needs both steps. The working copy goes at once, while the committed one
// is only noted for the commit. If the host fails to remove the copy, no deletion is noted.
Outcome<> SaveVolume::remove(const Layers& entry) {
    if (entry.working)
        FS_TRY(on_host(platform::remove_tree(entry.working.host_path)));
    if (entry.committed)
        deletions_.push_back(entry.committed.spelling);
    return {};
}

Outcome<EntryType> SaveVolume::entry_type(const RelativePath& path) {
    const std::scoped_lock lock(mutex_);
    const Layers entry = FS_TRY(find(path));
    if (!entry.top())
        return path_not_found;
    return type_of(entry.top().kind);
}

Outcome<Listing> SaveVolume::list(const RelativePath& path) {
    const std::scoped_lock lock(mutex_);
    return list(FS_TRY(find(path, EntryKind::folder)));
}

Outcome<Opened> SaveVolume::open(const RelativePath& path, int mode) {
    const std::scoped_lock lock(mutex_);
    const Layers entry = FS_TRY(find(path, EntryKind::file));
    const bool writes = mode & mode_write;
    // A reader gets the topmost file itself, which may be the committed one. A writer never does.
    const Path host_path = writes ? FS_TRY(working_copy(entry)) : entry.top().host_path;
    // Not "not found": the game would take a save that it cannot read for none, and start anew.
    File file =
        FS_TRY(on_host(writes ? platform::open_for_update(host_path) : File::open(host_path)));
    Opened opened{.file = std::make_shared<OpenFile>(std::move(file), mode),
                  .loads_saved_game = !writes && is_saved_game(path)};
    // Held weakly, so that the list does not keep a file open: an entry expires when the last
    // owner lets the file go, and commit relies on that.
    if (writes)
        writers_.push_back(opened.file);
    return opened;
}

Outcome<> SaveVolume::create_file(const RelativePath& path, std::int64_t size) {
    const std::scoped_lock lock(mutex_);
    const Path place = FS_TRY(prepare_create(path));
    const File file = FS_TRY(on_host(File::create(place)));
    return keep_if_whole(place, platform::resize(file, size));
}

Outcome<> SaveVolume::create_directory(const RelativePath& path) {
    const std::scoped_lock lock(mutex_);
    return on_host(make_folders(FS_TRY(prepare_create(path))));
}

Outcome<> SaveVolume::delete_file(const RelativePath& path) {
    const std::scoped_lock lock(mutex_);
    return remove(FS_TRY(find(path, EntryKind::file)));
}

Outcome<> SaveVolume::delete_directory(const RelativePath& path) {
    const std::scoped_lock lock(mutex_);
    const Layers directory = FS_TRY(find(path, EntryKind::folder));
    // Judged by the merged view: a directory whose committed files are all noted as deleted counts
    // as empty, though they still lie in the save folder.
    if (!FS_TRY(list(directory)).empty())
        return directory_not_empty;
    if (path.empty())
        return host_failure;  // the root is the save folder itself
    return remove(directory);
}

Result<> SaveVolume::finish_commit() {
    // If apply fails, KS_TRY returns before the flag is cleared, and the next operation tries
    // again.
    if (commit_unfinished_)
        KS_TRY(SaveJournal(folder_).apply());
    commit_unfinished_ = false;
    return {};
}

Result<int> SaveVolume::commit_changes() {
    KS_TRY(finish_commit());
    SaveJournal journal(folder_);
    KS_TRY(journal.decide(deletions_));
    // Once decided, the deletions belong to the journal, so they are dropped here whether or not
    // apply succeeds. If decide fails, they are still noted and a later commit can take them. If
    // apply fails, the flag below makes find and the next commit apply the decided changes first.
    deletions_.clear();
    Result<int> changes = journal.apply();
    commit_unfinished_ = !changes;
    return changes;
}

Outcome<> SaveVolume::commit(std::string_view mount_name) {
    const std::scoped_lock lock(mutex_);
    if (!mounted_)
        return not_mounted;
    // Files closed since the last commit are still in the list and would otherwise block this one.
    std::erase_if(writers_, [](const auto& writer) { return writer.expired(); });
    if (!writers_.empty()) {
        core::trace_printf("     fs commit \"%s\": refused, a file is open for writing\n",
                           mount_name);
        return writer_still_open;
    }
    const Result<int> changes = commit_changes();
    const std::string failure = changes ? "" : platform::failure_note(changes.error());
    core::trace_printf("     fs commit \"%s\": %s (%d changes)\n", mount_name,
                       changes ? "ok" : "FAILED", changes.value_or(-1));
    if (changes)
        return {};
    core::buffered_printf(
        "nn::fs::Commit(\"%s\") failed on the host (%s); the committed save data is unchanged or "
        "will be completed at the next mount\n",
        mount_name, failure);
    return host_failure;
}

}  // namespace ks::fs
