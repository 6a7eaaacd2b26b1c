/*
 * Ends one program with a launch parameter and checks what the next one gets. ExecuteProgram runs
 * under ending_of because it ends the process; the parameter travels in program_switch.bin in the
 * KS_USERDATA folder. program_switch_read takes the file in and deletes it, and the parameter is
 * then popped from memory.
 */
#include "services/app/program_switch.h"

#include <gmock/gmock.h>

#include "core/exit.h"
#include "services/app/app.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::app {
namespace {

using namespace std::string_literals;
using testing::HasSubstr;

class ProgramSwitch : public testing::Test {
protected:
    ProgramSwitch() { sdk_misc_install(); }

    test::Ending execute(std::string_view parameter) {
        return test::ending_of(
            [&] { guest.call("nn::oe::ExecuteProgram", 1, parameter.data(), parameter.size()); });
    }

    bool pop() { return guest.call<bool>("nn::oe::TryPopLaunchParameter", &size, buffer, 4); }

    test::Guest guest;
    test::Scratch scratch;
    // Members are built in this order: the folder comes before the variable that names it, and the
    // handlers are installed last, in the constructor's body.
    test::ScopedEnv user_data{"KS_USERDATA", text_of(scratch.path())};
    test::ScopedEnv program{"KS_PROGRAM", "1"};
    std::uint64_t size = 0;
    char buffer[8] = {};
};

TEST_F(ProgramSwitch, TheNextProgramPopsTheParameterOnce) {
    EXPECT_EQ(execute("level 9").code, core::exit_program_switch);
    // A 12-byte header, then the parameter: four letters, the program number and the length, both
    // little-endian 32-bit words.
    EXPECT_EQ(scratch.read("program_switch.bin"), "KSPS\1\0\0\0\7\0\0\0level 9"s);

    EXPECT_EQ(test::console_of(program_switch_read),
              "program switch: started as program 1 with a 7-byte launch parameter\n");
    EXPECT_FALSE(is_file(program_switch_path()));
    EXPECT_TRUE(pop());
    // The size is the full 7 bytes although pop() has room for 4; the zeros left in the 8-byte
    // buffer end the string "leve".
    EXPECT_EQ(size, 7u);
    EXPECT_STREQ(buffer, "leve");
    EXPECT_FALSE(pop());
    EXPECT_TRUE(program_switch_has_launch_parameter());
}

TEST_F(ProgramSwitch, ALongParameterIsCutAndAnUnwritableFileIsAnError) {
    EXPECT_THAT(execute(std::string(70'000, 'x')).console,
                HasSubstr("(1, 65536 bytes) written to"));
    EXPECT_EQ(scratch.read("program_switch.bin").size(), 12u + 65536);

    // KS_PROGRAM_SWITCH takes precedence over the folder, and nothing can be created inside a
    // directory that does not exist.
    const test::ScopedEnv path("KS_PROGRAM_SWITCH", text_of(scratch / "missing/file"));
    const test::Ending ending = execute("");
    EXPECT_EQ(ending.code, core::exit_refused);
    EXPECT_THAT(ending.console, HasSubstr("COULD NOT BE WRITTEN to " + scratch.path().string()));
}

TEST_F(ProgramSwitch, AForeignOrDamagedFileIsIgnoredAndDeleted) {
    // In turn: another program's number, other letters, a header cut at 8 bytes, a length of 2
    // with one byte present, and a complete parameter of 0x10001 = 65537 bytes, one more than the
    // limit.
    for (const std::string& file :
         {"KSPS\2\0\0\0\0\0\0\0"s, "KSPX\1\0\0\0\0\0\0\0"s, "KSPS\1\0\0\0"s,
          "KSPS\1\0\0\0\2\0\0\0x"s, "KSPS\1\0\0\0\1\0\1\0"s + std::string(65537, 'x')}) {
        scratch.write("program_switch.bin", file);
        EXPECT_THAT(test::console_of(program_switch_read),
                    HasSubstr("program_switch.bin is not for this program (1), ignored"));
        EXPECT_FALSE(is_file(program_switch_path()) || pop());
    }
    EXPECT_EQ(test::console_of(program_switch_read), "");
}

}  // namespace
}  // namespace ks::app
