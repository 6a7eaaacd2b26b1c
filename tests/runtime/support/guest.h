// A made-up game for testing handlers without a game library.
//
//     test::Guest guest;
//     core::register_handlers(event_handlers);
//     EXPECT_TRUE(guest.call<bool>("nn::os::TryWaitEvent", &event));
//     EXPECT_THAT(test::ending_of([&] { guest.call("abort"); }).console, HasSubstr("GUEST TRAP"));
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_library.h"
#include "core/guest_call.h"
#include "core/handler.h"
#include "core/registry.h"

namespace ks::test {

// A context with a stack and a thread-local block. Each host thread of a test needs its own.
class GuestThread {
public:
    // What guest_caller answers inside a handler.
    static constexpr core::GuestAddress caller = core::image_base + 0x1234;

    GuestThread();
    GuestThread(const GuestThread&) = delete;

    Ctx& ctx() { return ctx_; }

    // Calls the handler that a row's name, or a symbol that it matches, stands for.
    template <class R = void, class... Args>
    R call(std::string_view name, Args... arguments) {
        return call<R>(address_of_handler(name), arguments...);
    }

    // Calls a guest address, such as one that a handler gave out.
    template <class R = void, class... Args>
    R call(core::GuestAddress address, Args... arguments) {
        return core::call_guest<R>(ctx_, address, arguments...);
    }

    // Calls on the registers as the test has set them, and leaves them as the handler does.
    void call_raw(std::string_view name) { core::guest_call(ctx_, address_of_handler(name)); }

private:
    static core::GuestAddress address_of_handler(std::string_view name);

    Ctx ctx_{};
    std::vector<V128> stack_, thread_block_;
};

// Binds a game, with no handlers yet, that has the given imports and an allocator. One at a time.
class Guest : public GuestThread {
public:
    explicit Guest(std::vector<std::string> imports = {});
    ~Guest();

    // The blocks that the game's allocator has given out and not got back.
    std::size_t live_blocks() const;

private:
    std::vector<std::string> names_;
    std::vector<DynSym> symbols_;
};

// A guest address at which `function` runs on the caller's context: a callback of the "game".
core::GuestAddress guest_function(std::function<void(Ctx&)> function);

// The same for a typed function, or a lambda without captures.
template <auto function>
core::GuestAddress guest_function() {
    return guest_function([](Ctx& c) { core::handler<function>.function(&c); });
}

// What `action` prints on the console, or writes to the trace file.
std::string console_of(const std::function<void()>& action);
std::string trace_of(const std::function<void()>& action);

struct Ending {
    static constexpr int returned = -1;
    static constexpr int killed = -2;

    int code;  // the exit code, or one of the above
    std::string console;
};

// Runs `action` in a copy of this process (with only the calling thread), for code that traps or
// calls runtime_exit.
Ending ending_of(const std::function<void()>& action);

}  // namespace ks::test
