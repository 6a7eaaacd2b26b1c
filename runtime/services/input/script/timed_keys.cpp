/*
 * Works out which keys are down from nothing but the time since the start. The constructor parses
 * both switches once, and each call of held joins the repeating press with the script's entries
 * for that moment. Nothing is queued, so an entry that begins and ends between two calls is never
 * seen.
 */
#include "services/input/script/timed_keys.h"

#include <cstdio>
#include <ranges>

#include "base/text.h"
#include "core/trace.h"

namespace ks::input {
namespace {

// Serves both as the length of each repeated press and as the default duration of a script entry.
constexpr Duration short_press = 150ms;

Key key_of_letter(char letter) {
    switch (letter) {
    case '!': return key::enter;
    case '-': return key::backspace;
    case 'l': return key::left;
    case 'u': return key::up;
    case 'r': return key::right;
    case 'd': return key::down;
    default: return letter;
    }
}

}  // namespace

// A repeated letter sets the same key again, and an empty text gives an empty set.
KeySet keys_of_letters(std::string_view letters) {
    KeySet keys;
    for (const char letter : letters)
        keys.set(key_of_letter(letter));
    return keys;
}

TimedKeys::TimedKeys(const ScriptSwitches& switches, Time start)
    : start_(start),
      press_(parse_press(switches.press.value_or(""))),
      entries_(parse_script(switches.script.value_or(""))) {
    if (switches.script)
        core::buffered_printf("input script: %d steps\n", entries_.size());
}

std::optional<TimedKeys::Press> TimedKeys::parse_press(const std::string& text) {
    char letter = 0;
    int start = 0, period = 0;
    // The period must be positive because hid_press_script divides by it. "!,5,2" presses Enter at
    // 5 s and then every 2 s.
    if (std::sscanf(text.c_str(), "%c,%d,%d", &letter, &start, &period) != 3 || period <= 0)
        return std::nullopt;
    return Press(letter == '!' ? key::enter : letter, start * 1s, period * 1s);
}

std::vector<TimedKeys::Entry> TimedKeys::parse_script(std::string_view text) {
    constexpr std::size_t most_entries = 4096;
    std::vector<Entry> entries;
    for (const std::string_view word : split_words(text) | std::views::take(most_entries)) {
        const std::size_t colon = word.find(':');
        Entry entry{.start = 0, .duration = Seconds(short_press).count()};
        const std::string times(word.substr(0, colon));
        // The first test catches a missing colon, as npos is the largest value, and a colon with
        // nothing after it. One number is enough: "12.5:A" keeps the default of 0.15 s. A bad word
        // ends the script, but the entries before it stay.
        if (colon >= word.size() - 1 ||
            std::sscanf(times.c_str(), "%lf+%lf", &entry.start, &entry.duration) < 1)
            break;
        entry.letters = word.substr(colon + 1);
        entries.push_back(std::move(entry));
    }
    return entries;
}

KeySet TimedKeys::hid_press_script(Duration elapsed) const {
    KeySet keys;
    // With a start of 5 s and a period of 2 s, 7.1 s is 0.1 s into a period, so the key is down;
    // at 7.2 s it is up.
    if (press_ && elapsed >= press_->start)
        keys[press_->key] = (elapsed - press_->start) % press_->period < short_press;
    return keys;
}

KeySet TimedKeys::hid_time_script(Seconds elapsed) {
    const double time = elapsed.count();
    KeySet keys;
    for (Entry& entry : entries_) {
        // The end is exclusive, so an entry that starts just as another ends does not overlap it.
        if (!(entry.start <= time && time < entry.start + entry.duration))
            continue;
        // exchange returns the old flag, so an entry is logged only the first time it is found
        // active.
        if (!std::exchange(entry.announced, true))
            core::buffered_printf("input script: t=%.1f s keys %s\n", time, entry.letters);
        keys |= keys_of_letters(entry.letters);
    }
    return keys;
}

}  // namespace ks::input
