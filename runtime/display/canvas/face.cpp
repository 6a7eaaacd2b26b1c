#include "display/canvas/face.h"

#define STBTT_STATIC
#define STB_TRUETYPE_IMPLEMENTATION
#include <stb/stb_truetype.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>

extern "C" const unsigned char ks_canvas_face_begin[];
extern "C" const unsigned char ks_canvas_face_end[];

namespace ks::display {

namespace {
// Pixel heights above this are drawn at it: no overlay needs larger text, and it bounds the cache.
constexpr int largest_size = 256;
// Kept glyphs above this number are dropped all at once (text of many sizes and scripts).
constexpr std::size_t most_kept_glyphs = 4096;

int clamp_size(int size) { return size < 1 ? 1 : (size > largest_size ? largest_size : size); }
}  // namespace

struct Face::State {
    stbtt_fontinfo info{};
    int ascent = 0, descent = 0, line_gap = 0;
    std::mutex lock;
    std::map<std::pair<char32_t, int>, std::shared_ptr<const Glyph>> kept;  // guarded by lock
};

Face& Face::shared() {
    static Face face;
    return face;
}

Face::Face() : state_(std::make_unique<State>()) {
    const unsigned char* bytes = ks_canvas_face_begin;
    // The face is part of the library: it cannot fail to parse unless the build is broken.
    if (stbtt_InitFont(&state_->info, bytes, stbtt_GetFontOffsetForIndex(bytes, 0)) == 0)
        std::abort();
    stbtt_GetFontVMetrics(&state_->info, &state_->ascent, &state_->descent, &state_->line_gap);
}

LineMetrics Face::metrics(int size) const {
    const float scale = stbtt_ScaleForPixelHeight(&state_->info, float(clamp_size(size)));
    return {scale, int(std::lround(float(state_->ascent) * scale))};
}

std::shared_ptr<const Glyph> Face::glyph(char32_t code_point, int size) {
    size = clamp_size(size);
    {
        std::lock_guard guard(state_->lock);
        if (const auto found = state_->kept.find({code_point, size}); found != state_->kept.end())
            return found->second;
    }
    // Rasterised outside the lock: the face's data is read-only once loaded.
    auto made = std::make_shared<Glyph>();
    const float scale = metrics(size).scale;
    const int index = stbtt_FindGlyphIndex(&state_->info, int(code_point));
    int advance = 0, bearing = 0;
    stbtt_GetGlyphHMetrics(&state_->info, index, &advance, &bearing);
    made->advance = float(advance) * scale;
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    stbtt_GetGlyphBitmapBox(&state_->info, index, scale, scale, &x0, &y0, &x1, &y1);
    if (x1 > x0 && y1 > y0) {
        made->left = x0;
        made->top = y0;
        made->width = x1 - x0;
        made->height = y1 - y0;
        made->coverage.resize(std::size_t(made->width) * std::size_t(made->height));
        stbtt_MakeGlyphBitmap(&state_->info, made->coverage.data(), made->width, made->height,
                              made->width, scale, scale, index);
    }
    std::lock_guard guard(state_->lock);
    if (state_->kept.size() >= most_kept_glyphs)
        state_->kept.clear();
    return state_->kept.try_emplace({code_point, size}, std::move(made)).first->second;
}

float Face::kerning(char32_t left, char32_t right, int size) const {
    return float(stbtt_GetCodepointKernAdvance(&state_->info, int(left), int(right))) *
           metrics(size).scale;
}

}  // namespace ks::display
