// The achievement rules, leaderboards and rich-presence script of the front end's list, checked and
// held by rcheevos. The game's memory is not offered to it, so no rule is ever evaluated.
#pragma once

#include <rcheevos/rc_runtime.h>

#include "services/achievements/connection.h"

namespace ks::achievements {

class Rules {
public:
    // Tells the front end of each definition that does not parse, and then of the totals.
    Rules(const Message& list, Connection& front_end);
    Rules(const Rules&) = delete;
    ~Rules() { rc_runtime_destroy(&runtime_); }

private:
    int activate_achievements(const Message& list, Connection& front_end);
    int activate_leaderboards(const Message& list, Connection& front_end);
    bool activate_presence(const Message& list, Connection& front_end);

    rc_runtime_t runtime_;
};

}  // namespace ks::achievements
