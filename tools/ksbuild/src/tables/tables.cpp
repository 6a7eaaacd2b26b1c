#include "tables/tables.h"

#include <fmt/format.h>

#include <algorithm>

#include "image/nso.h"
#include "sdklift/sdklift.h"
#include "tables/image_layout.h"
#include "tables/imports.h"
#include "tables/install_list.h"
#include "tables/nvn_devinfo.h"
#include "util/build_dirs.h"

namespace ks::tables {
namespace {

constexpr std::string_view static_headers[] = {"fake_whitelist.h", "fake_openlist.h"};

// Of several PT_DYNAMIC headers the last locates DYNAMIC; of a repeated tag the first counts.
constexpr elf::Rules image_rules{.dynamic_header = elf::Pick::last, .declared_stride = true};

Result<Bytes> read_input(const Path& path) { return about(path, read_file(path)); }

Result<> write_generated(const Path& folder, std::string_view name, std::string_view text) {
    return about(std::string(name), write_text(folder / name, text));
}

Result<Bytes> convert_sdk(const Path& nso_path, const Path& elf_path, const util::LineSink& say) {
    nso::Converted converted = KS_TRY(nso::nso2elf(KS_TRY(read_input(nso_path))));
    for (const std::string& line : converted.log)
        say(line);
    KS_TRY(about(elf_path, write_file(elf_path, converted.elf)));
    say(fmt::format("wrote {} {}", elf_path, converted.elf.size()));
    return std::move(converted.elf);
}

Result<> write_layout(const Path& gen, const elf::Module& game, const elf::Module& sdk,
                      const util::LineSink& say) {
    const std::vector<LayoutRow> rows = KS_TRY(image_layout(game, sdk));
    KS_TRY(write_generated(gen, "image_layout.h", layout_header(rows)));
    say("image_layout.h: " + layout_summary(rows));
    return {};
}

Result<> write_imports(const Path& gen, const elf::Module& game, ByteView sdk_file,
                       const elf::Module& sdk, const util::LineSink& say) {
    const std::vector<std::string> imports = KS_TRY(about("main.elf", import_names(game)));
    KS_TRY(write_generated(gen, "imports_all.txt", fmt::format("{}\n", fmt::join(imports, "\n"))));

    const std::vector<SdkDataRow> rows =
        KS_TRY(about("sdk.elf", imported_sdk_data(imports, sdk_file, sdk)));
    KS_TRY(write_generated(gen, "sdkdata.c", sdk_data_source(rows)));
    say(fmt::format("sdkdata.c: {} data symbols from our sdk", rows.size()));
    return {};
}

Result<> write_device_info(const Path& gen, const elf::Module& sdk, const util::LineSink& say) {
    DeviceInfo info = KS_TRY(nvn_devinfo(sdk.image(), sdk.loads().front().file_size));
    if (info.answers.empty())
        info.answers = {DeviceInfo::live};
    if (info.note)
        say(*info.note);
    KS_TRY(write_generated(gen, "nvn_devinfo.h", devinfo_header(info.answers)));
    say(fmt::format(
        "nvn_devinfo.h: {} of {} nvnDeviceGetInteger answers are fixed numbers in our sdk",
        std::ssize(info.answers) - std::ranges::count(info.answers, DeviceInfo::live),
        info.answers.size()));
    return {};
}

}  // namespace

Result<> run(const Path& repo, std::uint32_t program, const util::LineSink& say) {
    const util::BuildDirs dirs(repo, program);
    const Path exefs = dirs.targets / "exefs";
    KS_TRY(about(dirs.gen, make_folders(dirs.gen)));

    const Bytes sdk_file = KS_TRY(convert_sdk(exefs / "sdk", exefs / "sdk.elf", say));
    const Bytes game_file = KS_TRY(read_input(exefs / "main.elf"));
    const auto game = KS_TRY(about("main.elf", elf::Module::parse(game_file, image_rules)));
    const auto sdk = KS_TRY(about("sdk.elf", elf::Module::parse(sdk_file, image_rules)));

    KS_TRY(write_layout(dirs.gen, game, sdk, say));
    KS_TRY(write_imports(dirs.gen, game, sdk_file, sdk, say));
    KS_TRY(write_device_info(dirs.gen, sdk, say));
    for (const std::string_view name : static_headers) {
        const Bytes header = KS_TRY(read_input(repo / "runtime/gen_static" / name));
        KS_TRY(write_generated(dirs.gen, name, ByteView(header).text()));
    }
    KS_TRY(write_generated(dirs.gen, "sdklift_install.h", KS_TRY(sdklift_install(repo))));

    const Path roots = util::game_folder(repo) / "lifter/sdklift_roots.txt";
    KS_TRY(sdklift::run(exefs / "sdk.elf", roots, dirs.gen, say));
    say(fmt::format("generated inputs written to {}", dirs.gen));
    return {};
}

}  // namespace ks::tables
