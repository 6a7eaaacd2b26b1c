/*
 * Gives a bounds-checked view of a texture's guest memory, without copying it, and hashes such
 * views.
 */
#include "gfx/common/textures/texture_contents.h"

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace ks::gfx {

std::optional<ByteView> texture_bytes(const nvn_texture& texture, std::uint64_t size) {
    const std::uint64_t address = texture.data_address();
    const bool in_pool = texture.description.packaged_data == 0 && texture.pool_end != 0;
    // The subtraction comes after the check that the address is not past the pool's end, so it
    // cannot wrap around.
    if (address == 0 ||
        (in_pool && (address > texture.pool_end || size > texture.pool_end - address)))
        return std::nullopt;
    return ByteView(reinterpret_cast<const std::uint8_t*>(address), size);
}

std::uint64_t nvn_tex_content_hash(ByteView bytes) {
    return XXH3_64bits(bytes.data(), bytes.size());
}

}  // namespace ks::gfx
