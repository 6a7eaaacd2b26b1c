// Any code gives either a text or a reason. The input is a byte of options, 32 bytes of constants,
// and the code.
#include <cstdlib>

#include "gfx/shader/translator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ks::gfx;
    constexpr std::size_t constant_bytes = 32;
    // An input needs the option byte and all 32 constant bytes, so the shortest one used has 33
    // bytes and leaves the code empty. With less, first() and subspan() below would reach past the
    // end of rest.
    if (size <= constant_bytes)
        return 0;
    const ks::ByteView rest(data + 1, size - 1);
    const auto option = [&](unsigned bit) { return ks::bits<unsigned>(data[0], bit, 1) != 0; };
    // Bits 3, 4 and 6 each drive two fields, so those pairs are switched on or off together and
    // never apart.
    const mx_stage_input input{.stage = nvn_shader_stage{ks::bits<unsigned>(data[0], 0, 3)},
                               .code = rest.subspan(constant_bytes),
                               .const_data = rest.first(constant_bytes),
                               .smem_size = option(3) ? 64u : 0,
                               .lmem_size = option(3) ? 6u : 0,
                               .img_formats{0x8058, 0x8d70},
                               .wm_enabled = option(4),
                               .vulkan = option(5),
                               .scaled_fragcoord = option(6),
                               .tess_mode = mx_tess_quads,
                               .loop_limit = option(4),
                               .prev_cb_mask = option(6) ? ~0u : 0,
                               .one_lane_warp = option(7)};
    mx_stage_output output;
    const bool translated = mx_translate_stage(input, output);
    // Aborts when success comes without text or failure with text, and when success comes with a
    // reason or failure without one.
    if (translated == output.glsl.empty() || translated != output.fail_detail.empty())
        std::abort();
    return 0;
}
