/*
 * Checks how stored outputs are compared, written and reported. One name is taken through refusal,
 * blessing and mismatch in turn, so the order of the steps matters.
 */
#include "tests/tools/ksbuild/golden/golden.h"

#include <gmock/gmock.h>

#include "tests/support/support.h"

namespace ks::golden {
namespace {

using namespace testing;

TEST(StoredOutputs, AreWrittenOnlyByBlessingAndComparedByteForByte) {
    const test::Scratch folder, copies;
    // The variable is removed here, so a blessing run of the tests themselves does not change the
    // result.
    const test::ScopedEnv temporary("TMPDIR", copies.path().string()),
        comparing("KSBUILD_BLESS", {});
    const Path name = folder / "new/output.txt";
    const auto refuses = [&](std::string_view output, const std::string& message) {
        EXPECT_FALSE(accepts(name, output));
        EXPECT_THAT([&] { check(name, output); },
                    ThrowsMessage<std::runtime_error>(HasSubstr(message)));
    };
    refuses("a\n", "No such file or directory (KSBUILD_BLESS=1 ");
    {
        // Being set is what counts: an empty value blesses too.
        const test::ScopedEnv blessing("KSBUILD_BLESS", "");
        check(name, "a\nb\n");
    }
    check(name, "a\nb\n");
    refuses("a\n\tc\n", "from line 2:\n  want \"b\"\n  got  \"\\tc\"\n");
    refuses("a\r\nb\r\n", "from line 1:\n");
    refuses("a\nb\nc\n", "from line 3:\n  want \"<end>\"\n");

    EXPECT_EQ(folder.read(name), "a\nb\n");
    // The refused outputs share one copy, named after the folder and file, and the last of them is
    // what it holds.
    const std::vector<std::string> kept = test::must(list_folder(copies.path()));
    ASSERT_THAT(kept, ElementsAre(EndsWith("_new_output.txt")));
    EXPECT_EQ(copies.read(kept[0]), "a\nb\nc\n");
}

}  // namespace
}  // namespace ks::golden
