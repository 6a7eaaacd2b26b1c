/*
 * Passes small ops from one thread to another through a byte ring, so that the second can execute
 * them while the first goes on. written_, handed_ and read_ are running byte counts, reduced
 * modulo the ring size just to find an address: allocate advances the first, hand_over copies it
 * to the second, and run follows with the third. The writer must fill an op's payload before its
 * next allocate, hand_over or drain, since each of these can publish it.
 */
#include "gfx/vulkan/frames/recorder.h"

#include <cstring>

#include "platform/thread.h"

namespace ks::gfx::vk {
namespace {

constexpr int spins_before_sleep = 4000;
constexpr auto longest_sleep = std::chrono::milliseconds(100);

void pause() { __builtin_ia32_pause(); }

}  // namespace

Recorder::Recorder(Executor executor)
    : executor_(std::move(executor)), ring_(std::make_unique<std::byte[]>(ring_size)) {
    thread_ = std::thread([this] { run(); });
}

Recorder::~Recorder() {
    // run looks at stop_ between batches and would leave handed ops unexecuted, so the ring is
    // emptied first. The wake-up follows the store, so that a sleeping thread wakes to find stop_
    // set.
    drain();
    stop_.store(true, std::memory_order_release);
    wake_.release();
    thread_.join();
}

std::byte* Recorder::allocate(OpKind kind, VkCommandBuffer cmd, std::size_t payload_bytes) {
    // Header and payload are rounded up to 8 bytes: a payload of 4 gives 4 + 16 + 7 = 27, cut to
    // 24.
    const auto size = static_cast<std::uint64_t>((payload_bytes + sizeof(OpHeader) + 7) & ~7u);
    auto wait_for_room = [&](std::uint64_t bytes) {
        const std::uint64_t position = written_.load(std::memory_order_relaxed);
        // Keeps the unread bytes within ring_size, so that no unread op is overwritten. A stale
        // seen_read_ errs towards waiting, and the hand-over is needed because the recorder cannot
        // free bytes it was not given.
        while (position + bytes - seen_read_ > ring_size) {
            hand_over();
            seen_read_ = read_.load(std::memory_order_acquire);
            pause();
        }
    };
    std::uint64_t position = written_.load(std::memory_order_relaxed);
    const std::uint64_t rest = ring_size - position % ring_size;
    // An op lies in one piece: with 16 bytes left and 24 needed, a filler takes the 16 and the op
    // starts at offset 0.
    if (size > rest) {
        // A tail too short for a header has no filler: the recorder skips it unread.
        wait_for_room(rest);
        if (rest >= sizeof(OpHeader)) {
            auto* filler = reinterpret_cast<OpHeader*>(ring_.get() + position % ring_size);
            *filler = {OpKind::filler, static_cast<std::uint32_t>(rest), VK_NULL_HANDLE};
        }
        written_.store(position + rest, std::memory_order_release);
        position += rest;
    }
    wait_for_room(size);
    auto* header = reinterpret_cast<OpHeader*>(ring_.get() + position % ring_size);
    *header = {kind, static_cast<std::uint32_t>(size), cmd};
    ++counters_.ops;
    // Published by the next hand-over; the payload is filled in before that.
    written_.store(position + size, std::memory_order_relaxed);
    return reinterpret_cast<std::byte*>(header + 1);
}

void Recorder::hand_over() {
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (handed_.load(std::memory_order_relaxed) == written)
        return;
    // Both sequentially consistent, as the recorder's store of its flag and its look after it:
    // either it sees this hand-over before it sleeps, or this sees it sleeping and wakes it.
    handed_.exchange(written, std::memory_order_seq_cst);
    if (sleeping_.load(std::memory_order_seq_cst))
        wake_.release();
}

void Recorder::drain() {
    hand_over();
    ++counters_.drains;
    const std::uint64_t written = written_.load(std::memory_order_relaxed);
    if (read_.load(std::memory_order_acquire) == written)
        return;
    ++counters_.drains_waited;
    while (read_.load(std::memory_order_acquire) != written)
        pause();
    seen_read_ = written;
}

void Recorder::run() {
    platform::set_thread_name(platform::current_thread_id(), "nvn_vk_rec");
    std::uint64_t read = 0;
    int idle = 0;
    while (!stop_.load(std::memory_order_acquire)) {
        const std::uint64_t handed = handed_.load(std::memory_order_acquire);
        if (read != handed) {
            idle = 0;
            while (read != handed) {
                if (const std::uint64_t rest = ring_size - read % ring_size;
                    rest < sizeof(OpHeader)) {
                    read += rest;
                    read_.store(read, std::memory_order_release);
                    continue;
                }
                const auto* op = reinterpret_cast<const OpHeader*>(ring_.get() + read % ring_size);
                if (op->kind != OpKind::filler)
                    executor_(*op, reinterpret_cast<const std::byte*>(op + 1));
                read += op->size;
                // Stored after the executor returns: drain takes it as proof that the op has run,
                // and allocate may then reuse its bytes.
                read_.store(read, std::memory_order_release);
            }
            continue;
        }
        if (++idle < spins_before_sleep) {
            pause();
            continue;
        }
        sleeping_.store(true, std::memory_order_seq_cst);
        if (handed_.load(std::memory_order_seq_cst) == read && !stop_.load())
            (void)wake_.try_acquire_for(longest_sleep);
        sleeping_.store(false, std::memory_order_relaxed);
        idle = 0;
    }
}

}  // namespace ks::gfx::vk
