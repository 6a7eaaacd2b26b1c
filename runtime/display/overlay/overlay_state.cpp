/*
 * Decides which overlay is shown and builds its pictures as premultiplied RGBA bytes. A compose
 * call picks the mode, draws the still picture and any text layer, and raises the version when
 * their hash changes. The copy functions and the draw list then serve what that compose left
 * behind, so compose has to come first and succeed. With GPU composition on, the caller gets the
 * parts and a list of sprite draws; with it off, the same list is drawn here into one finished
 * picture. Public methods that touch changing state take the lock, and the methods ending in
 * _locked expect it held.
 */
#include "display/overlay/overlay_state.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <string_view>

#include "display/overlay/sprites.h"
#include "options/gfx_options.h"

namespace ks::display {

namespace {

// Multiplies each colour by its alpha and rounds to the nearest step: 200 at alpha 128 gives
// (25600 + 127) / 255 = 100. Alpha itself stays as it is, since the blend in draw_sprite needs it.
std::vector<std::uint8_t> premultiplied(const Canvas& canvas) {
    const auto pixels = canvas.pixels();
    std::vector<std::uint8_t> out(pixels.begin(), pixels.end());
    for (std::size_t i = 0; i < out.size(); i += 4)
        for (std::size_t c = 0; c < 3; ++c)
            out[i + c] = std::uint8_t((unsigned(out[i + c]) * out[i + 3] + 127) / 255);
    return out;
}

// The seed carries the hash of the buffers before, so chained calls depend on content and order
// alike. Empty buffers are mixed in too. The result is only compared within one run, as std::hash
// promises no stable values beyond it.
std::uint64_t hash_of(const std::vector<std::uint8_t>& bytes, std::uint64_t seed) {
    const std::string_view view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return (seed ^ std::hash<std::string_view>{}(view)) * 0x100000001B3ull + bytes.size();
}

}  // namespace

OverlaySettings OverlaySettings::from_options() {
    const options::gfx_options& options = options::gfx_options_get();
    // A rate of zero or less becomes 60, since compose divides 1000 by it to get the guide line's
    // frame time.
    return {.frame_time_overlay = options.frame_time_overlay,
            .frame_rate = options.frame_rate > 0 ? options.frame_rate : 60};
}

Overlay::Overlay(OverlaySettings settings) : settings_(settings) {
    for (int i = 0; i < sprite_picture_count; ++i)
        sprite_pictures_.push_back(make_sprite_picture(i));
}

OverlayMode Overlay::mode() const {
    std::lock_guard guard(lock_);
    return mode_locked();
}

// Panel before splash before frame times. The panel counts only if it has both is_open and draw,
// which lets compose call draw without a check. The panel's callbacks run here with the lock held,
// and the mutex is not recursive, so they must not call a locking method of this class.
OverlayMode Overlay::mode_locked() const {
    if (panel_.is_open && panel_.draw && panel_.is_open())
        return OverlayMode::panel;
    if (splash_)
        return OverlayMode::splash;
    if (settings_.frame_time_overlay)
        return OverlayMode::performance;
    return OverlayMode::none;
}

void Overlay::note_frame(Clock::time_point now) {
    std::lock_guard guard(lock_);
    frame_times_.note_frame(now);
}

void Overlay::set_panel(const OverlayPanel& panel) {
    std::lock_guard guard(lock_);
    panel_ = panel;
    // A panel set after set_gpu_compose still learns the current choice, so the two calls may come
    // in either order.
    if (panel_.set_gpu_compose)
        panel_.set_gpu_compose(gpu_compose_);
}

void Overlay::set_gpu_compose(bool on) {
    std::lock_guard guard(lock_);
    gpu_compose_ = on;
    if (panel_.set_gpu_compose)
        panel_.set_gpu_compose(on);
}

bool Overlay::compose(int window_width, int window_height, OverlayPicture& picture,
                      Clock::time_point now) {
    std::lock_guard guard(lock_);
    const OverlayMode mode = mode_locked();
    // Cleared before anything can fail: after a compose that returns false, the copy functions
    // write nothing and the draw list is empty, rather than serving an older picture.
    composed_mode_ = OverlayMode::none;
    if (mode == OverlayMode::none || window_width <= 0 || window_height <= 0)
        return false;

    OverlayPicture place{.x = 0, .y = 0, .width = window_width, .height = window_height};
    layer_filled_[0] = layer_filled_[1] = false;
    switch (mode) {
    case OverlayMode::panel: {
        Canvas canvas(window_width, window_height);
        panel_.draw(canvas);
        picture_ = premultiplied(canvas);
        break;
    }
    case OverlayMode::performance: {
        const FrameTimeLayout layout = frame_time_layout(window_height);
        // The margin is taken off the window's size at the left and top only. With a layout 300
        // wide, a margin of 20 and a window of 310, the place is 290 wide and the last 10 columns
        // are lost.
        place = {.x = layout.margin,
                 .y = layout.margin,
                 .width = std::min(layout.width, window_width - layout.margin),
                 .height = std::min(layout.height, window_height - layout.margin)};
        if (place.width <= 0 || place.height <= 0)
            return false;
        Canvas canvas(layout.width, layout.height);
        // The guide line is given in milliseconds: 1000 / 60 is about 16.7.
        draw_frame_times(canvas, layout, frame_times_, 1000.0 / settings_.frame_rate, now);
        // Cut to the window: the rows are kept whole, the columns beyond its edge dropped.
        picture_.assign(std::size_t(place.width) * std::size_t(place.height) * 4, 0);
        const std::vector<std::uint8_t> full = premultiplied(canvas);
        for (int y = 0; y < place.height; ++y)
            std::memcpy(&picture_[std::size_t(y) * std::size_t(place.width) * 4],
                        &full[std::size_t(y) * std::size_t(layout.width) * 4],
                        std::size_t(place.width) * 4);
        break;
    }
    case OverlayMode::splash: {
        const SplashLayout layout = splash_layout(window_width, window_height, splash_->percent);
        Canvas canvas(window_width, window_height);
        draw_splash_base(canvas, layout);
        // The base must be copied out before draw_splash_text, which clears the same canvas. The
        // text goes into a layer of its own because the bar's fill, the light and the arc are
        // drawn between the two.
        picture_ = premultiplied(canvas);
        draw_splash_text(canvas, layout, *splash_);
        layers_[0] = premultiplied(canvas);
        layer_filled_[0] = true;
        break;
    }
    case OverlayMode::none: break;
    }
    // Drops layers left from an earlier mode, so that they neither take memory nor count in the
    // hash below.
    for (int i = 0; i < 2; ++i)
        if (!layer_filled_[i])
            layers_[i].clear();

    // Set before the draw list is made, because draws_locked goes by composed_mode_.
    composed_mode_ = mode;
    // Mode, composition switch and size seed the hash, so that a change in one of them counts even
    // where the pixel bytes are the same.
    std::uint64_t hash =
        (std::uint64_t(mode) << 1 | (gpu_compose_ ? 1 : 0)) ^
        (std::uint64_t(std::uint32_t(place.width)) << 32 | std::uint32_t(place.height));
    hash = hash_of(picture_, hash);
    hash = hash_of(layers_[0], hash);
    hash = hash_of(layers_[1], hash);
    if (!gpu_compose_) {
        // The whole composition on the CPU, the moving sprites as they stand now.
        cpu_composed_.assign(picture_.size(), 0);
        composed_.width = place.width;
        composed_.height = place.height;
        SpriteDraw draws[most_sprite_draws];
        bool background = true;
        const int count =
            draws_locked(place.width, place.height, draws, most_sprite_draws, background, now);
        for (int i = 0; i < count; ++i) {
            SpritePicture source;
            // Picture numbers from 0 up are the small sprites, -1 is the still picture, and the
            // layers sit below it: -3 + 3 = 0 picks layers_[0], which holds the splash's text.
            const std::int32_t index = draws[i].picture;
            if (index >= 0 && index < sprite_picture_count) {
                const SpritePictureData& data = sprite_pictures_[std::size_t(index)];
                source = {data.pixels.data(), data.width, data.height};
            } else if (index == -1) {
                source = {picture_.data(), place.width, place.height};
            } else if (index >= -3 && index <= -2 && layer_filled_[index + 3]) {
                source = {layers_[index + 3].data(), place.width, place.height};
            }
            draw_sprite(cpu_composed_, place.width, place.height,
                        sprite_constants(draws[i], place.width, place.height), source);
        }
        // Here the moving sprites are part of the picture, so the version rises as the light and
        // the arc move. With GPU composition they are not hashed, and the version stays while only
        // they move.
        hash = hash_of(cpu_composed_, hash);
    } else {
        cpu_composed_.clear();
    }
    // A version of 0 is raised whatever the hash, as content_hash_ starts at 0 and a first hash
    // could happen to equal it.
    if (hash != content_hash_ || composed_.version == 0) {
        content_hash_ = hash;
        ++composed_.version;
    }
    composed_.x = place.x;
    composed_.y = place.y;
    composed_.width = place.width;
    composed_.height = place.height;
    picture = composed_;
    return true;
}

// The destination needs width × height × 4 bytes, by the size the latest successful compose
// reported. With GPU composition on, it receives the still picture alone, without layers or
// sprites.
void Overlay::copy_picture(std::uint8_t* destination) const {
    std::lock_guard guard(lock_);
    if (composed_mode_ == OverlayMode::none)
        return;
    // The composition of the last compose: a switch of the composition since leaves it unmade,
    // and the caller gets a clear picture of the size it was told.
    const std::vector<std::uint8_t>& source = gpu_compose_ ? picture_ : cpu_composed_;
    const std::size_t size = std::size_t(composed_.width) * std::size_t(composed_.height) * 4;
    if (source.size() == size)
        std::memcpy(destination, source.data(), size);
    else
        std::memset(destination, 0, size);
}

// Layers count from 1 here and from 0 in layers_, so layer 1 is what a draw calls picture -3. A
// filled layer is as large as the still picture, and on false the destination is left untouched.
bool Overlay::copy_layer(int layer, std::uint8_t* destination) const {
    std::lock_guard guard(lock_);
    if (layer < 1 || layer > 2 || composed_mode_ == OverlayMode::none || !layer_filled_[layer - 1])
        return false;
    const std::vector<std::uint8_t>& source = layers_[layer - 1];
    std::memcpy(destination, source.data(), source.size());
    return true;
}

OverlayTexture Overlay::texture(int index) const {
    if (index < 0 || index >= sprite_picture_count)
        return {};
    // Made once at the start and never changed: no lock needed to hand them out.
    const SpritePictureData& data = sprite_pictures_[std::size_t(index)];
    return {data.pixels.data(), data.width, data.height};
}

int Overlay::build_gpu_draw_list(int canvas_width, int canvas_height, SpriteDraw* draws,
                                 int capacity, bool& background, Clock::time_point now) const {
    std::lock_guard guard(lock_);
    return draws_locked(canvas_width, canvas_height, draws, capacity, background, now);
}

// Follows the mode of the last compose, not the present one, so that the draws fit the pictures
// already handed over even if the panel has opened since. When it returns 0, background keeps the
// caller's value.
int Overlay::draws_locked(int canvas_width, int canvas_height, SpriteDraw* draws, int capacity,
                          bool& background, Clock::time_point now) const {
    if (capacity <= 0 || canvas_width <= 0 || canvas_height <= 0 || !draws)
        return 0;
    switch (composed_mode_) {
    case OverlayMode::panel:
    case OverlayMode::performance: {
        // The picture over the game's frame.
        background = true;
        SpriteDraw draw;
        draw.picture = -1;
        draw.width = float(canvas_width);
        draw.height = float(canvas_height);
        draw.effect[0] = 1;
        // Both clips are switched off: clip_side ignores edges this far to the left.
        draw.effect[3] = draw.effect[5] = -1e9f;
        draws[0] = draw;
        return 1;
    }
    case OverlayMode::splash: {
        background = false;
        const double seconds = std::chrono::duration<double>(now - splash_since_).count();
        // The splash may have been cleared since the last compose; its bar is then drawn full.
        const SplashLayout layout =
            splash_layout(canvas_width, canvas_height, splash_ ? splash_->percent : 100);
        return splash_draws(layout, canvas_width, canvas_height, seconds, draws, capacity);
    }
    case OverlayMode::none: break;
    }
    return 0;
}

void Overlay::splash_set(const SplashProgress& progress, Clock::time_point now) {
    std::lock_guard guard(lock_);
    // Only the first report starts the clock. Later ones change the figures without making the
    // light and arc jump, and a report after splash_clear starts the clock anew.
    if (!splash_)
        splash_since_ = now;
    splash_ = progress;
}

void Overlay::splash_clear() {
    std::lock_guard guard(lock_);
    splash_.reset();
}

unsigned Overlay::take_flags() {
    std::lock_guard guard(lock_);
    return panel_.take_flags ? panel_.take_flags() : 0;
}

bool Overlay::panel_settled() const {
    std::lock_guard guard(lock_);
    // A panel without this callback counts as settled.
    return !panel_.settled || panel_.settled();
}

}  // namespace ks::display
