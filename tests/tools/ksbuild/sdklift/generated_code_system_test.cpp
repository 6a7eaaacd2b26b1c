// Compiles and runs what the SDK lift writes.
#include "tests/tools/ksbuild/sdklift/lift_fixture.h"

namespace ks::sdklift {
namespace {

class LiftedSdkCode : public SdkLift {
protected:
    std::string output_of_root(std::string_view assembly) {
        assemble(assembly);
        folder.write("roots.txt", "root");
        test::must(lift());

        const Path host = test::repository() / "tests/tools/ksbuild/sdklift/testdata/small_host.c";
        test::output_of(Command{test::llvm_tool("clang")}.add(
            "-O2", "-I", test::repository() / "runtime", folder / "sdklift_gen.c", host, "-o",
            folder / "program"));
        return test::output_of({folder / "program"});
    }
};

TEST_F(LiftedSdkCode, FollowsComputedJumpsPointersAndFallThrough) {
    EXPECT_EQ(output_of_root(R"(
function root
    adr x1, 1f
    mov x2, #4
    add x1, x1, x2
    br x1
1:  bl skipped
    mov x0, #1
    adr x1, pointed_to_here
    blr x1
function fallen_into
    bl show
    bl abort
function pointed_to
pointed_to_here:
    add x0, x0, #0x10
    ret
function abort
    ret
)"),
              "show 11\ntrap: abort\n");
}

// Symbol names may hold any byte but NUL.
TEST_F(LiftedSdkCode, HostAndTrapNamesArriveAsTheyAre) {
    EXPECT_EQ(output_of_root(R"(
function root
    mov x0, #7
    bl "say\"it\\??="
    bl "Abort\"\\n"
    .globl "Abort\"\\n"
    .type "Abort\"\\n", @function
"Abort\"\\n":
    ret
)"),
              "say\\\"it\\\\?\?= 7\ntrap: Abort\\\"\\\\n\n");
}

TEST_F(LiftedSdkCode, LongjmpReturnsToItsOwnSetjmp) {
    // Nine buffers are filled at one call site, so the first one's record is given up.
    EXPECT_EQ(output_of_root(R"(
function root
    mov x19, #0
1:  add x19, x19, #1
    fmov d8, x19
    mov x0, x19
    bl setjmp
    cbnz x0, 2f
    cmp x19, #9
    b.ne 1b
    mov x0, #3
    mov w1, #-2
    bl deep
2:  bl show_value
    fmov x0, d8
    bl show_buffer
    sub x0, x19, #1
    mov w1, #0
    bl deep
    ret
function deep
    mov x19, #77
    fmov d8, x19
    bl longjmp
function setjmp
    ret
function longjmp
    ret
)"),
              "show_value fffffffffffffffe\nshow_buffer 3\nshow_value 1\nshow_buffer 2\n"
              "\nsdklift: longjmp to a jmp_buf (1) no lifted setjmp filled on this thread\n"
              "trap: lifted SDK longjmp without setjmp\n");
}

}  // namespace
}  // namespace ks::sdklift
