// The dynamic relocations of a guest image, which the game image and the SDK image share.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>

#include "base/result.h"
#include "core/game_library.h"

namespace ks::core {

struct ElfSymbol {
    std::uint32_t name;
    std::uint8_t info;
    std::uint8_t other;
    std::uint16_t section;
    std::uint64_t value;
    std::uint64_t size;

    bool is_defined() const { return section != 0; }
    bool is_weak() const { return info >> 4 == 2; }
};

struct RelocationCounts {
    std::uint64_t relative = 0;
    std::uint64_t unhandled = 0;  // of a type that we do not know, and left as they are
    std::uint32_t first_unhandled_type = 0;
};

// The address of the symbol with that index. For nothing, 0 is stored whatever the addend.
using SymbolResolver = std::function<Result<std::optional<GuestAddress>>(std::uint32_t index)>;

// Relocates `image` for the address at which it lies. Fails if a table or a target is outside it.
Result<RelocationCounts> relocate(std::span<std::uint8_t> image,
                                  std::initializer_list<ImageRange> tables,
                                  const SymbolResolver& resolve);

}  // namespace ks::core
