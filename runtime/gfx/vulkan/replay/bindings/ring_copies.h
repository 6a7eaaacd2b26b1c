// The guest ranges that draws and dispatches bound as copies in the stream ring, so that a range
// bound again is bound where it was copied. A copy holds until guest memory may have changed
// under it: every copy goes at the start of a batch (the game may have written anything), only
// the copies that overlap a range the renderer itself wrote go at such a write (KS_VK_RING_RANGE,
// 1 by default; 0 forgets them all then too), and all go when the ring starts over.
//
// Render thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

namespace ks::gfx::vk {

class RingCopies {
public:
    static constexpr std::size_t most = 8192;

    explicit RingCopies(bool by_range = true) : by_range_(by_range) {}

    // Where the range's copy lies in the ring, when it has one made since the ring's restart
    // number `restarts`.
    std::optional<std::uint64_t> find(std::uint64_t address, std::uint64_t size,
                                      std::uint64_t restarts) const;
    // A copy was made; false when the table was full: it starts again with this copy alone.
    bool add(std::uint64_t address, std::uint64_t size, std::uint64_t restarts,
             std::uint64_t offset);

    void forget_all();
    // The renderer wrote guest memory; a length or address of 0 stands for all of it.
    void forget(std::uint64_t address, std::uint64_t length);

    std::size_t size() const { return copies_.size(); }

private:
    struct Key {
        std::uint64_t address, size;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        std::size_t operator()(const Key& key) const {
            return std::size_t((key.address >> 4) * 0x9E3779B97F4A7C15ull ^ key.size);
        }
    };
    struct Copy {
        std::uint64_t restarts = 0;
        std::uint64_t offset = 0;
    };

    const bool by_range_;
    std::unordered_map<Key, Copy, KeyHash> copies_;
    // The span of every range held: a write outside it forgets nothing without a search.
    std::uint64_t lowest_ = ~0ull, highest_ = 0;
};

}  // namespace ks::gfx::vk
