#include "services/app/program_switch.h"

#include <gmock/gmock.h>

#include "base/env.h"
#include "core/exit.h"
#include "services/app/app.h"
#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::app {
namespace {

// The launcher names the user's folders in UTF-8, whatever letters they hold; the code page of a
// western system spells no Greek or Japanese name.
TEST(ProgramSwitchOnWindows, FindsItsFileInFoldersThatOnlyUnicodeSpells) {
    test::Guest guest;
    sdk_misc_install();
    // The copy of this process that ending_of runs takes the folder from the environment.
    const test::Scratch scratch;
    const std::string folder =
        env::non_empty("KS_TEST_UNICODE_FOLDER")
            .value_or(text_of(scratch.path()) + "/\xce\xa3\xe3\x82\xbb\xe3\x83\xbc\xe3\x83\x96");
    const test::ScopedEnv inherited("KS_TEST_UNICODE_FOLDER", folder);
    std::filesystem::create_directories(path_of(folder));
    const test::ScopedEnv program("KS_PROGRAM", "1");
    for (const auto& [variable, value, file] :
         {std::tuple{"KS_USERDATA", folder, folder + "/program_switch.bin"},
          {"KS_PROGRAM_SWITCH", folder + "/next.bin", folder + "/next.bin"}}) {
        SCOPED_TRACE(variable);
        const test::ScopedEnv chosen(variable, value);
        const std::string_view parameter = "level 9";
        const test::Ending ending = test::ending_of(
            [&] { guest.call("nn::oe::ExecuteProgram", 1, parameter.data(), parameter.size()); });
        EXPECT_EQ(ending.code, core::exit_program_switch) << ending.console;
        EXPECT_TRUE(is_file(path_of(file)));
        EXPECT_THAT(test::console_of(program_switch_read),
                    testing::HasSubstr("7-byte launch parameter"));
        EXPECT_FALSE(is_file(path_of(file)));
    }
}

}  // namespace
}  // namespace ks::app
