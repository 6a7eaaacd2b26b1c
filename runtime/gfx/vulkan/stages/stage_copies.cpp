#include "gfx/vulkan/stages/stage_copies.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace ks::gfx::vk {

void StageCopies::copy(ProgramStage& slot, bool graphics) {
    if (slot.code.empty())
        return;
    const std::uint8_t* code = slot.code.data();
    const std::uint8_t* start = graphics ? code - data_header : code;
    const std::uint8_t* end = code + slot.code.size();
    const std::uint8_t* constants = slot.constants.data();
    const bool constants_inside = !slot.constants.empty() && constants >= start;
    if (constants_inside)
        end = std::max(end, constants + slot.constants.size());
    const auto size = static_cast<std::size_t>(end - start);
    if (size > largest_copy)
        return;
    const auto kept = copies_.find(&slot);
    if (kept != copies_.end() && start == kept->second.get())
        return;  // the slot points into its copy already
    if (kept == copies_.end() && copies_.size() >= most_slots)
        return;
    std::unique_ptr<std::uint8_t[]> made(new (std::nothrow) std::uint8_t[size]);
    if (!made)
        return;
    std::memcpy(made.get(), start, size);
    std::uint8_t* moved = made.get() + (code - start);
    slot.code = ByteView(std::span<const std::uint8_t>(moved, slot.code.size()));
    if (constants_inside)
        slot.constants = ByteView(
            std::span<const std::uint8_t>(made.get() + (constants - start), slot.constants.size()));
    copies_[&slot] = std::move(made);  // the previous copy goes
    ++counts_.copies;
    counts_.bytes += size;
}

}  // namespace ks::gfx::vk
