#include "display/prompts.h"

#include <atomic>
#include <numeric>
#include <utility>

namespace ks::display {
namespace {

constexpr std::size_t button_a = 0, button_b = 1;

std::int32_t* attached_flag = nullptr;

}  // namespace

// The table never changes; only the flag that lifted code reads does.
void prompts_attach(std::span<std::uint8_t, 16> rebind, std::int32_t& rebind_on) {
    std::iota(rebind.begin(), rebind.end(), 0);
    std::swap(rebind[button_a], rebind[button_b]);
    attached_flag = &rebind_on;
}

void prompts_update(bool swap_confirm) {
    if (attached_flag)
        std::atomic_ref(*attached_flag).store(swap_confirm, std::memory_order_relaxed);
}

}  // namespace ks::display
