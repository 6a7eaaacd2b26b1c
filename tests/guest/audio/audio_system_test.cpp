// A lifted program's sound, as SDL's disk driver hears it.
#include <gmock/gmock.h>

#include "tests/guest/support/guest_program.h"

namespace ks::test {
namespace {

using testing::HasSubstr;

const std::string expected_lines = "DeviceOut at 48000 Hz\n11 bytes, 480 frames\n";

GuestProgram player() { return GuestProgram({"tests/guest/audio/testdata/player.cpp"}); }

TEST(GuestAudio, ArrivesSampleForSample) {
    const Scratch folder;
    const GuestRun run = player().run({.environment = {
                                           {"SDL_AUDIO_DRIVER", "disk"},
                                           {"SDL_AUDIO_DISK_OUTPUT_FILE", folder / "sound.raw"},
                                           {"SDL_AUDIO_FORMAT", "S16LE"},
                                           {"SDL_AUDIO_FREQUENCY", "48000"},
                                       }});
    ASSERT_EQ(run.printed(), expected_lines);

    // The pattern has no zero, so those are the device's own, from while it had nothing to play.
    const Bytes raw = must(read_file(folder / "sound.raw"));
    std::vector heard = must(ByteView(raw).read_array<std::int16_t>(0, raw.size() / 2));
    std::erase(heard, 0);
    std::vector<std::int16_t> pattern(80'000);
    std::ranges::generate(pattern, [n = 0] mutable { return n++ * 14 + 1; });
    EXPECT_EQ(heard, pattern);
}

TEST(GuestAudio, GoesOnWithoutADevice) {
    const GuestRun run = player().run({.environment = {{"SDL_AUDIO_DRIVER", "no such driver"}}});
    EXPECT_EQ(run.printed(), expected_lines);
    EXPECT_THAT(run.output, HasSubstr("no sound, buffers are released by the clock"));
}

}  // namespace
}  // namespace ks::test
