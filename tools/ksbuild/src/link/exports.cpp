/*
 * Turns the two arrays of symbol names below into text for two linkers, a Windows
 * module-definition file and an ELF version script. Both forms are built from the same arrays, so
 * a name added once reaches each of them. Functions and data sit in separate arrays because the
 * Windows form has to mark data.
 */
#include "link/exports.h"

#include <fmt/format.h>

#include <string_view>

namespace ks::link {
namespace {

constexpr std::string_view function_exports[] = {"game_bind", "game_eh_bind"};

constexpr std::string_view data_exports[] = {
    "sdk_data",
    "sdk_data_count",
    "sdk_fns",
    "sdk_fn_count",
    "sdk_host_names",
    "sdk_host_name_count",
    "ks_layout_FILE_IMAGE",
    "ks_layout_IMAGE_SIZE",
    "ks_layout_GUEST_RO_END",
    "ks_layout_RELA",
    "ks_layout_RELASZ",
    "ks_layout_JMPREL",
    "ks_layout_PLTRELSZ",
    "ks_layout_MAIN_SYMTAB",
    "ks_layout_MAIN_STRTAB",
    "ks_layout_INIT_ARRAY_OFF",
    "ks_layout_INIT_ARRAY_SIZE",
    "ks_layout_DT_INIT_OFF",
    "ks_layout_SDK_IMAGE_SPAN",
    "ks_layout_NNINIT_STARTUP_OFF",
    "ks_layout_NN_MAIN_OFF",
    "ks_layout_GAME_ALIGNED_ALLOC_OFF",
    "ks_layout_GAME_FREE_OFF",
    "ks_layout_GAME_OPDELETE_OFF",
    "ks_sdka_chip_descriptor",
    "ks_sdka_format_count",
    "ks_sdka_format_table",
    "ks_sdka_nvnTextureBuilderGetRawStorageClass",
    "ks_sdka_nvnTextureBuilderGetSparseTileLayout",
    "ks_sdka_nvnTextureBuilderGetStorageAlignment",
    "ks_sdka_nvnTextureBuilderGetStorageClass",
    "ks_sdka_nvnTextureBuilderGetStorageSize",
    "ks_sdka_nvnTextureGetRawStorageClass",
    "ks_sdka_nvnTextureGetSparseTileLayout",
    "ks_sdka_nvnTextureGetStorageClass",
    "ks_sdka_nvnTextureGetStorageSize",
    "ks_sdka_texture_layout",
    "ks_sdka_vt_hal_gm200",
    "ks_sdka_vt_nvgpu_device",
    "ks_nvn_devinfo_count",
    "ks_nvn_devinfo_sdk",
    "game_fsr_w",
    "game_fsr_h",
    "game_fsr_phases",
    "game_mv_pairs",
    "game_control_type",
    "game_presence",
    "game_rebind",
    "game_rebind_on",
};

}  // namespace

std::string game_def() {
    // DATA keeps the import library from offering a variable as a function to call through a stub.
    // The join writes it between names only, so the format string supplies the last one: a and b
    // give "a DATA", then "b DATA".
    return fmt::format("LIBRARY game.dll\nEXPORTS\n    {}\n    {} DATA\n",
                       fmt::join(function_exports, "\n    "),
                       fmt::join(data_exports, " DATA\n    "));
}

std::string game_version_script() {
    // Doubled braces are fmt's escape for one literal brace.
    return fmt::format("{{\nglobal:\n    {};\n    {};\nlocal:\n    *;\n}};\n",
                       fmt::join(function_exports, ";\n    "), fmt::join(data_exports, ";\n    "));
}

}  // namespace ks::link
