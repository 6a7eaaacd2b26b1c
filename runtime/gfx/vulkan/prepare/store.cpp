/*
 * Lists the container store and decides whether it still belongs to the present game data and in
 * which order its files are prepared. The fingerprint made from the game's archive is compared
 * with the one kept in the store's source file, and a mismatch empties the store. That check has
 * to come before the list is used, because it can remove the listed files. The late list is a
 * plain text file with one name per line that outlives a run.
 */
#include "gfx/vulkan/prepare/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>

#include "base/text.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t longest_source_line = 95;

// The match is case-sensitive, and the store's own .txt files fall outside it, so they are never
// listed or removed as containers.
std::optional<StoreKind> kind_of(std::string_view name) {
    if (name.ends_with(".bnsh"))
        return StoreKind::bnsh;
    if (name.ends_with(".dat"))
        return StoreKind::dat;
    return std::nullopt;
}

}  // namespace

Path store_folder(const std::optional<std::string>& chosen) {
    return chosen && !chosen->empty() ? path_of(*chosen) : Path("../cache/vk_containers2");
}

std::vector<StoreFile> list_store(const Path& folder) {
    std::vector<StoreFile> files;
    const Result<std::vector<std::string>> names = list_folder(folder);
    if (!names)
        return files;
    // One pass per kind, so that at the limit of 1024 files the .dat files are the ones left out.
    for (const StoreKind wanted : {StoreKind::bnsh, StoreKind::dat})
        for (const std::string& name : *names) {
            if (files.size() == most_store_files)
                break;
            if (kind_of(name) != wanted || name.size() > longest_store_name ||
                !is_file(folder / name))
                continue;
            std::error_code error;
            const std::uint64_t size = std::filesystem::file_size(folder / name, error);
            if (!error)
                files.push_back({name, size, wanted});
        }
    // Names within a folder are unique, so the order is total and a file's index does not depend
    // on how the folder was enumerated.
    std::ranges::sort(files, [](const StoreFile& a, const StoreFile& b) {
        return a.size != b.size ? a.size > b.size : a.name < b.name;
    });
    return files;
}

std::string store_fingerprint(const Path& game_data, std::string_view archive) {
    if (archive.empty())
        return {};
    const Path path = game_data / archive;
    std::error_code error;
    const std::uint64_t size = std::filesystem::file_size(path, error);
    if (error)
        return {};
    const auto time = std::filesystem::last_write_time(path, error);
    if (error)
        return {};
    const auto ticks = static_cast<std::uint64_t>(time.time_since_epoch().count());
    // Size and time stand in for the content, which is not read. The tick count is written as two
    // halves of eight hex digits.
    return fmt::format("{} size {} time {:08x}{:08x}\n", archive, size, ticks >> 32,
                       ticks & 0xffffffff);
}

bool store_is_stale(const Path& folder, const std::string& fingerprint) {
    const Result<std::string> source = read_text(folder / store_source_name);
    // Without both fingerprints there is nothing to compare, and the store is kept rather than
    // emptied.
    if (!source || source->empty() || fingerprint.empty())
        return false;
    auto first_line = [](std::string_view text) {
        // Leaves out the newline, so a source file without one still matches, and cuts both sides
        // at the same length.
        return text.substr(0, std::min(text.find('\n'), longest_source_line));
    };
    return first_line(*source) != first_line(fingerprint);
}

StoreCheck check_store_source(const Path& folder, const std::string& fingerprint,
                              const Path& marker) {
    StoreCheck check;
    if (fingerprint.empty())
        return check;
    std::error_code ignored;
    const Path source = folder / store_source_name;
    if (store_is_stale(folder, fingerprint)) {
        const std::string old = read_text(source).value_or("");
        const auto shown = [](std::string_view text) {
            return text.substr(0, std::min({text.find('\n'), text.size(), std::size_t{60}}));
        };
        check.stale = true;
        check.line = fmt::format(
            "nvn_vk_store: STALE: the container store in {} was made from another version of the "
            "game's data ({}; now {}): its files and the preparation's marker are removed and the "
            "store is built again\n",
            folder.string(), shown(old), shown(fingerprint));
        // The source file goes last: if the run is cut off before that, the old fingerprint is
        // still there and the next check finds the store stale again.
        for (const StoreFile& file : list_store(folder))
            std::filesystem::remove(folder / file.name, ignored);
        std::filesystem::remove(marker, ignored);
        std::filesystem::remove(source, ignored);
    }
    const bool building = std::filesystem::exists(folder / store_building_name, ignored);
    // The store is listed anew here, so one that was just emptied gets no source file until it has
    // containers again.
    if (!list_store(folder).empty() &&
        (check.stale || building || !std::filesystem::exists(source, ignored)))
        (void)write_text(source, fingerprint);
    return check;
}

bool store_missing_or_building(const Path& folder) {
    std::error_code ignored;
    return list_store(folder).empty() ||
           std::filesystem::exists(folder / store_building_name, ignored);
}

bool is_layout_archive(std::string_view container_name, std::string_view marker) {
    // An empty marker would be found in every name, so it is taken as no marker at all.
    return !marker.empty() && container_name.substr(0, 40).find(marker) != std::string_view::npos;
}

// Example: five files, keep 1, file 2 late, files 1 and 3 layout archives. The order is 0, 2, 3,
// 1, 4. Files within keep are not counted in late, layout_archives or others, whatever their
// flags.
PreparationOrder preparation_order(const std::vector<StoreFile>& files, std::size_t keep) {
    PreparationOrder result;
    keep = std::min(keep, files.size());
    for (std::size_t i = 0; i < keep; ++i)
        result.order.push_back(i);
    std::vector<std::size_t> layouts, others;
    for (std::size_t i = keep; i < files.size(); ++i) {
        if (files[i].late) {
            result.order.push_back(i);
            ++result.late;
        } else if (files[i].layout_archive)
            layouts.push_back(i);
        else
            others.push_back(i);
    }
    // The list is largest first: the layout archives go the other way.
    result.order.insert(result.order.end(), layouts.rbegin(), layouts.rend());
    result.order.insert(result.order.end(), others.begin(), others.end());
    result.layout_archives = layouts.size();
    result.others = others.size();
    return result;
}

// A list that cannot be read gives an empty set, and a name appended more than once counts once.
std::set<std::string> read_late_list(const Path& path) {
    std::set<std::string> names;
    if (const Result<std::string> text = read_text(path))
        for (std::string_view line : split_lines(*text))
            if (!line.empty())
                names.emplace(line);
    return names;
}

bool append_late(const Path& path, const std::string& name) {
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << name << '\n';
    // Flushed before the state is tested, since a write that failed only in the destructor would
    // go unreported.
    return static_cast<bool>(out.flush());
}

}  // namespace ks::gfx::vk
