// A diagnostic that finds which code writes into a storage buffer that one fragment stage reads.
// KS_VK_WATCHFS names the stage by its key (the variant hash that names its record in the stage
// cache, `1_<key>.st`) and one of its storage bindings; the first draw with that stage makes the
// pages of the bound range read-only. A write by the game's code then faults into the shared fault
// dispatcher, which reports the write, makes the pages writable so that it goes through, and
// leaves them so until the next draw protects them again. A system call that writes into the
// pages meanwhile fails with EFAULT and is not reported.
//
// The fault handler runs on whichever thread writes, so it only notes the write; the lines are
// printed on the render thread at the next draw. One watch at a time; it stays until destroyed.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "gfx/model/commands.h"

namespace ks::gfx::vk {

struct StorageWatchSettings {
    std::uint64_t stage_key = 0;  // KS_VK_WATCHFS; 0: no watch
    unsigned binding = 0;         // KS_VK_WATCHFS after a comma

    // "<stage key in hex>[,<binding>]". A binding that no stage can have turns the watch off, with
    // the reason in `refusal`.
    static StorageWatchSettings from_text(std::string_view text, std::string* refusal = nullptr);
    static StorageWatchSettings from_environment();
};

struct StorageWatchCounters {
    std::uint64_t writes = 0;         // into the watched range
    std::uint64_t let_through = 0;    // into the rest of its pages
    std::uint64_t protections = 0;    // the pages made read-only
    std::uint64_t lines_printed = 0;  // of writes; the first 40 only
};

class StorageWriteWatch {
public:
    static constexpr std::uint64_t reported_writes = 40;

    using Sink = std::function<void(std::string_view line)>;

    // Lines go to the console unless `sink` takes them.
    explicit StorageWriteWatch(StorageWatchSettings settings, Sink sink = {});
    ~StorageWriteWatch();  // the pages become writable again

    StorageWriteWatch(const StorageWriteWatch&) = delete;
    StorageWriteWatch& operator=(const StorageWriteWatch&) = delete;

    // At every draw, once its stages are set up: the fragment stage's key (0 without one) and the
    // storage ranges bound for it, by binding number.
    void draw(std::uint64_t fragment_key, std::span<const BufferRange> fragment_storage) {
        if (settings_.stage_key != 0)
            watch(fragment_key, fragment_storage);
    }

    bool armed() const { return armed_.has_value(); }
    StorageWatchCounters counters() const;

private:
    void watch(std::uint64_t fragment_key, std::span<const BufferRange> fragment_storage);
    void arm(const BufferRange& range);
    void print_noted_writes();
    void print(std::string_view line) const;

    const StorageWatchSettings settings_;
    const Sink sink_;
    std::optional<BufferRange> armed_;
    std::uint64_t protections_ = 0;
    std::uint64_t lines_printed_ = 0;
};

}  // namespace ks::gfx::vk
