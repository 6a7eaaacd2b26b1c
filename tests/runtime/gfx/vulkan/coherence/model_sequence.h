// Seeded random sequences of what the replay and the game do to guest memory, run against the
// coherence object and a flat model of memory in which every operation takes effect in program
// order. Dispatches write words of guest ranges on the GPU, draws read ranges, the replay copies,
// clears and updates guest memory on the CPU, the game writes words between batches. Every byte
// that the CPU or the GPU reads must be what the model says.
//
// The GPU is a machine that the sequence drives:
//   CoherenceGpu& gpu();
//   void store(const Binding&, std::vector<Store>);  // a dispatch's words, when it runs
//   void expect_at_run(const Binding&, std::vector<std::byte>, std::function<void()> stale);
//   void expect_ring_copy(bytes, patches, expected, stale);  // a draw's read of a ring copy
//   void execute(int count);  // the GPU gets on with its work
//   void settle();            // every read recorded so far has been checked
// `FakeMachine` runs on the CPU; the same sequences run on a real device too.
//
// The game's writes are the one place where landing must guess: a word the guest changed since a
// snapshot keeps the guest's value. The model makes each game write differ, in every byte, from
// every value the word has held since the last finish, so that the guess is always right.
#pragma once

#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "gfx/vulkan/coherence/coherence.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"

namespace ks::gfx::vk::test {

// A word index within a binding and the value a dispatch stores there.
using Store = std::pair<std::uint64_t, std::uint32_t>;

// The fake GPU: stores and checks run when their submission executes.
class FakeMachine {
public:
    using Options = FakeGpu::Options;
    explicit FakeMachine(Options options) : gpu_(options) {}

    FakeGpu& gpu() { return gpu_; }
    void store(const Binding& binding, std::vector<Store> stores) {
        gpu_.record([this, binding, stores = std::move(stores)] {
            auto& bytes = gpu_.bytes(binding.buffer);
            for (const auto& [i, value] : stores)
                std::memcpy(bytes.data() + binding.offset + binding.shift + i * 4, &value, 4);
        });
    }
    void expect_at_run(const Binding& binding, std::vector<std::byte> expected,
                       std::function<void()> stale) {
        gpu_.record([this, binding, expected = std::move(expected), stale = std::move(stale)] {
            const auto& bytes = gpu_.bytes(binding.buffer);
            if (std::memcmp(bytes.data() + binding.offset, expected.data(), expected.size()) != 0)
                stale();
        });
    }
    // The replay's stream-ring copy of guest bytes, patched by the pending copies the coherence
    // named, read by a draw.
    void expect_ring_copy(std::span<const std::byte> bytes, std::span<const RingPatch> patches,
                          std::vector<std::byte> expected, std::function<void()> stale) {
        const GpuBuffer ring = gpu_.create_staging_buffer(bytes.size());
        std::memcpy(gpu_.mapped(ring), bytes.data(), bytes.size());
        for (const RingPatch& patch : patches)
            gpu_.copy_ahead(patch.source, patch.source_offset, ring, patch.offset, patch.size);
        expect_at_run({ring, 0}, std::move(expected), std::move(stale));
        gpu_.destroy_buffer(ring);  // once the submission being recorded is done
    }
    void execute(int count) { gpu_.execute(count); }
    void settle() {}

private:
    FakeGpu gpu_;
};

template <typename Machine>
class BasicModelSequence {
public:
    static constexpr std::uint64_t region_size = 64 << 10;

    // `game_write` stores a word into guest memory as a game thread would; by default the render
    // thread does it.
    BasicModelSequence(std::uint64_t seed, CoherenceSettings settings,
                       typename Machine::Options options,
                       std::function<void(std::uint32_t*, std::uint32_t)> game_write = {})
        : random_(seed),
          machine_(options),
          memory_(platform::Mapping::allocate(region_size).value()),
          coherence_(machine_.gpu(), settings),
          game_write_(std::move(game_write)) {
        base_ = memory_.address();
        model_.resize(region_size);
        for (auto& byte : model_)
            byte = static_cast<std::byte>(random_());
        std::memcpy(memory_.data(), model_.data(), region_size);
        history_.resize(region_size / 4);
        for (std::uint64_t word = 0; word < history_.size(); ++word)
            touched_.push_back(word);
        reset_history();
        for (auto& range : favourites_)
            range = word_range(1, 3 * 1024);
    }

