#include <gmock/gmock.h>

#include "base/hash.h"
#include "base/text.h"
#include "image/nso.h"
#include "tables/tables.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/golden/golden.h"

namespace ks::tables {
namespace {

using test::must;

TEST(FixtureTables, AreUnchanged) {
    const std::vector<std::string> copied = {"fake_whitelist.h", "fake_openlist.h"};
    const std::vector<std::string> generated = {
        "image_layout.h",    "imports_all.txt", "sdkdata.c",       "nvn_devinfo.h",
        "sdklift_install.h", "sdklift_gen.c",   "nvn_sdk_addrs.h", "sdklift_report.txt"};

    const test::Scratch repo;
    repo.write("targets/exefs/main.elf", must(nso::nso2elf(golden::fixture("main.nso"))).elf);
    repo.write("targets/exefs/sdk", golden::fixture("sdk.nso"));
    repo.write("games/orrin/lifter/sdklift_roots.txt", golden::fixture("roots.txt"));
    repo.write("games/orrin/lifter/sdklift_install.txt",
               "# test install list\ndiv\n_ZNSt3__16__sortIRNS_6__lessIjjEEPjEEvT0_S5_T_\n");
    std::filesystem::create_directory(repo / "runtime");
    std::filesystem::copy(test::repository() / "runtime/gen_static", repo / "runtime/gen_static");

    std::string log;
    must(run(repo.path(), 0, [&](std::string_view line) {
        log += replace_all(line, repo.path().string(), "<tmp>") + '\n';
    }));

    golden::check("tables/log.txt", log);
    for (const std::string& name : generated)
        golden::check("tables/" + name, repo.read("runtime/gen/" + name));
    for (const std::string& name : copied)
        EXPECT_EQ(repo.read("runtime/gen/" + name), repo.read("runtime/gen_static/" + name));
    EXPECT_THAT(must(list_folder(repo / "runtime/gen")),
                testing::SizeIs(generated.size() + copied.size()));
    golden::check("tables/sdk.elf.sha256",
                  must(sha256_file(repo / "targets/exefs/sdk.elf")) + '\n');
}

}  // namespace
}  // namespace ks::tables
