/*
 * Passes events on in turn: the whole audience hears one event before anyone hears the next.
 */
#include "sample/game/program/audience.h"

namespace afterglow {

Audience::~Audience() = default;

void tell(std::span<Audience* const> audience, std::span<const Event> events) {
    for (const Event& event : events) {
        for (Audience* member : audience)
            member->hear(event);
    }
}

}  // namespace afterglow
