// A guest context of a self-test's own, with a stack and a thread-local block.
#pragma once

#include <vector>

#include "core/guest.h"

namespace ks::diagnostics {

class ScratchContext {
public:
    explicit ScratchContext(std::size_t stack_size = 4 << 20)
        : stack_(stack_size / sizeof(V128)), thread_block_(core::thread_block_size / sizeof(V128)) {
        ctx_.tpidr = core::guest_address(thread_block_.data());
        ctx_.x[core::stack_pointer] = core::guest_address(stack_.data()) + stack_size;
    }
    ScratchContext(const ScratchContext&) = delete;

    Ctx& ctx() { return ctx_; }

private:
    std::vector<V128> stack_, thread_block_;
    Ctx ctx_{};
};

}  // namespace ks::diagnostics
