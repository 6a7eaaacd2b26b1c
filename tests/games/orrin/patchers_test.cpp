/*
 * Checks the rewrites of lifted C text that make counters, smoothings and reload timers follow the
 * frame rate. Short snippets are assembled, lifted to C by `lifted`, passed through one rewrite by
 * `rewritten`, and the outcome is searched for an expected piece of text. Since `rewritten`
 * returns either the new text or the error, one table can hold both the accepted shapes and the
 * refusals with their reasons.
 */
#include <gtest/gtest.h>

#include "base/text.h"
#include "games/orrin/ksbuild/counter_patchers.h"
#include "games/orrin/ksbuild/fps_counters.h"
#include "games/orrin/ksbuild/reloads.h"
#include "lifter/emitter.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/lifter/snippets.h"

namespace ks::game {
namespace {

constexpr Address entry = test::snippet_entry;

// Instructions are counted from zero, so number 2 lies at 0x7100000108.
Address address_of(std::size_t instruction) { return entry + instruction * a64::instruction_size; }

// Emits the one function at `entry` as C. With `resumable` it is listed among the plan's catch
// functions, which gives the patchers the second form of text that they have to understand.
std::string lifted(const test::Words& words, bool resumable = false) {
    const lifter::Image image = test::image_of(words);
    lifter::eh::LiftPlan plan{.image = image};
    if (resumable)
        plan.tables.catch_functions = {entry};
    return test::must(lifter::eh::emit_function(plan, entry)).text;
}

// The function's text after the rewrite, or the error.
std::string rewritten(const std::string& text, auto rewrite) {
    // The rewrite works on a folder of chunks, so the text goes through a file: written, loaded,
    // changed, written back and read again. An error returns before write_back, and the caller
    // then sees the message instead of the text.
    const test::Scratch scratch;
    scratch.write("c_0000.c", text);
    WorkingCopy copy(scratch.path());
    test::must(copy.read([](const std::string&, Lines&) { return false; }));
    if (const Result<> result = rewrite(test::must(copy.load_function(entry))); !result)
        return result.error();
    test::must(copy.write_back());
    return scratch.read("c_0000.c");
}

TEST(CounterPatchers, RewriteWhatTheyCanProveAndNameWhatTheyCannot) {
    struct Row {
        CounterKind kind;
        std::string code;  // ends with the store
        std::string expected;
    };
    using enum CounterKind;
    // Load and store name the same field, as a counter needs. With a single instruction in the
    // middle the store is the third, at 0x7100000108, the address that the expected texts carry.
    const auto with_int = [](std::string_view middle) {
        return fmt::format("ldr w8, [x19, 16]; {}; str w8, [x19, 16]", middle);
    };
    const auto with_float = [](std::string_view middle) {
        return fmt::format("ldr s0, [x19, 8]; {}; str s0, [x19, 8]", middle);
    };
    // The rows come in pairs around a limit. Thirteen nops put the add 14 instructions before the
    // store, where it is still found; one more puts it out of reach. A constant in s8 survives the
    // call through x1, because the calling convention preserves the low half of v8 to v15, but one
    // in s7 doesn't.
    const std::vector<Row> rows = {
        {integer, with_int("add w8, w8, 1"),
         "+ (uint64_t)vantors_fps_ci(c, 0x7100000108ULL, c->x[19] + 16ULL, (uint32_t)c->x[8], 1, "
         "1)"},
        {integer, with_int("sub w9, w8, 2; mov x10, x9; mov w8, w10"), "c->x[8], 2, -1));"},
        {integer, with_int("add w8, w8, 1; .rept 13; nop; .endr"), "vantors_fps_ci"},
        {integer, with_int("add w8, w8, 1; .rept 14; nop; .endr"), "no definition of x8 found"},
        {integer, with_int("add w8, w8, 3"), "L_7100000108: no +/-1 on line defining x8: L_"},
        {integer, with_int("add w8, w8, 1; bl .+4"), "x19 changes before store"},
        {integer, with_int("add w8, w8, 1; mov x19, x0"), "x19 changes before store"},
        {integer, with_int("add w8, w7, 1"), "stepped value not loaded from stored field"},
        {integer, "ldr w1, [x8]; add w8, w1, 1; str w8, [x8]", "counter is its own base register"},
        {integer, "stur w8, [x19, -4]", "not a store to c->x[n] + imm"},
        {integer, "str x8, [x19]", "expected wr32 store"},
        {f1, with_float("fmov s1, 1.0; fadd s0, s0, s1"),
         "+ (c->v[1].f[0] * (float)vantors_fps_cf(c, 0x710000010cULL, c->x[19] + 8ULL, "
         "c->v[0].f[0], 1)), 0, 1);"},
        {f1, with_float("fmov s1, -1.0; fadd s0, s1, s0"), "-1)) + c->v[0].f[0]"},
        {f1, "fmov s8, 1.0; blr x1; " + with_float("fsub s0, s0, s8"), "c->v[0].f[0], -1))"},
        {f1, "fmov s7, 1.0; blr x1; " + with_float("fsub s0, s0, s7"), "no constant 1.0 operand"},
        {f1, with_float("fmov s1, 1.0; fsub s0, s1, s0"), "1.0 - x is not a counter"},
        {f1, with_float("fmov s1, 1.0; fadd s0, s2, s1"), "float counter field load not found"},
        {f1, with_float("fmul s0, s0, s1"), "no float add"},
        {f1op, "fadd s0, s0, s1", "store for v0 not found"},
        {f1step, with_float("fadd s0, s1, s0"), "fnan32(c, (c->v[1].f[0] * (float)vantors_fps_cf("},
        {f1step, with_float("blr x1; fadd s0, s1, s0"), "f1step field load not found"},
        {f1step, with_float("fsub s0, s0, s1"), "f1step expects +"},
        {f1lin, with_float("fmov s1, 1.0; fmul s0, s0, s0; fadd s0, s0, s1"), "self multiply"},
        {f1lin, with_float("fmov s1, 1.0; fadd s0, s0, s1"), "bad f1lin mul"},
    };
    for (const auto& [row, words] : test::assembled(rows)) {
        // The same row has to give the same answer for the plain and the resumable form.
        for (const bool resumable : {false, true}) {
            const std::string text = rewritten(lifted(words, resumable), [&](const Function& f) {
                // The store is the snippet's last instruction, so its address follows from the
                // number of words.
                return patch_counter(f, {entry, address_of(words.size() - 1), row.kind}, 0);
            });
            EXPECT_TRUE(text.contains(row.expected)) << row.code << "\n" << text;
        }
    }
}

TEST(Smoothings, NeedTheirRateInTheMultiplyAndAnUnbrokenWayToTheStore) {
    struct Row {
        std::string code;
        std::size_t multiply, store;
        std::string expected;
    };
    // The refusals cover a rate register that is the multiply's result but no operand, a call
    // between multiply and store, a store ahead of its multiply, and a store outside the function:
    // number 9 would lie at 0x7100000124, past the single instruction there is.
    const std::vector<Row> rows = {
        {"fmul s1, s1, s2; str s1, [sp, 8]", 0, 1,
         "* vantors_fps_smk(c, c->v[2].f[0], 0x7100000104ULL, c->x[31] + 8ULL), 1, 2);"},
        {"fmul s2, s1, s3; str s2, [x0]", 0, 1, "c->v[2].f[0] not found in fnan32"},
        {"fmul s1, s1, s2; blr x1; str s1, [x0]", 0, 2, "x0 changes before store"},
        {"str s1, [x0]; fmul s1, s1, s2", 1, 0, "L_7100000100 comes before its multiply"},
        {"fmul s1, s1, s2", 0, 9, "smooth store L_7100000124 not found in f_7100000100"},
    };
    for (const auto& [row, words] : test::assembled(rows)) {
        const std::string text = rewritten(lifted(words), [&](const Function& f) {
            // The last value is the number of the register that holds the rate, which the hook
            // then receives as c->v[2].
            return patch_smoothing(f, {entry, address_of(row.store), address_of(row.multiply), 2});
        });
        EXPECT_TRUE(text.contains(row.expected)) << row.code << "\n" << text;
    }
}

TEST(Reloads, AreFoundByTheirShape) {
    struct Row {
        std::string code;
        bool hooked;
    };
    // A countdown: load the field, subtract, compare with zero, store, and skip the rest while
    // time is left. Otherwise `expired` puts a constant into w9, and this is stored into the same
    // field as the new time.
    const auto timer = [](std::string_view expired) {
        return fmt::format(
            "ldr s0, [x19, 8]; fsub s3, s0, s1; fcmp s3, 0.0; str s3, [x19, 8]; b.gt 1f; "
            "{}; str w9, [x19, 8]; 1: nop",
            expired);
    };
    // 0x4270 in the upper half is 0x42700000, the float 60.
    const std::string sixty = "movz w9, 0x4270, lsl 16";
    // The constant has to be a plausible time: 0x3c23d70a, the float 0.01, is the lowest taken,
    // while 0x48000000, which is 131072, and a NaN are refused. It must be complete when stored,
    // so anything that alters w9 afterwards spoils the match. So do a use of s3, a call, a second
    // way into the reload through a label, a branch in the other direction, and a load from
    // another field. Up to six instructions may stand between constant and store.
    const std::vector<Row> rows = {
        {timer(sixty), true},
        {timer("orr w9, wzr, 0x3f800000") + "; br x1", true},
        {timer("movz w9, 0x3c23, lsl 16; movk w9, 0xd70a"), true},   // 0.01
        {timer("movz w9, 0x3c23, lsl 16; movk w9, 0xd709"), false},  // just below
        {timer("movz w9, 0x3c23, lsl 16; nop; movk w9, 0xd70a"), false},
        {timer("movz w9, 0x3c23, lsl 16; str w9, [x19, 8]; movk w9, 0xd70a"), false},
        {timer("movz w9, 0x4800, lsl 16"), false},
        {timer("movz w9, 0x7fc0, lsl 16"), false},
        {timer(sixty + "; .rept 6; nop; .endr"), true},
        {timer(sixty + "; .rept 7; nop; .endr"), false},
        {timer(sixty + "; add w9, w9, 1"), false},
        {timer(sixty + "; fmov s4, s3"), false},
        {timer(sixty + "; blr x1"), false},
        {timer("2: " + sixty) + "; cbz w0, 2b", false},
        {replace_all(timer(sixty), "fcmp s3, 0.0; str s3, [x19, 8]; b.gt",
                     "str s3, [x19, 8]; fcmpe s3, 0.0; b.hi"),
         true},
        {replace_all(timer(sixty), "b.gt", "b.lt"), false},
        {replace_all(timer(sixty), "ldr s0, [x19, 8]", "ldr s0, [x19, 12]"), false},
    };
    for (const auto& [row, words] : test::assembled(rows)) {
        const std::string text = rewritten(lifted(words), [&](const Function& f) {
            // The scan returns a count, and comparing it with the flag means exactly one reload
            // for a hooked row and none otherwise. The rewrite itself always succeeds, so the text
            // comes back in both cases.
            EXPECT_EQ(scan_reloads(f.lines), row.hooked) << row.code;
            return Result<>();
        });
        // The hook has to stand directly ahead of the store it corrects. Its numbers are the
        // registers w9, with the new time, and s3, with what was left of the old one.
        EXPECT_EQ(
            text.contains(": vantors_fps_reload(c, 9, 3); {  uint64_t a = c->x[19] + 8ULL; wr32"),
            row.hooked)
            << row.code;
    }
}

TEST(Reloads, TakeNoLoadFromTheFunctionBefore) {
    struct Row {
        std::string code;
    };
    // The load is the first function's only instruction, and the second begins with the
    // subtraction. Joined, they look like a complete timer to a scan that walks back across the
    // start of a function.
    const auto parts = test::assembled<Row>(
        {{"ldr s0, [x19]"},
         {"fsub s0, s0, s1; fcmp s0, 0.0; str s0, [x19]; b.gt 1f; movz w9, 0x4270, lsl 16; "
          "str w9, [x19]; 1: nop"}});
    // The second part is emitted in the resumable form, so the scan has to notice the function's
    // start in that form.
    const std::string text = lifted(parts[0].second) + "\n" + lifted(parts[1].second, true);
    const std::vector<std::string_view> views = split(text, '\n');
    Lines lines(views.begin(), views.end());
    EXPECT_EQ(scan_reloads(lines), 0U);
}

TEST(FpsCounters, AreTheFirstWordsOfTheLinesThatAreNoComments) {
    // Addresses are hex without a prefix. Blank lines, leading blanks, a carriage return and the
    // words after the address are passed over, and the set orders ff ahead of the longer address.
    EXPECT_EQ(test::must(parse_fps_counters("# 12\n\n 7100001008 a timer\r\nff")),
              (std::set<std::int64_t>{0xff, 0x7100001008}));
    // A prefix makes the first word something other than plain hex digits, and the whole text is
    // refused.
    EXPECT_FALSE(parse_fps_counters("0x10"));
}

}  // namespace
}  // namespace ks::game
