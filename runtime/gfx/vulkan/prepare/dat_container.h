// The game's other container files (DAT): a table of entries, each one stage's control and data
// sections. Every usable entry becomes a single-stage description pointing into the file.
#pragma once

#include <functional>
#include <optional>

#include "base/bytes.h"
#include "gfx/vulkan/stages/desc/stage_desc.h"

namespace ks::gfx::vk {

inline constexpr std::uint32_t dat_magic = 0x00544144;  // "DAT\0"

// The usable entries' count, or nothing when the file is no DAT file or its tables lie outside it.
std::optional<std::uint32_t> scan_dat(ByteView file, bool scaled,
                                      const std::function<void(const StageDesc&)>& sink);

}  // namespace ks::gfx::vk
