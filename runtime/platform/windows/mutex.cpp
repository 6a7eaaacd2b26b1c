#include "platform/mutex.h"

#include "platform/windows/win32.h"

namespace ks::platform {
namespace {

// A slim reader-writer lock is one pointer, and SRWLOCK_INIT is zero. Taken only exclusively, it
// is a plain mutex that needs no clean-up.
static_assert(sizeof(SRWLOCK) <= 48 && alignof(SRWLOCK) <= 8);

SRWLOCK* native(std::byte* storage) { return reinterpret_cast<SRWLOCK*>(storage); }

}  // namespace

void Mutex::lock() { AcquireSRWLockExclusive(native(storage_)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(native(storage_)) != 0; }
void Mutex::unlock() { ReleaseSRWLockExclusive(native(storage_)); }

}  // namespace ks::platform
