// The older layout of the SDK's NVN driver, with near misses beside everything that is searched
// for. The sample SDK has the newer layout.
#pragma once

#include <string_view>

namespace ks::sdklift {

// Holds AArch64 assembly in which code, name offsets, tables and type records refer to each other
// by label. The lookup code takes the address of two offset tables: both point into the same
// names, but the decoy starts 18, 1 where the real one starts 1, 18. The functions table follows
// the order of the names, so entry 0 belongs to DeviceGetInteger. Other decoys are a second chip
// record with 300 instead of 299, longer strings around the type names, and a pointer to a plain
// number loaded before the formats.
constexpr std::string_view older_driver = R"(
lookup:
    adrp x1, names
    add x1, x1, :lo12:names
    adrp x2, unsorted_offsets
    add x2, x2, :lo12:unsorted_offsets
    adrp x2, offsets
    add x2, x2, :lo12:offsets
    mov w23, #500
    mov w24, #3
    .fill 100, 4, 0xd503201f
    adrp x3, formats_slot
    ldr x3, [x3, :lo12:formats_slot]
    adrp x3, functions_slot
    ldr x3, [x3, :lo12:functions_slot]
    b strcmp
get_integer: ret
alignment:
    adrp x1, plain_number
    ldr x1, [x1, :lo12:plain_number]
    adrp x1, formats_slot
    ldr x1, [x1, :lo12:formats_slot]
    ret
class: ret
size:
    bl layout
    bl class
    ret
layout: ret
method: ret

    .section .rodata
names: .byte 0
n0: .asciz "DeviceGetInteger"
n1: .asciz "TextureBuilderGetStorageAlignment"
n2: .asciz "TextureBuilderGetStorageClass"
n3: .asciz "TextureBuilderGetStorageSize"
chip_name: .asciz "NVIDIA Tegra X1"
    .asciz "NVIDIA Tegra/Nintendo Switch"
device_name: .asciz "N12_GLOBAL__N_115NvRmNvgpuDeviceE"
    .asciz "P28NvRmGpu_HwHalFunctions_GM200"
hal_name: .asciz "28NvRmGpu_HwHalFunctions_GM200"
    .balign 4
unsorted_offsets: .word n1 - names, n0 - names, n2 - names, n3 - names
offsets: .word n0 - names, n1 - names, n2 - names, n3 - names

    .data
    .balign 8
plain_number: .quad 7
formats: .zero 52 * 18
formats_slot: .quad formats
functions_slot: .quad functions
functions: .quad get_integer, alignment, class, size
other_chip: .quad chip_name, 300
chip: .quad chip_name, 299
device_info: .quad 0, device_name
hal_info: .quad 0, hal_name
derived_info: .quad 0, names, hal_info
    .quad 0, device_info
device_vtable: .quad class, method, 0
    .quad 0, hal_info
hal_vtable: .quad class
)";

}  // namespace ks::sdklift
