// The vertex layouts of a device without dynamic vertex input: each distinct vertex input gets a
// number, which goes into the pipeline key, and vlayouts.bin keeps the numbered layouts in order so
// that the pipelines of pipes.bin can be made again at the next start.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "base/bytes.h"
#include "base/files.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t vertex_layout_magic = 0x59414c56;  // "VLAY"

struct VertexLayout {
    static constexpr std::size_t most_bindings = 17;
    static constexpr std::size_t most_attributes = 16;

    struct Binding {
        std::uint32_t stride = 0;
        std::uint32_t divisor = 0;  // 0 for per-vertex bindings
        bool operator==(const Binding&) const = default;
    };
    struct Attribute {
        std::uint32_t location = 0;
        std::uint32_t binding = 0;
        std::uint32_t format = 0;  // VkFormat
        std::uint32_t offset = 0;
        bool operator==(const Attribute&) const = default;
    };

    std::uint32_t binding_count = 0;
    std::uint32_t attribute_count = 0;
    std::array<Binding, most_bindings> bindings{};  // unused entries zero
    std::array<Attribute, most_attributes> attributes{};

    bool operator==(const VertexLayout&) const = default;
    bool sound() const {
        return binding_count <= most_bindings && attribute_count <= most_attributes;
    }
};
static_assert(sizeof(VertexLayout) == 400 && offsetof(VertexLayout, attributes) == 144);

// The layout of the locations a vertex stage reads, out of one that has every location.
VertexLayout for_locations(const VertexLayout& all, std::uint32_t locations);

struct VertexLayoutFileRecord {
    std::uint32_t magic = vertex_layout_magic;
    VertexLayout layout;
};
static_assert(sizeof(VertexLayoutFileRecord) == 404);

// The numbered layouts and vlayouts.bin. Numbers are 1-based; 0 is no layout.
class VertexLayoutTable {
public:
    static constexpr std::uint32_t most_layouts = 16384;
    static constexpr std::size_t slot_count = 32768;

    explicit VertexLayoutTable(Path file);

    // The layout's number, entered and appended to the file when new; 0 when the table is full.
    // Each thread keeps its last layout and number: a draw whose layout has not changed takes
    // neither the lock nor a lookup.
    std::uint32_t number(const VertexLayout& layout);
    // Without the lock: the count is published after the layout is complete.
    const VertexLayout* layout(std::uint32_t number) const;
    std::uint32_t count() const { return count_.load(std::memory_order_acquire); }
    // Layouts looked up in the table, and those of them entered in this run.
    std::uint64_t lookups() const { return lookups_.load(std::memory_order_relaxed); }
    std::uint64_t entered() const { return entered_.load(std::memory_order_relaxed); }

    struct Loaded {
        std::uint32_t layouts = 0;
        bool damaged = false;  // the file was cut after the last good record and written anew
    };
    // Reads the file into an empty table; stops at a foreign, unsound or repeated record.
    Loaded load();

private:
    std::uint32_t find_or_enter(const VertexLayout& layout, bool& entered);

    const Path file_;
    const std::uint64_t identity_;  // tells this table's last layout on a thread from another's
    std::mutex lock_;
    std::unique_ptr<std::array<std::uint32_t, slot_count>> slots_;
    std::unique_ptr<std::array<VertexLayout, most_layouts>> layouts_;
    std::atomic<std::uint32_t> count_ = 0;
    std::atomic<std::uint64_t> lookups_ = 0;
    std::atomic<std::uint64_t> entered_ = 0;
};

}  // namespace ks::gfx::vk
