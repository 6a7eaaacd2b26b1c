/*
 * Answers which mods may hold a path from sets of lower-case names, so that the disk need not be
 * asked. add_mod fills a mod's set by walking its folder, and each query first lets catch_up add
 * what the folder watch reports. A mod that can no longer be watched keeps its number but has its
 * bit set in each later answer. The two public calls hold the lock throughout, the file callback
 * included, so a callback must not call the index again.
 */
#include "services/fs/mod_index.h"

#include <algorithm>

#include "base/text.h"
#include "core/trace.h"

namespace ks::fs {

using platform::FolderWatch;

// What arrives in the mods' folder itself is of no interest: its notes find no place.
ModIndex::ModIndex(const Path& all_mods) {
    // Without a watch watch_ stays empty, and add_mod then marks each mod as unwatched.
    Result<FolderWatch> watch = FolderWatch::create();
    if (!watch) {
        core::trace_printf("     romfs mods: no word of changes (%s)\n", watch.error());
        return;
    }
    watch_.emplace(*std::move(watch));
    if (const Result<FolderWatch::Id> id = watch_->watch(all_mods); !id)
        core::trace_printf("     romfs mods: %s is not watched as a whole (%s)\n", all_mods,
                           id.error());
}

void ModIndex::add_mod(const Path& folder, const FileSeen& on_file) {
    const std::scoped_lock lock(mutex_);
    // An answer has one bit for each mod, so a 65th gets no number and its files are not reported.
    if (mods_.size() == most_mods)
        return;
    mods_.push_back({.folder = folder});
    if (!watch_)
        stop_watching(mods_.size() - 1, "the system gives no word of changes");
    add_folder(mods_.size() - 1, "", 0, on_file);
}

void ModIndex::stop_watching(std::size_t mod, std::string_view why) {
    // The exchange lets the message out once for each mod. Nothing sets the flag again.
    if (std::exchange(mods_[mod].watched, false))
        core::buffered_printf("romfs mods: %s: each file is looked for on the disk (%s)\n",
                              mods_[mod].folder, why);
}

// The folder is watched before it is listed, so that what arrives meanwhile is heard of or seen.
void ModIndex::add_folder(std::size_t mod, const RelativePath& folder, int depth,
                          const FileSeen& on_file) {
    if (mods_[mod].watched) {
        if (const Result<FolderWatch::Id> id = watch_->watch(below(mods_[mod].folder, folder)))
            places_.insert_or_assign(*id, Place{mod, folder, depth});
        else
            stop_watching(mod, id.error());
    }
    mods_[mod].paths.insert(to_lower(folder));
    for (const platform::FolderEntry& entry :
         platform::list_entries(below(mods_[mod].folder, folder))
             .value_or(std::vector<platform::FolderEntry>())) {
        const RelativePath path = join(folder, entry.name);
        if (entry.kind == EntryKind::file) {
            mods_[mod].paths.insert(to_lower(path));
            if (on_file)
                on_file(path);
        } else if (depth < deepest_folder) {
            // The mod's own folder has depth 0. One at depth 16 is still listed, but the folders
            // in it are not entered.
            add_folder(mod, path, depth + 1, on_file);
        }
    }
}

// Names that have gone stay in the index: they cost a look on the disk, and another name that
// differs only in case may still be there.
void ModIndex::catch_up() {
    if (!watch_)
        return;
    const Result<std::vector<FolderWatch::Event>> events = watch_->take_events();
    if (!events) {
        for (std::size_t mod = 0; mod < mods_.size(); ++mod)
            stop_watching(mod, events.error());
        return;
    }
    for (const FolderWatch::Event& event : *events) {
        const auto place = places_.find(event.folder);
        switch (event.kind) {
        case FolderWatch::Event::Kind::some_lost:
            // Nobody can tell which names were lost, so each mod is walked again. Names already in
            // the sets do no harm.
            for (std::size_t mod = 0; mod < mods_.size(); ++mod)
                add_folder(mod, "", 0, {});
            break;
        case FolderWatch::Event::Kind::folder_gone:
            if (place == places_.end())
                break;
            // The mod's own folder may come back where nobody watches.
            if (place->second.folder.empty())
                stop_watching(place->second.mod, "its folder has gone");
            places_.erase(place);
            break;
        case FolderWatch::Event::Kind::appeared:
            if (place == places_.end())
                break;
            // Copied out, since add_folder inserts into places_ and a rehash would invalidate the
            // iterator.
            const auto [mod, folder, depth] = place->second;
            const RelativePath path = join(folder, event.name);
            mods_[mod].paths.insert(to_lower(path));
            if (event.is_folder && depth < deepest_folder)
                add_folder(mod, path, depth + 1, {});
            break;
        }
    }
}

std::uint64_t ModIndex::mods_that_may_hold(const std::string& lower_case_path) {
    // A file in a folder at depth 16 has 16 slashes. From there on the sets are incomplete, so the
    // path counts as possible in each mod.
    const bool below_the_watch = std::ranges::count(lower_case_path, '/') >= deepest_folder;
    const std::scoped_lock lock(mutex_);
    catch_up();
    std::uint64_t mods = 0;
    for (std::size_t mod = 0; mod < mods_.size(); ++mod) {
        // If mods 0 and 2 may hold the path, the result is 1 + 4 = 5.
        if (below_the_watch || !mods_[mod].watched || mods_[mod].paths.contains(lower_case_path))
            mods |= std::uint64_t{1} << mod;
    }
    return mods;
}

}  // namespace ks::fs
