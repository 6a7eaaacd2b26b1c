// sdk.elf at its guest address, relocated, so that lifted SDK code finds its data and tables.
#pragma once

#include <span>
#include <string_view>

#include "base/bytes.h"
#include "core/guest.h"
#include "core/relocations.h"
#include "platform/virtual_memory.h"

namespace ks::sdk_image {

bool is_elf(ByteView file);

class MappedImage {
public:
    // Fills `memory`, whose first `span` bytes are the image. Fails on a malformed file.
    static Result<MappedImage> load(ByteView file, platform::Mapping memory, std::uint64_t span);

    ByteView bytes() const { return bytes_; }

    // The address of a defined symbol, or 0.
    core::GuestAddress symbol(std::string_view name) const;

    struct Nearest {
        std::string_view name = "?";
        std::uint64_t distance = 0;
    };
    Nearest symbol_at_or_below(core::GuestAddress address) const;

private:
    struct Symbol {
        std::string_view name;
        core::GuestAddress address;
    };
    struct Dynamic;

    MappedImage(platform::Mapping memory, std::uint64_t span)
        : memory_(std::move(memory)), bytes_(memory_.data(), span) {}

    Result<std::uint64_t> copy_segments(ByteView file);
    Result<Dynamic> read_dynamic(std::uint64_t offset) const;
    Result<> link(const Dynamic& dynamic);

    platform::Mapping memory_;
    std::span<std::uint8_t> bytes_;
    std::vector<Symbol> defined_;
};

}  // namespace ks::sdk_image
