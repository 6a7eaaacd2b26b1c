#include "tables/tables.h"

#include <gmock/gmock.h>

#include "base/text.h"
#include "tables/install_list.h"
#include "tests/support/support.h"
#include "tests/tools/ksbuild/assembled/assembled_module.h"
#include "tests/tools/ksbuild/image/edited_elf.h"

namespace ks::tables {
namespace {

using test::AssembledModule;
using testing::EndsWith;
using testing::HasSubstr;

constexpr std::string_view game_source = R"(
    .irp name, _init, nninitStartup, nnMain, aligned_alloc, free, _ZdlPv
    function \name
    b puts
    .endr
    .section .init_array, "aw"
constructors:
    .quad nnMain, nnMain
    .data
    .quad _ZN2nn4util5TableE, "_ZN2nn3hid6NpadId\q", _ZN2nn4util5EmptyE, _ZN2nn4util4HugeE
    .quad _ZN2nn4util4CodeEv, _ZN2nn2os5OtherE
    .bss
    .zero 0x5000
)";

constexpr std::string_view sdk_source = R"(
.macro object name, size
    .globl \name
    .type \name, @object
    .size \name, \size
\name:
.endm
function _ZN2nn4util4CodeEv
    .size _ZN2nn4util4CodeEv, 4
    b puts
    .data
    .quad _ZN2nn4util4CodeEv
    .section .rodata
    object _ZN2nn4util5EmptyE, 0
    object _ZN2nn4util4HugeE, 0x100001
    object _ZN2nn2os5OtherE, 1
    object _ZN2nn4util5TableE, 3
    .byte 1, 2, 255
    .globl "_ZN2nn3hid6NpadId\q"
    .type "_ZN2nn3hid6NpadId\q", @object
    .size "_ZN2nn3hid6NpadId\q", 1
"_ZN2nn3hid6NpadId\q":
    .byte 32
    .zero 0x2c0000
)";

class Tables : public testing::Test {
protected:
    Result<> run_on(const AssembledModule& game) { return run_on(game.elf()); }

    Result<> run_on(ByteView game_file, const AssembledModule& sdk = AssembledModule(sdk_source)) {
        log.clear();
        repo.write("targets/program2/exefs/main.elf", game_file);
        repo.write("targets/program2/exefs/sdk", sdk.nso());
        repo.write("runtime/gen_static/fake_whitelist.h", "white");
        repo.write("runtime/gen_static/fake_openlist.h", "open");
        repo.write("games/orrin/lifter/sdklift_install.txt", "div\n");
        return run(repo.path(), 2,
                   [&](std::string_view line) { log += fmt::format("{}\n", line); });
    }

    std::string generated(const Path& name) const { return repo.read("build/program2/gen" / name); }

    test::Scratch repo;
    std::string log;
};

