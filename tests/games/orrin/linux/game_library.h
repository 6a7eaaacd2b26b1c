// A lift compiled and linked with the game's shim, and loaded into the test. There is no host.
#pragma once

#include <array>
#include <memory>

#include "runtime/lifted/context.h"
#include "tests/support/support.h"

namespace ks::test {

// Returns the library's path.
Path build_game_library(const Path& lift_folder);

// Every general register points at `memory`.
struct Machine {
    Machine();
    Machine(const Machine&) = delete;

    Ctx context{};
    std::array<std::uint32_t, 512> memory{};
};

// Each one has its own copy of the library's variables.
class GameLibrary {
public:
    explicit GameLibrary(const Path& library);

    void call(std::uint64_t function, Machine& machine) const;

    // Begins an update that covers so many frames.
    void tick(float frames) const;

private:
    void* symbol(const std::string& name) const;

    Scratch scratch_;
    std::unique_ptr<void, int (*)(void*)> handle_;
};

}  // namespace ks::test
