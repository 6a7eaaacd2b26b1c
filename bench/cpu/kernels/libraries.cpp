// Code that we did not write: stb_image and xxHash.
#include <string.h>

#include "kernel.h"

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_SIMD  // its hand-written paths are for x86 alone unless asked
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

constexpr int side = 512, channels = 3;
uint8_t pixels[side * side * channels];

struct EncodedImage {
    // Expects the encoder to hand over its output in consecutive pieces, so each piece lands right
    // after the last. The count starts at zero because png and jpeg are static, and nothing resets
    // it: encoding into the same image twice would leave both files end to end.
    static void append(void* self, void* data, int size) {
        auto& image = *static_cast<EncodedImage*>(self);
        memcpy(image.bytes + image.size, data, size);
        image.size += size;
    }

    uint64_t decode() const {
        int width, height, components;
        uint8_t* decoded =
            stbi_load_from_memory(bytes, size, &width, &height, &components, channels);
        uint64_t checksum = 0;
        // The stride of 997 leaves remainder 1 when divided by 3, so successive samples at 0, 997
        // and 1994 fall on channels 0, 1 and 2 in turn. The bound holds for the decoded image
        // because three channels are requested.
        for (size_t i = 0; i < sizeof pixels; i += 997)
            checksum = mix(checksum, decoded[i]);
        stbi_image_free(decoded);
        return checksum;
    }

    uint8_t bytes[2 * sizeof pixels];
    int size;
} png, jpeg;

}  // namespace

void prepare_libraries() {
    Random random;
    for (int i = 0; i < side * side * channels; ++i) {
        const int x = i / channels % side, y = i / channels / side;
        // A gradient with a different slope for each channel, plus noise of 0 to 5. Large sums
        // wrap modulo 256 when stored in a byte. Random starts from a fixed state, so each program
        // run encodes the same pixels.
        pixels[i] = (x * (i % channels + 1) + y * y / 64) / 4 + random.next() % 6;
    }
    stbi_write_png_to_func(EncodedImage::append, &png, side, side, channels, pixels, 0);
    stbi_write_jpg_to_func(EncodedImage::append, &jpeg, side, side, channels, pixels, 95);
}

uint64_t decode_png() { return png.decode(); }
uint64_t decode_jpeg() { return jpeg.decode(); }

uint64_t xxhash() {
    uint64_t digest = 0;
    for (int pass = 0; pass < 30; ++pass) {
        // Each digest seeds the next hash, which chains the 30 passes so that none can be skipped.
        // XXH32 comes last, so the result fits in 32 bits.
        digest = XXH64(pixels, sizeof pixels, digest);
        digest = XXH32(pixels, sizeof pixels, digest);
    }
    return digest;
}
