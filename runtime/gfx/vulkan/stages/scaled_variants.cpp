/*
 * Queues copies of unscaled fragment stages and has one low-priority thread translate each into
 * the shader cache with scaling on. offer() copies the stage on the caller's thread; run() takes
 * the items in order, each only once the idle callback agrees; stop() joins the thread and counts
 * what is left. The queue, the stop flag and the counts are shared under one lock.
 */
#include "gfx/vulkan/stages/scaled_variants.h"

#include "base/env.h"
#include "platform/thread.h"

namespace ks::gfx::vk {

struct ScaledVariants::Item {
    Bytes code;
    Bytes constants;
    StageDesc desc;
    DrawKey key;
};

ScaledVariantSettings ScaledVariantSettings::from_environment() {
    return {.on = env::integer("KS_VK_RS_PREP").value_or(1) != 0};
}

ScaledVariants::ScaledVariants(StageTable& stages, ScaledVariantSettings settings,
                               std::function<bool()> idle)
    : stages_(stages), settings_(settings), idle_(std::move(idle)) {}

ScaledVariants::~ScaledVariants() { stop(); }

void ScaledVariants::offer(const StageDesc& fragment, const DrawKey& key) {
    if (!settings_.on || fragment.scaled || fragment.stage != nvn_shader_stage::fragment)
        return;
    auto item = std::make_unique<Item>();
    item->code.assign(fragment.code.begin(), fragment.code.end());
    item->constants.assign(fragment.constants.begin(), fragment.constants.end());
    item->desc = fragment;
    // The copied description still views the caller's memory, so its views are turned to the
    // item's own bytes, which must live as long as the description.
    item->desc.code = item->code;
    item->desc.constants = item->constants;
    item->desc.scaled = true;
    item->key = key;
    std::lock_guard hold(lock_);
    if (stopping_)
        return;
    items_.push_back(std::move(item));
    ++counts_.queued;
    if (!thread_.joinable())
        thread_ = std::thread([this] { run(); });
    wake_.notify_one();
}

void ScaledVariants::stop() {
    {
        std::lock_guard hold(lock_);
        stopping_ = true;
        wake_.notify_all();
    }
    // Joined without the lock, since run() needs it to see the flag and return.
    if (thread_.joinable())
        thread_.join();
    std::lock_guard hold(lock_);
    counts_.not_reached += items_.size();
    items_.clear();
}

ScaledVariantCounts ScaledVariants::counts() const {
    std::lock_guard hold(lock_);
    return counts_;
}

void ScaledVariants::run() {
    platform::set_thread_priority(platform::current_thread_id(), platform::Priority::lowest);
    std::unique_lock hold(lock_);
    for (;;) {
        wake_.wait(hold, [this] { return stopping_ || !items_.empty(); });
        // The game's own work first: nothing is made while the workers have some or a fight is
        // near.
        while (!stopping_ && !idle_())
            wake_.wait_for(hold, settings_.idle_step);
        // Checked before the pop, so an item still waiting for an idle moment stays queued and
        // stop() counts it as not reached.
        if (stopping_)
            return;
        const std::unique_ptr<Item> item = std::move(items_.front());
        items_.pop_front();
        // Unlocked for the translation, so that offer() and counts() do not wait for it.
        hold.unlock();
        const CacheOutcome outcome = stages_.make_into_cache(item->desc, item->key);
        hold.lock();
        if (outcome == CacheOutcome::made)
            ++counts_.made;
        else if (outcome == CacheOutcome::in_cache)
            ++counts_.in_cache;
    }
}

}  // namespace ks::gfx::vk
