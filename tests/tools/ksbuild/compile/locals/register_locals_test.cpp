#include "compile/locals/register_locals.h"

#include <gmock/gmock.h>

#include "base/hash.h"
#include "base/text.h"

namespace ks::compile::locals {
namespace {

using testing::HasSubstr;
using testing::Not;

// A function in the lifter's form, with these statements.
std::string function_of(std::string_view statements) {
    return fmt::format("void f_7100000000(Ctx *c) {{\n  c->fn = 0x7100000000ULL;\n{}\n}}",
                       statements);
}

std::string rewritten(std::string_view statements) {
    const Rewritten result = with_register_locals(function_of(statements));
    EXPECT_EQ(result.functions, 1u) << statements;
    return result.text;
}

TEST(RegisterLocals, LoadsWhatTheFunctionUsesOnEntry) {
    const std::string text = rewritten(
        "L_7100000000: c->x[0] = (uint64_t)(c->x[1] + c->x[31]);\n"
        "L_7100000004: if (cond(c, 0)) goto L_7100000000;\n"
        "L_7100000008: return;");
    // The runtime's headers learn that they are compiled for registers in locals.
    EXPECT_TRUE(text.starts_with("#define KS_REGISTER_LOCALS 1\nvoid f_7100000000(Ctx *c) {\n"))
        << text;
    EXPECT_THAT(text, HasSubstr("  c->fn = 0x7100000000ULL;\n  Ctx *const k_home = c; Ctx k_local; "
                                "c = &k_local; k_local.x[0] = k_home->x[0]; k_local.x[1] = "
                                "k_home->x[1]; k_local.x[31] = k_home->x[31]; k_local.result = "
                                "k_home->result; k_local.C = k_home->C; k_local.order = "
                                "k_home->order; \n"));
    // The statements keep their text, but name the local copy itself: a function that is not
    // optimised would load the pointer again at every access. Only what changed goes back.
    EXPECT_THAT(text, HasSubstr("\nL_7100000000: k_local.x[0] = (uint64_t)(k_local.x[1] + "
                                "k_local.x[31]);\n"));
    EXPECT_THAT(text, HasSubstr("\nL_7100000004: if (cond(&k_local, 0)) goto L_7100000000;\n"));
    EXPECT_THAT(text, HasSubstr("\nL_7100000008: { k_home->x[0] = k_local.x[0]; return; }\n"));
}

// What each kind of exit from the function's registers writes back and takes back.
TEST(RegisterLocals, WritesBackWhereTheContextCanBeSeen) {
    // x2 is only read; x9 and v16 are dead at a call, x19 and v8 kept by the callee.
    const std::string uses =
        "L_7100000000: { c->x[0] = 1; c->x[1] = c->x[2]; c->x[8] = 2; "
        "c->x[9] = 3; c->x[19] = 4; c->x[30] = 5; vzero(&c->v[8]); "
        "vzero(&c->v[16]); (void)(adds64(c, c->x[0], 1ULL, 0)); }\n";
    const std::string all_out =
        "k_home->x[0] = k_local.x[0]; k_home->x[1] = k_local.x[1]; k_home->x[8] = k_local.x[8]; "
        "k_home->x[9] = k_local.x[9]; k_home->x[19] = k_local.x[19]; k_home->x[30] = "
        "k_local.x[30]; k_home->v[8] = k_local.v[8]; k_home->v[16] = k_local.v[16]; "
        "k_home->result = k_local.result; k_home->C = k_local.C; k_home->order = k_local.order; ";
    const std::string live_out =
        "k_home->x[0] = k_local.x[0]; k_home->x[1] = k_local.x[1]; k_home->x[8] = k_local.x[8]; "
        "k_home->x[19] = k_local.x[19]; k_home->x[30] = k_local.x[30]; k_home->v[8] = "
        "k_local.v[8]; ";
    const std::string returned =
        "k_home->x[0] = k_local.x[0]; k_home->x[1] = k_local.x[1]; k_home->x[19] = "
        "k_local.x[19]; k_home->x[30] = k_local.x[30]; k_home->v[8] = k_local.v[8]; ";
    const std::string all_in =
        "k_local.x[0] = k_home->x[0]; k_local.x[1] = k_home->x[1]; k_local.x[2] = k_home->x[2]; "
        "k_local.x[8] = k_home->x[8]; k_local.x[9] = k_home->x[9]; k_local.x[19] = "
        "k_home->x[19]; k_local.x[30] = k_home->x[30]; k_local.v[8] = k_home->v[8]; "
        "k_local.v[16] = k_home->v[16]; k_local.result = k_home->result; k_local.C = k_home->C; "
        "k_local.order = k_home->order; ";
    const std::string live_in =
        "k_local.x[0] = k_home->x[0]; k_local.x[1] = k_home->x[1]; k_local.x[2] = k_home->x[2]; "
        "k_local.x[8] = k_home->x[8]; k_local.x[30] = k_home->x[30]; ";
    const struct {
        const char* statement;
        std::string expected;
    } cases[] = {
        // BL and BLR: what the convention keeps live goes out and comes back. BLR looks in the
        // table of shortcuts where it stands.
        {"L_7100000004: c->x[30] = 0x7100000008ULL; f_7100000100(c);",
         "L_7100000004: k_local.x[30] = 0x7100000008ULL; { " + live_out + "f_7100000100(k_home); " +
             live_in + "}"},
        {"L_7100000004: { uint64_t t = c->x[8]; c->x[30] = 0x7100000008ULL; call_indirect(c, t); }",
         "L_7100000004: { uint64_t t = k_local.x[8]; k_local.x[30] = 0x7100000008ULL; { " +
             live_out + "call_shortcut(k_home, t); " + live_in + "} }"},
        // RET: the same less x8, which carries no result back, and nothing comes back.
        {"L_7100000004: return;", "L_7100000004: { " + returned + "return; }"},
        // A branch to another function is no call: everything goes.
        {"L_7100000004: { f_7100000100(c); return; }",
         "L_7100000004: { { " + all_out + "f_7100000100(k_home); return; } }"},
        {"  f_7100000008(c); return;", "  { " + all_out + "f_7100000008(k_home); return; }"},
        // A trap sees every register.
        {"L_7100000004: guest_trap(\"brk\", 0x7100000004ULL);",
         "L_7100000004: { " + all_out + "guest_trap(\"brk\", 0x7100000004ULL); }"},
        // A hook of the game's rewrites runs on the thread's context, and a branch after it
        // takes the registers back first.
        {"L_7100000004: if (vantors_hook(c)) goto L_7100000000;",
         "L_7100000004: { " + all_out + "{ Ctx *const c = k_home; if (vantors_hook(c)) { " +
             all_in + "goto L_7100000000; } } " + all_in + "}"},
        // The exclusive monitor stays in the thread's context.
        {"L_7100000004: c->x[0] = (uint32_t)(stx32(c, c->x[19], (uint32_t)c->x[0]));",
         "L_7100000004: k_local.x[0] = (uint32_t)(stx32(k_home, k_local.x[19], "
         "(uint32_t)k_local.x[0]));"},
    };
    for (const auto& [statement, expected] : cases)
        EXPECT_THAT(rewritten(uses + statement), HasSubstr("\n" + expected + "\n")) << statement;
    // A vector result comes back in v0 to v3; v4 to v7 carry arguments only.
    EXPECT_THAT(rewritten("L_7100000000: { vzero(&c->v[3]); vzero(&c->v[4]); }\n"
                          "L_7100000004: return;"),
                HasSubstr("\nL_7100000004: { k_home->v[3] = k_local.v[3]; return; }\n"));
}

TEST(RegisterLocals, KeepsWhatItDoesNotKnow) {
    const std::string stub = "void f_7100000040(Ctx *c) { host_import(c, 12); }";
    const std::string wrapper = "void f_7100000100(Ctx *c) { u_7100000100(c, 0); }";
    const char* const unknown[] = {
        "L_7100000000: c->x[i] = 0;",    // a register by a computed number
        "L_7100000000: c->fn = 0;",      // a field of the host's
        "L_7100000000: { c->x[0] = 1;",  // a statement over several lines
        "L_7100000000: pass(&c);",       // the context's own address
    };
    for (const char* const statement : unknown) {
        const std::string chunk = "#include \"runtime.h\"\n\n" + stub + "\n\n" +
                                  function_of(statement) + "\n\n" + wrapper + "\n";
        const Rewritten result = with_register_locals(chunk);
        EXPECT_EQ(result.text, chunk) << statement;
        EXPECT_EQ(result.functions, 0u);
        EXPECT_EQ(result.left, 1u);
    }
}

TEST(RegisterLocals, KeepsTheLandingPadsAndTheDispatch) {
    const std::string text =
        with_register_locals(
            "void u_7100000100(Ctx *c, uint64_t rp) {\n  c->fn = 0x7100000100ULL;\n  uint64_t jt "
            "= 0;\n  if (rp) switch (rp) {\n  case 0x7100000104ULL: goto L_7100000104;\n  "
            "default: guest_trap(\"resume at an address that is not a landing pad of this "
            "function\", rp); }\nL_7100000100: { jt = c->x[16]; goto L_dispatch; }\nL_7100000104: "
            "return;\nL_dispatch: switch (jt) {\n  case 0x7100000100ULL: goto L_7100000100;\n  "
            "default: call_indirect(c, jt); return; }\n}")
            .text;
    // The registers are loaded before a landing pad can be entered.
    EXPECT_THAT(text, HasSubstr("  c->fn = 0x7100000100ULL;\n  Ctx *const k_home = c; Ctx "
                                "k_local; c = &k_local; k_local.x[16] = k_home->x[16]; \n  "
                                "uint64_t jt = 0;\n  if (rp) "
                                "switch (rp) {\n  case 0x7100000104ULL: goto L_7100000104;\n"));
    EXPECT_THAT(text, HasSubstr("\n  case 0x7100000100ULL: goto L_7100000100;\n  default: { "
                                "call_indirect(k_home, jt); return; } }\n}"));
    EXPECT_THAT(text, Not(HasSubstr("call_indirect(c")));
}

// Floating-point operations in a row leave NaNs as the host makes them, test what they wrote once,
// and run again under the guest's rule if a NaN came out; a store ends the row.
TEST(RegisterLocals, TestsARunOfOperationsOnceForNaNs) {
    const std::string text = rewritten(
        "L_7100000000: v_f3v(c, &c->v[0], &c->v[1], &c->v[2], F_MUL, 0, 4);\n"
        "L_7100000004: { float t = fnan32(c, c->v[0].f[0] + c->v[3].f[0], 0, 3); "
        "vzero(&c->v[3]); c->v[3].f[0] = t; }\n"
        "L_7100000008: {  uint64_t a = c->x[0] + 8ULL; wrv(a, &c->v[3], 4);  }\n"
        "L_710000000c: v_f3v(c, &c->v[0], &c->v[0], &c->v[0], F_ADD, 0, 4);\n"
        "L_7100000010: return;");
    EXPECT_THAT(
        text,
        HasSubstr(
            "\nL_7100000000: k_kept_v[0] = k_local.v[0]; k_kept_v[3] = k_local.v[3]; "
            "v_f3v(KS_HOST_NAN, &k_local.v[0], &k_local.v[1], &k_local.v[2], F_MUL, 0, 4);\n"));
    EXPECT_THAT(
        text,
        HasSubstr(
            "\nL_7100000004: { float t = fnan32(KS_HOST_NAN, k_local.v[0].f[0] + "
            "k_local.v[3].f[0], "
            "0, 3); vzero(&k_local.v[3]); k_local.v[3].f[0] = t; } if (__builtin_expect("
            "run_has_nan(run_nan_lanes(&k_local.v[0]) | run_nan_lanes(&k_local.v[3])), 0)) { "
            "k_local.v[0] = k_kept_v[0]; k_local.v[3] = k_kept_v[3]; v_f3v(&k_local, "
            "&k_local.v[0], &k_local.v[1], &k_local.v[2], F_MUL, 0, 4); { float t = "
            "fnan32(&k_local, k_local.v[0].f[0] + k_local.v[3].f[0], 0, 3); vzero(&k_local.v[3]); "
            "k_local.v[3].f[0] = t; } }\n"));
    // One operation alone keeps its own test.
    EXPECT_THAT(text, HasSubstr("\nL_710000000c: v_f3v(&k_local, &k_local.v[0], &k_local.v[0], "
                                "&k_local.v[0], F_ADD, 0, 4);\n"));
}

// A move of whole lanes between vector registers keeps a NaN a NaN, so it stays in the run and its
// destination is tested too. A move of a double's half, or into a general register, would not.
TEST(RegisterLocals, KeepsALaneMoveInTheRunWhereItKeepsANaN) {
    const struct {
        std::string_view first, move;
        bool joins;
    } cases[] = {
        {"v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 0, 2);",
         "{ uint64_t t = vget(&c->v[5], 2, 1); vzero(&c->v[6]); vset(&c->v[6], 2, 0, t); }", true},
        {"{ float t = fnan32_of(c, c->v[4].f[0] * c->v[4].f[1], c->v[4].f[0], c->v[4].f[1]); "
         "vzero(&c->v[5]); c->v[5].f[0] = t; }",
         "{ uint64_t t = vget(&c->v[5], 2, 0); vzero(&c->v[6]); vset(&c->v[6], 2, 0, t); }", true},
        {"v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 1, 2);",
         "{ uint64_t t = vget(&c->v[5], 3, 1); vset(&c->v[6], 3, 0, t); }", true},
        {"v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 1, 2);",
         "{ uint64_t t = vget(&c->v[5], 2, 1); vzero(&c->v[6]); vset(&c->v[6], 2, 0, t); }", false},
        {"{ double t = fnan64(c, c->v[4].df[0] * c->v[4].df[0], 4, 4); vzero(&c->v[5]); "
         "c->v[5].df[0] = t; }",
         "{ uint64_t t = vget(&c->v[5], 2, 1); vzero(&c->v[6]); vset(&c->v[6], 2, 0, t); }", false},
        {"v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 0, 2);",
         "{ uint64_t t = vget(&c->v[5], 1, 1); vzero(&c->v[6]); vset(&c->v[6], 1, 0, t); }", false},
        {"v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 0, 2);", "c->x[8] = vget(&c->v[5], 2, 1);",
         false},
    };
    for (const auto& [first, move, joins] : cases) {
        const std::string text = rewritten(fmt::format(
            "L_7100000000: {}\nL_7100000004: {}\nL_7100000008: {{ float t = fnan32(c, "
            "c->v[6].f[0] + c->v[3].f[0], 6, 3); vzero(&c->v[7]); c->v[7].f[0] = t; }}\n"
            "L_710000000c: return;",
            first, move));
        // Alone, each operation keeps the guest's rule and no run is tested.
        if (joins) {
            EXPECT_THAT(text, HasSubstr("if (__builtin_expect(run_")) << move;
            EXPECT_THAT(text, HasSubstr("vset(&k_local.v[6]")) << move;
        } else {
            EXPECT_THAT(text, Not(HasSubstr("if (__builtin_expect(run_"))) << first << " " << move;
            EXPECT_THAT(text, Not(HasSubstr("KS_HOST_NAN"))) << first << " " << move;
        }
    }
}

// A statement that only gives a tested register a new value sees none of its bits, and the run goes
// on; one that reads it in any other way ends the run.
TEST(RegisterLocals, KeepsAStatementThatOnlyOverwritesInTheRun) {
    const struct {
        std::string_view statement;
        bool joins;
    } cases[] = {
        {"{  uint64_t a = c->x[1] + 0ULL; V128 t1 = rdv(a, 16), t2 = rdv(a + 16, 16); c->v[7] = "
         "t1; "
         "c->v[5] = t2;  }",
         true},
        {"{ uint64_t t = c->x[2]; vzero(&c->v[5]); c->v[5].d[0] = t; }", true},
        {"c->x[3] = c->v[5].d[0];", false},
        {"vset(&c->v[5], 3, 1, c->x[2]);", false},
        {"v_bitsel(&c->v[5], &c->v[1], &c->v[2], 0, 1);", false},
    };
    for (const auto& [statement, joins] : cases) {
        const std::string text = rewritten(fmt::format(
            "L_7100000000: v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 0, 4);\nL_7100000004: "
            "{}\nL_7100000008: v_f3v(c, &c->v[6], &c->v[4], &c->v[4], F_ADD, 0, 4);\n"
            "L_710000000c: return;",
            statement));
        EXPECT_EQ(text.contains("if (__builtin_expect(run_"), joins) << statement;
    }
}

// A run's test leaves out a register whose every result a NaN would make a tested lane a NaN too,
// through operations that give a NaN for any NaN they take and moves of lanes; with one lane left,
// it tests that lane alone.
TEST(RegisterLocals, TestsOnlyTheLanesThatANaNCouldNotReachOtherwise) {
    const std::string_view difference = "v_f3v(c, &c->v[4], &c->v[1], &c->v[4], F_SUB, 0, 2);";
    const std::string_view squares = "v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 0, 2);";
    const std::string_view second_down =
        "{ uint64_t t = vget(&c->v[5], 2, 1); vzero(&c->v[5]); vset(&c->v[5], 2, 0, t); }";
    const std::string_view fused =
        "{ float t = fp_fma32(c, c->v[4].f[0], c->v[4].f[0], "
        "c->v[5].f[0]); vzero(&c->v[5]); c->v[5].f[0] = t; }";
    const std::string_view add =
        "{ float t = fnan32(c, c->v[5].f[0] + c->v[3].f[0], 5, 3); "
        "vzero(&c->v[5]); c->v[5].f[0] = t; }";
    const std::string both =
        "run_has_nan(run_nan_lanes(&k_local.v[4]) | "
        "run_nan_lanes(&k_local.v[5]))";
    const struct {
        std::vector<std::string_view> run;
        std::string test;
    } cases[] = {
        // A distance: both lanes of the difference reach the sum.
        {{difference, squares, second_down, fused, add}, "run_single_nan(k_local.v[5].f[0])"},
        // Only the first lane of the difference does.
        {{difference,
          "{ float t = fp_fma32(c, c->v[4].f[0], c->v[4].f[0], c->v[3].f[0]); "
          "vzero(&c->v[5]); c->v[5].f[0] = t; }",
          add},
         both},
        // The larger number of two is no NaN for a NaN that it takes.
        {{difference, "v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MAXNM, 0, 2);", second_down, add},
         both},
        // A lane given a value that is not followed.
        {{difference, squares, second_down, fused, "c->v[5].f[1] = c->v[3].f[0];", add}, both},
        // Doubles are tested as before.
        {{"v_f3v(c, &c->v[4], &c->v[1], &c->v[4], F_SUB, 1, 2);",
          "v_f3v(c, &c->v[5], &c->v[4], &c->v[4], F_MUL, 1, 2);"},
         both},
        // A square root, a quotient and a product of an element added to a sum of two lanes.
        {{"{ float t = fnan32(c, sqrtf(c->v[5].f[0]), 5, 5); vzero(&c->v[5]); c->v[5].f[0] = t; }",
          "{ uint64_t t = (uint32_t)c->x[9]; vzero(&c->v[6]); c->v[6].w[0] = t; }",
          "{ float t = fnan32(c, c->v[6].f[0] / c->v[5].f[0], 6, 5); vzero(&c->v[5]); "
          "c->v[5].f[0] = t; }",
          "v_f3e(c, &c->v[2], &c->v[4], &c->v[5], 0, F_MLA, 0, 2);"},
         "run_has_nan(run_nan_lanes(&k_local.v[2]))"},
    };
    for (const auto& [run, test] : cases) {
        std::string statements;
        for (std::size_t i = 0; i < run.size(); ++i)
            statements += fmt::format("L_71000000{:02x}: {}\n", 4 * i, run[i]);
        statements += fmt::format("L_71000000{:02x}: return;", 4 * run.size());
        EXPECT_THAT(rewritten(statements),
                    HasSubstr(fmt::format("if (__builtin_expect({}, 0))", test)))
            << fmt::format("{}", fmt::join(run, " "));
    }
}

// A store-release is left a plain store only where a way from it comes to an exclusive retry loop,
// whose compare-and-exchange then orders it, with nothing on the way that must be ordered after it.
// The loop must leave only once its store-exclusive stored, each pass computing from its own load.
TEST(RegisterLocals, LeavesAStoreReleaseUnfencedOnlyBeforeAnExclusiveLoop) {
    const std::string_view load =
        "{ uint64_t a = c->x[10]; c->ex_addr = a; c->ex_val = rd32(a); c->x[13] = "
        "(uint64_t)(c->ex_val); }";
    const std::string_view add = "c->x[14] = (uint32_t)((uint32_t)c->x[13] + 2ULL);";
    const std::string_view store = "c->x[15] = (uint32_t)(stx32(c, c->x[10], (uint32_t)c->x[14]));";
    const std::string_view retry = "if ((uint32_t)c->x[15] != 0) goto L_7100000008;";
    const std::string_view plain_load =
        "{  uint64_t a = c->x[2] + 0ULL; c->x[3] = (uint64_t)(rd32(a));  }";
    const struct {
        std::string_view between;
        std::vector<std::string_view> loop;
        bool unfenced;
    } cases[] = {
        {plain_load, {load, add, store, retry}, true},
        // An exchange that retries while the lock was held as well.
        {plain_load,
         {load, "c->x[15] = (uint32_t)(stx32(c, c->x[10], (uint32_t)c->x[9]));",
          "c->x[14] = (uint32_t)((uint32_t)c->x[15] | (uint32_t)c->x[13]);",
          "if ((uint32_t)c->x[14] != 0) goto L_7100000008;"},
         true},
        // Leaves on a failed store when the value it loaded was 0.
        {plain_load, {load, add, store, "if ((uint32_t)c->x[13] != 0) goto L_7100000008;"}, false},
        // Adds what an earlier pass loaded.
        {plain_load,
         {load, "c->x[14] = (uint32_t)((uint32_t)c->x[14] + (uint32_t)c->x[13]);", store, retry},
         false},
        {plain_load,
         {load, add, "c->x[15] = (uint32_t)(stx32(c, c->x[11], (uint32_t)c->x[14]));", retry},
         false},
        {"c->x[3] = (uint32_t)(rd32_acquire(c->x[2]));", {load, add, store, retry}, false},
        {"c->x[30] = 0x7100000008ULL; f_7100000100(c);", {load, add, store, retry}, false},
    };
    for (const auto& [between, loop, unfenced] : cases) {
        std::string statements =
            fmt::format("L_7100000000: wr32_release(c->x[11], 0U);\nL_7100000004: {}\n", between);
        for (std::size_t i = 0; i < loop.size(); ++i)
            statements += fmt::format("L_71000000{:02x}: {}\n", 8 + 4 * i, loop[i]);
        statements += fmt::format("L_71000000{:02x}: return;", 8 + 4 * loop.size());
        const std::string text = rewritten(statements);
        const std::string context = fmt::format("{} {}", between, fmt::join(loop, " "));
        EXPECT_EQ(text.contains("wr32_unfenced_release(k_local.x[11], 0U); k_unfenced = 1;"),
                  unfenced)
            << context;
        EXPECT_EQ(text.contains("wr32_release(k_local.x[11], 0U);"), !unfenced) << context;
        if (unfenced) {
            EXPECT_THAT(text, HasSubstr(fmt::format("{} k_unfenced = 0;\n",
                                                    replace_all(loop.back(), "c->", "k_local."))))
                << context;
            EXPECT_THAT(text, HasSubstr(fmt::format("\nL_71000000{:02x}: if (k_unfenced) {{ "
                                                    "fence_full(); k_unfenced = 0; }} {{ ",
                                                    8 + 4 * loop.size())))
                << context;
        } else {
            EXPECT_THAT(text, Not(HasSubstr("k_unfenced"))) << context;
        }
    }
}

// The compile step's stamps carry the rewriting's version, so that objects of an earlier rewriting
// are compiled again. A change that gives the compiler other text must raise it: this sample of
// every kind of statement the rewriting knows fails until the version and its digest move together.
TEST(RegisterLocals, GivesOtherTextOnlyUnderAnotherVersion) {
    const std::string sample = function_of(
        "L_7100000000: { c->x[0] = 1; c->x[1] = c->x[2]; c->x[9] = 3; c->x[19] = 4; "
        "vzero(&c->v[8]); (void)(adds64(c, c->x[0], 1ULL, 0)); }\n"
        "L_7100000004: c->x[30] = 0x7100000008ULL; f_7100000100(c);\n"
        "L_7100000008: { uint64_t t = c->x[8]; c->x[30] = 0x710000000cULL; call_indirect(c, t); }\n"
        "L_710000000c: if (vantors_hook(c)) goto L_7100000000;\n"
        "L_7100000010: c->x[0] = (uint32_t)(stx32(c, c->x[19], (uint32_t)c->x[0]));\n"
        "L_7100000014: v_f3v(c, &c->v[0], &c->v[1], &c->v[2], F_MUL, 0, 4);\n"
        "L_7100000018: { float t = fnan32(c, c->v[0].f[0] + c->v[3].f[0], 0, 3); "
        "vzero(&c->v[3]); c->v[3].f[0] = t; }\n"
        "L_710000001c: if (cond(c, 0)) goto L_7100000004;\n"
        "L_7100000020: guest_trap(\"brk\", 0x7100000020ULL);\n"
        "L_7100000024: return;");
    const std::string digest = hex(sha256(bytes_of(with_register_locals(sample).text)));
    EXPECT_EQ(std::pair(rewriting_version, digest),
              std::pair(9, std::string(
                               "a851d8093774a9bed457081d748f0dd76a1a77ac101c748afb94fd85053cba59")))
        << "the rewriting gives other text: raise rewriting_version and write its digest here";
}

}  // namespace
}  // namespace ks::compile::locals
