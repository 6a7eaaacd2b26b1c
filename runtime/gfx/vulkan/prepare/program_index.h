// Which of the store's containers hold a program, by the hash of its stage keys: how a program the
// game hands over is traced to its file. Filled by one thread before it is published, read after.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace ks::gfx::vk {

class ProgramIndex {
public:
    static constexpr std::size_t entry_count = 262144;
    static constexpr std::size_t most_probes = 4096;
    static constexpr std::size_t most_containers = 4;  // a program held by more is left out

    ProgramIndex();

    // False when the hash is 0, the pair is there already, or there is no room.
    bool add(std::uint64_t program, std::uint16_t container);
    std::vector<std::uint16_t> containers(std::uint64_t program) const;

    std::uint64_t entries() const { return entries_; }
    std::uint64_t shared() const { return shared_; }  // entries whose program another file holds

private:
    struct Entry {
        std::uint64_t program = 0;
        std::uint16_t container = 0;
    };
    static std::size_t home(std::uint64_t program);

    std::unique_ptr<Entry[]> entries_table_;
    std::uint64_t entries_ = 0;
    std::uint64_t shared_ = 0;
};

}  // namespace ks::gfx::vk
