/*
 * Checks a memory sweep for shader container headers against headers planted at known pages of a
 * mapping. PlantedMemory writes one real container and copies its header with other claimed sizes,
 * Lines collects what the sweep prints, and the tests compare has_seen, the returned counts and
 * the printed text with what was planted. The first test runs one MemorySweep three times, so its
 * later expectations rest on what the earlier sweeps remembered.
 */
#include "gfx/vulkan/prepare/memory_sweep.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/bytes.h"
#include "platform/virtual_memory.h"
#include "sample/shader_container/container_writer.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t page = platform::page_size;

// A real container at page 1, and headers that claim other sizes further on.
struct PlantedMemory {
    platform::Mapping memory = platform::Mapping::allocate(64 * page).value();
    std::uint32_t real_size = 0;

    PlantedMemory() {
        const Bytes container = shader_container::write_bnsh("planted.bnsh", {});
        real_size = static_cast<std::uint32_t>(container.size());
        std::memcpy(at(1), container.data(), container.size());
        claim(8, 300u << 10);        // large: a line of its own
        claim(12, 95);               // too small to be a container
        claim(16, (64u << 20) + 1);  // too large
    }
    std::uint8_t* at(std::size_t index) const { return memory.data() + index * page; }
    std::uint64_t address(std::size_t index) const { return memory.address() + index * page; }
    // Copies the first 32 bytes of the container at page 1, then overwrites the size at offset 28,
    // so that container must be in place before the first call. A second call for a page replaces
    // its claim: page 8 goes from 300 KB to 400 KB in the first test.
    void claim(std::size_t index, std::uint32_t size) const {
        std::memcpy(at(index), at(1), 32);
        std::memcpy(at(index) + 28, &size, 4);
    }
};

struct Lines {
    std::vector<std::string> lines;
    // The callback holds a pointer to this object, which must stay in place and outlive it; the
    // tests declare it before the sweep.
    MemorySweep::Print print() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    // Compares whole lines, the closing newline included.
    bool has(const std::string& text) const {
        return std::ranges::any_of(lines, [&](const std::string& l) { return l == text; });
    }
};

TEST(MemorySweep, FindsThePlantedHeadersOnceAndReportsTheLargeOne) {
    const PlantedMemory planted;
    Lines out;
    MemorySweep sweep({}, out.print());
    const SweepResult first = sweep.sweep({.frame = 7, .fight_near = true});
    EXPECT_TRUE(sweep.has_seen(planted.address(1), planted.real_size));
    EXPECT_TRUE(sweep.has_seen(planted.address(8), 300u << 10));
    EXPECT_FALSE(sweep.has_seen(planted.address(12), 95));
    EXPECT_FALSE(sweep.has_seen(planted.address(16), (64u << 20) + 1));
    // Lower bounds, as the sweep is not told where the planted pages are and may meet other
    // headers in the process; pages 1 and 8 make the two.
    EXPECT_GE(first.new_headers, 2);
    EXPECT_GE(first.steps, 4u);  // pages never touched are not read
    EXPECT_TRUE(
        out.has(fmt::format("nvn_vk_sweep: a container of 300 KB is in memory at {:x}, "
                            "first seen by the sweep that began at frame 7 (near a fight)\n",
                            planted.address(8))))
        << fmt::format("{}", fmt::join(out.lines, ""));
    EXPECT_TRUE(std::ranges::any_of(out.lines, [](const std::string& l) {
        return l.starts_with("nvn_vk_sweep: sweep from frame 7: ") &&
               l.find(" new container headers (") != std::string::npos;
    }));
    // The real container counts as seen but is too small for a line of its own.
    EXPECT_FALSE(
        out.has(fmt::format("nvn_vk_sweep: a container of {} KB is in memory at {:x}, "
                            "first seen by the sweep that began at frame 7 (near a "
                            "fight)\n",
                            planted.real_size >> 10, planted.address(1))));

    // Seen before: the next sweep counts neither again.
    out.lines.clear();
    sweep.sweep({.frame = 9, .fight_near = false});
    EXPECT_FALSE(std::ranges::any_of(out.lines, [&](const std::string& l) {
        return l.find(fmt::format("{:x}", planted.address(8))) != std::string::npos;
    }));

    // A header whose size changed is another container.
    planted.claim(8, 400u << 10);
    out.lines.clear();
    sweep.sweep({.frame = 11, .fight_near = false});
    EXPECT_TRUE(
        out.has(fmt::format("nvn_vk_sweep: a container of 400 KB is in memory at {:x}, "
                            "first seen by the sweep that began at frame 11 (no fight)\n",
                            planted.address(8))));
}

TEST(MemorySweep, LeavesTheGameImageAndUnreadableMemoryAlone) {
    const PlantedMemory planted;
    Lines out;
    // The image range covers all 64 planted pages, so the header at page 8 lies inside it.
    MemorySweep in_image({.image_start = planted.address(0), .image_size = 64 * page}, out.print());
    in_image.sweep({});
    EXPECT_FALSE(in_image.has_seen(planted.address(8), 300u << 10));

    // Pages made unreadable split the region; the headers beyond are still found, the ones inside
    // are not read.
    ASSERT_TRUE(platform::protect(planted.address(6), 4 * page, platform::Access::none));
    // Pages 6 to 9 are closed, which hides the header at page 8 and leaves page 1 readable. A new
    // object remembers nothing from in_image.
    MemorySweep around({}, out.print());
    around.sweep({});
    EXPECT_TRUE(around.has_seen(planted.address(1), planted.real_size));
    EXPECT_FALSE(around.has_seen(planted.address(8), 300u << 10));
    // The checks above are EXPECTs, so access is given back even when one fails.
    ASSERT_TRUE(platform::protect(planted.address(6), 4 * page, platform::Access::read_write));
}

}  // namespace
}  // namespace ks::gfx::vk
