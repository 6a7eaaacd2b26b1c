/*
 * Writes small containers in memory from assembled stages, reads them back, and compares the
 * result with the sections they were built from. The stage helpers are shared by the tests, scan()
 * collects what a container yields, and code_of() cuts out the bytes a stage's code should equal.
 * Damaged inputs are good containers with a field or a byte overwritten, or with the tail cut off.
 * Scanned stages are views into the bytes that were scanned, so a container has to outlive the
 * programs read from it. Searching memory, container identity and DAT files are tested in the same
 * way.
 */
#include "gfx/vulkan/prepare/container.h"

#include <gtest/gtest.h>

#include "gfx/vulkan/prepare/dat_container.h"
#include "sample/shader_container/container_writer.h"

namespace ks::gfx::vk {
namespace {

using shader_asm::Sections;
using shader_container::Variation;

Sections sections(std::string_view source) { return shader_asm::assemble_sections(source).value(); }

// Assembled on the first call and kept until the process ends, so views that code_of() takes into
// its data stay valid in every test.
const Sections& vertex() {
    static const Sections s =
        sections(".stage vertex\nALD.128 R0, attr0\nAST.128 position, R0\nEXIT\n");
    return s;
}
const Sections& fragment() {
    static const Sections s = sections(
        ".stage fragment\n.const 1.5 2.5\nMOV R0, c[1][0]\nMOV R1, R0\nMOV R2, R0\n"
        "MOV R3, R0\nEXIT\n");
    return s;
}
const Sections& compute() {
    static const Sections s = sections(".stage compute\n.group 8 4 2\n.shared 256\nEXIT\n");
    return s;
}
const Sections& control() {
    static const Sections s = sections(".stage control\n.vertices 3\nEXIT\n");
    return s;
}

// The control section says how long the code is, which leaves out whatever follows it in the data.
// Graphics code starts 48 bytes into the data, compute code at its first byte. The result is a
// view into the stage, which must stay alive.
ByteView code_of(const Sections& stage, bool graphics) {
    const auto layout = gfx::parse_control_section(stage.control).value();
    return ByteView(stage.data).subspan(graphics ? 48 : 0, layout.layout.code_size);
}

// A refused container adds one entry with variation ~0u and no stages, so a refusal differs from a
// scan without programs and callers may still read element 0. A size of 1 alone therefore does not
// prove success; check a stage as well.
std::vector<ScannedProgram> scan(ByteView container, std::uint64_t source = 0) {
    std::vector<ScannedProgram> programs;
    if (!scan_container(container, source, false,
                        [&](const ScannedProgram& p) { programs.push_back(p); }))
        programs.push_back({.variation = ~0u});
    return programs;
}

TEST(ContainerScan, YieldsEveryVariationsStagesAsTheAssemblerMadeThem) {
    const Bytes container = shader_container::write_bnsh(
        "sample.bnsh",
        {Variation{{{{vertex(), fragment()}, {}, {}}}}, Variation{{{{compute()}, {}, {}}}}});
    const auto programs = scan(container);
    ASSERT_EQ(programs.size(), 2u);
    const ScannedProgram& drawn = programs[0];
    ASSERT_TRUE(drawn.vertex && drawn.fragment);
    EXPECT_FALSE(drawn.compute);
    EXPECT_TRUE(std::ranges::equal(drawn.vertex->code, code_of(vertex(), true)));
    EXPECT_TRUE(std::ranges::equal(drawn.fragment->code, code_of(fragment(), true)));
    // Two floats of four bytes each, 1.5 and 2.5, make the 8 bytes.
    ASSERT_EQ(drawn.fragment->constants.size(), 8u);
    EXPECT_EQ(load<float>(drawn.fragment->constants.data()), 1.5f);
    EXPECT_EQ(drawn.vertex->program, ~0u);
    const ScannedProgram& dispatched = programs[1];
    ASSERT_TRUE(dispatched.compute);
    EXPECT_EQ(dispatched.compute->compute.work_group, (std::array<std::uint32_t, 3>{8, 4, 2}));
    EXPECT_EQ(dispatched.compute->compute.shared_memory, 256u);
    EXPECT_TRUE(std::ranges::equal(dispatched.compute->code, code_of(compute(), false)));
}

TEST(ContainerScan, TriesTheProgramsInTurnAndSkipsTessellatedVariations) {
    const Bytes container = shader_container::write_bnsh(
        "order", {// Only the program at 16 is taken once it has a vertex stage.
                  Variation{{{{fragment()}, {compute()}, {vertex(), fragment()}}}},
                  // A control stage in a tried program skips the variation.
                  Variation{{{{vertex()}, {}, {control()}}}},
                  // A fragment stage alone is no program.
                  Variation{{{{fragment()}, {}, {}}}}});
    std::uint32_t variations = 0;
    std::vector<ScannedProgram> programs;
    variations = scan_container(container, 0, true, [&](const ScannedProgram& p) {
                     programs.push_back(p);
                 })->variations;
    // Skipped variations are counted too: three are read, though only the first yields a program.
    EXPECT_EQ(variations, 3u);
    ASSERT_EQ(programs.size(), 1u);
    // The compute stage of the second program must not be carried into the result taken from the
    // third.
    EXPECT_TRUE(programs[0].vertex && programs[0].fragment && !programs[0].compute);
    EXPECT_TRUE(programs[0].fragment->scaled);
}

// Works on its own copy, so one good container serves every row. The low bytes of value are
// written, which relies on a little-endian host; width is at most 8 and at + width must stay
// within the bytes.
Bytes with_word(Bytes bytes, std::size_t at, std::uint64_t value, std::size_t width = 4) {
    std::memcpy(&bytes[at], &value, width);
    return bytes;
}

TEST(ContainerScan, RefusesContainersWhoseTablesLieOutside) {
    const Bytes good = shader_container::write_bnsh("t", {Variation{{{{vertex()}, {}, {}}}}});
    const std::size_t grsc = 96;
    struct Row {
        const char* name;
        Bytes container;
    };
    // Each row breaks one field: the 16-bit offset at 22, the 32-bit size at 28, or, counted from
    // grsc, the variation count at 28 and the 64-bit array location at 32. The array row starts
    // inside the container, 32 bytes before its end, so checking the start alone would not refuse
    // it.
    const Row rows[] = {
        {"no variations", with_word(good, grsc + 28, 0)},
        {"200001 variations", with_word(good, grsc + 28, 200001)},
        {"grsc past the end", with_word(good, 22, good.size() - 8, 2)},
        {"variation array past the end", with_word(good, grsc + 32, good.size() - 32, 8)},
        {"size beyond the bytes", with_word(good, 28, good.size() + 4096)},
        {"size below a header", with_word(good, 28, 95)},
    };
    for (const Row& row : rows)
        EXPECT_FALSE(scan_container(row.container, 0, false, [](const auto&) {})) << row.name;
    // The untouched container has to pass, or the refusals above would prove nothing.
    EXPECT_TRUE(scan_container(good, 0, false, [](const auto&) {}));
}

TEST(ContainerScan, LocationsInTheGuestRangeItCameFromAreMovedIntoTheCopy) {
    const Bytes good = shader_container::write_bnsh("t", {Variation{{{{vertex()}, {}, {}}}}});
    const std::uint64_t source = 0x8000'0000;
    // The array lies at 136, so the field holds 0x80000088. Less the source address that is 136
    // again; with source 0 it is an offset far past the end.
    const Bytes moved = with_word(good, 96 + 32, source + 136, 8);
    EXPECT_EQ(scan(moved, source).size(), 1u);
    EXPECT_TRUE(scan(moved, source)[0].vertex);
    EXPECT_FALSE(scan(moved, 0)[0].vertex);  // read from a file: not an offset, not inside
}

TEST(ContainerScan, ACorruptedOrShortenedContainerIsNeverReadOutside) {
    const Bytes good = shader_container::write_bnsh(
        "t", {Variation{{{{vertex(), fragment()}, {}, {}}}}, Variation{{{{compute()}, {}, {}}}}});
    for (std::size_t size = 0; size < good.size(); size += 7) {
        const Bytes cut(good.begin(), good.begin() + size);
        EXPECT_FALSE(scan_container(cut, 0, false, [](const auto&) {})) << size;
    }
    // Inverting a byte always changes it. The scan's result is not checked, since some flips may
    // leave a readable container; only where the code views lie matters.
    for (std::size_t at = 0; at < good.size(); ++at) {
        Bytes bad = good;
        bad[at] ^= 0xFF;
        scan_container(bad, 0, false, [&](const ScannedProgram& p) {
            for (const auto* d : {&p.vertex, &p.fragment, &p.compute})
                if (*d) {
                    // A failed ASSERT returns from this callback only, so the scan goes on to the
                    // next program.
                    ASSERT_GE((*d)->code.data(), bad.data());
                    ASSERT_LE((*d)->code.data() + (*d)->code.size(), bad.data() + bad.size());
                }
        });
    }
}

TEST(ContainerSearch, FindsTheHeaderBelowAPoolWhenItsSizeReachesPastThePool) {
    Bytes memory(64 * 1024);
    const Bytes container = shader_container::write_bnsh("t", {Variation{{{{vertex()}, {}, {}}}}});
    // A multiple of the 4096 passed to the search, as is the second header's place further down.
    const std::size_t at = 8192;
    std::memcpy(&memory[at], container.data(), container.size());
    const std::uint64_t base = 0x1000'0000;
    // An address 64 bytes before the container's end, so the header's size reaches past it.
    const std::uint64_t inside = base + at + container.size() - 64;
    const auto found = find_container(memory, base, inside, 4096);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->offset, at);
    EXPECT_EQ(found->size, container.size());
    // A header whose container ends below the pool ends the search.
    EXPECT_FALSE(find_container(memory, base, base + at + container.size() + 4096, 4096));
    // Nor is a size that runs past the mapped memory believed.
    const std::size_t last = memory.size() - 4096;
    // Only the 96 header bytes are copied, 4096 bytes before the end of memory, and the size is
    // then set to 1 MiB. It covers the address searched from, so only the end of the mapped memory
    // speaks against it.
    std::memcpy(&memory[last], container.data(), 96);
    store<std::uint32_t>(&memory[last + 28], 1 << 20);
    EXPECT_FALSE(find_container(memory, base, base + last + 100, 4096));
}

TEST(ContainerIdentity, IsTheSameAnywhereAndChangesWithTheName) {
    // Both names have five letters, so their length cannot tell the containers apart.
    const Bytes a = shader_container::write_bnsh("alpha", {Variation{{{{vertex()}, {}, {}}}}});
    const Bytes b = shader_container::write_bnsh("alphb", {Variation{{{{vertex()}, {}, {}}}}});
    // The copy lies at another address, which must not enter the identity.
    const Bytes copy = a;
    EXPECT_EQ(container_identity(a, *container_header(a)),
              container_identity(copy, *container_header(copy)));
    EXPECT_NE(container_identity(a, *container_header(a)),
              container_identity(b, *container_header(b)));
}

TEST(DatContainer, EveryUsableEntryIsOneStage) {
    Bytes dat = shader_container::write_dat({vertex(), fragment(), compute(), control()});
    std::vector<StageDesc> stages;
    auto collect = [&](const StageDesc& d) { stages.push_back(d); };
    EXPECT_EQ(scan_dat(dat, false, collect), 4u);
    ASSERT_EQ(stages.size(), 4u);
    EXPECT_EQ(stages[0].stage, nvn_shader_stage::vertex);
    EXPECT_EQ(stages[1].stage, nvn_shader_stage::fragment);
    EXPECT_EQ(stages[1].constants.size(), 8u);
    EXPECT_EQ(stages[2].stage, nvn_shader_stage::compute);
    EXPECT_EQ(stages[3].stage, nvn_shader_stage::tess_control);
    EXPECT_TRUE(std::ranges::equal(stages[0].code, code_of(vertex(), true)));

    EXPECT_EQ(scan_dat(shader_container::write_dat({}), false, collect), 0u);
    // An entry below 24 bytes, or whose control section is below 1888 bytes, is skipped.
    const std::uint32_t offsets = load<std::uint32_t>(&dat[8]);
    // The words at 8 and 20 locate the tables of entry offsets and entry sizes. The first entry is
    // spoiled through its size, the second through the control section size 8 bytes into the
    // entry, which leaves two of the four.
    const std::uint32_t sizes = load<std::uint32_t>(&dat[20]);
    store<std::uint32_t>(&dat[sizes], 23);
    const std::uint32_t second = load<std::uint32_t>(&dat[offsets + 4]);
    store<std::uint32_t>(&dat[second + 8], 1887);
    stages.clear();
    EXPECT_EQ(scan_dat(dat, false, collect), 2u);
    EXPECT_FALSE(scan_dat(ByteView(dat).first(31), false, collect));
}

}  // namespace
}  // namespace ks::gfx::vk
