// Textures made ahead of their first draw (KS_VK_TEXAHEAD): after the present, in the time before
// the game's next frame, the compressed textures the game made since the last walk get their
// images and texels, so that their first draw does not stall on the upload. Far from a fight a
// walk may take 4 ms, near one 1 ms and no texture above 512 KB; at least one texture is made a
// walk, and near a fight none that would make the upload ring restart. A texture is left for two
// frames after it is first seen, since the game fills it after making it. A walk that left textures
// pending goes on at the next present; a complete one moves the stop point, so that later walks
// look only at newer textures.
//
// Render thread only.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "gfx/model/texture.h"

namespace ks::gfx::vk {

struct TexturesAheadSettings {
    bool on = true;                 // KS_VK_TEXAHEAD; a number, 0 off
    bool hold_log = false;          // KS_VK_HOLDLOG: a line for a walk of more than 6 ms
    std::int64_t calm_after = 600;  // frames after the last fight
    std::chrono::microseconds calm_budget{4000}, near_budget{1000};
    std::uint64_t near_fight_bytes = 0x80000;  // larger ones wait for calm
    std::uint64_t ring_spare = 1 << 20;        // near a fight: room left beyond twice the size

    static TexturesAheadSettings from_environment();
};

struct TexturesAheadCounters {
    std::uint64_t made = 0;
    std::uint64_t made_bytes = 0;  // of the game's texels
    std::uint64_t walks = 0;
    std::chrono::nanoseconds make_time{}, walk_time{}, longest_walk{};
};

// Compressed, single-sampled, of some size and with texels to read: the textures worth making
// ahead. The others are made at their first use.
bool can_be_made_ahead(const nvn_texture& texture);

class TexturesAhead {
public:
    using Clock = std::chrono::steady_clock;
    // not_needed: the texels are uploaded as they are; taken: the workers are at it; ready: its
    // converted texels wait; refused: the workers take no more now.
    enum class Preparation : std::uint8_t { not_needed, taken, ready, refused };

    struct Hooks {
        std::function<std::vector<nvn_texture*>()> list;  // live textures, oldest first
        std::function<bool(const nvn_texture&)> has_image;
        std::function<void(nvn_texture&)> make;  // its image, with the game's texels
        // Bytes the upload ring has before it must restart (and wait for the GPU); none: plenty.
        std::function<std::uint64_t()> ring_room;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        // For a texture whose texels are converted on the CPU: offers it to the background
        // workers, or says how its preparation stands. None: every texture is made at once.
        std::function<Preparation(nvn_texture&)> prepare;
        // The texture's background preparation is no longer wanted: it has its image, or is gone.
        std::function<void(nvn_texture&)> drop_preparation;
    };

    TexturesAhead(TexturesAheadSettings settings, Hooks hooks)
        : settings_(settings), hooks_(std::move(hooks)) {}

    // After the present of `frame`; `since_fight` is the number of frames since the last frame
    // with a fight (none: never). Answers the lines to print.
    std::string after_present(std::int64_t frame, bool fight,
                              std::optional<std::int64_t> since_fight);

    const TexturesAheadCounters& counters() const { return counters_; }

private:
    static constexpr std::int64_t done = -1;

    const TexturesAheadSettings settings_;
    const Hooks hooks_;
    // 0 (absent) not seen, `done`, else the frame + 1 at which it was first seen. Records live
    // for the whole run, so their addresses are stable keys.
    std::unordered_map<const nvn_texture*, std::int64_t> stamps_;
    const nvn_texture* stop_ = nullptr;  // the newest texture at the last complete walk
    int slow_lines_ = 0;
    TexturesAheadCounters counters_;
};

}  // namespace ks::gfx::vk
