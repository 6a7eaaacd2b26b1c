// A full disk, as a limit of the size of this process's files makes it.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tests/runtime/services/fs/handlers_fixture.h"

namespace ks::fs {
namespace {

TEST_F(FsHandlers, WritesReportAFullDisk) {
    mount_both();
    ASSERT_EQ(call("CreateFile", "save:/save0.sav", 0L), 0);
    const Handle writer = open("save:/save0.sav", 6);
    const test::Ending ending = test::ending_of([&] {
        const rlimit two_bytes{2, 2};
        std::signal(SIGXFSZ, SIG_IGN);
        setrlimit(RLIMIT_FSIZE, &two_bytes);
        _exit(write(writer, 0, "four") == failed);
    });
    EXPECT_EQ(ending.code, 1);
}

}  // namespace
}  // namespace ks::fs