    // Runs the batches; empty when every read matched, else what went wrong first.
    std::string run(int batches) {
        for (int batch = 0; batch < batches && failure_.empty(); ++batch) {
            between_batches();
            coherence_.begin_batch();
            const int operations = pick(1, 8);
            for (int i = 0; i < operations && failure_.empty(); ++i)
                in_batch();
            coherence_.end_batch();
        }
        if (failure_.empty())
            finish_and_check();
        machine_.settle();
        return failure_;
    }

    Coherence& coherence() { return coherence_; }
    Machine& machine() { return machine_; }

private:
    int pick(int low, int high) { return std::uniform_int_distribution(low, high)(random_); }
    bool chance(int percent) { return pick(1, 100) <= percent; }

    // A word-aligned range of 1 to `most` words.
    GuestRange word_range(std::uint64_t least, std::uint64_t most) {
        const std::uint64_t words =
            static_cast<std::uint64_t>(pick(static_cast<int>(least), static_cast<int>(most)));
        const std::uint64_t start =
            static_cast<std::uint64_t>(pick(0, static_cast<int>(region_size / 4 - words)));
        return {base_ + start * 4, words * 4};
    }
    GuestRange some_range() {
        return chance(70) ? favourites_[static_cast<std::size_t>(pick(0, favourite_count - 1))]
                          : word_range(1, 3 * 1024);
    }
    GuestRange byte_range(std::uint64_t most) {
        return sized_range(static_cast<std::uint64_t>(pick(1, static_cast<int>(most))));
    }
    GuestRange sized_range(std::uint64_t size) {
        const std::uint64_t start =
            static_cast<std::uint64_t>(pick(0, static_cast<int>(region_size - size)));
        return {base_ + start, size};
    }
    std::byte* guest(std::uint64_t address) {
        return reinterpret_cast<std::byte*>(memory_.data()) + (address - base_);
    }
    std::byte* model(std::uint64_t address) { return model_.data() + (address - base_); }

    void fail(const std::string& what) {
        if (failure_.empty())
            failure_ = fmt::format("step {}: {}", step_, what);
    }
    void expect_guest(GuestRange range, const char* what) {
        if (std::memcmp(guest(range.address), model(range.address), range.size) == 0)
            return;
        for (std::uint64_t a = range.address; a < range.end(); ++a)
            if (*guest(a) != *model(a)) {
                fail(
                    fmt::format("{}: byte at +{:#x} of {:#x}+{:#x} is {:#04x}, the model says "
                                "{:#04x}",
                                what, a - base_, range.address - base_, range.size,
                                static_cast<int>(*guest(a)), static_cast<int>(*model(a))));
                return;
            }
    }

    // ---- between batches ----

    void between_batches() {
        const int operations = pick(0, 4);
        for (int i = 0; i < operations; ++i) {
            ++step_;
            switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2: game_writes(); break;
            case 3: coherence_.poll(); break;
            case 4:
            case 5: machine_.execute(pick(1, 3)); break;
            case 6: finish_and_check(); break;
            case 7: coherence_.land_ready_copies(); break;
            default: sync_poll(); break;
            }
        }
    }

    void game_writes() {
        const GuestRange range = some_range();
        const int words = pick(1, 4);
        for (int i = 0; i < words; ++i) {
            const std::uint64_t word =
                (range.address - base_) / 4 +
                static_cast<std::uint64_t>(pick(0, static_cast<int>(range.size / 4 - 1)));
            const std::uint32_t value = fresh_value(word);
            auto* where = reinterpret_cast<std::uint32_t*>(memory_.data() + word * 4);
            if (game_write_)
                game_write_(where, value);
            else
                *where = value;
            std::memcpy(model_.data() + word * 4, &value, 4);
            history_[word].push_back(value);
            touched_.push_back(word);
        }
    }

    // A value whose every byte differs from that byte of every value the word held since the
    // last finish.
    std::uint32_t fresh_value(std::uint64_t word) {
        std::uint32_t value = 0;
        for (int k = 0; k < 4; ++k) {
            bool used[256] = {};
            for (const std::uint32_t old : history_[word])
                used[(old >> (8 * k)) & 0xFF] = true;
            int byte;
            do
                byte = pick(0, 255);
            while (used[byte]);
            value |= static_cast<std::uint32_t>(byte) << (8 * k);
        }
        return value;
    }

