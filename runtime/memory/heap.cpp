/*
 * Holds the game's single heap as one mapping and hands out blocks from its front by advancing an
 * offset. HeapSettings decides beforehand how large the heap is and how much memory the game is
 * told of. One mutex guards mapping and offset together, so `state` returns a pair that agrees.
 */
#include "memory/heap.h"

#include "base/bytes.h"
#include "base/env.h"
#include "platform/write_watch.h"

namespace ks::memory {

HeapSettings HeapSettings::from_environment() {
    return {.forced_megabytes = env::integer("VANTORS_HEAP_MB").value_or(0),
            .aspect_ratio = env::real("VANTORS_ASPECT").value_or(0),
            .wide_width = env::integer("VANTORS_UW_WIDTH").value_or(0)};
}

std::uint64_t HeapSettings::heap_size_for(std::uint64_t asked) const {
    // A request for 0 passes through, so the game can still drop its heap. A forced 5 MB is
    // rounded down to 4 MiB.
    if (forced_megabytes <= 0 || asked == 0)
        return asked;
    return align_down(static_cast<std::uint64_t>(forced_megabytes) << 20, heap_unit);
}

std::optional<double> HeapSettings::wide_ratio() const {
    constexpr std::int64_t widest_width = 8192;
    const auto is_wide = [](double ratio) { return ratio > 16.0 / 9 && ratio <= 8; };
    double ratio = aspect_ratio;
    if (!is_wide(ratio) && wide_width <= widest_width)
        ratio = wide_width / 720.0;
    return is_wide(ratio) ? std::optional(ratio) : std::nullopt;
}

std::uint64_t HeapSettings::available_memory() const {
    constexpr std::uint64_t console_memory = 0xCD500000;
    constexpr std::uint64_t render_targets_at_16_9 = 0x10400000;
    const std::optional<double> ratio = wide_ratio();
    if (!ratio)
        return console_memory;
    // A width of 2560 gives a ratio of 32:9, twice 16:9, so extra is 0x10400000 and the total
    // 0xDD900000.
    const auto extra = static_cast<std::uint64_t>((*ratio * 9 / 16 - 1) * render_targets_at_16_9);
    return console_memory + align_up(extra, heap_unit);
}

Heap::Resize Heap::set_size(std::uint64_t size) {
    const std::lock_guard lock(mutex_);
    if (size == memory_.size())
        return Resize::unchanged;
    if (size % heap_unit != 0 || allocated_ != 0)
        return Resize::refused;
    // The old mapping goes first, so the two never coexist. If the new one fails, the heap is left
    // empty.
    memory_ = {};
    if (size != 0)
        memory_ = platform::Mapping::allocate(size).value_or(platform::Mapping());
    // For the renderers, which compare contents where this is refused.
    if (memory_.size() != 0)
        platform::watch_writes(memory_.address(), memory_.size());
    return memory_.size() == size ? Resize::done : Resize::refused;
}

std::optional<core::GuestAddress> Heap::allocate_block(std::uint64_t size) {
    const std::lock_guard lock(mutex_);
    // Subtracting can't wrap, because `allocated_` never exceeds the size and blocks that are out
    // forbid resizing.
    if (size == 0 || size % heap_unit != 0 || size > memory_.size() - allocated_)
        return std::nullopt;
    return memory_.address() + std::exchange(allocated_, allocated_ + size);
}

Heap::State Heap::state() const {
    const std::lock_guard lock(mutex_);
    return {.bounds = {memory_.address(), memory_.size()}, .allocated = allocated_};
}

}  // namespace ks::memory
