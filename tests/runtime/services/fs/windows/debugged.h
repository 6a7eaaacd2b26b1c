// What a child under the debugger shows of the lock that keeps other processes out.
#pragma once

#include <functional>

#include "platform/windows/win32.h"
#include "tests/runtime/services/fs/crash.h"

namespace ks::fs::crash {

// Runs `victim` without faults. When it first waits for a mutex after mark(), `on_wait` is called
// with a handle of that mutex while the child waits at the call's entry.
Attempt attempt_watching_the_lock(Victim victim, const Path& folder,
                                  const std::function<void(HANDLE)>& on_wait);

}  // namespace ks::fs::crash
