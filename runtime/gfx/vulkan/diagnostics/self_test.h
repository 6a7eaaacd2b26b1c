// The start-up self-test (KS_VK_SELFTEST=N): N frames cleared to changing colours on the display
// clock, after 30 to warm up, and a line on how evenly they came.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gfx/common/host.h"

namespace ks::gfx::vk {

struct SelfTestResult {
    std::vector<double> intervals_ms;  // one a counted frame, in the order shown
};

inline constexpr int self_test_warm_up = 30;

// The colour of frame f, counted from -30.
void self_test_colour(int frame, float (&colour)[4]);

SelfTestResult run_clear_self_test(int frames, Host& pacer,
                                   const std::function<void(const float (&)[4])>& present);

std::string self_test_line(const SelfTestResult& result, std::uint64_t not_presented,
                           std::uint64_t call_failures, std::uint64_t remade);

}  // namespace ks::gfx::vk
