// The game's nn::os objects, for the services that signal them or report on them.
#pragma once

#include "core/guest.h"
#include "os/locks.h"
#include "os/object_table.h"
#include "os/waitables.h"

namespace ks::os {

// Makes the event (ordinary, light or system) at that address a fresh one that is not signalled.
inline void os_object_reset(core::GuestAddress event, ClearMode mode) {
    os_object_find<Event>(event).reset(false, mode);
}

inline void os_object_signal(core::GuestAddress event) { os_object_find<Event>(event).signal(); }

// The host thread that holds the mutex at that address, or 0.
inline platform::ThreadId os_object_lock_owner(core::GuestAddress mutex) {
    const Mutex* record = os_objects<Mutex>().existing(mutex);
    return record ? record->owner() : 0;
}

}  // namespace ks::os
