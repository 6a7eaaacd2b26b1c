// The guest main thread: its stack and context, and the four phases in which it boots the game.
#pragma once

#include "base/files.h"
#include "core/guest.h"
#include "os/threads.h"
#include "platform/virtual_memory.h"

namespace ks::boot {

class MainThread {
public:
    // A stack of at least that size, with inaccessible pages on both sides.
    static Result<MainThread> create(std::uint64_t stack_size);

    // Boots the game on the calling thread, and returns when nnMain does.
    void run();

    const Ctx& context() const { return context_; }
    os::GuestStack stack() const { return stack_; }

private:
    MainThread() = default;

    void run_static_constructors();

    platform::Mapping stack_memory_, thread_block_;
    os::GuestStack stack_;
    alignas(platform::page_size) Ctx context_{};  // see lifted/context.h
};

// KS_MAIN_STACK, or else what main.npdm beside `main_elf` says.
Result<std::uint64_t> main_stack_size(const Path& main_elf);

}  // namespace ks::boot