    void sync_poll() {
        const std::uint64_t serial = machine_.gpu().submitted_serial() + 1;
        if (coherence_.sync_poll(serial) && machine_.gpu().done_serial() < serial - 1)
            fail("a sync poll answered before its serial was done");
    }

    void finish_and_check() {
        coherence_.finish();
        expect_guest({base_, region_size}, "after the finish");
        const auto census = coherence_.census();
        if (census.live + census.submitted + census.kept + census.pending_copies != 0)
            fail("the finish left compute buffers or copies");
        reset_history();
    }

    void reset_history() {
        for (const std::uint64_t word : touched_) {
            std::uint32_t value;
            std::memcpy(&value, model_.data() + word * 4, 4);
            history_[word].assign(1, value);
        }
        touched_.clear();
    }
    void note_written(GuestRange range) {
        for (std::uint64_t word = (range.address - base_) / 4; word * 4 < range.end() - base_;
             ++word) {
            std::uint32_t value;
            std::memcpy(&value, model_.data() + word * 4, 4);
            history_[word].push_back(value);
            touched_.push_back(word);
        }
    }

    // ---- in a batch ----

    void in_batch() {
        ++step_;
        switch (pick(0, 11)) {
        case 0:
        case 1:
        case 2:
        case 3: dispatch(); break;
        case 4:
        case 5: draw_read(); break;
        case 6: clear(); break;
        case 7: update(); break;
        case 8:
        case 9: copy(); break;
        case 10: cpu_read(); break;
        default:
            machine_.gpu().submit();  // the replay flushes
            break;
        }
    }

    // Reads `range` as a dispatch or draw would: from the buffer bound, checked when the GPU
    // runs, or from guest memory now, which must be current. Returns the model's bytes. With
    // `patched`, the pending copies into the range may stay pending: the copy of guest memory is
    // patched on the GPU as the replay's stream ring is, and checked when the GPU runs.
    std::vector<std::byte> gpu_source(GuestRange range, std::uint64_t alignment,
                                      std::optional<Binding>& binding, bool patched = false) {
        std::vector<std::byte> expected(model(range.address), model(range.address) + range.size);
        // What a range that touches no results of the GPU reads, kept vertex buffers copy.
        if (!coherence_.vrc_cb_touch(range) &&
            std::memcmp(guest(range.address), expected.data(), range.size) != 0)
            fail("a range that touches no results of the GPU is stale in guest memory");
        std::vector<RingPatch> patches;
        binding = coherence_.gpu_read(range, alignment, patched ? &patches : nullptr);
        if (binding && binding->offset % alignment != 0)
            fail("a read bound at a misaligned offset");
        if (binding && !patches.empty())
            fail("a read bound to a compute buffer with patches");
        if (!binding && !patches.empty()) {
            const std::uint64_t step = step_;
            machine_.expect_ring_copy(
                {guest(range.address), range.size}, patches, expected, [this, step] {
                    fail(
                        fmt::format("a patched ring copy made at step {} read stale "
                                    "bytes on the GPU",
                                    step));
                });
        } else if (!binding) {
            expect_guest(range, "guest memory read for the GPU");
        }
        return expected;
    }

    void check_at_run(const Binding& binding, std::vector<std::byte> expected, const char* what) {
        const std::uint64_t step = step_;
        machine_.expect_at_run(binding, std::move(expected), [this, what, step] {
            fail(fmt::format("{} bound at step {} read stale bytes on the GPU", what, step));
        });
    }

