/*
 * Models how the nn::bcat calls answer when the cache is offline and empty, and checks that model
 * in a self-test. The model's state is one flag, mounted or not: a sync needs it clear, while
 * unmounting and listing need it set, and a call in the wrong state traps the guest. bcat_selftest
 * first runs the name rule over a table of names, then takes a fresh cache through one sequence of
 * calls.
 */
#include "services/app/delivery_cache.h"

#include <algorithm>
#include <string_view>

#include "core/exit.h"
#include "core/result_code.h"

namespace ks::app {
namespace {

using core::ResultCode;

constexpr ResultCode invalid_argument = core::result_code(122, 1);
constexpr ResultCode already_mounted = core::result_code(122, 4);
// The self-test writes these codes as numbers, with the module in the low 9 bits and the
// description above them: 8 * 512 + 122 is 0x107A.
constexpr ResultCode offline = core::result_code(122, 8);

bool is_directory_name(std::string_view name) {
    constexpr std::size_t longest = 31;
    constexpr std::string_view allowed =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
    // The test for an empty name is needed on its own, because a search for a forbidden character
    // finds none in it.
    return !name.empty() && name.size() <= longest && name.find_first_not_of(allowed) == name.npos;
}

class DeliveryCache {
public:
    explicit DeliveryCache(const Ctx& c) : c_(c) {}

    ResultCode request_sync(std::string_view directory) const {
        // Checked before the name, so even a bad name traps while the storage is mounted.
        require(!mounted_,
                "nn::bcat::RequestSyncDeliveryCache while the delivery cache storage is mounted "
                "(the SDK aborts, sdk 0xc2218)");
        return is_directory_name(directory) ? offline : invalid_argument;
    }

    ResultCode mount() {
        // The exchange sets the flag and returns its old value, so a second mount changes nothing
        // and is only refused.
        if (std::exchange(mounted_, true))
            return already_mounted;
        core::trace_write(
            "     nn::bcat::MountDeliveryCacheStorage -> mounted (empty delivery cache)\n");
        return ResultCode::success;
    }

    void unmount() {
        require(mounted_,
                "nn::bcat::UnmountDeliveryCacheStorage without a mounted storage (the SDK aborts, "
                "sdk 0xc5514)");
        mounted_ = false;
    }

    int count_directories() const {
        require(mounted_,
                "nn::bcat::EnumerateDeliveryCacheDirectory without a mounted storage (the SDK "
                "aborts, sdk 0xc5800)");
        return 0;
    }

private:
    void require(bool holds, std::string_view complaint) const {
        if (!holds)
            core::guest_trap(complaint, core::guest_caller(c_));
    }

    // Held by reference for the caller's address in a trap, so the context must outlive the cache.
    const Ctx& c_;
    bool mounted_ = false;
};

bool names_are_judged_rightly() {
    // The last two names have 31 and 32 characters and test both sides of the length limit.
    constexpr std::pair<std::string_view, bool> verdicts[] = {
        {"", false},
        {"a", true},
        {"news_2-b", true},
        {"two words", false},
        {"file.bin", false},
        {"abcdefghijklmnopqrstuvwxyz01234", true},
        {"abcdefghijklmnopqrstuvwxyz012345", false},
    };
    return std::ranges::all_of(
        verdicts, [](const auto& row) { return is_directory_name(row.first) == row.second; });
}

// Takes the cache by value, so it can be left mounted at the end without touching the caller's.
bool sequence_is_answered_rightly(DeliveryCache cache) {
    // The order matters: both sync requests must come before the first mount, and the listing
    // after it, or the model would trap instead of answering.
    if (cache.request_sync("news") != ResultCode{0x107A} ||
        cache.request_sync("bad name") != ResultCode{0x27A} ||
        cache.mount() != ResultCode::success || cache.mount() != ResultCode{0x87A} ||
        cache.count_directories() != 0)
        return false;
    cache.unmount();
    return cache.mount() == ResultCode::success;
}

}  // namespace

int bcat_selftest(Ctx& c) {
    const bool names = names_are_judged_rightly();
    core::buffered_printf("  bcat: directory name rule of sdk 0xc1be0 (7 names): %s\n",
                          names ? "ok" : "FAILED");
    const bool sequence = sequence_is_answered_rightly(DeliveryCache(c));
    core::buffered_printf(
        "  bcat: sync refused 0x107a / 0x27a, mount, second mount 0x87a, 0 directories, unmount, "
        "mount again: %s\n",
        sequence ? "ok" : "FAILED");
    return !names + !sequence;
}

}  // namespace ks::app
