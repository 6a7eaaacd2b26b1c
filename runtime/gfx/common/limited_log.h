// A console line that could repeat without end, printed only so many times.
#pragma once

#include <atomic>

#include "core/trace.h"

namespace ks::gfx {

class LimitedLog {
public:
    constexpr explicit LimitedLog(int limit) : remaining_(limit) {}

    // Uses up one line, if any is left.
    bool take() { return remaining_.load(std::memory_order_relaxed) > 0 && --remaining_ >= 0; }

    template <class... Args>
    void print(core::PrintfFormat<Args...> format, const Args&... arguments) {
        if (take())
            core::buffered_printf<Args...>(format, arguments...);
    }

private:
    std::atomic<int> remaining_;
};

}  // namespace ks::gfx
