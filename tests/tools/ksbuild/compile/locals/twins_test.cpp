/*
 * Feeds small generated C functions, which keep their registers in `c->x[]`, through
 * `with_register_locals` with twins on, and looks for exact fragments in the text that comes out.
 * There a function `f_` may get a twin `t_` that takes the carried registers as arguments and
 * returns x0, while `f_` shrinks to a wrapper that calls it. The lowest bit of the context pointer
 * tells a twin whether the wrapper called it, and so how much a return must write back. The later
 * tests count which functions get a twin and tie the text to `rewriting_version`.
 */
#include "compile/locals/twins.h"

#include <gmock/gmock.h>

#include "base/hash.h"
#include "base/text.h"
#include "compile/locals/register_locals.h"

namespace ks::compile::locals {
namespace {

using testing::HasSubstr;
using testing::Not;

// "k_local.x[0], k_local.x[1], ..." for x0 to x9, the registers that the file below carries.
std::string registers(std::string_view form) {
    // Each index is formatted into the form on its own, so a form that uses `{0}` twice repeats
    // the same number. The copies are joined with nothing between them, so a form ending in ", "
    // leaves one at the end, and callers cut two characters where an argument list closes.
    std::vector<std::string> texts;
    for (int i = 0; i <= 9; ++i)
        texts.push_back(fmt::format(fmt::runtime(form), i));
    return fmt::format("{}", fmt::join(texts, ""));
}

// The address is given in hexadecimal without 0x, since it serves both as the number of the case
// and as the name of the label. A jump to any other value falls to the default, which is where the
// rewriting puts its table lookup.
std::string dispatch_of(std::string_view address) {
    return fmt::format(
        "L_dispatch: switch (jt) {{\n  case 0x{0}ULL: goto L_{0};\n  default: "
        "call_indirect(c, jt); return; }}\n",
        address);
}

// A threaded interpreter's fetch and dispatch, and a handler that ends with a branch to it. The
// handler names x0 to x11 once each and the dispatch x12, so that x0 to x9 are carried.
const std::string dispatch =
    "void f_7100000000(Ctx *c) {\n  c->fn = 0x7100000000ULL;\n  uint64_t "
    "jt = 0;\nL_7100000000: { jt = c->x[12]; goto L_dispatch; }\n  "
    "return;\n" +
    dispatch_of("7100000000") + "}";
// x10 is only read and x11 is only written, so a branch out of here has x11 alone to write back
// among the registers that are not carried. The conditional return ahead of the branch lets one
// function show both ways of leaving.
const std::string handler =
    "void f_7100000010(Ctx *c) {\n  c->fn = 0x7100000010ULL;\nL_7100000010: c->x[0] = "
    "(uint64_t)(c->x[1] + c->x[2] + c->x[3] + c->x[4] + c->x[5] + c->x[6] + c->x[7] + c->x[8] + "
    "c->x[9] + c->x[10]);\nL_7100000014: c->x[11] = 1;\nL_7100000018: if (cond(c, 0)) return;\n"
    "L_710000001c: { f_7100000000(c); return; }\n}";

// The check on `left` does not end the test, so the comparisons of the text still run after it
// fails.
std::string twins_of(std::string_view chunk) {
    const Rewritten result = with_register_locals(chunk, {.twins = true});
    EXPECT_EQ(result.left, 0u);
    return result.text;
}

// Covers the path through a computed jump. The two addresses differ by 16: shifted right by two,
// their low three bits are 0 and 4, so a table of eight keeps them apart, while two bits would
// give slot 0 for both. The filler entries hold 0x7100000000, so a jump to 0x7100000004 reads slot
// 1, finds another address there and goes on to `call_indirect`.
TEST(Twins, PassTheCarriedRegistersFromOneToTheNext) {
    const std::string text = twins_of("#include \"runtime.h\"\n\n" + dispatch + "\n\n" + handler);
    const std::string parameters = registers("uint64_t k_x{}, ");
    const struct {
        const char* what;
        std::string expected;
    } cases[] = {
        {"the declarations and the table, ahead of the first function",
         "#include \"runtime.h\"\n\n#define KS_TWIN __attribute__((preserve_none))\n"},
        {"a declaration of each twin",
         "static uint64_t t_7100000000(Ctx *, uint64_t, uint64_t, uint64_t, uint64_t, uint64_t, "
         "uint64_t, uint64_t, uint64_t, uint64_t, uint64_t) KS_TWIN;\n"},
        // The two share a slot of four; a slot that no twin fills names another.
        {"the smallest table in which no two twins share a slot",
         "static const KsTwinEntry k_twins[8] = {{0x7100000000ULL, t_7100000000}, "
         "{0x7100000000ULL, t_7100000000}, {0x7100000000ULL, t_7100000000}, {0x7100000000ULL, "
         "t_7100000000}, {0x7100000010ULL, t_7100000010}, {0x7100000000ULL, t_7100000000}, "
         "{0x7100000000ULL, t_7100000000}, {0x7100000000ULL, t_7100000000}};\n"},
        {"the twin takes them in as arguments and the others from the context",
         "static KS_TWIN uint64_t t_7100000010(Ctx *k_tagged, " +
             parameters.substr(0, parameters.size() - 2) +
             ") {\n  Ctx *c = (Ctx *)((uintptr_t)k_tagged & ~(uintptr_t)1);\n  c->fn = "
             "0x7100000010ULL;\n  Ctx *const k_home = c; Ctx k_local; c = "
             "&k_local; k_local.x[10] = k_home->x[10]; k_local.x[11] = k_home->x[11]; "
             "k_local.result = k_home->result; k_local.C = k_home->C; k_local.order = "
             "k_home->order; " +
             registers("k_local.x[{0}] = k_x{0}; ") + "\n"},
        {"the entry of everyone else loads them, tells the twin that it called, and writes back x0",
         "\n}\nvoid f_7100000010(Ctx *c) { c->x[0] = t_7100000010((Ctx *)((uintptr_t)c | 1), " +
             registers("c->x[{}], ").substr(0, registers("c->x[{}], ").size() - 2) + "); }"},
        {"a branch to a twin writes back only what it does not carry",
         "\nL_710000001c: { { k_home->x[11] = k_local.x[11]; __attribute__((musttail)) return "
         "t_7100000000(k_tagged, " +
             registers("k_local.x[{}], ").substr(0, registers("k_local.x[{}], ").size() - 2) +
             "); } }\n"},
        // x9 and x11 are dead at a return.
        {"a return gives x0 and writes back every other carried register that the convention "
         "keeps live, changed here or not",
         "\nL_7100000018: if (cond(&k_local, 0)) { k_home->x[1] = k_local.x[1]; k_home->x[2] = "
         "k_local.x[2]; k_home->x[3] = k_local.x[3]; k_home->x[4] = k_local.x[4]; k_home->x[5] = "
         "k_local.x[5]; k_home->x[6] = k_local.x[6]; k_home->x[7] = k_local.x[7]; k_home->x[8] = "
         "k_local.x[8]; return k_local.x[0]; }\n"},
        {"a computed jump finds a twin in the table, or writes back everything for the host",
         "\n  default: { { const KsTwinEntry *k_twin = &k_twins[(jt >> 2) & 0x7]; if "
         "(k_twin->address == jt) __attribute__((musttail)) return k_twin->twin(k_tagged, " +
             registers("k_local.x[{}], ").substr(0, registers("k_local.x[{}], ").size() - 2) +
             "); } " + registers("k_home->x[{0}] = k_local.x[{0}]; ") +
             "call_indirect(k_home, jt); return k_home->x[0]; } }\n}"},
    };
    // Each fragment is sought on its own, so their order in the table does not matter, and `what`
    // tells which one is missing.
    for (const auto& [what, expected] : cases)
        EXPECT_THAT(text, HasSubstr(expected)) << what;
    // The line break after the brace matters: the wrapper has the same signature but keeps its
    // body on that line, so this finds only a function that still has its old body.
    EXPECT_THAT(text, Not(HasSubstr("void f_7100000000(Ctx *c) {\n")));
}

// A function that calls itself, and one that calls it from outside it. The callee saves x19 and the
// link register in its frame and keeps x1 across its call, which only x0, x19, x30 and the stack
// pointer are carried for.
const std::string caller =
    "void f_7100000100(Ctx *c) {\n  c->fn = 0x7100000100ULL;\nL_7100000100: c->x[30] = "
    "0x7100000104ULL; f_7100000200(c);\nL_7100000104: c->x[30] = 0x7100000108ULL; "
    "f_7100010000(c);\nL_7100000108: return;\n}";
// x1 is set to 2 before the inner call and read after it, yet it is not carried, so it has to
// travel through the context. x19 and x30 are saved to the frame and loaded again before the
// return, which lets them stay in arguments and locals throughout.
const std::string recursive =
    "void f_7100000200(Ctx *c) {\n  c->fn = 0x7100000200ULL;\nL_7100000200: { c->x[31] += "
    "(uint64_t)-16LL; uint64_t a = c->x[31]; wr64(a, c->x[19]); wr64(a + 8, c->x[30]); }\n"
    "L_7100000204: { c->x[19] = c->x[0]; c->x[1] = 2; }\nL_7100000208: if (cond(c, 0)) goto "
    "L_7100000210;\nL_710000020c: c->x[30] = 0x7100000210ULL; f_7100000200(c);\nL_7100000210: "
    "c->x[0] = c->x[0] + c->x[19] + c->x[1];\nL_7100000214: { uint64_t a = c->x[31]; c->x[19] = "
    "rd64(a); c->x[30] = rd64(a + 8); c->x[31] += 16ULL; }\nL_7100000218: return;\n}";

// Calls from rewritten code pass `k_home`, whose lowest bit is clear, so the twin's return skips
// x19, x30 and x31: the caller still has them in its own locals. The wrapper sets that bit because
// its caller reads them from the context. x1 lies outside that condition and is written at each
// such return, which is what the caller's reload after the call relies on.
TEST(Twins, AreCalledWithTheCarriedRegistersAndGiveX0Back) {
    const std::string text = twins_of(caller + "\n" + recursive);
    const std::string carried = "k_local.x[0], k_local.x[19], k_local.x[30], k_local.x[31]";
    const struct {
        const char* what;
        std::string expected;
    } cases[] = {
        {"a caller that is no twin takes the carried registers in as its own",
         "c = &k_local; k_local.x[0] = k_home->x[0]; k_local.x[19] = k_home->x[19]; k_local.x[30] "
         "= k_home->x[30]; k_local.x[31] = k_home->x[31]; \n"},
        {"the call passes them and takes nothing else in that it has",
         "\nL_7100000100: k_local.x[30] = 0x7100000104ULL; { k_local.x[0] = t_7100000200(k_home, " +
             carried + "); }\n"},
        // The callee may have left other values of them in the context.
        {"a later call of a function that is no twin writes back what the caller kept",
         "\nL_7100000104: k_local.x[30] = 0x7100000108ULL; { k_home->x[0] = k_local.x[0]; "
         "k_home->x[19] = k_local.x[19]; k_home->x[30] = k_local.x[30]; k_home->x[31] = "
         "k_local.x[31]; f_7100010000(k_home); k_local.x[0] = k_home->x[0]; k_local.x[30] = "
         "k_home->x[30]; }\n"},
        {"a twin's call of a twin writes back only what is not carried, and takes it in again",
         "\nL_710000020c: k_local.x[30] = 0x7100000210ULL; { k_home->x[1] = k_local.x[1]; "
         "k_local.x[0] = t_7100000200(k_home, " +
             carried + "); k_local.x[1] = k_home->x[1]; }\n"},
        {"a twin's return gives x0 and writes back what its caller keeps only for the entry",
         "\nL_7100000218: { k_home->x[1] = k_local.x[1]; if (((uintptr_t)k_tagged & 1)) { "
         "k_home->x[19] = k_local.x[19]; k_home->x[30] = k_local.x[30]; k_home->x[31] = "
         "k_local.x[31]; } return k_local.x[0]; }\n"},
    };
    for (const auto& [what, expected] : cases)
        EXPECT_THAT(text, HasSubstr(expected)) << what;
    // The whole text is printed on failure, as a twin found here does not show by itself why it
    // was made.
    EXPECT_THAT(text, Not(HasSubstr("static KS_TWIN uint64_t t_7100000100("))) << text;
}

// A twin may return for one that branched to it: where the `f_` function called the first, the
// return writes back what that one changed of the kept registers as well.
TEST(Twins, ReturnForTheTwinsThatBranchedToThem) {
    // Entered through its wrapper, the first function sets x20 to 5 and branches with the tag
    // still set. The second never names x20 but takes it as an argument, and its return stores the
    // 5 in the context. Without that store the value would be lost, since the tail call has
    // already given up the first function's frame.
    const std::string text = twins_of(
        "void f_7100000400(Ctx *c) {\n  c->fn = 0x7100000400ULL;\nL_7100000400: c->x[20] = 5;\n"
        "L_7100000404: { f_7100000500(c); return; }\n}\n"
        "void f_7100000500(Ctx *c) {\n  c->fn = 0x7100000500ULL;\nL_7100000500: c->x[0] = 1;\n"
        "L_7100000504: return;\n}\n"
        "void f_7100000600(Ctx *c) {\n  c->fn = 0x7100000600ULL;\nL_7100000600: c->x[30] = "
        "0x7100000604ULL; f_7100000500(c);\nL_7100000604: return;\n}");
    // The branch hands on `k_tagged` and not `k_home`: the last twin in a chain must still learn
    // how the first one was entered.
    EXPECT_THAT(text, HasSubstr("\nL_7100000404: { { __attribute__((musttail)) return "
                                "t_7100000500(k_tagged, k_local.x[0], k_local.x[20]); } }\n"));
    EXPECT_THAT(text, HasSubstr("\nL_7100000504: { if (((uintptr_t)k_tagged & 1)) { k_home->x[20] "
                                "= k_local.x[20]; } return k_local.x[0]; }\n"));
}

TEST(Twins, AreMadeOnlyForFunctionsOfTheJumps) {
    // The body is in `u_`, which has a second parameter, and `f_` only calls it with 0. Its
    // computed jump is like that of `dispatch`, so the way in is what rules a twin out.
    const std::string resumable =
        "void u_7100000100(Ctx *c, uint64_t rp) {\n  c->fn = 0x7100000100ULL;\n  uint64_t jt = "
        "0;\nL_7100000100: { jt = c->x[16]; goto L_dispatch; }\n  return;\n" +
        dispatch_of("7100000100") + "}\nvoid f_7100000100(Ctx *c) { u_7100000100(c, 0); }";
    std::string long_one =
        "void f_7100000200(Ctx *c) {\n  c->fn = 0x7100000200ULL;\n  uint64_t jt = 0;\n";
    // One line for each step up to the limit, before the head, the jump and the dispatch are
    // added, so the function is too long whatever value the limit has.
    for (std::size_t i = 0; i < twin_line_limit; ++i)
        long_one += fmt::format("L_{:x}: c->x[0] = 1;\n", 0x7100000200 + 4 * i);
    long_one +=
        "L_7100000600: { jt = c->x[16]; goto L_dispatch; }\n" + dispatch_of("7100000200") + "}";
    // The call sets x30 and comes back to a label of its own, so control returns here; a handler's
    // branch is followed by `return` instead.
    const std::string call_only =
        "void f_7100000700(Ctx *c) {\n  c->fn = 0x7100000700ULL;\nL_7100000700: c->x[30] = "
        "0x7100000704ULL; f_7100000000(c);\nL_7100000704: return;\n}";
    const std::string elsewhere =
        "void f_7100000800(Ctx *c) {\n  c->fn = 0x7100000800ULL;\nL_7100000800: { "
        "f_7100010000(c); return; }\n}";
    // The dispatch and as many handlers as mark a threaded loop.
    std::string threaded = dispatch + "\n";
    // Counting starts at 1 because offset 0 is the dispatch itself. The first handler is
    // f_7100000010, with its branch at L_7100000014, and each next one lies 16 bytes further on.
    for (std::size_t i = 1; i <= threaded_loop_branches; ++i)
        threaded += fmt::format(
            "void f_{0:x}(Ctx *c) {{\n  c->fn = 0x{0:x}ULL;\nL_{0:x}: c->x[0] = 1;\nL_{1:x}: {{ "
            "f_7100000000(c); return; }}\n}}\n",
            0x7100000000 + 16 * i, 0x7100000004 + 16 * i);
    // Each file's dispatch, or the function that it calls, has a twin, where it may have one; the
    // other function has none.
    const struct {
        const char* what;
        std::string file;
        // Twins expected in the whole file. Beside a lone computed jump there are two, the
        // dispatch and the recursive callee; with the threaded loop the dispatch and every handler
        // count, and the callee no longer does.
        std::size_t twins;
    } cases[] = {
        {"one that a landing pad can enter", resumable, 0},
        {"one too long to be optimised", long_one, 0},
        {"one that only calls a twin", dispatch + "\n\n" + call_only, 1},
        {"one that calls a function of the file, and one that it calls", caller + "\n" + recursive,
         1},
        {"the callee of a direct call beside a lone computed jump",
         dispatch + "\n\n" + caller + "\n" + recursive, 2},
        {"the callee of a direct call where a threaded loop joins functions",
         threaded + "\n" + caller + "\n" + recursive, 1 + threaded_loop_branches},
        {"one that branches to a function of another file", dispatch + "\n\n" + elsewhere, 1},
    };
    for (const auto& [what, file, twins] : cases) {
        const std::string text = twins_of(file);
        std::size_t found = 0;
        // Only definitions start this way. In a declaration KS_TWIN comes after the parameters, so
        // no twin is counted twice.
        for (std::size_t at = text.find("static KS_TWIN uint64_t t_"); at != std::string::npos;
             at = text.find("static KS_TWIN uint64_t t_", at + 1))
            ++found;
        EXPECT_EQ(found, twins) << what << "\n" << text;
    }
}

// As for the rewriting into locals: other text for a file with twins must come with another
// version, or the compile step would take the objects of the earlier text for this one's.
TEST(Twins, GiveOtherTextOnlyUnderAnotherVersion) {
    // The digest covers both kinds of file, the one with a computed jump and the one with direct
    // calls, so a change to either kind of text shows.
    const std::string digest = hex(sha256(
        bytes_of(twins_of(dispatch + "\n\n" + handler) + twins_of(caller + "\n" + recursive))));
    // Version and digest are compared as a pair, so changing one without updating this line fails,
    // and the message shows both new values.
    EXPECT_EQ(std::pair(rewriting_version, digest),
              std::pair(9, std::string(
                               "84b9ccbd8943d81f0579e7ce4b693ea8d3aac4485e143579bc2c700599b7a20d")))
        << "the twins give other text: raise rewriting_version and write its digest here";
}

}  // namespace
}  // namespace ks::compile::locals
