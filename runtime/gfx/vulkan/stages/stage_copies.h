// KS_VK_STAGECOPY: the code of each stage the game hands over is copied into host memory and the
// program's slot pointed at the copy, so that the game may reuse or change the memory it set the
// shaders from. A slot copied again frees its previous copy; copies live otherwise for the run.
#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>

#include "base/bytes.h"
#include "gfx/model/program.h"

namespace ks::gfx::vk {

struct StageCopyCounts {
    std::uint64_t copies = 0;
    std::uint64_t bytes = 0;
};

// Not thread-safe: the caller serialises.
class StageCopies {
public:
    static constexpr std::size_t most_slots = 65536;
    static constexpr std::size_t largest_copy = 16u << 20;
    static constexpr std::size_t data_header = 48;  // before a graphics stage's code

    // The range copied: from the data header of a graphics stage (the code of a compute stage) to
    // the end of the code or of the constant data, whichever is further. Nothing for a slot
    // without code, a range over 16 MB, a slot that points into its copy already, or a full table.
    void copy(ProgramStage& slot, bool graphics);

    const StageCopyCounts& counts() const { return counts_; }

private:
    std::unordered_map<const ProgramStage*, std::unique_ptr<std::uint8_t[]>> copies_;
    StageCopyCounts counts_;
};

}  // namespace ks::gfx::vk
