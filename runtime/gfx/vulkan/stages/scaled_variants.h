// The resolution-scaled variants of the fragment stages, made into the shader cache while the game
// is idle: every fragment stage made unscaled is translated again with its fragment coordinates
// scaled, on one thread of the lowest priority, so that a later start at another resolution scale
// or aspect ratio finds the variant made. Nothing here enters the stage table.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "gfx/vulkan/stages/stage_table.h"

namespace ks::gfx::vk {

struct ScaledVariantSettings {
    bool on = true;                           // KS_VK_RS_PREP; off in --prepare-shaders mode
    std::chrono::milliseconds idle_step{50};  // how often a waiting item looks at the game

    static ScaledVariantSettings from_environment();
};

struct ScaledVariantCounts {
    std::uint64_t queued = 0;       // fragment stages offered
    std::uint64_t made = 0;         // their scaled variant translated now
    std::uint64_t in_cache = 0;     // a record of it was there already
    std::uint64_t not_reached = 0;  // dropped when the host closed
};

class ScaledVariants {
public:
    // `idle` tells when the workers have nothing in front of them and no fight is near.
    ScaledVariants(StageTable& stages, ScaledVariantSettings settings, std::function<bool()> idle);
    ~ScaledVariants();  // stops, dropping what was not reached
    ScaledVariants(const ScaledVariants&) = delete;
    ScaledVariants& operator=(const ScaledVariants&) = delete;

    // A fragment stage made unscaled for `key`: its code and constants are copied. The thread is
    // started with the first.
    void offer(const StageDesc& fragment, const DrawKey& key);

    // Ends the thread after the item it is making; the rest is not reached.
    void stop();

    ScaledVariantCounts counts() const;

private:
    struct Item;

    void run();

    StageTable& stages_;
    const ScaledVariantSettings settings_;
    const std::function<bool()> idle_;

    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Item>> items_;
    bool stopping_ = false;
    ScaledVariantCounts counts_;
    std::thread thread_;
};

}  // namespace ks::gfx::vk
