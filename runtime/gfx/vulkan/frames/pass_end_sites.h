// The pass-end test (KS_VK_PASSWHY): how many render passes each place in the renderer ended, so
// that a frame cut into many small passes shows who cut it. A place is the code address that asked
// for the end; the report gives it as an offset into its module, for addr2line.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace ks::gfx::vk {

class PassEndSites {
public:
    static constexpr std::size_t size = 64;  // places counted; a new one past them is not
    static constexpr std::size_t reported = 16;

    using ModuleOffset = std::uintptr_t (*)(std::uintptr_t address);
    // The address's offset into the program or library that holds it.
    static std::uintptr_t module_offset(std::uintptr_t address);

    void count(std::uintptr_t site);
    // A line for each of the places that ended the most passes, most first, at most `reported`;
    // the table is empty afterwards.
    std::string report(ModuleOffset offset = module_offset);

private:
    struct Site {
        std::uintptr_t site = 0;
        std::uint64_t count = 0;
    };
    std::array<Site, size> sites_{};
    std::size_t used_ = 0;
};

}  // namespace ks::gfx::vk
