/*
 * Reports the mods folder as lines of tab-separated cells: a row for each mod, followed by its
 * files and the patches of its text files, and last a state row with the fingerprint or an error.
 * The folder is listed once, and the rows and the state both come from that listing, so they agree
 * with each other. Cells are squeezed just before joining, which keeps white space inside a cell
 * from passing for a separator.
 */
#include "mods/report.h"

#include <algorithm>

#include "base/text.h"
#include "mods/apply.h"
#include "util/white_space.h"

namespace ks::pchtxt {
namespace {

std::string flag(bool on) { return on ? "1" : "0"; }

std::string file_note(const ListedFile& file) {
    if (!file.skipped.empty())
        return file.skipped;
    if (!file.patches)
        return file.patches.error();
    // The error check above has to come first, as the patches exist only on success. An IPS file
    // then has exactly one patch, so front() is valid.
    if (file.is_ips)
        return fmt::format("IPS, {} record(s)", file.patches->front().records.size());
    return fmt::format("{} patch(es)", file.patches->size());
}

// What a player should know: the first file that cannot be used, if there is one.
std::string mod_note(const ListedMod& mod) {
    const auto unusable = std::ranges::find_if(
        mod.files, [](const ListedFile& file) { return !file.skipped.empty() || !file.patches; });
    if (unusable != mod.files.end())
        return file_note(*unusable);
    // A mod gets this note only if it has nothing to contribute; one with just a romfs gets none.
    return mod.files.empty() && !mod.has_romfs ? "no patch files and no romfs" : "";
}

// Skipped and damaged files count as code here too, since only the presence of files is tested.
std::string parts(const ListedMod& mod) {
    return !mod.has_romfs ? "" : mod.files.empty() ? "romfs-only" : "code+romfs";
}

void add_file_rows(std::vector<Row>& rows, const ListedFile& file) {
    rows.push_back({"file", file.name, flag(file.on), file_note(file)});
    // An IPS file gets no patch row, having no switch below that of the file.
    if (file.is_ips || !file.patches)
        return;
    // The number counts titled patches as well, so an untitled third patch is "block 3", in step
    // with the "#3" in its key.
    for (std::size_t number = 1; const ListedPatch& patch : *file.patches) {
        const std::string label =
            patch.title.empty() ? fmt::format("block {}", number) : patch.title;
        rows.push_back({"patch", patch.key, flag(patch.on), label,
                        fmt::format("{} record(s)", patch.records.size())});
        ++number;
    }
}

}  // namespace

Result<std::vector<std::string>> print_tree(const Path& mods_folder,
                                            const std::optional<Path>& main,
                                            const ModSettings& settings) {
    const std::vector<ListedMod> mods = KS_TRY(list_mods(mods_folder, main, settings));
    std::vector<Row> rows;
    for (const ListedMod& mod : mods) {
        rows.push_back({"mod", mod.name, flag(mod.on), mod.name, mod_note(mod), parts(mod)});
        for (const ListedFile& file : mod.files)
            add_file_rows(rows, file);
    }
    // A failure here is not passed on: it becomes the state row, and the rows gathered so far are
    // still returned.
    const Result<CollectedPatches> patches = collect_mods(mods);
    rows.push_back(patches ? Row{"state", fingerprint(*patches), ""}
                           : Row{"state", "error", patches.error()});
    return report_lines(rows);
}

Row squeeze_cells(const Row& cells) {
    Row squeezed;
    for (const std::string& cell : cells) {
        const std::string plain = util::with_plain_spaces(cell);
        // Runs of white space shrink to one space and those at the ends vanish. An empty cell
        // stays as an empty one, so the columns behind it keep their places.
        squeezed.push_back(fmt::to_string(fmt::join(split_words(plain), " ")));
    }
    return squeezed;
}

std::vector<std::string> report_lines(const std::vector<Row>& rows) {
    std::vector<std::string> lines;
    for (const Row& row : rows)
        lines.push_back(fmt::to_string(fmt::join(squeeze_cells(row), "\t")));
    return lines;
}

}  // namespace ks::pchtxt
