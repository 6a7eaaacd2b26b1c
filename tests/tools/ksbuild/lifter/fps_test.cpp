/*
 * Assembles short snippets and checks how the lifter finds and rewrites a field that is loaded,
 * stepped and stored back. The first test scans the snippets and compares the sites found. The
 * other two give counter_sites a list of store addresses before they lift: one expects an error
 * for a store that cannot be patched, the other looks for the hook call in the generated C. The
 * list takes effect only on an image whose `big` is set.
 */
#include <gmock/gmock.h>

#include "lifter/fps/patch.h"
#include "lifter/lift.h"
#include "snippets.h"
#include "tests/support/support.h"

namespace ks::lifter::fps {
namespace {

// A snippet and what a test expects of it: sites found, the end of an error, or a piece of C. In
// the first test an empty `expected` means that no site may be found.
struct Row {
    std::string code;
    std::string expected;
};

// Adds distance without touching a register that the rows using it depend on. With 7 on both sides
// of the add, the store has index 1 + 7 + 1 + 7 = 16 and is found; 8 on either side is too far.
std::string filler(int count) { return fmt::format(".rept {}; mov x1, x2; .endr; ", count); }

TEST(CounterSites, AreALoadAStepAndAStoreOfOneField) {
    const std::string load = "ldr w8, [x19, 16]; ", add = "add w8, w8, 1; ";
    const std::string store = "str w8, [x19, 16]";
    // The amount is in s1, which `middle` sets. A known 1.0 or -1.0 is described with its sign;
    // another constant, or one set before a call, which may overwrite s1, becomes "reg".
    const auto with_float = [](std::string_view middle) {
        return fmt::format("ldr s0, [x20, 8]; {}; str s0, [x20, 8]", middle);
    };
    // Expected: the index of the store, then the site as fps_sites.txt describes it.
    const std::vector<Row> rows = {
        {load + add + store, "2 int32+1 [x19 +16]"},
        {"ldurh w8, [x0, -6]; subs w9, w8, 2; sturh w9, [x0, -6]", "2 int16-2 [x0 -6]"},
        {"ldrb w8, [x0]; add w8, w1, w8; strb w8, [x0]", "2 int8+reg [x0 +0]"},
        {load + filler(7) + add + filler(7) + store, "16 int32+1 [x19 +16]"},
        {load + "mov x9, x19; " + add + "str w8, [x9, 16]", "3 int32+1 [x19 +16]"},
        {load + add + "b.ne 1f; ret; 1: " + store, "4 int32+1 [x19 +16]"},
        {load + add + "1: " + store + "; ret; " + load + add + "b.ge 1b",
         "2 int32+1 [x19 +16]2 int32+1 [x19 +16]"},
        {load + add + "csel w9, wzr, w8, gt; str w9, [x19, 16]", "3 int32+1 [x19 +16]"},
        {load + "stp w8, w8, [sp]; ldr s19, [x1]; " + add + store, "4 int32+1 [x19 +16]"},
        {load + filler(8) + add + store, ""},
        {load + add + filler(8) + store, ""},
        {"ldr x8, [x19, 16]; " + add + "str x8, [x19, 16]", ""},
        {"ldr w8, [sp, 16]; " + add + "str w8, [sp, 16]", ""},
        {load + add + "str w8, [x19, 20]; strh w8, [x19, 16]; str w8, [x1, 16]", ""},
        {load + add + "str s8, [x19, 16]", ""},
        {load + "mov x9, x19; " + add + "mov x9, x1; str w8, [x9, 16]", ""},
        {load + "blr x1; " + add + store, ""},
        {load + add + "ldr x19, [x1]; " + store, ""},
        {load + "mov w8, 5; " + add + store, ""},
        {load + "sub w8, w1, w8; " + store, ""},
        {with_float("fmov s1, 1.0; fadd s0, s1, s0"), "3 f32+1 [x20 +8]"},
        {with_float("fmov s1, 1.0; fsub s0, s0, s1"), "3 f32-1 [x20 +8]"},
        {with_float("fmov s1, -1.0; ldr w1, [x2]; fadd s0, s0, s1"), "4 f32-1 [x20 +8]"},
        {with_float("movz w9, 0x3f80, lsl 16; fmov s1, w9; fadd s0, s0, s1"), "4 f32+1 [x20 +8]"},
        {with_float("movz w9, 0x4000, lsl 16; fmov s1, w9; fadd s0, s0, s1"), "4 f32+reg [x20 +8]"},
        {"fmov s1, 1.0; blr x1; " + with_float("fadd s0, s0, s1"), "4 f32+reg [x20 +8]"},
        {with_float("fsub s0, s1, s0"), ""},
    };
    for (const auto& [row, words] : test::assembled(rows)) {
        const Image image = test::image_of(words);
        std::string found;
        for (const CounterSite& site : scan_sites(image, {test::snippet_entry, image.text_end()})) {
            const std::string line = site_list_row(site, test::snippet_entry);
            // std::size counts the literal's terminating zero, so this skips 11 * 4 = 44
            // characters: four addresses of ten digits, with a separator after each.
            const std::size_t addresses = std::size("7100000100") * 4;
            found += fmt::format("{} {}", (site.store - test::snippet_entry) / 4,
                                 line.substr(addresses, line.size() - addresses - 1));
        }
        // Sites are joined without a separator: where two loads and adds reach one store, index 2
        // appears twice in one string.
        EXPECT_EQ(found, row.expected) << row.code;
    }
}

TEST(CounterSites, AListedOneThatCannotBePatchedEndsTheLift) {
    const std::vector<Row> rows = {
        {"nop; nop; str w8, [x0]", "not a counter site of main: 7100000108"},
        {"ldr w8, [x0]; add w8, w8, w1; str w8, [x0]",
         "7100000108: an add of a register or of x to itself is not patched"},
        {"ldr s0, [x1]; fadd s0, s0, s0; str s0, [x1]",
         "7100000108: an add of a register or of x to itself is not patched"},
    };
    const test::Scratch scratch;
    for (const auto& [row, words] : test::assembled(rows)) {
        Image image = test::image_of(words);
        // The listed store is the third word, 0x7100000100 + 8 = 0x7100000108, which the errors
        // quote.
        const auto lift = [&] {
            counter_sites(image, {test::snippet_entry + 8});
            return test::error_of(eh::lift(image, scratch.path(), [](std::string_view) {}));
        };
        EXPECT_EQ(lift(), "(no error)") << "the list is only for the game";
        image.big = true;
        EXPECT_TRUE(lift().ends_with("fps_counters.txt: " + row.expected)) << lift();
    }
}

// fps_ci is given the size and the sign of the step apart, so `sub w8, w8, 2` ends in "2, -1". For
// subs its result is complemented and added with a carry of 1, for adds it is used as it is with a
// carry of 0. A float step that is not 1 or -1 is multiplied by fps_fs, which takes no old value.
TEST(CounterSites, ListedOnesStepThroughTheHooks) {
    const auto with_int = [](std::string_view op) {
        return fmt::format("ldr w8, [x19, 16]; {}; str w8, [x19, 16]", op);
    };
    const auto with_float = [](std::string_view middle) {
        return fmt::format("ldr s0, [x20, 8]; {}; str s0, [x20, 8]", middle);
    };
    // Expected: what takes the place of the step, with the store's address for {}.
    const std::vector<Row> rows = {
        {with_int("add w8, w8, 1"),
         "+ (uint64_t)(uint32_t)fps_ci(c, 0x{:x}ULL, c->x[19] + (uint64_t)16LL, (uint32_t)c->x[8], "
         "1, 1))"},
        {with_int("sub w8, w8, 2"),
         "- (uint64_t)(uint32_t)fps_ci(c, 0x{:x}ULL, c->x[19] + (uint64_t)16LL, (uint32_t)c->x[8], "
         "2, -1))"},
        {with_int("subs w8, w8, 1"),
         "~(uint32_t)fps_ci(c, 0x{:x}ULL, c->x[19] + (uint64_t)16LL, (uint32_t)c->x[8], 1, -1), "
         "1)"},
        {with_int("adds w8, w8, 3"),
         ", (uint32_t)fps_ci(c, 0x{:x}ULL, c->x[19] + (uint64_t)16LL, (uint32_t)c->x[8], 3, 1), "
         "0)"},
        {with_float("fmov s1, 1.0; fadd s0, s0, s1"),
         "(c->v[1].f[0] * (float)fps_cf(c, 0x{:x}ULL, c->x[20] + (uint64_t)8LL, c->v[0].f[0], 1))"},
        {with_float("fmov s1, -1.0; fadd s0, s0, s1"),
         "(c->v[1].f[0] * (float)fps_cf(c, 0x{:x}ULL, c->x[20] + (uint64_t)8LL, c->v[0].f[0], "
         "-1))"},
        {with_float("movz w9, 0x4000, lsl 16; fmov s1, w9; fadd s0, s0, s1"),
         "(c->v[1].f[0] * fps_fs(c, 0x{:x}ULL, c->x[20] + (uint64_t)8LL))"},
    };
    const test::Scratch scratch;
    for (const auto& [row, words] : test::assembled(rows)) {
        Image image = test::image_of(words);
        image.big = true;
        // The snippet's last word, before the RET that image_of appends: three words give
        // 0x7100000100 + 2 * 4.
        const Address store = test::snippet_entry + (words.size() - 1) * a64::instruction_size;
        counter_sites(image, {store});
        test::must(eh::lift(image, scratch.path(), [](std::string_view) {}, {.census = false}));
        EXPECT_THAT(test::must(read_text(scratch / "c_0000.c")),
                    testing::HasSubstr(fmt::format(fmt::runtime(row.expected), store)))
            << row.code;
    }
}

}  // namespace
}  // namespace ks::lifter::fps
