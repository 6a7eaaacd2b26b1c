// sdk.elf as the SDK lift sees it, by guest address: its code, symbols and pointers to code.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "image/elf.h"
#include "lifter/image.h"

namespace ks::sdklift {

using a64::Address;

// Where the host maps the SDK image.
constexpr Address sdk_base = 0x7500000000;

constexpr Address guest_address(Address image_offset) {
    return a64::offset_by(sdk_base, image_offset);
}

class SdkImage {
public:
    static Result<SdkImage> parse(Bytes file);

    SdkImage(SdkImage&&) = default;  // never copied: the module views the image's bytes

    const lifter::Image& code() const { return code_; }
    const elf::Module& module() const { return module_; }

    // Whether a pointer may be taken for one to a function: the module's header is not code.
    bool may_be_function(Address address) const;

    std::optional<Address> symbol(std::string_view name) const;

    // The function symbols of an address, in the order of the symbol table.
    std::span<const std::string> function_names(Address address) const;

    // The function that a relocation puts into the pointer at `slot`.
    std::optional<Address> code_slot(Address slot) const;

private:
    SdkImage() = default;

    void index_symbols();
    Result<> index_code_slots();

    lifter::Image code_;
    elf::Module module_;
    std::unordered_map<std::string, Address> symbols_;
    std::unordered_map<Address, std::vector<std::string>> function_names_;
    std::unordered_map<Address, Address> code_slots_;
};

}  // namespace ks::sdklift
