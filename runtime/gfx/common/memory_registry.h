// Where each memory pool and buffer lies, and what their builders were told, by the address of the
// guest's object. The GPU address of a byte is its guest address, so nothing is ever copied.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <unordered_map>

#include "gfx/model/commands.h"

namespace ks::gfx {

struct nvn_mem_entry {
    std::uint64_t memory = 0;
    std::uint64_t size = 0;
    std::uint64_t pool = 0;    // of a buffer: the guest's pool object
    std::uint64_t offset = 0;  // of a buffer, in that pool
    std::uint64_t flags = 0;

    BufferRange range() const { return {memory, size}; }
};

class MemoryRegistry {
public:
    struct Buffer {
        std::uint64_t key;
        BufferRange range;
    };

    // All zero for an object that is not registered.
    nvn_mem_entry nvn_pool_entry(std::uint64_t object) const;
    BufferRange nvn_pool_get(std::uint64_t object) const { return nvn_pool_entry(object).range(); }

    void set(std::uint64_t object, const nvn_mem_entry& entry);
    void remove(std::uint64_t object);

    // The smallest buffer that holds the address, and whether such a finding still stands.
    std::optional<Buffer> nvn_pool_find_containing(std::uint64_t address) const;
    bool nvn_pool_matches(const Buffer& buffer) const;

private:
    mutable std::shared_mutex lock_;
    std::unordered_map<std::uint64_t, nvn_mem_entry> entries_;
};

}  // namespace ks::gfx
