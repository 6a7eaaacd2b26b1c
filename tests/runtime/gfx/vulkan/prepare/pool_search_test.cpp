#include "gfx/vulkan/prepare/pool_search.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <cstring>

#include <fmt/format.h>

#include "gfx/common/set_shaders_timing.h"
#include "gfx/vulkan/prepare/container.h"
#include "platform/virtual_memory.h"
#include "sample/shader_asm/assembler.h"
#include "sample/shader_container/container_writer.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t page = platform::page_size;

Bytes sample_container() {
    const auto vertex = shader_asm::assemble_sections(
                            ".stage vertex\nALD.128 R0, attr0\nAST.128 position, R0\nEXIT\n")
                            .value();
    const auto fragment =
        shader_asm::assemble_sections(".stage fragment\nMOV R0, R0\nEXIT\n").value();
    std::vector<shader_container::Variation> variations(
        12, shader_container::Variation{{{{vertex, fragment}, {}, {}}}});
    return shader_container::write_bnsh("pooled.bnsh", variations);
}

// 256 pages of the game's memory, and an inaccessible one above them.
struct Memory {
    platform::Mapping mapping = [] {
        platform::Mapping made = platform::Mapping::allocate(257 * page).value();
        (void)platform::protect(made.address() + 256 * page, page, platform::Access::none);
        return made;
    }();
    std::uint64_t at(std::size_t index) const { return mapping.address() + index * page; }
    void place(std::size_t index, ByteView bytes) const {
        std::memcpy(mapping.data() + index * page, bytes.data(), bytes.size());
    }
};

struct Lines {
    std::vector<std::string> lines;
    PoolSearch::Print print() {
        return [this](const std::string& line) { lines.push_back(line); };
    }
};

PoolSearchSettings unlimited() { return {.budget = std::chrono::milliseconds(0)}; }

// The container around a pool is found by walking down to its header, copied once, and known
// again at the same place and, by its first bytes and name, at another; a pool with nothing
// below is searched once.
TEST(PoolSearch, FindsTheContainerAroundAPoolOnceWhereverItLies) {
    const Bytes container = sample_container();
    ASSERT_GT(container.size(), 2 * page);  // the walk takes more than one step
    const Memory memory;
    memory.place(3, container);
    const std::uint64_t pool = memory.at(3) + container.size() - 64;
    Lines out;
    PoolSearch search(unlimited(), out.print());

    set_shaders_timing = {};
    const std::optional<FoundPoolContainer> found = search.pool_created(pool, 5, false);
    ASSERT_TRUE(found);
    // The search and the copy are the game thread's time.
    EXPECT_GT(set_shaders_timing.container_search.count(), 0);
    EXPECT_GT(set_shaders_timing.container_copy.count(), 0);
    EXPECT_EQ(set_shaders_timing.container,
              set_shaders_timing.container_search + set_shaders_timing.container_copy);
    EXPECT_EQ(found->number, 1);
    EXPECT_EQ(found->address, memory.at(3));
    EXPECT_TRUE(std::ranges::equal(found->copy, container));
    EXPECT_TRUE(scan_container(found->copy, found->address, false, [](const auto&) {}));
    EXPECT_FALSE(search.pool_created(pool, 6, false));
    EXPECT_FALSE(search.pool_created(memory.at(3) + 100, 6, false));
    EXPECT_EQ(search.counts().known_pools, 2u);
    EXPECT_EQ(search.counts().searches, 1u);

    // Moved elsewhere, the old place overwritten: the same container, not queued again.
    memory.place(100, container);
    std::memset(memory.mapping.data() + 3 * page, 0, 32);
    EXPECT_FALSE(search.pool_created(memory.at(100) + 200, 7, false));
    EXPECT_EQ(search.counts().searches, 2u);
    EXPECT_EQ(search.counts().records, 1);
    EXPECT_EQ(search.counts().queued, 1u);

    // A header whose size does not reach the pool ends the search without a container.
    Bytes small = container;
    const std::uint32_t least = 96;
    std::memcpy(small.data() + 28, &least, 4);
    memory.place(200, ByteView(small).first(page));
    EXPECT_FALSE(search.pool_created(memory.at(201) + 16, 8, false));
    EXPECT_EQ(search.counts().searches, 3u);

    // A size past the end of the mapped memory is not believed, nor copied.
    Bytes huge = container;
    const std::uint32_t past = 512 * page;
    std::memcpy(huge.data() + 28, &past, 4);
    memory.place(230, ByteView(huge).first(page));
    EXPECT_FALSE(search.pool_created(memory.at(230) + 4 * page, 9, false));
    EXPECT_EQ(search.counts().searches, 4u);
    EXPECT_EQ(search.counts().queued, 1u);
    EXPECT_TRUE(out.lines.empty());  // no log asked for
}

