// Writes texture packs.
#pragma once

#include <vector>

#include "gfx/texture/pack.h"

namespace ks::test {

struct PackedTexture {
    texture::PackKey key;
    Bytes data;  // stored compressed when that makes it smaller
};

// An index and one pack file, in a folder that exists.
void write_texture_pack(const Path& folder, std::vector<PackedTexture> textures);

}  // namespace ks::test
