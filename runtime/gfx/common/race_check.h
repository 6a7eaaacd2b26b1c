// KS_RACECHK: tells whether the game changes a bound buffer between submitting a batch and the end
// of its replay. The front end makes these calls around every submission.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "gfx/common/command_lists.h"
#include "gfx/common/limited_log.h"

namespace ks::gfx {

class RaceCheck {
public:
    enum Kind { uniform, storage, vertex, kind_count };
    enum Moment { before_replay, during_replay, moment_count };

    struct Binding {
        Kind kind;
        Opcode opcode;
        std::uint32_t stage_or_first;
        std::uint32_t slot;
        BufferRange range;
        Bytes contents;  // of the range's beginning
    };

    struct Snapshot {
        std::int64_t frame;
        std::vector<Binding> bindings;
    };

    // On the submitting thread.
    static Snapshot snapshot(CommandLists& lists, std::span<const CommandHandle> handles);

    // On the render thread: once before the replay, and once after it.
    void nvn_racechk_batch(Snapshot& snapshot, Moment moment);

private:
    void report_change(const Snapshot& snapshot, std::size_t index, Moment moment);
    void print_totals(std::int64_t frame);

    struct Totals {
        std::int64_t seen = 0;
        std::array<std::int64_t, moment_count> changed{};
        std::int64_t batches_changed = 0;
    };

    std::array<Totals, kind_count> totals_;
    std::array<std::int64_t, moment_count> changed_outside_storage_{};
    std::int64_t batches_ = 0;
    std::int64_t totals_frame_ = 0;
    LimitedLog inside_storage_{12};
    LimitedLog elsewhere_{400};
};

}  // namespace ks::gfx
