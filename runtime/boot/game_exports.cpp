/*
 * Turns the raw symbols of the game library into the spans, structs and addresses that the rest of
 * the host takes. Control starts in bind_game_exports: game_bind gets the host's callbacks and
 * fills `tables`, the one piece of shared state, which enable_call_shortcuts uses later.
 * exported_eh_bind reads the library back from the core, so it also needs the bound result to have
 * been handed over there. The other exported_ functions read linked symbols and do not depend on
 * that order.
 */
#include "boot/game_exports.h"

#include "core/dispatch.h"
#include "core/exit.h"
#include "display/prompts.h"
#include "lifted/callbacks.h"
#include "platform/library.h"

extern "C" {

// One call serves both directions: the host's operations go in through the first pointer, and the
// library's tables come back through the second.
void game_bind(const HostCallbacks* callbacks, GameTables* tables);

// These are offsets, not addresses: users of the layout add the image base before they call or
// read anything. exported_layout gathers them into one struct.
extern const std::uint64_t ks_layout_IMAGE_SIZE, ks_layout_FILE_IMAGE, ks_layout_GUEST_RO_END,
    ks_layout_RELA, ks_layout_RELASZ, ks_layout_JMPREL, ks_layout_PLTRELSZ, ks_layout_MAIN_SYMTAB,
    ks_layout_DT_INIT_OFF, ks_layout_NNINIT_STARTUP_OFF, ks_layout_INIT_ARRAY_OFF,
    ks_layout_INIT_ARRAY_SIZE, ks_layout_NN_MAIN_OFF, ks_layout_GAME_ALIGNED_ALLOC_OFF,
    ks_layout_GAME_FREE_OFF, ks_layout_GAME_OPDELETE_OFF, ks_layout_SDK_IMAGE_SPAN;

// Apart from the format count, these are offsets from the start of the SDK image, with 0 for a
// symbol that has none. exported_nvn_symbols turns them into addresses.
extern const std::uint64_t ks_sdka_nvnTextureBuilderGetStorageSize,
    ks_sdka_nvnTextureBuilderGetStorageClass, ks_sdka_nvnTextureBuilderGetRawStorageClass,
    ks_sdka_nvnTextureBuilderGetSparseTileLayout, ks_sdka_nvnTextureBuilderGetStorageAlignment,
    ks_sdka_nvnTextureGetStorageSize, ks_sdka_nvnTextureGetStorageClass,
    ks_sdka_nvnTextureGetRawStorageClass, ks_sdka_nvnTextureGetSparseTileLayout,
    ks_sdka_texture_layout, ks_sdka_format_table, ks_sdka_format_count, ks_sdka_vt_hal_gm200,
    ks_sdka_chip_descriptor, ks_sdka_vt_nvgpu_device;

// The first three are not const, because exported_upscaler hands out their addresses and values
// written there land in the library's own variables.
extern std::int32_t game_fsr_w;
extern std::uint32_t game_fsr_h;
extern std::int32_t game_fsr_phases;
extern const ks::gfx::vk::MotionPair game_mv_pairs[ks::gfx::vk::motion_pair_buckets];

extern std::uint8_t game_rebind[16];
extern std::int32_t game_rebind_on;
extern std::int32_t game_control_type;

extern const std::int32_t ks_nvn_devinfo_sdk[];
extern const std::uint32_t ks_nvn_devinfo_count;

// Const because the host only reads it, and volatile because its contents change outside what the
// compiler can see, so every read must go to memory.
extern const volatile ks::achievements::Presence game_presence;
}

