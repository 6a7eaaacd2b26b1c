// What the coherence object needs of the GPU, and no more: buffers with contents, copies between
// them, barriers, submissions numbered by serial, and waits. The renderer gives it the Vulkan
// implementation over the command stream; tests give it a fake that runs on the CPU.
//
// Every call comes from the render thread, with the coherence lock held: an implementation never
// calls back into the coherence object. Only `done_serial` is also read by game threads.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ks::gfx::vk {

// A guest address range [address, address + size).
struct GuestRange {
    std::uint64_t address = 0;
    std::uint64_t size = 0;

    std::uint64_t end() const { return address + size; }
    bool empty() const { return size == 0; }
    bool overlaps(const GuestRange& other) const {
        return address < other.end() && other.address < end();
    }
    bool holds(const GuestRange& other) const {
        return address <= other.address && other.end() <= end();
    }
    bool operator==(const GuestRange&) const = default;
};

// A buffer of the GPU side, by its number; 0 is none.
using GpuBuffer = std::uint32_t;

enum class GpuBarrier {
    to_transfer,   // all commands -> transfer: memory write -> transfer read
    to_host,       // transfer -> host: transfer write -> host read
    after_fill,    // transfer -> all commands: transfer write -> memory read and write
    full,          // all commands -> all commands: memory write -> memory read and write; recorded
                   // now when a command buffer is open, else at the start of the next one
    landing_read,  // transfer -> all commands, no memory access: a landing copy reads a buffer
                   // before the next pass writes it again
    copies_ahead   // after the copies made ahead, on the upload command buffer: transfer ->
                   // host and transfer: transfer write -> host read, transfer read and write
};

class CoherenceGpu {
public:
    virtual ~CoherenceGpu() = default;

    // A buffer that compute writes: storage, vertex, index, indirect, transfer source and
    // destination. Mapped when its memory is host-visible. Contents undefined.
    virtual GpuBuffer create_compute_buffer(std::uint64_t size) = 0;
    // A host-visible buffer that copies bring back for the CPU to read, and fills go through.
    virtual GpuBuffer create_staging_buffer(std::uint64_t size) = 0;
    // Destroys it once the GPU has finished what was submitted or recorded so far.
    virtual void destroy_buffer(GpuBuffer buffer) = 0;

    // The CPU address of the buffer's bytes, or null.
    virtual std::byte* mapped(GpuBuffer buffer) = 0;
    // Whether reading the mapping is cheap: its memory is host-cached, or no host-cached
    // memory is offered at all.
    virtual bool cheap_to_read(GpuBuffer buffer) = 0;

    // Recorded outside any render pass, in the command buffer being recorded.
    virtual void copy(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                      std::uint64_t destination_offset, std::uint64_t size) = 0;
    virtual void barrier(GpuBarrier kind) = 0;
    // A copy of what submitted work wrote, made ahead of everything in the command buffer being
    // recorded (on the slot's upload command buffer), so that it ends no render pass. It follows
    // all earlier submissions; its result is visible to the host and to later transfers once its
    // submission is done and a `copies_ahead` barrier follows it (one after all of a group).
    virtual void copy_ahead(GpuBuffer source, std::uint64_t source_offset, GpuBuffer destination,
                            std::uint64_t destination_offset, std::uint64_t size) = 0;

    // Submits what is recording; returns its serial, or the last serial when nothing was.
    virtual std::uint64_t submit() = 0;
    virtual std::uint64_t submitted_serial() const = 0;
    // Never goes back. Any thread.
    virtual std::uint64_t done_serial() const = 0;
    // Waits until the submission with this serial, and all before it, have finished.
    virtual void wait(std::uint64_t serial) = 0;
    // Takes note of the submissions that have finished, without waiting.
    virtual void collect_finished() = 0;
};

}  // namespace ks::gfx::vk
