// The frame walk against readelf's reading of the same tables.
#include "cxx/frame_walk.h"

#include <gtest/gtest.h>

#include <numeric>

#include "base/elf_records.h"
#include "base/text.h"
#include "platform/virtual_memory.h"
#include "tests/support/support.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using test::must;
using Words = std::vector<std::string_view>;

// Maps a shared library for good, gives it a MOD0 header and registers it.
GuestAddress register_library(const Path& path) {
    // The module header takes the last 32 bytes of the 8 MiB, out of the way of the library's own
    // segments.
    constexpr std::uint32_t span = 8 << 20, module_header = span - 32;
    const Bytes contents = must(read_file(path));
    const ByteView file(contents);
    platform::Mapping memory = must(platform::Mapping::allocate(span));
    const auto header = must(file.read<elf::FileHeader>(0));
    std::uint8_t* const module = memory.data() + module_header;
    for (const auto& segment : must(file.read_array<elf::ProgramHeader>(
             header.program_header_offset, header.program_header_count))) {
        if (segment.type == elf::SegmentType::load)
            std::memcpy(memory.data() + segment.address, &file[segment.offset], segment.file_size);
        // The offset counts from the module header, which lies above the segments, so it is
        // negative: a table at 0x1000 gives 0x1000 - 0x7fffe0 = -0x7fefe0.
        if (segment.type == elf::SegmentType::eh_frame)
            store<std::int32_t>(module + sizeof(elf::ModuleHeader),
                                segment.address - module_header);
    }
    store(memory.data() + elf::ModuleHeader::pointer_address, module_header);
    // Without the magic number the module must be refused, so the magic is stored last and the
    // registration repeated.
    EXPECT_FALSE(unwind_register_module(memory.address(), span));
    store(module, elf::ModuleHeader::expected_magic);
    EXPECT_TRUE(unwind_register_module(memory.address(), span));
    // The registered module goes on being read by its address, so the mapping must outlive this
    // function.
    return memory.keep();
}

// A row of readelf's tables: the CFA, then a rule for each of the registers in `columns`.
struct Row {
    // `end` is exclusive. `columns` and `cells` run in step, and index 0 of both belongs to the
    // CFA.
    std::uint64_t start, end;
    Words columns, cells;
};

std::uint64_t hex_number(std::string_view text) {
    return parse_integer<std::uint64_t>(text, 16).value();
}

std::vector<Row> rows_of(std::string_view listing) {
    std::vector<Row> rows;
    Words columns;
    std::uint64_t function_end = 0;
    for (const std::string_view line : split_lines(listing)) {
        Words words = split_words(line);
        // Such words are notes, and would shift the cells against their columns.
        std::erase_if(words, [](std::string_view word) { return word.starts_with('('); });
        if (words.empty()) {
            // A blank line ends a function. Rows that follow without a new FDE line, such as those
            // of a CIE, are then skipped.
            function_end = 0;
        } else if (line.contains(" FDE ")) {
            function_end = hex_number(line.substr(line.find("..") + 2));
        } else if (words[0] == "LOC") {
            columns.assign(words.begin() + 1, words.end());
        } else if (function_end != 0) {
            // A row first reaches to the end of its function and is cut short when the next one
            // appears. For a function that ends at 0x40 with rows at 0 and 8, the first becomes 0
            // to 8 and the second 8 to 0x40.
            if (!rows.empty() && rows.back().end == function_end)
                rows.back().end = hex_number(words[0]);
            rows.push_back(
                {hex_number(words[0]), function_end, columns, {words.begin() + 1, words.end()}});
        }
    }
    return rows;
}

// Null for a register that calls do not preserve.
std::uint64_t* register_named(unwind_regs& regs, std::string_view name) {
    if (name == "sp" || name == "ra")
        return &regs.x[name == "sp" ? core::stack_pointer : core::link_register];
    const int number = parse_integer<int>(name.substr(1)).value();
    // Registers v8 to v15 take places 0 to 7 of `d`, so v10 is found at 2.
    if (name[0] == 'v')
        return number >= 8 && number <= 15 ? &regs.d[number - 8] : nullptr;
    // Names with z are left out, as their numbers would otherwise pick a general register.
    return name[0] != 'z' && number >= 19 && number <= 30 ? &regs.x[number] : nullptr;
}