namespace ks::boot {
namespace {

// Joins a pointer and its separate count. The count is signed and must not be negative: the cast
// would turn -1 into the largest possible size.
template <class Row>
std::span<const Row> table(const Row* rows, int count) {
    return {rows, static_cast<std::size_t>(count)};
}

// Has static storage, so the pointer given to game_bind stays valid for the whole run. The
// initialisers must keep the order in which HostCallbacks declares its members. The lambda
// captures nothing, and so converts to a plain function pointer.
constexpr HostCallbacks host_callbacks{
    .call_indirect = core::call_indirect,
    .host_import = core::host_import,
    .guest_trap = [](const char* text, std::uint64_t address) { core::guest_trap(text, address); },
    .guest_unimpl = core::guest_unimpl,
    .guest_svc = core::guest_svc,
    .stxr_failure_report = core::stxr_failure_report,
    .sdk_dispatch = sdk_image::sdk_dispatch,
    .sdk_host_call = sdk_image::sdk_host_call,
    .sdk_trap_call = sdk_image::sdk_trap_call,
    .achievements_event = achievements::achievements_event,
};

// The braced pairs are an offset followed by a size in bytes, as the static constructors' range
// shows: its size is later divided by the size of an address.
core::ImageLayout exported_layout() {
    return {
        .image_size = ks_layout_IMAGE_SIZE,
        .file_image = ks_layout_FILE_IMAGE,
        .read_only_end = ks_layout_GUEST_RO_END,
        .relocations = {ks_layout_RELA, ks_layout_RELASZ},
        .plt_relocations = {ks_layout_JMPREL, ks_layout_PLTRELSZ},
        .symbol_table = ks_layout_MAIN_SYMTAB,
        .dt_init = ks_layout_DT_INIT_OFF,
        .nninit_startup = ks_layout_NNINIT_STARTUP_OFF,
        .init_array = {ks_layout_INIT_ARRAY_OFF, ks_layout_INIT_ARRAY_SIZE},
        .nn_main = ks_layout_NN_MAIN_OFF,
        .game_aligned_alloc = ks_layout_GAME_ALIGNED_ALLOC_OFF,
        .game_free = ks_layout_GAME_FREE_OFF,
        .game_operator_delete = ks_layout_GAME_OPDELETE_OFF,
        .sdk_image_span = ks_layout_SDK_IMAGE_SPAN,
    };
}

// Holds nothing usable until game_bind has filled it.
GameTables tables;

}  // namespace

void enable_call_shortcuts() { tables.enable_shortcuts(); }

// The binding must come first: the tables and their counts are reached through pointers that it
// sets, and the counts are dereferenced at once.
core::GameLibrary bind_game_exports() {
    game_bind(&host_callbacks, &tables);
    return {
        .layout = exported_layout(),
        .fn_table = table(tables.fn_table, *tables.fn_table_count),
        .dyn_syms = table(tables.dyn_syms, *tables.dyn_sym_count),
    };
}

// Finds the loaded library by an address inside it, that of the function table, and not by a file
// name. The symbol is looked up at run time, so a library without it yields null here instead of
// failing to link.
cxx::GameEhBind* exported_eh_bind() {
    const auto library = platform::Library::holding(core::game_library().fn_table.data());
    return library ? library->symbol<cxx::GameEhBind>("game_eh_bind") : nullptr;
}

sdk_image::LiftedSdk exported_sdk_code() {
    return {table(sdk_fns, sdk_fn_count), table(sdk_host_names, sdk_host_name_count)};
}

std::span<const SdkData> exported_sdk_data() { return table(sdk_data, sdk_data_count); }

nvn::SdkSymbols exported_nvn_symbols() {
    // Keeps 0 as 0, so that a symbol without an offset does not come out as the image's base
    // address. An offset of 0x1000 becomes sdk_image_base + 0x1000.
    const auto at = [](std::uint64_t offset) {
        return offset != 0 ? core::sdk_image_base + offset : 0;
    };
    return {
        .builder_queries = {at(ks_sdka_nvnTextureBuilderGetStorageSize),
                            at(ks_sdka_nvnTextureBuilderGetStorageClass),
                            at(ks_sdka_nvnTextureBuilderGetRawStorageClass),
                            at(ks_sdka_nvnTextureBuilderGetSparseTileLayout),
                            at(ks_sdka_nvnTextureBuilderGetStorageAlignment)},
        .texture_queries = {at(ks_sdka_nvnTextureGetStorageSize),
                            at(ks_sdka_nvnTextureGetStorageClass),
                            at(ks_sdka_nvnTextureGetRawStorageClass),
                            at(ks_sdka_nvnTextureGetSparseTileLayout)},
        .texture_layout = at(ks_sdka_texture_layout),
        .format_table = at(ks_sdka_format_table),
        .format_count = static_cast<std::uint32_t>(ks_sdka_format_count),
        .hardware_vtable = at(ks_sdka_vt_hal_gm200),
        .chip_descriptor = at(ks_sdka_chip_descriptor),
        .device_vtable = at(ks_sdka_vt_nvgpu_device),
    };
}

std::span<const std::int32_t> exported_nvn_device_info() {
    return {ks_nvn_devinfo_sdk, ks_nvn_devinfo_count};
}

// Gives a reference and not a copy, so the caller sees what the game writes later.
const volatile achievements::Presence& exported_presence() { return game_presence; }

gfx::vk::UpscalerExports exported_upscaler() {
    return {.render_width = &game_fsr_w,
            .render_height = &game_fsr_h,
            .phases = &game_fsr_phases,
            .pairs = game_mv_pairs};
}

void attach_exported_rebinding() {
    display::prompts_attach(game_rebind, game_rebind_on, &game_control_type);
}

}  // namespace ks::boot
