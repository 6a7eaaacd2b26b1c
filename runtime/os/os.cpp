/*
 * Keeps the hooks that the rest of nn::os calls through, then registers each handler table. The
 * hooks have working defaults from compile time, so hooks() can be called before nn_os_install.
 */
#include "os/os.h"

#include "base/env.h"
#include "core/registry.h"
#include "os/handlers.h"

namespace ks::os {
namespace {

constinit Hooks installed_hooks;

}  // namespace

const Hooks& hooks() { return installed_hooks; }

void nn_os_install(const Hooks& hooks) {
    installed_hooks = hooks;
    for (const auto table :
         {thread_handlers, sleep_handlers, thread_storage_handlers, fiber_handlers, lock_handlers,
          wait_handlers, once_handlers, tick_handlers, random_handlers})
        core::register_handlers(table());
    if (env::is_set("KS_MUTEXSTAT"))
        core::register_handlers(counted_lock_handlers());
}

}  // namespace ks::os
