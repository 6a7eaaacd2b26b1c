// The levels of a block-linear texture in the order of their upload, and their sizes.
#pragma once

#include <cstdint>

#include "gfx/texture/layout.h"
#include "gfx/texture/pack.h"

namespace ks::gfx {

// What a renderer wants to be handed. All but `raw` are for compressed formats.
enum class UploadMode {
    raw,    // deswizzled only
    rgba8,  // decoded
    bc3,    // decoded and encoded again
    bc7,    // from the texture pack, or else decoded and encoded again
};

// One level of one layer.
struct UploadPiece : texture::Level {
    std::uint32_t level;
    std::uint32_t layer;
    std::uint64_t start;  // within the texture's data

    std::uint64_t end() const { return start + padded_size(); }
    std::uint64_t size(UploadMode mode) const;
};

struct UploadPlan {
    explicit UploadPlan(const texture::Shape& shape);

    // Pieces are numbered layer by layer, each with all its levels.
    std::uint64_t piece_count() const { return std::uint64_t{levels} * layout.layers; }
    UploadPiece piece(std::uint64_t index) const;

    std::uint64_t size(UploadMode mode) const;
    texture::PackKey pack_key(ByteView guest_bytes) const;

    texture::Shape shape;
    texture::tex_layout layout;
    std::uint32_t levels;  // those that a renderer uses
};

}  // namespace ks::gfx
