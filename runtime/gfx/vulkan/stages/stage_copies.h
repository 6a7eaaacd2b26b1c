// KS_VK_STAGECOPY: the code of each stage the game hands over is copied into host memory and the
// program's slot pointed at the copy, so that the game may reuse or change the memory it set the
// shaders from. The copy is made in the stages the game is setting, before the render thread sees
// them, so that no slot it may read changes under it. A slot's copy lives until the slot is copied
// twice more: the program's current stages point into the last one until the new ones replace them.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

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
    static constexpr std::size_t most_probes = 64;
    static constexpr std::size_t largest_copy = 16u << 20;
    static constexpr std::size_t data_header = 48;  // before a graphics stage's code

    // A table of `slots` places (a power of two), each slot looked for from its home place over
    // at most 64 places.
    explicit StageCopies(std::size_t slots = most_slots);

    // `stage` is about to become the program's `slot`. The range copied: from the data header of
    // a graphics stage (the code of a compute stage) to the end of the code or of the constant
    // data, whichever is further. Nothing for a stage without code, a range over 16 MB, a stage
    // that points into the slot's copy already, or a slot that finds neither its place nor a free
    // one within its probes.
    void copy(const ProgramStage& slot, ProgramStage& stage, bool graphics);

    // Where a slot's probes begin in a table of `slots` places.
    static std::size_t home(const ProgramStage* slot, std::size_t slots);

    const StageCopyCounts& counts() const { return counts_; }

private:
    struct Kept {
        const ProgramStage* slot = nullptr;
        std::unique_ptr<std::uint8_t[]> current, previous;
    };
    Kept* place_of(const ProgramStage& slot);

    const std::size_t slots_;
    std::vector<Kept> places_;  // made at the first copy
    StageCopyCounts counts_;
};

}  // namespace ks::gfx::vk
