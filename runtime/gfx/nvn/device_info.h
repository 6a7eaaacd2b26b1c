// The answers of nvnDeviceGetInteger, and which of them the game has asked for.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>

namespace ks::nvn {

class DeviceInfo {
public:
    // The SDK's own values by parameter, negative where the build tool found none.
    explicit DeviceInfo(std::span<const std::int32_t> from_sdk) : from_sdk_(from_sdk) {}

    std::int32_t query(std::uint32_t parameter, std::uint64_t caller);

    std::string nvn_print_getinteger_counts() const;

private:
    std::int32_t value_of(std::uint32_t parameter) const;

    std::span<const std::int32_t> from_sdk_;
    std::array<std::atomic<std::uint32_t>, 256> queries_{};
};

}  // namespace ks::nvn
