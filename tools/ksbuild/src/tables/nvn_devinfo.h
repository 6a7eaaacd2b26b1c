// The answers of nvnDeviceGetInteger that are compiled into the user's own SDK, read out of its
// machine code so that the host can answer as that SDK does: nvn_devinfo.h.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/bytes.h"

namespace ks::tables {

struct DeviceInfo {
    static constexpr std::int64_t live = -1;  // the SDK asks the device

    std::vector<std::int64_t> answers;  // by property number; empty when the code was not found
    std::optional<std::string> note;
};

// `image` is the SDK from address 0 on, of which the first `text_size` bytes are code.
Result<DeviceInfo> nvn_devinfo(ByteView image, std::uint64_t text_size);

std::string devinfo_header(std::span<const std::int64_t> answers);

}  // namespace ks::tables
