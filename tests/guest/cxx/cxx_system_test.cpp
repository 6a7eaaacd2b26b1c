// Lifted C++ programs on the host's run time.
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using testing::ContainsRegex;
using testing::HasSubstr;

// Relative to the repository, as GuestProgram takes it; the native build puts the repository's
// path in front.
const Path language_source = "tests/guest/cxx/testdata/language.cpp";

TEST(GuestCxx, AProgramPrintsWhatItsNativeBuildPrints) {
    const Scratch folder;
    // The same source built for the host supplies the expected text, so none of it has to be
    // written down here.
    output_of(Command{repository() / "deps/llvm/bin/clang++"}.add(
        "-std=c++23", "-O1", "-DNATIVE", repository() / language_source, "-o", folder / "native"));
    const std::string expected = output_of(Command{folder / "native"});

    const GuestProgram program({language_source});
    // One build serves both runs, as the variable chooses at run time where the exception state is
    // kept. The choice must not show in what the program prints.
    for (const char* store : {"fiber", "table"}) {
        const GuestRun run = program.run({.environment = {{"KS_EH_STATE", store}}});
        EXPECT_EQ(run.printed(), expected) << store;
        // 6Tagged is the mangled name of a type called Tagged. The log must tell of the first
        // throw but have no line for a fourth.
        EXPECT_THAT(run.output, ContainsRegex("throw #1 of 6Tagged at 0x71.*, 4 frames up\n"));
        EXPECT_THAT(run.output, testing::Not(HasSubstr("throw #4")));
    }
}

TEST(GuestCxx, TheSelfTestPasses) {
    const GuestProgram program({language_source});
    const GuestRun run = program.run(
        {.environment = {{"KS_CXXRT_SELFTEST", "1"}, {"KS_DUMP_UNREG_FINAL", "unhandled.txt"}}});
    EXPECT_EQ(run.code, 0) << run.output;
    EXPECT_THAT(run.output, HasSubstr("=== self-test: 79 checks, 0 failed\n"));

    // _ZTISt9exception is the type information of std::exception. It is expected in the list,
    // while __cxa_throw must be missing from it.
    const std::string unhandled = run.folder.read("build/run/unhandled.txt");
    EXPECT_THAT(unhandled, HasSubstr("1 _ZTISt9exception\n"));
    EXPECT_THAT(unhandled, testing::Not(HasSubstr("__cxa_throw")));
}

TEST(GuestCxx, ExceptionsCrossTheConsolesLibraryAndFibersUntilOneIsNotCaught) {
    const GuestRun run = GuestProgram({"tests/guest/cxx/testdata/console.cpp"}).run();
    // The lines must follow each other directly, so this also shows that the cleanup in nnMain
    // printed nothing before the program ended.
    EXPECT_THAT(
        run.printed(),
        testing::StartsWith("too long: vector\n"
                            "ios_base::clear: unspecified iostream_category error (iostream 1)\n"
                            "call_once ran 2 times\n"
                            "fiber 0 caught 0\n"
                            "fiber 1 caught 1\n"
                            "main caught 2\n"
                            "a million throws in constant memory\n"
                            "(nnMain did not return; exit code 3)\n"));
    EXPECT_THAT(run.output, ContainsRegex("unwind: St12out_of_range thrown at 0x71[0-9a-f]+: no "
                                          "handler in 1 frames \\(the call chain leaves"));
    EXPECT_THAT(run.output, HasSubstr("  exception type: St12out_of_range\n"
                                      "  what(): vector\n"
                                      "guest call stack (innermost first):\n"
                                      "  f_71"));
}

TEST(GuestCxx, AnExceptionThatLeavesANoexceptFunctionTerminates) {
    // The volatile pointer hides from the compiler that the call throws, and noinline gives
    // promise a frame of its own. The second fail() can throw as far as the compiler knows, which
    // keeps the catch (...) in place. That handler would swallow the exception if noexcept were
    // not respected.
    const GuestRun run = GuestProgram::from_text("noexcept.cpp", R"(
        void (*volatile fail)() = [] { throw 7; };
        [[gnu::noinline]] void promise() noexcept { fail(); }
        extern "C" void nnMain() { try { promise(); fail(); } catch (...) {} })")
                             .run({.environment = {{"KS_UNWIND_LOG", "1"}}});
    EXPECT_EQ(run.code, 3);
    EXPECT_THAT(run.output,
                ContainsRegex(": HANDLER\n.*std::terminate: std::terminate\\(\\) called"));
    // The i is the mangled name of int, and the four bytes are the 7 that was thrown.
    EXPECT_THAT(run.output, HasSubstr("  exception type: i\n  object (4 bytes): 00000007 (not "
                                      "derived from std::exception)\n"));
}

TEST(GuestCxx, AnExceptionThatLeavesASetjmpEndsItsJumpBuffer) {
    // run_protected calls setjmp and then the function, which throws through its frame. The .cfi
    // lines tell the unwinder where the saved registers are; without them the exception could not
    // get past this frame to the catch in nnMain. By the time longjmp is called that frame is
    // gone, so the buffer has nothing left to return to.
    const GuestRun run = GuestProgram::from_text("jumps.cpp", R"(
        #include <stdio.h>

        extern "C" int run_protected(void* buffer, void (*function)(void*, int), int argument);
        extern "C" void longjmp(void* buffer, int value);

        // The one shape of setjmp that the host runs.
        asm(R"-(
            .text
            .globl run_protected
            .type run_protected, %function
        run_protected:
            .cfi_startproc
            stp x29, x30, [sp, #-48]!
            .cfi_def_cfa_offset 48
            .cfi_offset w30, -40
            .cfi_offset w29, -48
            stp x19, x20, [sp, #16]
            .cfi_offset w20, -24
            .cfi_offset w19, -32
            str x21, [sp, #32]
            .cfi_offset w21, -16
            mov x19, x0
            mov x20, x1
            mov x21, x2
            bl setjmp
            cbnz w0, 1f
            mov x0, x19
            mov x1, x21
            blr x20
        1:  mov x0, x21
            ldr x21, [sp, #32]
            ldp x19, x20, [sp, #16]
            ldp x29, x30, [sp], #48
            ret
            .cfi_endproc
            .size run_protected, . - run_protected
        )-");

        long buffer[32];
        void (*volatile fail)(void*, int) = [](void*, int value) { throw value; };

        extern "C" void nnMain() {
            try {
                run_protected(buffer, fail, 7);
            } catch (int value) {
                printf("caught %d\n", value);
            }
            longjmp(buffer, 1);
        })")
                             .run();
    // The printed line shows that the exception got through, and the exit code that the longjmp
    // after it ended the program instead of jumping.
    EXPECT_EQ(run.code, 3);
    EXPECT_THAT(run.printed(), HasSubstr("caught 7\n"));
    EXPECT_THAT(run.output, HasSubstr("was not filled by a setjmp that is still active"));
}

}  // namespace
}  // namespace ks::test
