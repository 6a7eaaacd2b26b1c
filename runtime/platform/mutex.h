// A mutex that is ready before any constructor runs, for objects of static storage that must be
// constant-initialised (constinit): a crash report or a thread's start may reach them first.
// std::mutex is not constant-initialised with every C++ library (not with the one for Windows),
// so those objects hold this one. Zero bytes are an unlocked mutex on every system.
#pragma once

#include <cstddef>

namespace ks::platform {

class Mutex {
public:
    constexpr Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    // The system's own lock, which the platform's file lays over these bytes.
    alignas(8) std::byte storage_[48]{};
};

}  // namespace ks::platform
