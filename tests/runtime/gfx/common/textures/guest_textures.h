// Guest memory with textures in it.
#pragma once

#include <deque>

#include "gfx/common/textures/prompt_atlases.h"
#include "gfx/model/texture.h"
#include "platform/virtual_memory.h"
#include "platform/write_watch.h"
#include "tests/support/support.h"

namespace ks::gfx {

class GuestTextures {
public:
    explicit GuestTextures(std::size_t size = 16 << 20)
        : memory_(test::must(platform::Mapping::allocate(size))) {}

    // Separate from the constructor, so that a test can also see how memory behaves before it is
    // watched. Throws rather than let a test go on unwatched.
    void watch() const {
        if (!platform::watch_writes(memory_.address(), memory_.size()))
            throw std::runtime_error("this system cannot watch writes");
    }

    std::uint64_t address(std::size_t offset = 0) const { return memory_.address() + offset; }
    std::uint8_t& operator[](std::size_t offset) const { return memory_.data()[offset]; }

    // The pool ends with the whole mapping, and the offset is not checked against it: a texture
    // may overlap others or run past the end. Its bytes are left as they are.
    nvn_texture& add(const TextureDescription& description, std::size_t offset = 0) {
        nvn_texture& texture = textures_.emplace_back();
        texture.description = description;
        texture.address = address(offset);
        texture.pool_end = address(memory_.size());
        texture.data_span = nvn_texture_storage_size(description).data_span;
        return texture;
    }

private:
    platform::Mapping memory_;
    // A deque, because tests keep the references that `add` returns while more textures are added.
    std::deque<nvn_texture> textures_;
};

// Takes the textures of one width for atlases, and redraws them as zeros.
struct FakePrompts : PromptAtlases {
    static constexpr int atlas_width = 24;

    int identify_texture(const texture::Shape& shape, ByteView) override {
        return shape.width == atlas_width;
    }
    std::uint64_t style_hash() override { return style; }
    void patch_atlas(int, const texture::Shape&, std::span<std::uint8_t> level) override {
        std::memset(level.data(), 0, level.size());
    }

    // Raising it stands for a new look of the prompts, which makes the atlases out of date.
    std::uint64_t style = 1;
};

}  // namespace ks::gfx
