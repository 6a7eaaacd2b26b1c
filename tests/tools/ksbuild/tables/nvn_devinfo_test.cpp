#include "tables/nvn_devinfo.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "tables/switches.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/assembled/assembled_module.h"

namespace ks::tables {
namespace {

using test::AssembledModule;
using testing::ElementsAre;
using testing::EndsWith;
using testing::HasSubstr;

Result<DeviceInfo> read(const AssembledModule& sdk) {
    const elf::Module module = sdk.module();
    return nvn_devinfo(module.image(), module.loads().front().file_size);
}

// The supported SDK's shape, at its addresses. Its header takes the first 0x24 bytes.
constexpr std::string_view known_sdk = R"(
    .org 0x2bfe28 - 0x24
    bl caller
    .org 0x2c0f30 - 0x24
caller:
    bl getter
    sub w8, w1, #1
    cmp w8, #3
    b.hi delegate
    adrp x9, caller_table
    add x9, x9, :lo12:caller_table
    add x10, sp, #16
    br x9
fixed:    mov w0, #55
bitmask:  mov w0, #0x55555555
other:    mov w1, #7
delegate: ldr w0, [sp, #12]
getter:
    sub w8, w0, #4
    cmp w8, #3
    adrp x9, getter_table
    add x9, x9, :lo12:getter_table
    br x9
limit:    mov w8, #0x100000
unknown:  ret
asks:     ldr w8, [x0]
    .section .rodata
caller_table:
    .irp case, fixed, bitmask, other, delegate
    .word \case - caller_table
    .endr
getter_table:
    .irp case, limit, unknown, asks, limit
    .word \case - getter_table
    .endr
)";

TEST(NvnDevinfo, ReadsTheSupportedSdkAtItsAddresses) {
    const DeviceInfo info = test::must(read(AssembledModule(known_sdk)));
    EXPECT_THAT(info.answers, ElementsAre(0, 55, 0x55555555, -1, 0x100000, 0, -1, 0x100000));
    EXPECT_FALSE(info.note);
}

constexpr std::string_view other_sdk = R"(
.macro jump table, base
    adrp x9, \table
    add x9, x9, :lo12:\table
    adr x10, \base
    ldrb w11, [x9, x8]
    add x10, x10, x11, lsl #2
    br x10
.endm
    br x17
getter:
    cmp w8, #64
    mov w8, #9
    jump getter_table, unknown
unknown: ret
preset:  mov w0, #1
a: mov w8, #0x100
b: mov w8, #0x20
c: mov w8, #0x100000
d: mov w8, #0x1000
caller:
site:
    bl getter
    sub w8, w1, #1
    cmp w8, #5
    mov w0, #77
    jump caller_table, fixed
fixed:    mov w0, #55
asks:     ldr w0, [x19]
delegate: ldur w0, [x29, #-4]
epilogue: str w0, [x2]
late:     mov w0, #3
    nop
    ret  // the caller's
    .section .rodata
caller_table:
    .irp case, fixed, asks, epilogue, delegate, late, delegate
    .byte (\case - fixed) / 4
    .endr
.macro case property, label
    .org getter_table + \property
    .byte (\label - unknown) / 4
.endm
getter_table:
    case 4, a
    case 6, preset
    case 15, b
    case 36, c
    case 37, d
    .zero 0x2c0000
)";

TEST(NvnDevinfo, FindsTheSwitchesOfAnotherSdkByTheirConstants) {
    const AssembledModule sdk(other_sdk);
    const DeviceInfo info = test::must(read(sdk));

    std::vector<std::int64_t> expected = {0, 55, -1, 77, 0x100, -1, 9};
    expected.resize(65);
    expected[15] = 0x20;
    expected[36] = 0x100000;
    expected[37] = 0x1000;
    EXPECT_EQ(info.answers, expected);
    EXPECT_THAT(info.note.value(), HasSubstr(fmt::format("(caller sdk 0x{:x})", sdk["site"])));
}

TEST(NvnDevinfo, SaysWhyAnSdkIsNotUnderstood) {
    const struct {
        std::string_view sdk, from, to, message;
    } cases[] = {
        {known_sdk, "b.hi delegate", "nop", "switch without a default"},
        {known_sdk, "cmp w8, #3", "nop",
         "no switch at sdk 0x2c0f30: not the sdk this port supports"},
        {other_sdk, ".zero 0x2c0000", "", "sdk 0x2bfe28 is outside the sdk"},
        {other_sdk, "bl getter", "nop", "the getter has no caller"},
        {other_sdk, "ret  // the caller's", "",
         "nvnDeviceGetInteger's switch has an unexpected shape"},
        {other_sdk, "jump caller_table, fixed", "br x9", "nvnDeviceGetInteger has no jump table"},
        {other_sdk, "site:", "bl getter", "not found in this sdk: no fixed answers taken"},
        {other_sdk, "mov w8, #0x20", "mov w8, #0x21",
         "not found in this sdk: no fixed answers taken"},
    };
    for (const auto& [sdk, from, to, message] : cases) {
        const Result<DeviceInfo> info = read(AssembledModule(replace_all(sdk, from, to)));
        EXPECT_THAT(info ? info->note.value_or("") : info.error(), EndsWith(message)) << from;
        EXPECT_TRUE(!info || info->answers.empty()) << from;
    }
}

TEST(NvnDevinfo, AReservedBitmaskIsNoMove) {
    EXPECT_EQ(decode_mov({0x32007be3}).value().value, 0x7fffffff);
    EXPECT_FALSE(decode_mov({0x32007fe3}));
}

TEST(NvnDevinfo, WritesEightAnswersALine) {
    const std::int64_t answers[] = {1, 2, 3, 4, 5, 6, 7, -1, 9};
    EXPECT_THAT(devinfo_header(answers),
                EndsWith("#define NVN_DEVINFO_SDK_COUNT 9\n"
                         "static const int nvn_devinfo_sdk[NVN_DEVINFO_SDK_COUNT] = {\n"
                         "    1, 2, 3, 4, 5, 6, 7, -1,\n    9,\n};\n"));
}

}  // namespace
}  // namespace ks::tables
