#include "platform/mutex.h"

#include <pthread.h>

namespace ks::platform {
namespace {

// glibc's PTHREAD_MUTEX_INITIALIZER is all zero bytes, which the storage starts as.
static_assert(sizeof(pthread_mutex_t) <= 48 && alignof(pthread_mutex_t) <= 8);

pthread_mutex_t* native(std::byte* storage) { return reinterpret_cast<pthread_mutex_t*>(storage); }

}  // namespace

void Mutex::lock() { pthread_mutex_lock(native(storage_)); }
bool Mutex::try_lock() { return pthread_mutex_trylock(native(storage_)) == 0; }
void Mutex::unlock() { pthread_mutex_unlock(native(storage_)); }

}  // namespace ks::platform
