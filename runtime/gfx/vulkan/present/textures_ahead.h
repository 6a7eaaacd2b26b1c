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

// Compressed, single-sampled, of some size, with texels to read and never written by the GPU (which
// also keeps a texture out of the change check): the textures worth making ahead. The others are
// made at their first use.
bool can_be_made_ahead(const nvn_texture& texture);

class TexturesAhead {
public:
    using Clock = std::chrono::steady_clock;
    // not_needed: the texels are uploaded as they are; taken: the workers are at it; ready: its
    // converted texels wait; refused: the workers take no more now; not_offered: converted on the
    // CPU, but not by the workers (only textures encoded into BC3 go to them).
    enum class Preparation : std::uint8_t { not_needed, taken, ready, refused, not_offered };

    struct Hooks {
        std::function<std::vector<nvn_texture*>()> list;  // live textures, oldest first
        // The record made last, live or not: while it stays the one of the last complete walk the
        // list is not read. None: the list is read at every present.
        std::function<const nvn_texture*()> newest;
        std::function<bool(const nvn_texture&)> has_image;
        std::function<void(nvn_texture&)> make;  // its image, with the game's texels
        // Bytes the upload ring has before it must restart (and wait for the GPU); none: plenty.
        std::function<std::uint64_t()> ring_room;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
        // For a texture whose texels are converted on the CPU into BC3: offers it to the
        // background workers, or says how its preparation stands. None: every texture is made at
        // once.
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
    static constexpr std::int64_t done = -1;  // a record's `ahead_stamp`

    const TexturesAheadSettings settings_;
    const Hooks hooks_;
    const nvn_texture* stop_ = nullptr;    // the newest live texture at the last complete walk
    const nvn_texture* newest_ = nullptr;  // the record made last, at the last complete walk
    int slow_lines_ = 0;
    TexturesAheadCounters counters_;
};

}  // namespace ks::gfx::vk
