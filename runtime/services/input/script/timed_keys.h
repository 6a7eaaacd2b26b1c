// Keys held by the clock: KS_PRESS ("key,start,period") and KS_SCRIPT ("start[+duration]:keys
// ...").
#pragma once

#include <vector>

#include "services/input/clock.h"
#include "services/input/settings/keys.h"
#include "services/input/switches.h"

namespace ks::input {

// Capitals and digits are their keys, '!' is Enter, '-' Backspace, and l, u, r, d the arrows.
KeySet keys_of_letters(std::string_view letters);

class TimedKeys {
public:
    TimedKeys(const ScriptSwitches& switches, Time start);

    KeySet held(Time now) { return hid_press_script(now - start_) | hid_time_script(now - start_); }

private:
    struct Press {
        Key key;
        std::chrono::seconds start, period;
    };
    struct Entry {
        double start, duration;
        std::string letters;
        bool announced = false;
    };

    static std::optional<Press> parse_press(const std::string& text);
    static std::vector<Entry> parse_script(std::string_view text);

    KeySet hid_press_script(Duration elapsed) const;
    KeySet hid_time_script(Seconds elapsed);

    Time start_;
    std::optional<Press> press_;
    std::vector<Entry> entries_;
};

}  // namespace ks::input
