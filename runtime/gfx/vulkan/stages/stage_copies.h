// KS_VK_STAGECOPY: the code of each stage the game hands over is copied into host memory and the
// program's slot pointed at the copy, so that the game may reuse or change the memory it set the
// shaders from. The copy is made in the stages the game is setting, before the render thread sees
// them, so that no slot it may read changes under it. A slot's copy lives until the slot is copied
// twice more: the program's current stages point into the last one until the new ones replace them.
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

    // `stage` is about to become the program's `slot`. The range copied: from the data header of
    // a graphics stage (the code of a compute stage) to the end of the code or of the constant
    // data, whichever is further. Nothing for a stage without code, a range over 16 MB, a stage
    // that points into the slot's copy already, or a full table.
    void copy(const ProgramStage& slot, ProgramStage& stage, bool graphics);

    const StageCopyCounts& counts() const { return counts_; }

private:
    struct Kept {
        std::unique_ptr<std::uint8_t[]> current, previous;
    };
    std::unordered_map<const ProgramStage*, Kept> copies_;
    StageCopyCounts counts_;
};

}  // namespace ks::gfx::vk
