// The formats that GLSL can name in an image's declaration.
#pragma once

#include <cstdint>
#include <string_view>

namespace ks::gfx::shader {

struct ImageFormat {
    std::string_view name;
    std::uint16_t internal_format;  // OpenGL's enum
    std::string_view prefix;        // of the image and vector types: "u", "i", or none for floats
};

// One without a name, and of floats, if GLSL has no such format.
ImageFormat image_format(std::uint16_t internal_format);

// The format of an access that gives its own size.
ImageFormat sized_image_format(unsigned access_size);

}  // namespace ks::gfx::shader
