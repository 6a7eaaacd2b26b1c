#include "link/install.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <future>

#include "tests/support/support.h"

namespace ks::link {
namespace {

using test::must;

TEST(Install, OverARunningProgram) {
    const test::Scratch folder;
    const Path program = folder / "kestrel-game", pipe = folder / "pipe";
    must(copy_file_over("/bin/sh", program));
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);

    auto old_run = std::async(std::launch::async, [&] {
        return run_captured({program, {"-c", "read line <\"$0\"; echo old", pipe}});
    });
    {
        // Opens once the program is reading, and holds it there.
        const File hold = must(File::create(pipe));
        EXPECT_EQ(install_copy(folder.write_script("fresh", "echo new"), program), false);
        EXPECT_EQ(test::output_of({.program = program}), "new\n");
    }
    EXPECT_EQ(old_run.get().text, "old\n");
}

}  // namespace
}  // namespace ks::link
