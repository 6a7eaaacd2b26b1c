// A format, a width and a height, then blocks. The buffers are exact, so the sanitizers see any
// access beyond them.
#include "gfx/texture/decode.h"
#include "gfx/texture/format.h"

using namespace ks;
using namespace ks::texture;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const tex_format* format = size >= 3 ? tex_format_info(data[0]) : nullptr;
    if (!format)
        return 0;
    const std::uint32_t width = data[1] % 26, height = data[2] % 26;
    Bytes blocks(data + 3, data + size), texels(width * height * texel_bytes);
    blocks.resize(format->image_bytes(width, height));
    tex_decode(data[0], Bytes(blocks).data(), width, height, texels.data());
    return 0;
}