// Every word of the stack holds the complement of its own address.
unwind_regs caller_by(const Row& row, unwind_regs frame) {
    // The sign stays in the text that is parsed, so "sp+32" adds 32 and "x29-16" takes 16 away.
    const auto number = [](std::string_view text) { return parse_integer<int>(text).value(); };
    const std::string_view rule = row.cells[0];
    const std::size_t sign = rule.find_first_of("+-");
    const GuestAddress cfa =
        *register_named(frame, rule.substr(0, sign)) + number(rule.substr(sign));
    unwind_regs caller = frame;
    caller.x[core::stack_pointer] = cfa;
    for (std::size_t i = 1; i < row.cells.size(); ++i) {
        std::uint64_t* const value = register_named(caller, row.columns[i]);
        // A cell "c-16" means saved at CFA - 16, and the stack's pattern makes that word ~(CFA -
        // 16). A cell that starts with r names another register, which is read from `frame`
        // because `caller` has already changed. With other cells the register keeps its value.
        if (value && row.cells[i].starts_with('c'))
            *value = ~(cfa + number(row.cells[i].substr(1)));
        else if (value && row.cells[i].starts_with('r'))
            *value = *register_named(frame, row.cells[i]);
    }
    return caller;
}

// Steps from the first and the last instruction of every row, and returns the number of rows.
std::size_t compare_with_readelf(const Path& library) {
    std::vector<std::uint64_t> stack(1 << 16);
    for (std::uint64_t& word : stack)
        word = ~core::guest_address(&word);
    unwind_regs frame{};
    std::iota(frame.d.begin(), frame.d.end(), 1);
    // The registers point to places 800 bytes apart, so a CFA computed from the wrong register
    // comes out wrong, and offsets both ways stay inside the stack.
    for (std::size_t i = 0; i < frame.x.size(); ++i)
        frame.x[i] = core::guest_address(&stack[1000 + 100 * i]);

    const GuestAddress base = register_library(library);
    Command readelf = Command{"readelf"}.add("--debug-dump=frames-interp", library);
    readelf.capture_errors = false;
    const std::string listing = test::output_of(readelf);
    const std::vector<Row> rows = rows_of(listing);
    for (const Row& row : rows) {
        for (const std::uint64_t call : {row.start, row.end - 4}) {
            // For an empty row, end - 4 would lie before the row and be judged by the wrong rules.
            if (row.start == row.end)
                break;
            unwind_regs regs = frame;
            // The walk takes a return address, which is one instruction past the call. For the
            // last instruction of a row it is already the start of the next row, so the walk must
            // look up the instruction before it.
            regs.pc = base + call + 4;
            // "exp" stands for a CFA given by an expression, which the walk refuses. The registers
            // must then be as they were.
            const bool supported = row.cells[0] != "exp";
            EXPECT_EQ(unwind_step_frame(regs).has_value(), supported) << std::hex << call;
            const unwind_regs expected = supported ? caller_by(row, frame) : frame;
            EXPECT_EQ(regs.x, expected.x) << std::hex << call;
            EXPECT_EQ(regs.d, expected.d) << std::hex << call;
            EXPECT_TRUE(!supported || regs.pc == expected.x[core::link_register]);
            // One wrong row tends to bring thousands more, so the first ends the comparison. The 0
            // then fails the caller's count as well.
            if (testing::Test::HasFailure())
                return 0;
        }
    }

    // A frame that points nowhere, and an address in no function.
    unwind_regs lost{.pc = base + rows.at(1).start + 4, .stack_page = base};
    EXPECT_STREQ(unwind_step_frame(lost).error(), cfi_not_understood);
    // 7 MiB lies inside the registered span, but above the library's functions.
    EXPECT_STREQ(unwind_find_fde(base + (7 << 20)).error(), no_unwind_tables);
    return rows.size();
}

TEST(FrameWalk, AgreesWithReadelfOnAWholeLibrary) {
    // The lower bound catches a listing that yields no rows, for which the comparison would pass
    // without checking a thing.
    EXPECT_GT(compare_with_readelf("/usr/aarch64-linux-gnu/lib/libstdc++.so.6"), 10'000u);
}

TEST(FrameWalk, AgreesWithReadelfOnRareInstructions) {
    const test::Scratch folder;
    const Path tools = test::repository() / "deps/llvm/bin";
    test::output_of(Command{tools / "clang"}.add(
        "--target=aarch64-linux-gnu", "-c",
        test::repository() / "tests/runtime/cxx/testdata/rare_cfi.S", "-o", folder / "rare.o"));
    // The --eh-frame-hdr option adds the segment from which register_library fills in the table's
    // offset.
    test::output_of(Command{tools / "ld.lld"}.add("-shared", "--eh-frame-hdr", folder / "rare.o",
                                                  "-o", folder / "rare.so"));
    EXPECT_EQ(compare_with_readelf(folder / "rare.so"), 6u);
}

}  // namespace
}  // namespace ks::cxx