TEST(PoolSearch, APoolWithNothingBelowIsSearchedOnce) {
    const Memory memory;
    PoolSearch search(unlimited(), {});
    const std::uint64_t pool = memory.at(250);
    EXPECT_FALSE(search.pool_created(pool, 1, true));
    EXPECT_FALSE(search.pool_created(pool, 2, true));
    EXPECT_EQ(search.counts().searches, 1u);
    EXPECT_EQ(search.counts().slot_answers, 1u);

    PoolSearchSettings off = unlimited();
    off.on = false;
    PoolSearch nothing(off, {});
    const Memory planted;
    planted.place(3, sample_container());
    EXPECT_FALSE(nothing.pool_created(planted.at(3) + 64, 1, false));
    EXPECT_EQ(nothing.counts().searches, 0u);
}

// A search that walks down to the step where a lower pool's failed search began ends there
// without a container: below lies a header that reaches no further than that pool. A pool below
// the failed one in the same step is searched whole, as the header may reach past it.
TEST(PoolSearch, AFailedSearchAnswersTheSearchesOfPoolsAboveIt) {
    const Bytes container = sample_container();
    const Memory memory;
    Bytes short_one = container;
    const std::uint32_t to_page_201 = page + 64;  // the header at page 200 reaches 201 + 64
    std::memcpy(short_one.data() + 28, &to_page_201, 4);
    memory.place(200, ByteView(short_one).first(page));
    PoolSearch search(unlimited(), {});

    EXPECT_FALSE(search.pool_created(memory.at(201) + 128, 1, false));
    EXPECT_EQ(search.counts().interval_answers, 0u);
    EXPECT_FALSE(search.pool_created(memory.at(205) + 16, 2, false));
    EXPECT_EQ(search.counts().interval_answers, 1u);
    EXPECT_EQ(search.counts().searches, 2u);

    // Lower in the same step than the failed pool: the header reaches past it.
    const std::optional<FoundPoolContainer> found =
        search.pool_created(memory.at(201) + 32, 3, false);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->address, memory.at(200));
    EXPECT_EQ(search.counts().interval_answers, 1u);
}

TEST(PoolSearch, SaysWhatItFoundAndWhatItCouldNotParse) {
    const Bytes container = sample_container();
    const Memory memory;
    memory.place(3, container);
    Lines out;
    PoolSearchSettings logged = unlimited();
    logged.log = true;
    PoolSearch search(logged, out.print());
    search.log_call(memory.at(3) + 512);
    const auto found = search.pool_created(memory.at(3) + 512, 9, false);
    ASSERT_TRUE(found);
    search.parsed(*found, 12, 12, 12, 9, true);
    ASSERT_EQ(out.lines.size(), 3u);
    EXPECT_TRUE(out.lines[0].starts_with(
        fmt::format("nvn_vk_cscan: control {0:x}, variation program {0:x}: ", memory.at(3) + 512)));
    EXPECT_TRUE(out.lines[1].starts_with(
        fmt::format("nvn_vk_cscan: frame 9: control {:x} -> container {:x} ({} KB), ",
                    memory.at(3) + 512, memory.at(3), container.size() / 1024)));
    EXPECT_TRUE(out.lines[1].ends_with(" ms (pool)\n"));
    EXPECT_EQ(out.lines[2], fmt::format("nvn_vk_cscan: container #0 \"pooled.bnsh\" at {:x}, {} "
                                        "KB, 12 variations, 12 queued (frame 9, IN A FIGHT)\n",
                                        memory.at(3), container.size() / 1024));
    EXPECT_EQ(search.counts().variations, 12u);
    EXPECT_EQ(search.counts().pairs, 12u);

    PoolSearch quiet(unlimited(), out.print());
    out.lines.clear();
    quiet.parsed(*found, -1, 0, 0, 3, false);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_TRUE(
        out.lines[0].ends_with("(frame 3, no fight): NOT UNDERSTOOD (no grsc block or variation "
                               "array out of the file)\n"));

    // Parsed from its copy on a worker, a container not understood is told of by where the copy
    // came from.
    out.lines.clear();
    quiet.parsed(*found, -1, 0, 0, 3, false, true);
    ASSERT_EQ(out.lines.size(), 1u);
    EXPECT_EQ(out.lines[0],
              fmt::format("nvn_vk_cscan: container #0 ({} KB, copied from {:x}): NOT UNDERSTOOD "
                          "(no grsc block or variation array out of the file)\n",
                          container.size() / 1024, memory.at(3)));
}

}  // namespace
}  // namespace ks::gfx::vk
