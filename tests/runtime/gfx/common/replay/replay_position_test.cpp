/*
 * Checks whether ReplayPosition can tell, at a wait, that a signal still to come will end it. The
 * fixture records real command lists and walks them in replay order, reporting each handle and
 * record to the position. At each WaitEvent it stores the answer of signalled_later, and the tests
 * compare those answers in walk order. The search covers the rest of the current list, the
 * callers' remaining commands, later lists of the batch and the batches queued behind it.
 */
#include "gfx/common/replay_position.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gfx/common/command_lists.h"
#include "gfx/common/queued_batches.h"
#include "gfx/model/command_writer.h"

namespace ks::gfx {
namespace {

constexpr std::uint64_t event = 0x1000, other_event = 0x2000;
constexpr std::uint32_t write = 0, add = event_mode_add;

// The position reaches lists and queued through lambdas that capture this, so both are declared
// before it and a fixture must stay where it was made.
struct Fixture {
    CommandLists lists;
    QueuedBatches queued;
    ReplayPosition position{
        [this](CommandHandle handle) { return lists.nvn_cmdlist_lookup(handle); }, max_call_depth,
        [this] { return queued.waiting(); }};
    // What each WaitEvent of the walk was told, with the event holding `held`.
    std::vector<bool> answers;
    std::uint32_t held = 0;

    template <class... Commands>
    CommandHandle list(const Commands&... commands) {
        CommandWriter writer;
        writer.move_to(RecordingBuffer(4096));
        (writer.append(commands), ...);
        return lists.add(writer, {});
    }

