/*
 * Watches one storage range through page protection: the first matching draw arms the watch, and
 * later draws print what was noted and protect the pages again. The fault handler works on the
 * writing thread and meets the draws in the one `watched` object, without a lock. There
 * `pages_end` publishes the range, `ready` publishes a note, and `reprotect` tells the next draw
 * that the pages were made writable. As `watched` is shared by all instances, only one may be
 * armed at a time.
 */
#include "gfx/vulkan/diagnostics/storage_watch.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstring>

#include "base/env.h"
#include "core/guest_call.h"
#include "core/trace.h"
#include "platform/faults.h"
#include "platform/thread.h"
#include "platform/virtual_memory.h"

namespace ks::gfx::vk {
namespace {

using platform::page_size;

// What the fault handler knows of one reported write.
struct NotedWrite {
    std::uintptr_t address = 0;
    platform::ThreadId thread = 0;
    std::uint64_t guest_function = 0;
    std::uint64_t link_register = 0;
    std::uintptr_t host_code = 0;
    // The other fields are plain, so a reader may touch them only after an acquire load has seen
    // true here.
    std::atomic<bool> ready = false;  // set last, by the handler
};

// The one watch that the fault handler looks at. Its fields change only while `pages_end` is 0,
// which the handler reads first.
struct WatchedPages {
    std::atomic<std::uintptr_t> begin = 0, end = 0;  // the bound range
    std::atomic<std::uintptr_t> first_page = 0;
    std::atomic<std::uintptr_t> pages_end = 0;  // 0 while nothing is watched
    // Set by the handler, or by `arm` for the first protection; the draw that clears it protects
    // the pages.
    std::atomic<bool> reprotect = false;
    std::atomic<std::uint64_t> writes = 0;
    std::atomic<std::uint64_t> let_through = 0;
    std::array<NotedWrite, StorageWriteWatch::reported_writes> noted{};
};

// Has static storage because the fault handler gets no object, and constant initialisation so that
// the handler meets no initialisation guard.
constinit WatchedPages watched;

// Meaningful only while `pages_end` is not 0, which both callers check first.
std::uintptr_t pages_size() { return watched.pages_end - watched.first_page; }

// On the writing thread, in the fault dispatcher: no lock, no allocation on the way that matters.
bool storage_watch_fault(const platform::Fault& fault) {
    // Read-only pages fault only for writes: other faults here are some other guard's.
    if (fault.kind != platform::Fault::Kind::access || !fault.writing)
        return false;
    // Pairs with the release store in `arm`: a handler that sees the new end also sees the range
    // and cleared notes stored before it.
    const std::uintptr_t pages_end = watched.pages_end.load(std::memory_order_acquire);
    const std::uintptr_t first_page = watched.first_page;
    if (pages_end == 0 || fault.address < first_page || fault.address >= pages_end)
        return false;
    // Opens all the watched pages, not just the faulting one, so later writes to any of them go
    // unnoticed until the next draw.
    if (!platform::protect(first_page, pages_end - first_page, platform::Access::read_write))
        return false;
    if (fault.address >= watched.begin && fault.address < watched.end) {
        // The old count is this write's own slot, so threads faulting together never share one.
        // Writes beyond the 40 slots are still counted.
        const std::uint64_t n = watched.writes.fetch_add(1);
        if (n < watched.noted.size()) {
            NotedWrite& noted = watched.noted[n];
            const Ctx* const c = core::guest_current_ctx();
            noted.address = fault.address;
            noted.thread = platform::current_thread_id();
            noted.guest_function = c ? c->fn : 0;
            noted.link_register = c ? c->x[core::link_register] : 0;
            noted.host_code = fault.instruction;
            noted.ready.store(true, std::memory_order_release);
        }
    } else {
        ++watched.let_through;
    }
    // Must follow the change to writable. Set earlier, a draw could clear it and protect the pages
    // before this thread opened them, and nothing would ask for protection again.
    watched.reprotect.store(true, std::memory_order_release);
    return true;
}

// Bytes past the end read as zero: in a 6-byte range, word 1 gets its low two bytes from offset 4,
// and word 2, at offset 8, is 0.
std::uint32_t word_at(const BufferRange& range, std::size_t index) {
    std::uint32_t word = 0;
    const std::size_t offset = index * sizeof word;
    if (offset < range.size)
        std::memcpy(&word, range.bytes().data() + offset,
                    std::min<std::size_t>(sizeof word, range.size - offset));
    return word;
}

}  // namespace

StorageWatchSettings StorageWatchSettings::from_text(std::string_view text, std::string* refusal) {
    StorageWatchSettings settings;
    const std::size_t comma = text.find(',');
    std::string_view key = text.substr(0, comma);
    if (key.starts_with("0x") || key.starts_with("0X"))
        key.remove_prefix(2);
    // `from_chars` takes no "0x" in base 16, hence the strip above. Text that is no number, or one
    // too large, leaves the key at 0, which means no watch.
    std::from_chars(key.data(), key.data() + key.size(), settings.stage_key, 16);
    if (comma == std::string_view::npos || settings.stage_key == 0)
        return settings;

    const std::string_view binding = text.substr(comma + 1);
    long long number = 0;
    const auto [end, error] =
        std::from_chars(binding.data(), binding.data() + binding.size(), number);
    // Parsed as a signed number so that "-1" is read and then refused, instead of wrapping round.
    const bool in_range = error == std::errc{} && number >= 0 && number < storage_buffer_count;
    // A comma with nothing after it leaves `number` at 0, so "1a2b," watches binding 0.
    if (binding.empty() || in_range) {
        settings.binding = static_cast<unsigned>(number);
        return settings;
    }
    if (refusal)
        *refusal = core::string_printf(
            "nvn_vk_watch: KS_VK_WATCHFS names storage binding \"%s\", which no stage has (0 to "
            "%u): no watch\n",
            std::string(binding), storage_buffer_count - 1);
    settings.stage_key = 0;
    return settings;
}

StorageWatchSettings StorageWatchSettings::from_environment() {
    std::string refusal;
    const StorageWatchSettings settings =
        from_text(env::text("KS_VK_WATCHFS").value_or(""), &refusal);
    if (!refusal.empty())
        core::console_write(refusal);
    return settings;
}

StorageWriteWatch::StorageWriteWatch(StorageWatchSettings settings, Sink sink)
    : settings_(settings), sink_(std::move(sink)) {}

StorageWriteWatch::~StorageWriteWatch() {
    // The pages are opened before `pages_end` is cleared: in the other order, the handler would
    // disown a write that faults in between. An end of 0 here means that protecting failed and the
    // watch is already off.
    if (!armed_ || watched.pages_end == 0)
        return;
    (void)platform::protect(watched.first_page, pages_size(), platform::Access::read_write);
    watched.pages_end.store(0, std::memory_order_release);
}

StorageWatchCounters StorageWriteWatch::counters() const {
    // The shared counts may belong to another instance, so one that never armed answers zeros.
    if (!armed_)
        return {};
    return {watched.writes, watched.let_through, protections_, lines_printed_};
}

void StorageWriteWatch::print(std::string_view line) const {
    if (sink_)
        sink_(line);
    else
        core::console_write(line);
}

void StorageWriteWatch::watch(std::uint64_t fragment_key,
                              std::span<const BufferRange> fragment_storage) {
    if (!armed_) {
        // A draw that does not match, or whose range is empty, leaves the watch unarmed, and later
        // draws try again.
        if (fragment_key != settings_.stage_key || settings_.binding >= fragment_storage.size())
            return;
        const BufferRange& range = fragment_storage[settings_.binding];
        if (range.empty())
            return;
        arm(range);
    }
    print_noted_writes();
    // The flag is cleared before the pages are protected. A write that faults right after the
    // protection then sets it again for the next draw; clearing it afterwards would lose that
    // request.
    if (watched.pages_end == 0 || !watched.reprotect.exchange(false, std::memory_order_acq_rel))
        return;
    if (const Result<> done =
            platform::protect(watched.first_page, pages_size(), platform::Access::read);
        !done) {
        print(core::string_printf("nvn_vk_watch: the pages of %llx+%llx cannot be watched: %s\n",
                                  armed_->address, armed_->size, done.error()));
        // `armed_` stays set, so later draws neither arm again nor repeat the message.
        watched.pages_end = 0;
        return;
    }
    ++protections_;
}

void StorageWriteWatch::arm(const BufferRange& range) {
    armed_ = range;
    watched.pages_end = 0;
    watched.writes = 0;
    watched.let_through = 0;
    for (NotedWrite& noted : watched.noted)
        noted.ready = false;
    watched.begin = range.address;
    watched.end = range.address + range.size;
    // Protection works on whole pages. With 4096-byte pages, a range of 0x20 bytes at 0x1ff0 ends
    // at 0x2010 and so watches 0x1000 to 0x3000; writes outside the 0x20 bytes count as let
    // through.
    watched.first_page = align_down(range.address, page_size);
    // Makes the `watch` call that armed the range protect its pages in the same draw.
    watched.reprotect = true;
    watched.pages_end.store(align_up(range.address + range.size, page_size),
                            std::memory_order_release);
    platform::add_fault_handler(storage_watch_fault);
    print(core::string_printf(
        "nvn_vk_watch: watching %llx+%llx (storage %d of fragment stage %016llx), now %08x %08x "
        "%08x %08x\n",
        range.address, range.size, settings_.binding, settings_.stage_key, word_at(range, 0),
        word_at(range, 1), word_at(range, 2), word_at(range, 3)));
}

void StorageWriteWatch::print_noted_writes() {
    // `writes` goes on past the slots, so it is capped before it serves as an index bound.
    const std::uint64_t noted = std::min<std::uint64_t>(watched.writes, reported_writes);
    for (; lines_printed_ < noted; ++lines_printed_) {
        const NotedWrite& write = watched.noted[lines_printed_];
        if (!write.ready.load(std::memory_order_acquire))
            return;  // its handler is still at work: the next draw prints it
        print(core::string_printf(
            "nvn_vk_watch: write of %llx (range %llx+%llx) by thread %lu, guest fn %llx, lr %llx, "
            "host code %p\n",
            write.address, armed_->address, armed_->size, static_cast<unsigned long>(write.thread),
            write.guest_function, write.link_register, reinterpret_cast<void*>(write.host_code)));
    }
}

}  // namespace ks::gfx::vk
