// An event and its builder, as the host lays them out in the game's storage.
#pragma once

#include "core/guest.h"

namespace ks::nvn {

struct EventBuilder {
    core::GuestAddress pool = 0;
    std::uint64_t offset = 0;
};

struct Event {
    EventBuilder storage;
    core::GuestAddress value = 0;  // of its 32 bits; 0 without storage
};

}  // namespace ks::nvn