    // Walks as the replays do: the batch, then each CallCommands one level deeper.
    void walk(std::span<const CommandHandle> handles, unsigned depth = 0) {
        // Lives as long as this call, so when a called list ends the position is back in its
        // caller.
        ReplayPosition::Level level(position, handles);
        for (std::size_t i = 0; i < handles.size(); ++i) {
            const auto found = lists.nvn_cmdlist_lookup(handles[i]);
            // Reported even when the handle has no list, so the position keeps step with the
            // batch.
            level.at_handle(i, found);
            if (!found)
                continue;
            for (const nvn_cmd_record& record : *found) {
                // Comes before the question, so that the search begins after the wait itself.
                level.at_record(record);
                if (const auto wait = record.as<cmd::WaitEvent>())
                    answers.push_back(position.signalled_later(*wait, held));
                else if (const auto call = record.as<cmd::CallCommands>();
                         call && depth < max_call_depth)
                    walk(call->handles, depth + 1);
            }
        }
    }
};

// The flag true asks for at least the value; the cases below that pass false ask for exactly that
// value.
cmd::WaitEvent at_least(std::uint32_t value) { return {event, true, value}; }
cmd::SignalEvent signal(std::uint32_t mode, std::uint32_t value, std::uint64_t at = event) {
    return {at, mode, value};
}

TEST(ReplayPosition, FindsTheSignalThatEndsAWaitLaterInTheBatch) {
    {
        SCOPED_TRACE("later in the same list; one before the wait does not count");
        Fixture f;
        // The write of 2 ends the first wait. Nothing follows the second, so its answer is false.
        const CommandHandle batch[] = {
            f.list(signal(write, 1), at_least(2), signal(write, 2), at_least(3))};
        f.walk(batch);
        EXPECT_EQ(f.answers, (std::vector{true, false}));
    }
    {
        SCOPED_TRACE("in a later list of the batch, or in a list the batch calls after the wait");
        Fixture f;
        const CommandHandle called = f.list(signal(write, 7));
        // Both waits are ended by the write of 7, which is reached only by following the call in
        // the third list.
        const CommandHandle batch[] = {f.list(at_least(5)), f.list(at_least(7)),
                                       f.list(cmd::CallCommands{{&called, 1}})};
        f.walk(batch);
        EXPECT_EQ(f.answers, (std::vector{true, true}));
    }
    {
        SCOPED_TRACE("a wait in a called list, the signal after the call in the caller");
        Fixture f;
        const CommandHandle inner = f.list(at_least(1));
        // The search has to leave the inner list and go on behind the call, where the add takes
        // the event from 0 to 1.
        const CommandHandle outer = f.list(cmd::CallCommands{{&inner, 1}}, signal(add, 1));
        const CommandHandle batch[] = {outer};
        f.walk(batch);
        EXPECT_EQ(f.answers, (std::vector{true}));
    }
}

// Batches queued behind the one replayed are looked through in their order; one that is taken
// (its replay has begun) is not.
TEST(ReplayPosition, LooksThroughTheBatchesQueuedBehind) {
    Fixture f;
    const auto batch = [](std::initializer_list<CommandHandle> handles) {
        return std::make_shared<const std::vector<CommandHandle>>(handles);
    };
    const auto second = batch({f.list(signal(add, 1))});
    // The two adds bring the event to 2, enough for the first wait but not for the one on 3. The
    // write of 9 goes to the other event and must not count.
    const auto third = batch({f.list(signal(add, 1), signal(write, 9, other_event))});
    f.queued.queued(second);
    f.queued.queued(third);
    const CommandHandle first[] = {f.list(at_least(2), at_least(3))};
    f.walk(first);
    EXPECT_EQ(f.answers, (std::vector{true, false}));

    f.answers.clear();
    // The batch is named by its address, so this must be the same object that was queued. Only one
    // add is left then, and the event would reach 1.
    f.queued.taken(second.get());
    f.walk(first);
    EXPECT_EQ(f.answers, (std::vector{false, false}));
}

// The signals after the wait are taken in order from what the event holds now.
TEST(ReplayPosition, FollowsTheValuesTheLaterSignalsGive) {
    struct Case {
        const char* name;
        std::uint32_t held;
        cmd::WaitEvent wait;
        std::vector<cmd::SignalEvent> later;
        bool ends;
    };
    // In the signed-difference row the add wraps: 0xFFFFFFF0 + 0x12 = 2, which meets the wait on
    // 2. A plain unsigned comparison would take the value held as already larger.
    const Case cases[] = {
        {"three adds reach 3",
         0,
         at_least(3),
         {signal(add, 1), signal(add, 1), signal(add, 1)},
         true},
        {"two adds do not", 0, at_least(3), {signal(add, 1), signal(add, 1)}, false},
        {"adds start from the value held", 2, at_least(3), {signal(add, 1)}, true},
        {"an equal wait passes over a value on the way",
         0,
         {event, false, 2},
         {signal(write, 3), signal(write, 2)},
         true},
        {"an equal wait is not ended by a larger value",
         0,
         {event, false, 2},
         {signal(write, 3)},
         false},
        {"at least, by the signed difference", 0xFFFFFFF0u, at_least(2), {signal(add, 0x12)}, true},
        {"another event", 0, at_least(1), {signal(write, 5, other_event)}, false},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.held = c.held;
        CommandWriter writer;
        writer.move_to(RecordingBuffer(4096));
        writer.append(c.wait);
        for (const cmd::SignalEvent& later : c.later)
            writer.append(later);
        const CommandHandle batch[] = {f.lists.add(writer, {})};
        f.walk(batch);
        EXPECT_EQ(f.answers, std::vector{c.ends}) << c.name;
    }
}

// Lists called deeper than the replay walks, or a list that calls itself, end the search.
TEST(ReplayPosition, LooksNoDeeperThanTheReplayWalks) {
    for (const unsigned calls : {max_call_depth, max_call_depth + 1}) {
        Fixture f;
        CommandHandle deepest = f.list(signal(write, 1));
        // Each round wraps the list in one more call, so the signal ends up exactly this many
        // calls below the batch.
        for (unsigned depth = 0; depth < calls; ++depth) {
            const CommandHandle above = deepest;
            deepest = f.list(cmd::CallCommands{{&above, 1}});
        }
        // The replay walks the signal's list only when it is at most max_call_depth calls down.
        const CommandHandle batch[] = {f.list(at_least(1)), deepest};
        f.walk(batch);
        EXPECT_EQ(f.answers, std::vector{calls == max_call_depth}) << calls << " calls";
    }

    Fixture loop;
    // A list's handle is known only once it has been added, so the call is recorded with 0 and
    // changed afterwards.
    const CommandHandle placeholder = 0;
    const CommandHandle looping = loop.list(cmd::CallCommands{{&placeholder, 1}}, at_least(1));
    // The call names its own list.
    const nvn_cmd_record& call = *loop.lists.nvn_cmdlist_lookup(looping)->begin();
    const_cast<CommandHandle&>(call.as<cmd::CallCommands>()->handles[0]) = looping;
    const CommandHandle looped[] = {looping};
    loop.walk(looped);
    EXPECT_FALSE(loop.answers.empty());
    // Each level down to max_call_depth asks once as the calls return. No list holds a signal, so
    // a search that follows the loop must end with false.
    for (const bool answer : loop.answers)
        EXPECT_FALSE(answer);
}

}  // namespace
}  // namespace ks::gfx
