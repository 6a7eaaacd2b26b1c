// A GPU on the CPU for the coherence object: buffers are host vectors, commands are recorded and
// run only when a submission "executes", which the test decides, oldest first. The done serial
// moves only when the coherence object collects or waits, as with fences.
#pragma once

#include <array>
#include <atomic>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "gfx/vulkan/coherence/coherence_gpu.h"

namespace ks::gfx::vk::test {

class FakeGpu final : public CoherenceGpu {
public:
    struct Options {
        bool mapped = true;  // compute buffers are host-visible
        bool cheap = true;   // and host-cached
    };
    explicit FakeGpu(Options options) : options_(options) {}

    GpuBuffer create_compute_buffer(std::uint64_t size) override { return make(size, false); }
    GpuBuffer create_staging_buffer(std::uint64_t size) override { return make(size, true); }
    void destroy_buffer(GpuBuffer buffer) override {
        bytes(buffer);
        retired_.push_back({submitted_ + 1, buffer});
    }
    std::byte* mapped(GpuBuffer buffer) override {
        Buffer& found = find(buffer);
        return found.host_visible ? found.bytes.data() : nullptr;
    }
    bool cheap_to_read(GpuBuffer buffer) override { return find(buffer).staging || options_.cheap; }

    void copy(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
              std::uint64_t destination_offset, std::uint64_t size) override {
        record(copying(source, source_offset, destination, destination_offset, size));
    }
    void barrier(GpuBarrier kind) override {
        ++barriers_[static_cast<std::size_t>(kind)];
        open_ = true;
        if (kind != GpuBarrier::copies_ahead)  // that one goes with the copies, ahead of the pass
            in_pass = false;
    }
    std::uint64_t barriers(GpuBarrier kind) const {
        return barriers_[static_cast<std::size_t>(kind)];
    }
    void copy_ahead(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                    std::uint64_t destination_offset, std::uint64_t size) override {
        ahead_.push_back(copying(source, source_offset, destination, destination_offset, size));
        open_ = true;
    }

    std::uint64_t submit() override {
        if (!open_)
            return submitted_;
        ahead_.insert(ahead_.end(), std::make_move_iterator(recording_.begin()),
                      std::make_move_iterator(recording_.end()));
        pending_.push_back({++submitted_, std::move(ahead_)});
        ahead_.clear();
        recording_.clear();
        open_ = false;
        return submitted_;
    }
    std::uint64_t submitted_serial() const override { return submitted_; }
    std::uint64_t done_serial() const override { return done_.load(std::memory_order_acquire); }
    void wait(std::uint64_t serial) override {
        if (serial > submitted_)
            throw std::logic_error("wait for a serial never submitted");
        while (executed_ < serial)
            execute_one();
        collect_finished();
        ++waits_;
        if (while_waiting)
            while_waiting();
    }
    void collect_finished() override {
        if (executed_ > done_.load(std::memory_order_relaxed))
            done_.store(executed_, std::memory_order_release);
        std::erase_if(retired_, [&](const Retired& retired) {
            if (retired.serial > executed_)
                return false;
            buffers_.erase(retired.buffer);
            return true;
        });
    }

    // The test's dispatches: work that runs when its submission executes. Like every command
    // recorded in the command buffer, it ends the render pass.
    void record(std::function<void()> work) {
        recording_.push_back(std::move(work));
        open_ = true;
        in_pass = false;
    }
    // The GPU gets on with its work: the oldest submissions finish.
    void execute(int count) {
        while (count-- > 0 && !pending_.empty())
            execute_one();
    }

    std::vector<std::byte>& bytes(GpuBuffer buffer) { return find(buffer).bytes; }
    std::uint64_t waits() const { return waits_; }

    // A render pass is open in the command buffer being recorded until a command needs it ended.
    bool in_pass = false;
    // What a wait costs, on a test's clock.
    std::function<void()> while_waiting;

private:
    struct Buffer {
        std::vector<std::byte> bytes;
        bool host_visible;
        bool staging;
    };
    struct Submission {
        std::uint64_t serial;
        std::vector<std::function<void()>> work;
    };
    struct Retired {
        std::uint64_t serial;
        GpuBuffer buffer;
    };

    std::array<std::uint64_t, 8> barriers_{};

    GpuBuffer make(std::uint64_t size, bool staging) {
        // Contents undefined: a pattern that no test value has.
        buffers_[++next_] = {std::vector<std::byte>(size, std::byte{0x5A}),
                             staging || options_.mapped, staging};
        return next_;
    }
    std::function<void()> copying(GpuBuffer source, std::uint64_t source_offset,
                                  GpuBuffer destination, std::uint64_t destination_offset,
                                  std::uint64_t size) {
        if (source_offset + size > bytes(source).size() ||
            destination_offset + size > bytes(destination).size())
            throw std::logic_error("copy outside a buffer");
        return [=, this] {
            std::memmove(bytes(destination).data() + destination_offset,
                         bytes(source).data() + source_offset, size);
        };
    }
    Buffer& find(GpuBuffer buffer) {
        const auto found = buffers_.find(buffer);
        if (found == buffers_.end())
            throw std::logic_error("a buffer that is not there");
        return found->second;
    }
    void execute_one() {
        Submission submission = std::move(pending_.front());
        pending_.pop_front();
        for (auto& work : submission.work)
            work();
        executed_ = submission.serial;
    }

    Options options_;
    std::map<GpuBuffer, Buffer> buffers_;
    GpuBuffer next_ = 0;
    std::vector<std::function<void()>> recording_;
    std::vector<std::function<void()>> ahead_;  // the upload command buffer's
    bool open_ = false;
    std::deque<Submission> pending_;
    std::vector<Retired> retired_;
    std::uint64_t submitted_ = 0;
    std::uint64_t executed_ = 0;
    std::atomic<std::uint64_t> done_ = 0;
    std::uint64_t waits_ = 0;
};

}  // namespace ks::gfx::vk::test
