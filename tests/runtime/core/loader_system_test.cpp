// The sanitizers keep the guest's addresses for themselves, so this runs without them.
#include "core/loader.h"

#include <gmock/gmock.h>

#include "core/relocations.h"
#include "core/trace.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::core {
namespace {

using testing::HasSubstr;

struct Rela {
    std::uint64_t offset;
    std::uint32_t type, symbol;
    std::int64_t addend;
};

// A relocation names its symbol by position in this array, so 5 is the first number past the end.
constexpr DynSym symbols[] = {
    {"", 0, 0}, {"own", 0x40, 1}, {"stub", 0, 0}, {"weak", 0, 0}, {"weak_data", 0, 0}};
constexpr std::uint64_t target = 0x1000, table = 0x100, image_size = 0x3000;
constexpr std::uint64_t untouched = 0x5A5A;

// Loads an image with one relocation in a process of its own, and prints what `target` holds then.
test::Ending load_with(
    const Rela& entry, std::size_t cut_off = 0, const std::function<void()>& then = [] {}) {
    // The image starts 0x1000 bytes into the file, and the file ends with the target word, so
    // cutting off a single byte already leaves the image short.
    Bytes file(0x1000 + target + 8);
    std::uint8_t* const image = &file[0x1000];
    // The upper half of `info` holds the binding, where 2 means weak. Symbol 2 goes without the
    // mark and gets a stub's address, where the weak symbol 3 gets 0.
    for (const int weak : {3, 4})
        store(image + weak * sizeof(ElfSymbol), ElfSymbol{.info = 0x20});
    store(image + table, entry);
    // The marker shows in the output when a relocation leaves the word alone or writes elsewhere.
    store(image + target, untouched);
    const test::Scratch scratch;
    const Path path = scratch.write("main.elf", ByteView(file).first(file.size() - cut_off));

    return test::ending_of([&] {
        bind_game_library({.layout = {.image_size = image_size,
                                      .file_image = target + 8,
                                      .read_only_end = target,
                                      .plt_relocations = {table, sizeof entry}},
                           .dyn_syms = symbols});
        import_set_data_redirect("weak_data", guest_pointer(0xDA7A));
        if (const Result<> loaded = image_load(path, scratch / "trace"); !loaded)
            return buffered_printf("[%s]", loaded.error());
        buffered_printf("[%llx]", load<std::uint64_t>(guest_pointer(image_base + target)));
        then();
    });
}

TEST(Loader, AppliesEachKindOfRelocationAndRefusesDamagedOnes) {
    // With the image at 0x7100000000, type 257 gives 0x40 - 4 = 0x3c past the base, while 1025
    // leaves out its addend of 8. An offset of image_size - 8 is the last that fits a whole word.
    // With a 64-bit long, ~0UL - 3 plus 8 wraps to 4, so a check that simply adds would accept it.
    const std::pair<Rela, const char*> cases[] = {
        {{target, 1027, 0, 0x24}, "[7100000024]"},
        {{target, 257, 1, -4}, "[710000003c]"},
        {{target, 1025, 1, 8}, "[7100000040]"},
        {{target, 1026, 2, 8}, "[7300000200]"},
        {{target, 1025, 3, 0}, "[0]"},
        {{target, 1025, 4, 0}, "[da7a]"},
        {{target, 1031, 1, 0}, "[5a5a]"},
        {{image_size - 8, 1027, 0, 0}, "[5a5a]"},
        {{image_size - 7, 1027, 0, 0}, "[relocation outside the image]"},
        {{~0UL - 3, 1027, 0, 0}, "[relocation outside the image]"},
        {{target, 257, 5, 0}, "[relocation against symbol 5"},
    };
    for (const auto& [entry, expected] : cases)
        EXPECT_THAT(load_with(entry).console, HasSubstr(expected));
    EXPECT_THAT(load_with({}, 1).console, HasSubstr("[short read on image]"));
}

TEST(Loader, ProtectsTextUnlessToldNotTo) {
    // The byte at 0xfff is the last of the read-only range.
    const auto write_text = [] { *guest_pointer<volatile char>(image_base + target - 1) = 1; };
    const test::Ending ending = load_with({}, 0, write_text);
    EXPECT_EQ(ending.code, 4);
    EXPECT_THAT(ending.console, HasSubstr("  writing address 0x7100000fff\n"));

    // Declared after the first load, so that the variable is set for the second one alone.
    const test::ScopedEnv unprotected("KS_NO_PROTECT", "");
    EXPECT_EQ(load_with({}, 0, write_text).code, test::Ending::returned);
}

}  // namespace
}  // namespace ks::core
