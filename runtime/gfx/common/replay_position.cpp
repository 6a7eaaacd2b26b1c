/*
 * Keeps a stack with one frame for each nested Level, holding the handle and record the replay has
 * reached, and works out what the signals after that point would do to an event. The Level objects
 * push and pop the frames, and the replay updates them through at_handle and at_record. A query
 * reads the stack without changing it: one Search carries the event's value and the remaining
 * budget through all that follows.
 */
#include "gfx/common/replay_position.h"

#include "gfx/model/sync.h"

namespace ks::gfx {

bool wait_ended(const cmd::WaitEvent& wait, std::uint32_t value) {
    // The signed difference keeps the order right when the counter wraps: a value of 1 against a
    // wait for 0xFFFFFFFF gives 2, which counts as reached.
    const auto ahead = std::int32_t(value - wait.value);
    return wait.at_least ? ahead >= 0 : ahead == 0;
}

ReplayPosition::Level::Level(ReplayPosition& position, std::span<const CommandHandle> handles)
    : position_(position), level_(position.frames_.size()) {
    position_.frames_.push_back({.handles = handles});
}

ReplayPosition::Level::~Level() { position_.frames_.resize(level_); }

void ReplayPosition::Level::at_handle(std::size_t index, const std::optional<CommandList>& list) {
    Frame& frame = position_.frames_[level_];
    frame.handle = index;
    frame.list = list;
    // The old record belongs to the previous list. Until at_record names a new one, a query passes
    // over this list and begins with the next handle.
    frame.record = nullptr;
}

void ReplayPosition::Level::at_record(const nvn_cmd_record& record) {
    position_.frames_[level_].record = &record;
}

namespace {

// Records looked at before a search gives up: a list that calls itself eight deep can hold more
// than any wait is worth.
constexpr std::size_t search_budget = 1 << 16;

}  // namespace

struct ReplayPosition::Search {
    enum class Outcome { go_on, found, given_up };

    const ReplayPosition& position;
    const cmd::WaitEvent& wait;
    std::uint32_t value;
    std::size_t budget = search_budget;

    // The records of `list` at `depth`, those up to and including `after` left out.
    Outcome list(const CommandList& records, unsigned depth,
                 const nvn_cmd_record* after = nullptr) {
        bool skipping = after != nullptr;
        for (const nvn_cmd_record& record : records) {
            if (!records.holds(record))
                return Outcome::go_on;
            if (skipping) {
                // Records are matched by address; `after` itself is skipped too, and none of the
                // skipped ones use up the budget.
                skipping = &record != after;
                continue;
            }
            // The budget is shared by the whole query, nested lists and queued batches included.
            if (budget-- == 0)
                return Outcome::given_up;
            if (const auto signal = record.as<cmd::SignalEvent>();
                signal && signal->address == wait.address) {
                // Signals build on each other, and the wait is tested after each one: an exact
                // wait for 5 is met when the event passes through 5, even if a later signal moves
                // it on.
                value = signalled_value(value, signal->mode, signal->value);
                if (wait_ended(wait, value))
                    return Outcome::found;
            } else if (const auto call = record.as<cmd::CallCommands>();
                       call && depth < position.max_depth_) {
                if (const Outcome outcome = handles(call->handles, depth + 1);
                    outcome != Outcome::go_on)
                    return outcome;
            }
        }
        return Outcome::go_on;
    }

    Outcome handles(std::span<const CommandHandle> walked, unsigned depth) {
        for (const CommandHandle handle : walked) {
            const std::optional<CommandList> found = position.lookup_(handle);
            if (!found)
                continue;
            if (const Outcome outcome = list(*found, depth); outcome != Outcome::go_on)
                return outcome;
        }
        return Outcome::go_on;
    }
};

bool ReplayPosition::signalled_later(const cmd::WaitEvent& wait, std::uint32_t value_now) const {
    Search search{*this, wait, value_now};
    // From the innermost level out: the rest of its list, then its later handles; the level
    // below goes on after the CallCommands that opened it.
    for (std::size_t level = frames_.size(); level-- > 0;) {
        const Frame& frame = frames_[level];
        const auto depth = unsigned(level);
        Search::Outcome outcome = Search::Outcome::go_on;
        if (frame.list && frame.record)
            outcome = search.list(*frame.list, depth, frame.record);
        // The check keeps subspan within bounds for a level without handles. At the last handle
        // the remainder is simply empty.
        if (outcome == Search::Outcome::go_on && frame.handle < frame.handles.size())
            outcome = search.handles(frame.handles.subspan(frame.handle + 1), depth);
        if (outcome != Search::Outcome::go_on)
            return outcome == Search::Outcome::found;
    }
    // Calling an empty std::function would throw, so a position built without `later` ends here.
    if (!later_)
        return false;
    for (const auto& batch : later_()) {
        if (const Search::Outcome outcome = search.handles(*batch, 0);
            outcome != Search::Outcome::go_on)
            return outcome == Search::Outcome::found;
    }
    return false;
}

}  // namespace ks::gfx
