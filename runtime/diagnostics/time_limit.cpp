/*
 * Waits for the game in rounds, where each round after the first grants just the held time that
 * earlier rounds have not yet granted.
 */
#include "diagnostics/time_limit.h"

namespace ks::diagnostics {

using std::chrono::milliseconds;

bool wait_within_limit(milliseconds limit, const std::function<bool(milliseconds)>& wait,
                       const std::function<std::uint64_t()>& held_ms) {
    constexpr milliseconds negligible(50);
    for (milliseconds granted(0); !wait(limit); granted += limit) {
        // With 300 ms held, the second wait gets 300 ms; if the total is then 400, the third gets
        // 100.
        limit = milliseconds(held_ms()) - granted;
        if (limit <= negligible)
            return false;
    }
    return true;
}

}  // namespace ks::diagnostics
