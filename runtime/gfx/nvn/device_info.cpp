/*
 * Answers device queries from the SDK's values first, then from a small built-in table, and
 * otherwise with 0. Each query of a parameter below 256 is also counted, in atomic counters that
 * several threads may raise at once, and the counts can be printed as text.
 */
#include "gfx/nvn/device_info.h"

#include "core/trace.h"

namespace ks::nvn {
namespace {

constexpr struct {
    std::uint32_t parameter;
    std::int32_t value;
} built_in[] = {{0, 55},       {1, 12},    {4, 256},  {10, 16},  {13, 4},
                {15, 32},      {16, 32},   {17, 256}, {18, 256}, {20, 8},
                {36, 1048576}, {37, 4096}, {53, 4},   {56, 32},  {59, 1}};

}  // namespace

std::int32_t DeviceInfo::value_of(std::uint32_t parameter) const {
    // A negative SDK value counts as missing: with -1 for parameter 4, the table answers 256.
    if (parameter < from_sdk_.size() && from_sdk_[parameter] >= 0)
        return from_sdk_[parameter];
    for (const auto& row : built_in) {
        if (row.parameter == parameter)
            return row.value;
    }
    return 0;
}

std::int32_t DeviceInfo::query(std::uint32_t parameter, std::uint64_t caller) {
    const std::int32_t value = value_of(parameter);
    // The increment yields the old count, so only the first query prints. Parameters from 256 on
    // are answered but not counted.
    if (parameter < queries_.size() && queries_[parameter]++ == 0) {
        core::trace_printf("     nvnDeviceGetInteger pname=0x%x -> %d  from=%llx\n", parameter,
                           value, caller);
    }
    return value;
}

std::string DeviceInfo::nvn_print_getinteger_counts() const {
    std::string text = "\nnvnDeviceGetInteger parameters queried (pname:count):";
    for (std::size_t parameter = 0; parameter < queries_.size(); ++parameter) {
        if (const std::uint32_t count = queries_[parameter])
            text += core::string_printf(" %x:%ld", parameter, count);
    }
    return text + '\n';
}

}  // namespace ks::nvn
