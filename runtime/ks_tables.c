// Turns the headers that `ksbuild tables` generates into data exports of the game library, so that
// one host serves whichever image the player's dump holds. Compiled by `ksbuild link`.
#include <stdint.h>

#include "image_layout.h"

#define EXPORT_LAYOUT(name) const uint64_t ks_layout_##name = name

EXPORT_LAYOUT(FILE_IMAGE);
EXPORT_LAYOUT(IMAGE_SIZE);
EXPORT_LAYOUT(GUEST_RO_END);
EXPORT_LAYOUT(RELA);
EXPORT_LAYOUT(RELASZ);
EXPORT_LAYOUT(JMPREL);
EXPORT_LAYOUT(PLTRELSZ);
EXPORT_LAYOUT(MAIN_SYMTAB);
EXPORT_LAYOUT(MAIN_STRTAB);
EXPORT_LAYOUT(INIT_ARRAY_OFF);
EXPORT_LAYOUT(INIT_ARRAY_SIZE);
EXPORT_LAYOUT(DT_INIT_OFF);
EXPORT_LAYOUT(SDK_IMAGE_SPAN);
EXPORT_LAYOUT(NNINIT_STARTUP_OFF);
EXPORT_LAYOUT(NN_MAIN_OFF);
EXPORT_LAYOUT(GAME_ALIGNED_ALLOC_OFF);
EXPORT_LAYOUT(GAME_FREE_OFF);
EXPORT_LAYOUT(GAME_OPDELETE_OFF);

#define SDK_PLACES(X)                       \
    X(chip_descriptor)                      \
    X(format_count)                         \
    X(format_table)                         \
    X(nvnTextureBuilderGetRawStorageClass)  \
    X(nvnTextureBuilderGetSparseTileLayout) \
    X(nvnTextureBuilderGetStorageAlignment) \
    X(nvnTextureBuilderGetStorageClass)     \
    X(nvnTextureBuilderGetStorageSize)      \
    X(nvnTextureGetRawStorageClass)         \
    X(nvnTextureGetSparseTileLayout)        \
    X(nvnTextureGetStorageClass)            \
    X(nvnTextureGetStorageSize)             \
    X(texture_layout)                       \
    X(vt_hal_gm200)                         \
    X(vt_nvgpu_device)

// A place that the SDK lift did not find is 0. The macro of one that it found hides this constant.
#define NOT_FOUND(name) SDKA_##name = 0,
enum { SDK_PLACES(NOT_FOUND) };

#include "nvn_sdk_addrs.h"

#define EXPORT_SDK_PLACE(name) const uint64_t ks_sdka_##name = SDKA_##name;
SDK_PLACES(EXPORT_SDK_PLACE)

// The header's own array becomes the export: C cannot initialise one array from another.
#define static
#define nvn_devinfo_sdk ks_nvn_devinfo_sdk
#include "nvn_devinfo.h"
#undef static

const uint32_t ks_nvn_devinfo_count = NVN_DEVINFO_SDK_COUNT;