TEST_F(Tables, DescribeBothImagesInTheProgramsOwnFolder) {
    const AssembledModule game(game_source);
    test::must(run_on(game));

    const std::string layout = generated("image_layout.h");
    const std::pair<std::string_view, std::int64_t> rows[] = {
        {"GUEST_RO_END    ", 0x2000},
        {"IMAGE_SIZE      ", 0x8000},
        {"PLTRELSZ        ", 24},
        {"INIT_ARRAY_OFF  ", game["constructors"]},
        {"INIT_ARRAY_SIZE ", 16},
        {"DT_INIT_OFF     ", game["_init"]},
        {"SDK_IMAGE_SPAN  ", 0x2c3000},
        {"NNINIT_STARTUP_OFF", game["nninitStartup"]},
        {"NN_MAIN_OFF     ", game["nnMain"]},
        {"GAME_ALIGNED_ALLOC_OFF", game["aligned_alloc"]},
        {"GAME_FREE_OFF   ", game["free"]},
        {"GAME_OPDELETE_OFF", game["_ZdlPv"]},
    };
    for (const auto& [name, value] : rows)
        EXPECT_THAT(layout, HasSubstr(fmt::format("\n#define {} 0x{:x}ULL\n", name, value)));

    EXPECT_EQ(split_lines(generated("imports_all.txt")).size(), 7u);
    EXPECT_THAT(generated("sdkdata.c"), EndsWith(R"(#include "hostrt.h"

static const unsigned char d0[] = {1,2,255};
static const unsigned char d1[] = {32};

const SdkData sdk_data[] = {
  { "_ZN2nn4util5TableE", d0, 3 },
  { "_ZN2nn3hid6NpadId\\q", d1, 1 },
};
const int sdk_data_count = 2;
)"));
    EXPECT_THAT(generated("nvn_devinfo.h"), EndsWith("= {\n    -1,\n};\n"));
    EXPECT_EQ(generated("fake_openlist.h"), "open");
    EXPECT_THAT(log, HasSubstr("\nnvn_devinfo.h: 0 of 1 nvnDeviceGetInteger answers are fixed"));
    EXPECT_THAT(log, EndsWith(fmt::format("generated inputs written to {}\n",
                                          repo / "build/program2/gen")));
}

TEST_F(Tables, StopAtWhatTheGameImageLacks) {
    const struct {
        std::string_view from, to, error;
    } cases[] = {
        {"b puts", "ret", "main.elf: DYNAMIC has no tag 23"},
        {"_init, nn", "nn", "main.elf: DYNAMIC has no tag 12"},
        {"free, _ZdlPv", "_ZdlPv", "main.elf exports no free"},
    };
    for (const auto& [from, to, error] : cases) {
        EXPECT_EQ(test::error_of(run_on(AssembledModule(replace_all(game_source, from, to)))),
                  error);
        EXPECT_TRUE(is_file(repo / "targets/program2/exefs/sdk.elf"));
        EXPECT_FALSE(is_file(repo / "build/program2/gen/image_layout.h"));
    }
}

TEST_F(Tables, FindDynamicThroughTheLastHeaderAndKeepTheFirstValueOfATag) {
    const AssembledModule game(game_source);
    const std::uint64_t rela = test::must(game.module().dynamic().value(elf::Tag::rela));
    constexpr elf::DynamicEntry other_rela[] = {{elf::Tag::rela, 0x4240}};
    const struct {
        std::string_view shape;
        Bytes (*edit)(test::EditedElf& elf, std::span<const elf::DynamicEntry> other);
    } cases[] = {
        {"another DYNAMIC header before the file's own",
         [](test::EditedElf& elf, std::span<const elf::DynamicEntry> other) {
             elf.headers.insert(elf.headers.begin(), elf.add_dynamic(other));
             return elf.with_headers();
         }},
        {"a tag said again after its first value",
         [](test::EditedElf& elf, std::span<const elf::DynamicEntry> other) {
             elf.own_dynamic() = elf.add_dynamic({}, other);
             return elf.with_headers();
         }},
        {"program headers 64 bytes apart",
         [](test::EditedElf& elf, std::span<const elf::DynamicEntry>) {
             return elf.with_headers(64);
         }},
    };
    for (const auto& [shape, edit] : cases) {
        test::EditedElf elf(game.elf());
        const Result<> outcome = run_on(edit(elf, other_rela));
        ASSERT_TRUE(outcome) << shape << ": " << outcome.error();
        EXPECT_THAT(generated("image_layout.h"),
                    HasSubstr(fmt::format("\n#define RELA             0x{:x}ULL\n", rela)))
            << shape;
    }
}

// Whatever lies between the SDK's dynamic symbols and their names is none of them.
TEST_F(Tables, TakeTheSdkSymbolsThatItsSectionsList) {
    const AssembledModule game(game_source);
    const AssembledModule sdk(sdk_source,
                              ".between : { LONG(0xfffffff0) LONG(0x10011) QUAD(0) QUAD(8) }");
    test::must(run_on(game.elf(), sdk));
    EXPECT_THAT(log, HasSubstr("\nsdkdata.c: 2 data symbols from our sdk\n"));
}

TEST(InstallList, GivesOneLiteralForEachName) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"# only this\n \t\n", "    \"\",\n"},
        {"  div \r\n\u00a0div\u3000", "    \"div\",\n    \"div\",\n"},
        {" # a name\n", "    \"# a name\",\n"},
        {"a\", \"b\\\n", "    \"a\\\", \\\"b\\\\\",\n"},
    };
    const test::Scratch repo;
    EXPECT_EQ(test::error_of(sdklift_install(repo.path())),
              "sdklift_install.txt: No such file or directory");
    for (const auto& [list, rows] : cases) {
        repo.write("games/orrin/lifter/sdklift_install.txt", list);
        EXPECT_THAT(test::must(sdklift_install(repo.path())),
                    EndsWith(fmt::format("sdk_install_names[] = {{\n{}}};\n", rows)));
    }
}

}  // namespace
}  // namespace ks::tables
