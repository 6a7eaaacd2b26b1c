/*
 * Parses a text into a list of steps once, then plays them in order as the game polls. Each call
 * of advance counts one poll in at_, asks the current step whether it is done and, if so, starts
 * the next one with a fresh position, so no count carries over. held reads that same position to
 * tell which keys are down. Events and draw counts come from Progress, which is kept by reference
 * and must outlive the sequence.
 */
#include "services/input/script/sequence.h"

#include <cstdio>
#include <ranges>

#include "base/text.h"
#include "core/trace.h"
#include "services/input/script/timed_keys.h"

namespace ks::input {
namespace {

using core::buffered_printf;
using Kind = SequenceStep::Kind;

// "keys[/number]"
void read_keys(std::string_view text, std::string& letters, int& number) {
    // Without a slash, find gives npos, so the whole text becomes the letters and number keeps its
    // default. "AB/30" gives AB and 30.
    const std::size_t slash = text.find('/');
    letters = text.substr(0, slash);
    if (slash != text.npos)
        number = parse_integer<int>(text.substr(slash + 1)).value_or(number);
}

// Two numbers are enough: "3-9" leaves polls at its default of 20.
bool read_range(std::string_view text, SequenceStep& step) {
    return std::sscanf(std::string(text).c_str(), "%d-%d/%d", &step.low, &step.high, &step.polls) >=
           2;
}

std::optional<SequenceStep> parse_step(std::string_view word) {
    std::vector<std::string_view> fields = split(word, ':');
    // A bare "60" has one field, and the padding lets the code below read the other two as empty.
    fields.resize(3);
    SequenceStep step;
    bool sound = false;
    // Both prefixes must be tested before the plain '@', which would take them for event names.
    if (word.starts_with("@until:")) {
        step.kind = Kind::until;
        read_keys(fields[2], step.text, step.period);
        sound = read_range(fields[1], step) && !step.text.empty();
    } else if (word.starts_with("@draws:")) {
        step.kind = Kind::draws;
        sound = read_range(fields[1], step);
    } else if (word.starts_with('@')) {
        step = {.kind = Kind::event, .text = std::string(word.substr(1))};
        sound = !step.text.empty();
    } else if (const std::optional<int> wait = parse_integer<int>(fields[0])) {
        step.wait = *wait;
        read_keys(fields[1], step.text, step.hold);
        sound = true;
    }
    return sound ? std::optional(step) : std::nullopt;
}

}  // namespace

Sequence::Sequence(std::string_view text, const Progress& progress,
                   std::function<void(int)> on_press)
    : progress_(progress), on_press_(std::move(on_press)) {
    constexpr std::size_t most_steps = 256;
    for (const std::string_view word : split_words(text) | std::views::take(most_steps)) {
        const std::optional<SequenceStep> step = parse_step(word);
        // The steps before a bad one still play, and those after it are dropped.
        if (!step) {
            buffered_printf("input sequence: bad step %s\n", word);
            break;
        }
        steps_.push_back(*step);
    }
    if (!steps_.empty())
        buffered_printf("input sequence: %d steps\n", steps_.size());
}

// A fresh position is never holding, so steps_ is not indexed past its end after the last step.
KeySet Sequence::held() const {
    return at_.holding ? keys_of_letters(steps_[at_.step].text) : KeySet();
}

void Sequence::advance(std::int64_t poll) {
    if (at_.step == steps_.size())
        return;
    const SequenceStep& step = steps_[at_.step];
    ++at_.polls;
    // An until step goes through run_draws too, and works its keys only if that says it is not
    // done.
    const bool done = step.kind == Kind::timed   ? run_timed(step, poll)
                      : step.kind == Kind::event ? run_event(step, poll)
                                                 : run_draws(step, poll);
    if (done)
        at_ = {.step = at_.step + 1};
    else if (step.kind == Kind::until)
        repeat_keys(step, poll);
}

bool Sequence::run_timed(const SequenceStep& step, std::int64_t poll) {
    if (at_.holding)
        return at_.polls - *at_.pressed_at > step.hold;
    // With a wait of 5, five polls pass and the keys go down on the sixth.
    if (at_.polls <= step.wait)
        return false;
    // A step without keys is a pure wait and ends without a call of on_press_.
    if (step.text.empty())
        return true;
    at_.holding = true;
    at_.pressed_at = at_.polls;
    buffered_printf("input sequence: poll %lld step %d keys %s for %d (%ld draws)\n", poll,
                    at_.step, step.text, step.hold, progress_.draws());
    on_press_(at_.step);
    return false;
}

bool Sequence::run_event(const SequenceStep& step, std::int64_t poll) const {
    if (!progress_.has_seen(step.text))
        return false;
    buffered_printf("input sequence: poll %lld step %d: %s seen\n", poll, at_.step, step.text);
    return true;
}

bool Sequence::run_draws(const SequenceStep& step, std::int64_t poll) {
    const std::int64_t draws = progress_.draws();
    // The polls in range must be consecutive: a single one outside starts the count again.
    at_.polls_in_range = draws >= step.low && draws <= step.high ? at_.polls_in_range + 1 : 0;
    // An until step cannot end in the middle of a press, so repeat_keys has to let go of the keys
    // first.
    if (at_.polls_in_range < step.polls || at_.holding)
        return false;
    buffered_printf(
        "input sequence: poll %lld step %d: %d..%d draws per frame for %d polls (now %ld)\n", poll,
        at_.step, step.low, step.high, step.polls, draws);
    return true;
}

void Sequence::repeat_keys(const SequenceStep& step, std::int64_t poll) {
    // Before the first press the period counts as over, so the keys need not wait for it. With the
    // defaults, keys pressed at poll 1 are released at 9 and pressed again at 201, unless the
    // draws come into range.
    const std::int64_t since_press = at_.pressed_at ? at_.polls - *at_.pressed_at : step.period;
    if (since_press >= SequenceStep::short_hold)
        at_.holding = false;
    if (at_.holding || at_.polls_in_range > 0 || since_press < step.period)
        return;
    at_.holding = true;
    at_.pressed_at = at_.polls;
    buffered_printf(
        "input sequence: poll %lld step %d keys %s for %d (%ld draws), repeated until "
        "%d..%d draws\n",
        poll, at_.step, step.text, SequenceStep::short_hold, progress_.draws(), step.low,
        step.high);
}

}  // namespace ks::input
