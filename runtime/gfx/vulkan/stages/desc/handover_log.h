// Which stage keys were handed over, when and by whom: the first hand-over of each key, kept so
// that a draw held for a stage can say whether its code was ever handed over before. Written by
// any thread without a lock; the first writer of a key keeps its entry.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace ks::gfx::vk {

enum class HandoverSource : std::uint32_t { program_set = 0, container_scan = 1, preparation = 2 };

const char* handover_source_name(HandoverSource source);

class HandoverLog {
public:
    static constexpr std::size_t entry_count = 65536;
    static constexpr std::size_t most_probes = 16;

    struct Entry {
        std::uint32_t frame = 0;
        HandoverSource source = HandoverSource::program_set;
    };

    HandoverLog();

    // False when the key was there already or found no free entry within its probes.
    bool put(std::uint64_t key, HandoverSource source, std::uint32_t frame);
    std::optional<Entry> find(std::uint64_t key) const;

private:
    struct Slot {
        std::atomic<std::uint64_t> key{0};    // 0: free; a key of 0 is kept as 1
        std::atomic<std::uint64_t> value{0};  // frame and source; written once after the key
    };

    static std::size_t home(std::uint64_t key);

    std::unique_ptr<std::array<Slot, entry_count>> slots_;
};

}  // namespace ks::gfx::vk
