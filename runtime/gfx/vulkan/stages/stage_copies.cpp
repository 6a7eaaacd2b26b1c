#include "gfx/vulkan/stages/stage_copies.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ks::gfx::vk {

void StageCopies::copy(const ProgramStage& slot, ProgramStage& stage, bool graphics) {
    if (stage.code.empty())
        return;
    const std::uint8_t* code = stage.code.data();
    const std::uint8_t* start = graphics ? code - data_header : code;
    const std::uint8_t* end = code + stage.code.size();
    const std::uint8_t* constants = stage.constants.data();
    const bool constants_inside = !stage.constants.empty() && constants >= start;
    if (constants_inside)
        end = std::max(end, constants + stage.constants.size());
    const auto size = static_cast<std::size_t>(end - start);
    if (size > largest_copy)
        return;
    const auto kept = copies_.find(&slot);
    if (kept != copies_.end() && start == kept->second.current.get())
        return;  // the stage points into the slot's copy already
    if (kept == copies_.end() && copies_.size() >= most_slots)
        return;
    std::unique_ptr<std::uint8_t[]> made(new (std::nothrow) std::uint8_t[size]);
    if (!made)
        return;
    std::memcpy(made.get(), start, size);
    std::uint8_t* moved = made.get() + (code - start);
    stage.code = ByteView(std::span<const std::uint8_t>(moved, stage.code.size()));
    if (constants_inside)
        stage.constants = ByteView(std::span<const std::uint8_t>(made.get() + (constants - start),
                                                                 stage.constants.size()));
    // The slot may point into its current copy until `stage` replaces it; the one before goes.
    Kept& kept_copies = copies_[&slot];
    kept_copies.previous = std::move(kept_copies.current);
    kept_copies.current = std::move(made);
    ++counts_.copies;
    counts_.bytes += size;
}

}  // namespace ks::gfx::vk
