#include "dev/smoke_workspace.h"

#include "dev/fake_nso.h"
#include "image/nso.h"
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
        const Path source = from / name;
        KS_TRY(is_folder(source) ? copy_tree(source, to / name, skipped)
                                 : about(source, copy_file_over(source, to / name)));
    }
    return {};
}

Result<Bytes> lay_out_workspace(const Path& repo, const Path& work) {
    const Path game = util::game_folder(""), fixture = fake::source_folder(repo);
    const util::BuildDirs dirs(work, 0);
    const Path lists = work / game / "lifter", exefs = dirs.targets / "exefs";

    KS_TRY(copy_tree(repo / "runtime", work / "runtime", "gen"));
    for (const Path& folder : {Path("base"), game / "runtime"})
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
