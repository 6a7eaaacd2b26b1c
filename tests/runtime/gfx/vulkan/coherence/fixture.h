// A fixed region of guest memory, a fake GPU and the coherence object over them, for tests that
// name one behaviour.
#pragma once

#include <cstring>

#include "gfx/vulkan/coherence/coherence.h"
#include "platform/virtual_memory.h"
#include "tests/runtime/gfx/vulkan/coherence/fake_gpu.h"

namespace ks::gfx::vk::test {

struct Fixture {
    explicit Fixture(CoherenceSettings settings = {}, FakeGpu::Options options = {})
        : gpu(options),
          memory(platform::Mapping::allocate(8 * 4096).value()),
          coherence(gpu, settings) {}

    GuestRange range(std::uint64_t offset, std::uint64_t size) const {
        return {memory.address() + offset, size};
    }
    std::uint32_t word(std::uint64_t offset) const {
        std::uint32_t value;
        std::memcpy(&value, memory.data() + offset, 4);
        return value;
    }
    void set_word(std::uint64_t offset, std::uint32_t value) {
        std::memcpy(memory.data() + offset, &value, 4);
    }
    // A dispatch that stores one word.
    void dispatch_word(GuestRange range, std::uint64_t offset, std::uint32_t value) {
        const Binding binding = coherence.gpu_write(range);
        gpu.record([this, binding, offset, value] {
            std::memcpy(gpu.bytes(binding.buffer).data() + binding.offset + offset, &value, 4);
        });
    }

    FakeGpu gpu;
    platform::Mapping memory;
    Coherence coherence;
};

}  // namespace ks::gfx::vk::test
