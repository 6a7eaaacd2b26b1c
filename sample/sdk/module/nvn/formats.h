// The driver's table of texture formats, indexed by the NVN format number.
#pragma once

#include <stdint.h>

namespace sample {

// The host reads the first byte and the three from offset 14 on.
struct Format {
    bool supported;
    uint8_t unused[13];
    bool has_depth;
    bool has_stencil;
    uint8_t element_size;  // of a texel, or of a compressed block
    uint8_t element_width;
    uint8_t element_height;
    uint8_t padding[29];
};
static_assert(sizeof(Format) == 48);

constexpr uint32_t format_count = 157;

struct FormatTable {
    Format formats[format_count];
    const char* name;  // `ksbuild tables` counts the formats up to the first pointer
};

extern "C" [[gnu::visibility("hidden")]] const FormatTable nvn_format_table;

}  // namespace sample
