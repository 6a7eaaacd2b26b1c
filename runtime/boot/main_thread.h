// The guest main thread: its stack and context, and the four phases in which it boots the game.
#pragma once

#include "base/files.h"
#include "core/guest.h"
#include "os/threads.h"
#include "platform/virtual_memory.h"

namespace ks::boot {

class MainThread {
public:
    struct StackSize {
        std::uint64_t bytes;
        bool from_environment;  // else from main.npdm
    };

    // A stack of at least that size, with inaccessible pages on both sides.
    static Result<MainThread> create(StackSize stack_size);

    // Boots the game on the calling thread, and returns when nnMain does.
    void run();

    const Ctx& context() const { return context_; }
    os::GuestStack stack() const { return stack_; }

private:
    MainThread() = default;

    void run_static_constructors();

    platform::Mapping stack_memory_, thread_block_;
    os::GuestStack stack_;
    bool stack_from_environment_ = false;
    alignas(platform::page_size) Ctx context_{};  // see lifted/context.h
};

// KS_MAIN_STACK, or else what main.npdm beside `main_elf` says.
Result<MainThread::StackSize> main_stack_size(const Path& main_elf);

}  // namespace ks::boot