    void dispatch() {
        std::optional<GuestRange> source;
        std::vector<std::byte> source_bytes;
        std::optional<Binding> source_binding;
        if (chance(50)) {
            source = some_range();
            source_bytes = gpu_source(*source, 4, source_binding);
            if (source_binding)
                check_at_run(*source_binding, source_bytes, "a dispatch's source");
        }
        std::vector<GuestRange> written{some_range()};
        if (chance(15))
            written.push_back(some_range());
        // At an alignment of the devices' kind, so that overlapping ranges are bound with shifts.
        const std::vector<Binding> bindings = coherence_.gpu_write(written, 16);
        const std::uint32_t salt = static_cast<std::uint32_t>(random_());
        for (std::size_t r = 0; r < written.size(); ++r) {
            const GuestRange range = written[r];
            const std::uint64_t words = range.size / 4;
            const std::uint64_t stride = static_cast<std::uint64_t>(pick(1, 4));
            const std::uint64_t first = static_cast<std::uint64_t>(pick(0, 3)) % words;
            std::vector<Store> stores;
            for (std::uint64_t i = first; i < words; i += stride) {
                std::uint32_t value = salt ^ static_cast<std::uint32_t>(i * 0x9E3779B9u);
                if (source) {
                    std::uint32_t in;
                    std::memcpy(&in, source_bytes.data() + (i * 4) % source_bytes.size() / 4 * 4,
                                4);
                    value = in * 2654435761u + salt;
                }
                stores.emplace_back(i, value);
                std::memcpy(model(range.address + i * 4), &value, 4);
            }
            note_written(range);
            machine_.store(bindings[r], std::move(stores));
        }
    }

    void draw_read() { draw_read(chance(50) ? some_range() : byte_range(2048)); }
    void draw_read(GuestRange range) {
        static constexpr std::uint64_t alignments[] = {1, 4, 16, 256};
        std::optional<Binding> binding;
        auto expected = gpu_source(range, alignments[pick(0, 3)], binding, chance(50));
        if (binding)
            check_at_run(*binding, std::move(expected), "a draw's range");
    }

    void clear() {
        const GuestRange range = chance(50) ? some_range() : word_range(1, 600);
        coherence_.cpu_write(range);
        const std::uint32_t value = static_cast<std::uint32_t>(random_());
        for (std::uint64_t a = range.address; a < range.end(); a += 4) {
            std::memcpy(guest(a), &value, 4);
            std::memcpy(model(a), &value, 4);
        }
        note_written(range);
    }

    void update() {
        const GuestRange range = byte_range(300);
        coherence_.cpu_write(range);
        for (std::uint64_t a = range.address; a < range.end(); ++a)
            *guest(a) = *model(a) = static_cast<std::byte>(random_());
        note_written(range);
    }

    void copy() {
        const std::uint64_t size =
            static_cast<std::uint64_t>(chance(80) ? pick(1, 4096) : pick(4097, 9000));
        GuestRange from = chance(60) ? some_range() : byte_range(size);
        from.size = std::min(from.size, size);
        const GuestRange target = sized_range(from.size);
        const bool pending = coherence_.gpu_copy(from.address, target.address, from.size);
        if (!pending) {
            coherence_.cpu_read(from);
            coherence_.cpu_write(target);
            std::memmove(guest(target.address), guest(from.address), from.size);
        }
        std::memmove(model(target.address), model(from.address), from.size);
        note_written(target);
        // A draw that reads what the copy will land, often right after it.
        if (pending && chance(60)) {
            const std::uint64_t before = std::min<std::uint64_t>(
                target.address - base_, static_cast<std::uint64_t>(pick(0, 64)));
            const std::uint64_t after = std::min<std::uint64_t>(
                base_ + region_size - target.end(), static_cast<std::uint64_t>(pick(0, 64)));
            draw_read({target.address - before, target.size + before + after});
        }
    }

    void cpu_read() {
        const GuestRange range = chance(50) ? some_range() : byte_range(5000);
        coherence_.cpu_read(range);
        expect_guest(range, "a CPU read");
    }

    static constexpr int favourite_count = 6;

    std::mt19937_64 random_;
    Machine machine_;
    platform::Mapping memory_;
    std::uintptr_t base_ = 0;
    Coherence coherence_;
    std::function<void(std::uint32_t*, std::uint32_t)> game_write_;
    std::vector<std::byte> model_;
    std::vector<std::vector<std::uint32_t>> history_;
    std::vector<std::uint64_t> touched_;  // words whose history grew since the last finish
    GuestRange favourites_[favourite_count];
    std::uint64_t step_ = 0;
    std::string failure_;
};

using ModelSequence = BasicModelSequence<FakeMachine>;

}  // namespace ks::gfx::vk::test
