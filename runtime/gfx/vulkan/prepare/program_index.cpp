/*
 * Maps a program's hash to the containers that hold it, in a fixed open-addressed table where each
 * pair of program and container takes its own entry along one probe run. Entries are never
 * removed, so lookups may stop at the first empty one.
 */
#include "gfx/vulkan/prepare/program_index.h"

#include <algorithm>

namespace ks::gfx::vk {

ProgramIndex::ProgramIndex() : entries_table_(std::make_unique<Entry[]>(entry_count)) {}

std::size_t ProgramIndex::home(std::uint64_t program) {
    // The shift by 46 leaves 18 bits, 0 to 262143, matching entry_count.
    return (program * 0x22BFEB334B90D7AF) >> 46;
}

bool ProgramIndex::add(std::uint64_t program, std::uint16_t container) {
    if (program == 0)
        return false;
    std::size_t held = 0;
    for (std::size_t probe = 0; probe < most_probes; ++probe) {
        Entry& entry = entries_table_[(home(program) + probe) % entry_count];
        if (entry.program == program) {
            // The fourth entry met for a program ends the attempt, so a fifth container is
            // refused.
            if (entry.container == container || ++held == most_containers)
                return false;
            continue;
        }
        if (entry.program != 0)
            continue;
        entry = {program, container};
        ++entries_;
        shared_ += held != 0;
        return true;
    }
    return false;
}

std::vector<std::uint16_t> ProgramIndex::containers(std::uint64_t program) const {
    std::vector<std::uint16_t> found;
    if (program == 0)
        return found;
    for (std::size_t probe = 0; probe < most_probes; ++probe) {
        const Entry& entry = entries_table_[(home(program) + probe) % entry_count];
        if (entry.program == 0)
            break;
        if (entry.program == program)
            found.push_back(entry.container);
    }
    return found;
}

}  // namespace ks::gfx::vk
