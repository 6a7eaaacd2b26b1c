// The names that the game gives its objects, by the address of the guest's object.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

namespace ks::gfx {

class DebugLabels {
public:
    static constexpr std::size_t max_length = 95;

    void nvn_label_set(std::uint64_t object, std::string_view text) {
        const std::lock_guard hold(lock_);
        labels_[object] = text.substr(0, max_length);
    }

    // Empty for an object without one.
    std::string nvn_label_get(std::uint64_t object) const {
        const std::lock_guard hold(lock_);
        const auto found = labels_.find(object);
        return found != labels_.end() ? found->second : std::string();
    }

    void nvn_label_clear(std::uint64_t object) {
        const std::lock_guard hold(lock_);
        labels_.erase(object);
    }

private:
    mutable std::mutex lock_;
    std::unordered_map<std::uint64_t, std::string> labels_;
};

}  // namespace ks::gfx
