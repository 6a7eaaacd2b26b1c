#include "gfx/vulkan/replay/guest_memory.h"

#include <cstring>

namespace ks::gfx::vk {

void GuestMemoryCommands::copy(const cmd::CopyBufferToBuffer& copy) {
    if (copy.size == 0)
        return;
    if (copy.source != 0 && copy.destination != 0 &&
        coherence_.gpu_copy(copy.source, copy.destination, copy.size)) {
        ++counters_.gpu_copies;
        written_(copy.destination, copy.size);
        return;
    }
    // Each side that is there is made current, even when the other is not. A destination that
    // nothing is copied into only lands: what compute or a pending copy put there must stay.
    if (copy.source != 0)
        coherence_.cpu_read({copy.source, copy.size});
    if (copy.destination == 0)
        return;
    if (copy.source == 0) {
        coherence_.cpu_read({copy.destination, copy.size});
        return;
    }
    coherence_.cpu_write({copy.destination, copy.size});
    std::memmove(reinterpret_cast<void*>(copy.destination),
                 reinterpret_cast<const void*>(copy.source), copy.size);
    written_(copy.destination, copy.size);
    ++counters_.copies;
}

void GuestMemoryCommands::update(const cmd::UpdateUniformBuffer& update) {
    if (update.buffer == 0 || update.data.empty())
        return;
    const std::uint64_t address = update.buffer + update.offset;
    coherence_.cpu_write({address, update.data.size()});
    std::memcpy(reinterpret_cast<void*>(address), update.data.data(), update.data.size());
    written_(address, update.data.size());
    ++counters_.updates;
}

void GuestMemoryCommands::clear(const cmd::ClearBuffer& clear) {
    const std::uint64_t words = clear.range.size / 4;
    if (clear.range.address == 0 || words == 0)
        return;
    coherence_.cpu_write({clear.range.address, words * 4});
    auto* at = reinterpret_cast<std::uint8_t*>(clear.range.address);
    for (std::uint64_t i = 0; i < words; ++i)
        std::memcpy(at + 4 * i, &clear.value, 4);  // the rest of the last word stays
    written_(clear.range.address, clear.range.size);
    ++counters_.clears;
}

}  // namespace ks::gfx::vk
