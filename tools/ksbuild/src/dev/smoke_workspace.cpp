#include "dev/smoke_workspace.h"

#include <algorithm>

#include "base/text.h"
#include "dev/fake_nso.h"
#include "image/nso.h"
#include "link/host_inputs.h"
#include "util/build_dirs.h"

namespace ks::smoke {
namespace {

constexpr std::string_view sdk_places[] = {
    "nvnTextureBuilderGetRawStorageClass",
    "nvnTextureBuilderGetSparseTileLayout",
    "nvnTextureBuilderGetStorageAlignment",
    "nvnTextureBuilderGetStorageClass",
    "nvnTextureBuilderGetStorageSize",
    "nvnTextureGetRawStorageClass",
    "nvnTextureGetSparseTileLayout",
    "nvnTextureGetStorageClass",
    "nvnTextureGetStorageSize",
    "chip_descriptor",
    "format_count",
    "format_table",
    "texture_layout",
    "vt_hal_gm200",
    "vt_nvgpu_device",
};

constexpr std::string_view generated = "gen";
constexpr std::string_view source_endings[] = {".c", ".cpp", ".h", ".hpp", ".inc", ".S"};

bool is_within(const Path& inner, const Path& outer) {
    return std::ranges::mismatch(outer, inner).in1 == outer.end();
}

bool is_scanned(const Path& file) {
    return std::ranges::none_of(file, [](const Path& part) { return part == generated; }) &&
           std::ranges::find(source_endings, text_of(file.extension())) != std::end(source_endings);
}

// The name between the quotes of an `#include "name"` line.
std::optional<std::string_view> quoted_include(std::string_view line) {
    line = trim(line);
    if (!line.starts_with('#'))
        return std::nullopt;
    line = trim(line.substr(1));
    constexpr std::string_view directive = "include";
    if (!line.starts_with(directive))
        return std::nullopt;
    line = trim(line.substr(directive.size()));
    const std::size_t end = line.find('"', 1);
    if (!line.starts_with('"') || end == std::string_view::npos)
        return std::nullopt;
    return line.substr(1, end - 1);
}

// The file of the repository that the host's compiler takes for `name`, relative to the
// repository: the including file's own folder first, then the host's include folders.
std::optional<Path> included_file(const Path& repo, const Path& including, std::string_view name) {
    std::vector<Path> folders = link::host_include_folders(repo);
    folders.insert(folders.begin(), (repo / including).parent_path());
    for (const Path& folder : folders) {
        const Path file = (folder / name).lexically_normal();
        if (is_file(file)) {
            const Path relative = file.lexically_relative(repo);
            if (relative.empty() || *relative.begin() == "..")
                return std::nullopt;
            return relative;
        }
    }
    return std::nullopt;
}

Result<> link_dependencies(const Path& repo, const Path& work) {
    std::error_code error;
    const Path deps = std::filesystem::absolute(repo / "deps", error);
    if (!error)
        std::filesystem::create_directory_symlink(deps, work / "deps", error);
    if (error)
        return fail("{}: {}", work / "deps", error.message());
    return {};
}

}  // namespace

Result<> copy_tree(const Path& from, const Path& to, std::string_view skipped) {
    KS_TRY(about(to, make_folders(to)));
    for (const std::string& name : KS_TRY(about(from, list_folder(from)))) {
        if (name == skipped)
            continue;
        const Path source = from / path_of(name);
        KS_TRY(is_folder(source) ? copy_tree(source, to / path_of(name), skipped)
                                 : about(source, copy_file_over(source, to / path_of(name))));
    }
    return {};
}

Result<std::vector<Path>> included_folders(const Path& repo, const std::vector<Path>& trees) {
    std::vector<Path> found;
    const auto is_known = [&](const Path& folder) {
        return std::ranges::any_of(trees,
                                   [&](const Path& tree) { return is_within(folder, tree); }) ||
               std::ranges::any_of(found,
                                   [&](const Path& other) { return is_within(folder, other); });
    };
    // Read in the order found; a vector, as mingw's C++ library and clang disagree on the shared
    // instances of a deque of paths, which its own file system code uses too.
    std::vector<Path> unread(trees.begin(), trees.end());
    for (std::size_t next = 0; next < unread.size(); ++next) {
        const Path folder = unread[next];
        for (const Path& name : KS_TRY(list_files(repo / folder))) {
            const Path file = folder / name;
            if (!is_scanned(file))
                continue;
            const std::string text = KS_TRY(about(repo / file, read_text(repo / file)));
            for (const std::string_view line : split_lines(text)) {
                const std::optional<std::string_view> include = quoted_include(line);
                const std::optional<Path> header =
                    include ? included_file(repo, file, *include) : std::nullopt;
                if (header && !is_known(header->parent_path())) {
                    found.push_back(header->parent_path());
                    unread.push_back(found.back());
                }
            }
        }
    }
    std::ranges::sort(found);
    return found;
}

Result<Bytes> lay_out_workspace(const Path& repo, const Path& work) {
    const Path game = util::game_folder(""), fixture = fake::source_folder(repo);
    const util::BuildDirs dirs(work, 0);
    const Path lists = work / game / "lifter", exefs = dirs.targets / "exefs";

    // The host's own sources, and every folder whose headers they include.
    const std::vector<Path> trees = {"runtime", "base", game / "runtime"};
    KS_TRY(copy_tree(repo / "runtime", work / "runtime", generated));
    for (const Path& folder : std::span(trees).subspan(1))
        KS_TRY(copy_tree(repo / folder, work / folder));
    for (const Path& folder : KS_TRY(included_folders(repo, trees)))
        KS_TRY(copy_tree(repo / folder, work / folder));
    KS_TRY(link_dependencies(repo, work));
    for (const Path& folder : {dirs.gen, lists, exefs, dirs.build})
        KS_TRY(about(folder, make_folders(folder)));

    const std::pair<Path, Path> copies[] = {
        {repo / game / "lifter/sdklift_install.txt", lists / "sdklift_install.txt"},
        {fixture / "roots.txt", lists / "sdklift_roots.txt"},
        {fixture / "sdk.nso", exefs / "sdk"},
    };
    for (const auto& [from, to] : copies)
        KS_TRY(about(from, copy_file_over(from, to)));

    const Path main = fixture / "main.nso", main_elf = exefs / "main.elf";
    nso::Converted converted = KS_TRY(nso::nso2elf(KS_TRY(about(main, read_file(main)))));
    KS_TRY(about(main_elf, write_file(main_elf, converted.elf)));
    return std::move(converted.elf);
}

Result<> complete_sdk_addresses(const Path& header) {
    std::string text = KS_TRY(about(header, read_text(header)));
    for (const std::string_view place : sdk_places) {
        const std::string definition = fmt::format("#define SDKA_{} ", place);
        if (!text.contains(definition))
            text += definition + "0x10000ull  /* ksbuild smoke */\n";
    }
    return about(header, write_text(header, text));
}

}  // namespace ks::smoke
