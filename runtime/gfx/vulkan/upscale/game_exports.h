// What the upscaler shares with the game library: it writes the render size (0 while it is off)
// and the jitter phase count, which the lifted game reads to jitter its projection, and it reads
// the table in which the game names where a drawn object's constants lay a frame earlier.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace ks::gfx::vk {

struct MotionPair {
    std::uint64_t block;
    std::uint64_t previous_block;
};
inline constexpr std::size_t motion_pair_buckets = 65536;

// The bucket of a block's address.
inline std::size_t motion_pair_bucket(std::uint64_t address) {
    return std::size_t((address * 0x9E3779B97F4A7C15ull) >> 48);
}

struct UpscalerExports {
    std::int32_t* render_width = nullptr;    // game_fsr_w
    std::uint32_t* render_height = nullptr;  // game_fsr_h
    std::int32_t* phases = nullptr;          // game_fsr_phases
    std::span<const MotionPair> pairs;       // game_mv_pairs

    // Plain stores that game threads read.
    void publish(std::int32_t width, std::uint32_t height) const {
        if (render_width)
            std::atomic_ref(*render_width).store(width, std::memory_order_relaxed);
        if (render_height)
            std::atomic_ref(*render_height).store(height, std::memory_order_relaxed);
    }
    void publish_phases(std::int32_t count) const {
        if (phases)
            std::atomic_ref(*phases).store(count, std::memory_order_relaxed);
    }
};

}  // namespace ks::gfx::vk
