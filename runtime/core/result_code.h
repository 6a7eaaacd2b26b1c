// The 32-bit results of the platform's SDK: 0, or the failing module and its description.
#pragma once

#include <cstdint>
#include <utility>

namespace ks::core {

enum class ResultCode : std::uint32_t { success = 0 };

constexpr unsigned result_module_bits = 9;
constexpr unsigned result_description_bits = 13;

constexpr ResultCode result_code(std::uint32_t module, std::uint32_t description) {
    return ResultCode{module | description << result_module_bits};
}

constexpr std::uint32_t result_module(ResultCode code) {
    return std::to_underlying(code) & ((1U << result_module_bits) - 1);
}

constexpr std::uint32_t result_description(ResultCode code) {
    return std::to_underlying(code) >> result_module_bits & ((1U << result_description_bits) - 1);
}

}  // namespace ks::core
