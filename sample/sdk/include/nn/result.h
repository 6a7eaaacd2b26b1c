// What a platform call that can fail returns.
#pragma once

#include <stdint.h>

namespace nn {

// Travels in w0, like a plain 32-bit number.
struct Result {
    uint32_t value;

    constexpr bool IsSuccess() const { return value == 0; }
    constexpr bool IsFailure() const { return value != 0; }
    constexpr uint32_t GetModule() const { return value & 0x1FF; }
    constexpr uint32_t GetDescription() const { return (value >> 9) & 0x1FFF; }
};

}  // namespace nn
