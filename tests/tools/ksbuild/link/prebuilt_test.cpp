#include "link/prebuilt.h"

#include "link/products.h"
#include "tests/tools/ksbuild/compile/recorded_build.h"

namespace ks::link {
namespace {

using namespace testing;
using test::must;

class PrebuiltFolder : public test::RecordedBuild {
protected:
    PrebuiltFolder() {
        install_tool("clang", "printf 'clang 19\\r\\nTarget: x\\n'");
        repo.write("runtime/a.c", "abc");
        repo.write("runtime/gen/x.c", "x");
        for (const std::string& name : runtime_files(tool.target))
            repo.write("prebuilt/" + name, "");
    }

    std::string describe() { return must(write_manifest(repo.path(), tool, repo / "prebuilt")); }

    // "accepted", or what was said against it.
    std::string verdict() {
        said.clear();
        if (read_prebuilt_manifest(repo.path(), tool.target, say))
            return "accepted";
        return fmt::format("{}", fmt::join(said, "\n"));
    }
};

constexpr const char* stale =
    "prebuilt/ was built from other runtime sources: the runtime is built here";

std::string incomplete(std::string_view name) {
    return fmt::format("prebuilt/ is incomplete (no {}): the runtime is built here", name);
}

TEST_F(PrebuiltFolder, TheManifestHoldsTheFingerprintOfTheListedSources) {
    EXPECT_EQ(source_hash(repo.path(), {"runtime/a.c"}),
              "6def37472b134be7579cc5426725ef8185a5740741b5f6f9a1e2935fdce4f2c0");
    repo.write("base/b.h", "");
    repo.write("games/orrin/runtime/gen/g.c", "");
    describe();
    const std::string line = describe();  // with a manifest already there

    const std::string hash = source_hash(repo.path(), runtime_sources(repo.path()));
    EXPECT_EQ(shortened(line), "R/prebuilt: 4 files, runtime sources " + hash.substr(0, 16));
    EXPECT_EQ(repo.read("prebuilt/manifest.json"), replace_all(R"({
  "sources": "HASH",
  "source_files": [
    "base/b.h",
    "games/orrin/lifter/sdklift_install.txt",
    "games/orrin/runtime/gen/g.c",
    "runtime/a.c"
  ],
  "clang": "clang 19",
  "target": "linux",
  "files": [
    "game_shim_eh.o",
    "kestrel-game",
    "libkestrel.so",
    "libks_glslang.so"
  ]
}
)",
                                                               "HASH", hash));
}

TEST_F(PrebuiltFolder, ListedSourcesIgnoreLeftovers) {
    describe();
    const std::string manifest = repo.read("prebuilt/manifest.json");
    const std::string without_list = replace_all(manifest, "source_files", "other");
    repo.write("prebuilt/manifest.json", without_list);
    EXPECT_EQ(verdict(), "accepted");
    repo.write("runtime/old.c", "left by an older release");
    EXPECT_EQ(verdict(), stale);

    repo.write("prebuilt/manifest.json", manifest);
    EXPECT_EQ(verdict(), "accepted");
    repo.write("runtime/a.c", "edited");
    EXPECT_EQ(verdict(), stale);
}

TEST_F(PrebuiltFolder, IsRefusedWhenDamagedIncompleteOrLeadingElsewhere) {
    const auto with_files = [&](std::string_view files) {
        return fmt::format(R"({{"sources": "{}", "source_files": [], "files": {}}})",
                           source_hash(repo.path(), {}), files);
    };
    const std::pair<std::string, std::string> cases[] = {
        {"{", ""},
        {"[]", ""},
        {with_files("7"), ""},
        {R"({"files": [], "sources": 7})", stale},
        {with_files(R"([7, "kestrel-game"])"), "accepted"},
        {with_files(R"(["absent"])"), incomplete("absent")},
        {with_files(R"([".."])"), incomplete("..")},
        {with_files(R"(["../runtime/a.c"])"), incomplete("../runtime/a.c")},
        {with_files(R"(["/bin/sh"])"), incomplete("/bin/sh")},
    };
    for (const auto& [manifest, expected] : cases) {
        repo.write("prebuilt/manifest.json", manifest);
        EXPECT_EQ(verdict(), expected) << manifest;
    }
    tool.target = util::Target::windows;
    EXPECT_EQ(verdict(), incomplete("kestrel-game.exe"));
}

}  // namespace
}  // namespace ks::link
