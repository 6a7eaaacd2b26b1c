#include "formats.h"

#include <initializer_list>

namespace sample {
namespace {

// The bytes of one component, for the twelve types in which each plain colour layout comes.
constexpr uint8_t component_sizes[] = {1, 1, 1, 1, 2, 2, 2, 2, 2, 4, 4, 4};

constexpr struct {
    uint8_t width, height;
} astc_blocks[] = {{4, 4}, {5, 4},  {5, 5},  {6, 5},  {6, 6},   {8, 5},   {8, 6},
                   {8, 8}, {10, 5}, {10, 6}, {10, 8}, {10, 10}, {12, 10}, {12, 12}};

// Fills the table in the order of the format numbers.
class TableWriter {
public:
    constexpr void skip(uint32_t count) { next_ += count; }

    constexpr Format& add(uint8_t size, uint8_t width = 1, uint8_t height = 1) {
        return table_.formats[next_++] = {.supported = true,
                                          .element_size = size,
                                          .element_width = width,
                                          .element_height = height};
    }

    constexpr void add_each(std::initializer_list<uint8_t> sizes, uint8_t block_side = 1) {
        for (const uint8_t size : sizes)
            add(size, block_side, block_side);
    }

    constexpr void add_plain_colours(uint8_t components) {
        for (const uint8_t size : component_sizes)
            add(size * components);
    }

    constexpr void add_depth_stencil(uint8_t size, bool depth, bool stencil) {
        Format& format = add(size);
        format.has_depth = depth;
        format.has_stencil = stencil;
    }

    constexpr void add_astc() {
        for (const auto [width, height] : astc_blocks)
            add(16, width, height);
    }

    constexpr FormatTable finish() const {
        if (next_ != format_count)
            __builtin_trap();
        return table_;
    }

private:
    FormatTable table_{.name = "texture formats"};
    uint32_t next_ = 0;
};

consteval FormatTable make_table() {
    TableWriter table;
    table.skip(1);                                 // no format
    for (const uint8_t components : {1, 2, 3, 4})  // R, RG, RGB, RGBA
        table.add_plain_colours(components);
    table.add_depth_stencil(1, false, true);
    for (const uint8_t size : {2, 4, 4})
        table.add_depth_stencil(size, true, false);
    for (const uint8_t size : {4, 8})
        table.add_depth_stencil(size, true, true);
    table.add_each({4, 4, 2, 2, 2, 2, 4, 4, 4, 4});     // sRGB and packed colours
    table.add_each({8, 8, 16, 16, 8, 8, 16, 16}, 4);    // BC1 to BC3, plain and sRGB
    table.add_each({8, 8, 16, 16, 16, 16, 16, 16}, 4);  // BC4 to BC7
    table.skip(28);                                     // for vertices only
    table.add_plain_colours(4);                         // RGBX
    table.add_astc();
    table.add_astc();                          // sRGB
    table.add_each({2, 2, 2, 2, 4, 4, 4, 4});  // BGR orders
    return table.finish();
}

}  // namespace

constinit const FormatTable nvn_format_table = make_table();

}  // namespace sample
