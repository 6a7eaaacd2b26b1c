// What lifted code promises between threads, which running single instructions cannot show.
#include <gtest/gtest.h>

#include "compile/flags.h"
#include "lifter/emitter.h"
#include "lifter/generated_files.h"
#include "test_module.h"
#include "tests/support/support.h"

namespace ks::lifter {
namespace {

class LiftedThreads : public testing::Test {
protected:
    // Compiles the words as the function f_7100000010 and returns its assembly.
    std::string compile(const std::vector<std::uint32_t>& words) {
        test::TestModule module(0x10 + 4 * words.size());
        module.put(0x10, words);
        const Image image = module.image();
        const std::string text = eh::emit_function({.image = image}, game_base + 0x10).value().text;
        scratch_.write("chunk.c", eh::chunk_text({&text, 1}));
        scratch_.write("funcs.h", "");
        const auto flags = compile::run_flags(
            util::Target::linux, {runtime_ / "freestanding", runtime_, scratch_.path()},
            [](std::string_view) {});
        return test::output_of(clang().add_all(flags).add("-S", "-O2", "chunk.c", "-o", "-"));
    }

    // Runs the function in the named scenario of testdata/threads.c.
    std::string run(const char* scenario, const std::vector<std::uint32_t>& words) {
        const Path harness = test::repository() / "tests/tools/ksbuild/lifter/testdata/threads.c";
        test::output_of(clang().add("-I", runtime_, harness,
                                    scratch_.write("chunk.s", compile(words)), "-o", "threads"));
        return run_captured({scratch_ / "threads", {scenario}}, std::chrono::minutes(2)).text;
    }

private:
    Command clang() const {
        return {.program = test::llvm_tool("clang"), .folder = scratch_.path()};
    }

    const test::Scratch scratch_;
    const Path runtime_ = test::repository() / "runtime";
};

TEST_F(LiftedThreads, ALoopOnAPlainLoadSeesAnotherThreadsStore) {
    EXPECT_EQ(run("wait", {0xb9400001,    // ldr w1, [x0]
                           0xb9000800,    // str w0, [x0, #8]
                           0xb9400001,    // ldr w1, [x0]
                           0x34ffffe1}),  // cbz w1, to that load
              "1\n");
}

TEST_F(LiftedThreads, ExclusivePairsLoseNoUpdate) {
    EXPECT_EQ(run("count", {0xc87f8801,    // ldaxp x1, x2, [x0]
                            0x91000421,    // add x1, x1, #1
                            0x91000842,    // add x2, x2, #2
                            0xc8238801,    // stlxp w3, x1, x2, [x0]
                            0x35ffff83}),  // cbnz w3, to the start
              "400000 800000\n");
}

TEST_F(LiftedThreads, AStoreExclusiveFailsAndReportsWhenTheValueOrTheMonitorChanged) {
    EXPECT_EQ(run("once", {0x885f7c01,    // ldxr w1, [x0]
                           0x528000a2,    // mov w2, #5
                           0xb9000002,    // str w2, [x0]
                           0x88037c1f,    // stxr w3, wzr, [x0]
                           0x88037c1f}),  // and again
              "expected 0, seen 5, status 1\nexpected 0, seen 0, status -1\n5 0\n");
}

// x86 lets a load pass an earlier store unless a locked instruction or a fence is between them.
TEST_F(LiftedThreads, AReleaseOrAFullBarrierKeepsALaterLoadBehindAStore) {
    constexpr std::uint32_t str = 0xb9000001, stlr = 0x889ffc01, ldar = 0x88dffc43;
    constexpr std::uint32_t dmb_ish = 0xd5033bbf, dmb_ishld = 0xd50339bf, dsb_sy = 0xd5033f9f;
    const auto is_ordered = [&](const std::vector<std::uint32_t>& words) {
        const std::string code = compile(words);
        return code.contains("\txchg") || code.contains("\tmfence") || code.contains("\tlock");
    };
    EXPECT_TRUE(is_ordered({stlr, ldar}));
    EXPECT_TRUE(is_ordered({str, dmb_ish, ldar}));
    EXPECT_TRUE(is_ordered({str, dsb_sy, ldar}));
    EXPECT_FALSE(is_ordered({str, dmb_ishld, ldar}));
}

}  // namespace
}  // namespace ks::lifter
