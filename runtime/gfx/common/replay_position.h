// Where a replay stands in the batch it walks: the lists it is inside and the record it is at. A
// WaitEvent asks it whether a SignalEvent later in the batch, or in a batch already queued behind
// it, is what would end the wait: the render thread replays that signal only after the wait, so
// waiting for it cannot end.
//
// Render thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "gfx/model/command_reader.h"
#include "gfx/model/commands.h"

namespace ks::gfx {

// Whether an event that holds `value` lets the wait go on.
bool wait_ended(const cmd::WaitEvent& wait, std::uint32_t value);

class ReplayPosition {
public:
    using Lookup = std::function<std::optional<CommandList>(CommandHandle)>;

    // The batches queued behind the one replayed, oldest first.
    using Later = std::function<std::vector<std::shared_ptr<const std::vector<CommandHandle>>>()>;

    // Lists deeper than `max_depth` calls are not walked, as the replay walks none.
    ReplayPosition(Lookup lookup, unsigned max_depth, Later later = {})
        : lookup_(std::move(lookup)), max_depth_(max_depth), later_(std::move(later)) {}

    // One level of the walk: the batch's handles, or those of a CallCommands. Levels nest.
    class Level {
    public:
        Level(ReplayPosition& position, std::span<const CommandHandle> handles);
        ~Level();
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;

        // The walk goes on with handle `index`, whose list this is (none when unknown).
        void at_handle(std::size_t index, const std::optional<CommandList>& list);
        void at_record(const nvn_cmd_record& record);

    private:
        ReplayPosition& position_;
        std::size_t level_;
    };

    // Whether the SignalEvents after the current record, in replay order, take the event from
    // `value_now` to a value that ends `wait`: those later in the batch, then those of the batches
    // queued behind it. Work too long to look through says no.
    bool signalled_later(const cmd::WaitEvent& wait, std::uint32_t value_now) const;

private:
    struct Frame {
        std::span<const CommandHandle> handles;
        std::size_t handle = 0;
        std::optional<CommandList> list;
        const nvn_cmd_record* record = nullptr;
    };
    struct Search;

    Lookup lookup_;
    unsigned max_depth_;
    Later later_;
    std::vector<Frame> frames_;
};

}  // namespace ks::gfx
