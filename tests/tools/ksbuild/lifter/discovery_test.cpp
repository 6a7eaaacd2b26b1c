#include "lifter/discovery.h"

#include <gtest/gtest.h>

#include "test_module.h"
#include "tests/support/support.h"

namespace ks::lifter {
namespace {

using namespace test::op;
using test::TestModule;

TEST(Discovery, FindsCodeAddressesBuiltInRegisters) {
    constexpr std::uint32_t page = 0x90000000;       // adrp x0, 0
    constexpr std::uint32_t offset = 0x91040001;     // add x1, x0, #0x100
    constexpr std::uint32_t nearby = 0x10000781;     // adr x1, 0x100
    constexpr std::uint32_t add_index = 0x8b020021;  // add x1, x1, x2
    constexpr std::uint32_t vector = 0x4ea01c01;     // mov v1.16b, v0.16b
    constexpr std::uint32_t overwrite = 0xd2800001;  // mov x1, #0
    const auto apart = [](std::uint32_t first, int distance, std::uint32_t last) {
        std::vector<std::uint32_t> words(distance + 1, nop);
        words.front() = first;
        words.back() = last;
        return words;
    };
    const struct {
        std::string_view name;
        std::vector<std::uint32_t> code;
        bool is_entry;
    } cases[] = {
        {"returned", {page, offset, ret, br(1)}, true},
        {"jumped to", {page, offset, br(1)}, false},
        {"a jump table", {nearby, vector, add_index, br(1)}, false},
        {"overwritten", {nearby, overwrite, br(1)}, true},
        {"another register jumps", {nearby, br(2)}, true},
        {"the page is near", apart(page, 8, offset), true},
        {"the page is far", apart(page, 9, offset), false},
        {"the jump is near", apart(nearby, 24, br(1)), false},
        {"the jump is far", apart(nearby, 25, br(1)), true},
        {"between words", {nearby | 1 << 29}, false},
    };
    for (const auto& [name, code, is_entry] : cases) {
        TestModule module(0x104);
        module.put(0x10, code);
        EXPECT_EQ(scan_calls(module.image()), std::vector<Address>(is_entry, game_base + 0x100))
            << name;
    }
}

TEST(Discovery, TakesCallsPointersAndSymbolsOnlyInsideTheText) {
    TestModule module(0x40);
    module.put(0x8, {bl(0x8), bl(-0x10), bl(0x30), b(0x4)});
    for (const std::int64_t value : {0x20, 0x22, 0x40, -4, 0x10})
        module.add_pointer(value);
    for (const std::uint64_t value : {0x3c, 0x31, 0x1000})
        module.add_function_symbol("defined", value);
    module.add_function_symbol("imported", std::nullopt);

    constexpr Address base = 0x7500000000;
    EXPECT_EQ(scan_calls(test::must(load_image(module.file(), base))),
              (std::vector{base + 0x10, base + 0x20, base + 0x3c}));
}

TEST(Image, NamesTheSymbolBehindAStub) {
    TestModule module(0x40);
    module.add_stub(0x10, "caf\xe9");
    module.put(0x20, {0x90000110, 0xf9402211, nop, br(17)});  // a slot without a relocation
    module.add_stub(0x30, "last");
    Image image = module.image();
    EXPECT_EQ(stub_import(image, game_base + 0x10), "caf\u00e9");
    EXPECT_EQ(stub_import(image, game_base + 0x30), "last");
    for (const Address entry : {-0x2000, 0x14, 0x20, 0x34, 0x4000})
        EXPECT_EQ(stub_symbol(image, game_base + entry), nullptr) << entry;

    image.patched_words[game_base + 0x1c] = ret;
    EXPECT_EQ(stub_symbol(image, game_base + 0x10), nullptr);
}

TEST(Image, IsBigAboveSixteenMebibytes) {
    Bytes file = TestModule(0x10).file();
    file.resize(16 << 20);
    EXPECT_FALSE(test::must(load_image(file)).big);
    file.push_back(0);
    EXPECT_TRUE(test::must(load_image(file)).big);
}

}  // namespace
}  // namespace ks::lifter
