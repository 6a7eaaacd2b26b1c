#include "services/fs/journal.h"

#include <algorithm>
#include <set>

#include "base/text.h"
#include "core/trace.h"

namespace ks::fs {
namespace {

constexpr std::string_view work_kind = "work";
constexpr std::string_view journal_kind = "journal";

// The save folder's name with an ending, beside it.
Path beside(const Path& save, std::string_view ending) {
    Path path = save;
    path += path_of(ending);
    return path;
}

Path own_entry(const Path& save, std::string_view kind) {
    return beside(save, fmt::format(".{}.{}", kind, platform::current_process_id()));
}

// The process in the name of a working folder or journal of `save`.
std::optional<std::uint64_t> owner_of(std::string_view name, const Path& save,
                                      std::string_view kind) {
    const std::string prefix = fmt::format("{}.{}.", save.filename(), kind);
    if (!name.starts_with(prefix))
        return std::nullopt;
    return parse_integer<std::uint64_t>(name.substr(prefix.size()));
}

enum class Letter : char {
    working_folder = 'W',
    save_folder = 'R',
    deletion = 'D',
    directory = 'M',
    file = 'F',
};

struct Change {
    Letter letter;
    RelativePath path;
};

struct Commit {
    Path working;
    Path save;
    std::vector<Change> changes{};
};

std::string text_of(const Commit& commit) {
    const std::string_view end = platform::text_line_break;
    std::string text = fmt::format("W\t{1}{0}R\t{2}{0}", end, commit.working, commit.save);
    for (const auto& [letter, path] : commit.changes)
        text += fmt::format("{}\t{}{}", std::to_underlying(letter), path, end);
    return text;
}

// Of the folders that the text names only the working folder's own name is believed: the commit
// is to the folder beside which it lies, wherever that has been moved since.
Result<Commit> parse_commit(std::string_view text, const Path& save) {
    constexpr std::size_t path_column = 2;
    Commit commit{.working = {}, .save = save};
    bool names_save_folder = false;
    for (const std::string_view line : split_lines(text)) {
        if (line.size() <= path_column)
            continue;
        const Letter letter{line.front()};
        const std::string_view path = line.substr(path_column);
        switch (letter) {
        case Letter::working_folder: {
            const std::string_view name = path.substr(path.find_last_of("/\\") + 1);
            if (!owner_of(name, save, work_kind))
                return fail("{} is no working folder of this save data", path);
            commit.working = below(save.parent_path(), name);
            break;
        }
        case Letter::save_folder: names_save_folder = true; break;
        case Letter::deletion:
        case Letter::directory:
        case Letter::file: {
            const RelativePath inside = normalise(path).value_or("");
            if (inside.empty() || path.starts_with('/'))
                return fail("{} lies outside the save data", path);
            if (names_save_folder && !commit.working.empty())
                commit.changes.push_back({letter, inside});
        }
        }
    }
    return commit;
}

Result<> refuse_link(const Path& path) {
    if (KS_TRY(platform::is_symbolic_link(path)))
        return fail("{} is a symbolic link", path);
    return {};
}

// The folders on the way to the changes, the root included; each comes before those in it.
std::set<RelativePath> folders_above(const std::vector<Change>& changes) {
    std::set<RelativePath> folders;
    for (const Change& change : changes) {
        for (std::string_view path = change.path; !path.empty();)
            folders.emplace(path = parent_of(path));
    }
    return folders;
}

// A commit that touches nothing outside its two folders.
Result<Commit> confined_commit(std::string_view text, const Path& save) {
    Commit commit = KS_TRY(parse_commit(text, save));
    KS_TRY(refuse_link(commit.working));
    // Under a final "/" the root is no link, even if the player has made the save folder one.
    for (const RelativePath& folder : folders_above(commit.changes)) {
        KS_TRY(refuse_link(below(commit.working, folder)));
        KS_TRY(refuse_link(below(save, folder)));
    }
    return commit;
}

// Lists what lies below `folder` of the working folder, and flushes it to the disk.
Result<> list_tree(Commit& commit, const RelativePath& folder) {
    for (const auto& entry : KS_TRY(platform::list_entries(below(commit.working, folder)))) {
        const RelativePath path = join(folder, entry.name);
        const bool is_file = entry.kind == EntryKind::file;
        commit.changes.push_back({is_file ? Letter::file : Letter::directory, path});
        KS_TRY(is_file ? platform::sync_entry(below(commit.working, path))
                       : list_tree(commit, path));
    }
    return platform::sync_entry(below(commit.working, folder));
}

// The rename is the last step, so after a failure the commit file is as it was.
Result<> write_commit_file(const Path& save, std::string_view text) {
    const Path journal = own_entry(save, journal_kind);
    const Result<> written = [&]() -> Result<> {
        KS_TRY(write_text(journal, text));
        KS_TRY(platform::sync_entry(journal));
        return rename_file(journal, commit_file_of(save));
    }();
    if (!written)
        std::ignore = remove_file(journal);
    return written;
}

Result<> carry_out(const Commit& commit, const Change& change) {
    const Path source = below(commit.working, change.path);
    const Path target = below(commit.save, change.path);
    if (change.letter == Letter::deletion)
        return platform::remove_tree(target);
    if (change.letter == Letter::directory)
        return make_folders(target);
    if (KS_TRY(platform::entry_kind(source)) == EntryKind::missing)
        return {};  // an earlier attempt has moved it
    KS_TRY(make_folders(target.parent_path()));
    return platform::move_file(source, target);
}

// Returns once all of them have reached the disk.
Result<> carry_out(const Commit& commit, const std::vector<Change>& changes) {
    for (const Change& change : changes)
        KS_TRY(about(change.path, carry_out(commit, change)));
    for (const RelativePath& folder : folders_above(changes)) {
        const Path host_folder = below(commit.save, folder);
        if (KS_TRY(platform::entry_kind(host_folder)) == EntryKind::folder)
            KS_TRY(platform::sync_entry(host_folder));
    }
    return {};
}

// Repeating a deletion after a move could delete the new file of that name, so the deletions
// leave the commit file before the first move.
Result<> carry_out_deletions(Commit& commit) {
    const auto is_deletion = [](const Change& change) { return change.letter == Letter::deletion; };
    std::vector<Change> deletions;
    std::ranges::copy_if(commit.changes, std::back_inserter(deletions), is_deletion);
    if (deletions.empty())
        return {};
    KS_TRY(carry_out(commit, deletions));
    std::erase_if(commit.changes, is_deletion);
    KS_TRY(write_commit_file(commit.save, text_of(commit)));
    return platform::sync_entry(commit.save.parent_path());
}

Result<bool> is_decided(const Path& save) {
    return KS_TRY(platform::entry_kind(commit_file_of(save))) != EntryKind::missing;
}

}  // namespace

Path working_folder_of(const Path& save) { return own_entry(save, work_kind); }

Path commit_file_of(const Path& save) { return beside(save, ".commit"); }

Result<> SaveJournal::decide(const std::vector<RelativePath>& deletions) {
    KS_TRY(apply());  // another process may have died amid its commit
    Commit commit{.working = working_folder_of(save_), .save = save_};
    for (const RelativePath& path : deletions)
        commit.changes.push_back({Letter::deletion, path});
    KS_TRY(list_tree(commit, ""));
    const std::string text = text_of(commit);
    KS_TRY(confined_commit(text, save_));  // never decide what would then be refused
    return write_commit_file(save_, text);
}

Result<int> SaveJournal::apply() {
    if (!KS_TRY(is_decided(save_)))
        return 0;
    KS_TRY(platform::sync_entry(save_.parent_path()));  // the decision, before any of its effects
    Commit commit = KS_TRY(confined_commit(KS_TRY(read_text(commit_file_of(save_))), save_));
    const int change_count = static_cast<int>(commit.changes.size());
    KS_TRY(carry_out_deletions(commit));
    KS_TRY(carry_out(commit, commit.changes));
    KS_TRY(remove_file(commit_file_of(save_)));
    KS_TRY(platform::sync_entry(save_.parent_path()));
    return change_count;
}

Result<> SaveJournal::recover() {
    if (KS_TRY(is_decided(save_))) {
        const int changes = KS_TRY(about(commit_file_of(save_), apply()));
        core::buffered_printf(
            "nn::fs: a commit of %s was interrupted after it was decided: finished now (%d "
            "changes)\n",
            save_, changes);
        core::trace_printf(
            "     fs journal: interrupted commit of %s rolled forward (%d changes)\n", save_,
            changes);
    }
    discard_abandoned_work();
    return {};
}

void SaveJournal::discard_abandoned_work() {
    const Path user_data = save_.parent_path();
    for (const std::string& name : list_folder(user_data).value_or(std::vector<std::string>())) {
        for (const std::string_view kind : {work_kind, journal_kind}) {
            const std::uint64_t owner = owner_of(name, save_, kind).value_or(0);
            if (owner != 0 && !platform::process_is_alive(owner) &&
                platform::remove_tree(below(user_data, name)))
                core::trace_printf(
                    "     fs journal: uncommitted %s of process %lu discarded (%s)\n", kind, owner,
                    name);
        }
    }
}

}  // namespace ks::fs
