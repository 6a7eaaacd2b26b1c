// libopus named by a Windows path in KS_OPUS_DLL, as a player who keeps it elsewhere gives it.
#include "base/process.h"
#include "tests/runtime/services/audio/opus_fixture.h"

namespace ks::audio {
namespace {

using namespace opus_fixture;
using testing::HasSubstr;

TEST_F(Opus, LoadsTheLibraryThatAWindowsPathNamesInAFolderOfAnyName) {
    Result<TempFolder> folder = TempFolder::create("opus-");
    ASSERT_TRUE(folder);
    const Path copy = *folder / path_of("Klänge ♪") / "libopus-0.dll";
    ASSERT_TRUE(make_folders(copy.parent_path()));
    ASSERT_TRUE(copy_file_over(own_program_path().parent_path() / "libopus-0.dll", copy));
    const std::string name = text_of(copy);
    ASSERT_TRUE(name.contains('\\')) << name;

    const std::string console = create(2, name);
    EXPECT_THAT(console, HasSubstr("libopus loaded from " + name));
    EXPECT_THAT(console, HasSubstr("libopus decoder ready"));
    EXPECT_EQ(work.size(), (opus_decoder_get_size(2) + 8191) / 4096 * 4096);
    opus_install(std::nullopt);  // lets the copy go, so that its folder can be removed
}

}  // namespace
}  // namespace ks::audio
