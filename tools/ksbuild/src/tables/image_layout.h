// The eighteen numbers by which the host maps and starts the game image: image_layout.h.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "image/elf.h"

namespace ks::tables {

struct LayoutRow {
    std::string_view name;
    std::uint64_t value;
};

Result<std::vector<LayoutRow>> image_layout(const elf::Module& game, const elf::Module& sdk);

std::string layout_header(std::span<const LayoutRow> rows);
std::string layout_summary(std::span<const LayoutRow> rows);

}  // namespace ks::tables
