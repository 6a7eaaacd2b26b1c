/*
 * Runs a guest player on a clip and compares the samples and times that it saved with the host's
 * decoding of the same clip. One helper puts the clip in the guest's rom and runs it; the other
 * reads one track of one pass back from the run's folder. Pass 0 is the whole clip, pass 1 what
 * follows a seek.
 */
#include <gtest/gtest.h>

#include "tests/guest/support/guest_program.h"
#include "tests/support/clips/clips.h"

namespace ks::test {
namespace {

GuestRun play(const std::string& clip) {
    return GuestProgram({"tests/guest/movie/testdata/player.cpp"}).run({.romfs = {{"clip", clip}}});
}

// The names are those that the player's append makes. Times are packed 64-bit integers, so 80
// bytes are 10 times.
DecodedTrack played(const GuestRun& run, int pass, int track) {
    const auto file = [&](const char* kind) {
        return run.folder.read(fmt::format("build/userdata/save/{}-{}-{}", kind, pass, track));
    };
    const std::string times = file("times");
    return {must(bytes_of(times).read_array<std::int64_t>(0, times.size() / sizeof(std::int64_t))),
            file("samples")};
}

TEST(GuestMovie, PicturesSoundAndTimesAreThoseOfFfmpeg) {
    // An odd width rounds the chroma up: 65 pixels need 33 pairs, a stride of 66. The second
    // clip's B-frames make its decoding order differ from its display order.
    const std::pair<ClipRecipe, const char*> cases[] = {
        {{"odd.webm", "65x49", "-c:v libvpx-vp9 -c:a libvorbis"},
         "video/x-vnd.on2.vp9 65x49 at 25, chroma stride 66\naudio/vorbis 2 x 32000\n"},
        {{"reordered.mp4", "64x48", "-c:v libx264 -bf 2 -c:a aac -aac_pns 0"},
         "video/avc 64x48 at 25, chroma stride 64\naudio/mp4a-latm 2 x 32000\n"},
    };
    for (const auto& [recipe, formats] : cases) {
        SCOPED_TRACE(recipe.name);
        const Clip clip(recipe);
        const GuestRun run = play(clip.contents());
        ASSERT_EQ(run.printed(), formats);
        const DecodedTrack expected[] = {clip.decoded(0), clip.decoded(1)};
        for (const int track : {0, 1}) {
            EXPECT_EQ(played(run, 0, track).times, expected[track].times);
            EXPECT_TRUE(played(run, 0, track).bytes == expected[track].bytes) << "track " << track;
        }

        // The last key frame before the seek's time is the one in the middle.
        const DecodedTrack pictures = played(run, 1, 0), sound = played(run, 1, 1);
        const auto& [times, bytes] = expected[0];
        EXPECT_EQ(pictures.times, std::vector(times.begin() + times.size() / 2, times.end()));
        // Pictures are all of one size, so the later half of the bytes belongs to the later half
        // of the times.
        EXPECT_TRUE(pictures.bytes == bytes.substr(bytes.size() / 2));
        // The first block of sound lacks the one that it overlaps.
        constexpr std::size_t first_block = 4096;
        EXPECT_NEAR(sound.times.front(), 800'000, 100'000);
        // Compared as a suffix, so the test need not know at which block the sound resumed.
        EXPECT_TRUE(expected[1].bytes.ends_with(sound.bytes.substr(first_block)));
    }
}

TEST(GuestMovie, TheGameGoesOnWithoutAMovieThatIsNone) {
    EXPECT_EQ(play("not a movie").printed(), "cannot play: 4096\n");
}

}  // namespace
}  // namespace ks::test
