/*
 * Makes a test movie with ffmpeg in the clip's own folder, then has ffmpeg and ffprobe say what a
 * correct decoder gets from it. Both programs must be installed; output_of throws when one of them
 * fails.
 */
#include "tests/support/clips/clips.h"

#include <cmath>

#include "base/text.h"

namespace ks::test {
namespace {

// Options are split into words with no regard for quotes, so a path that may hold spaces is added
// afterwards as one argument.
Command command(const char* program, std::string_view options) {
    Command made{program, {"-v", "error"}};
    for (const std::string_view word : split_words(options))
        made.add(word);
    return made;
}

}  // namespace

Clip::Clip(const ClipRecipe& recipe) : path_(folder_ / recipe.name) {
    const std::string options = fmt::format(
        "-f lavfi -i testsrc=size={}:rate=25 -f lavfi -i aevalsrc=sin(2000*t*t)|sin(900*t):s=32000 "
        "-map 0 -map 1 -t {} -pix_fmt yuv420p -g 10 -keyint_min 10 {}",
        recipe.size, recipe.seconds, recipe.codecs);
    output_of(command("ffmpeg", options).add(path_));
}

DecodedTrack Clip::decoded(int track) const {
    const char* const format = track == 0 ? "rawvideo -pix_fmt nv12 -vsync passthrough" : "s16le";
    // Runs inside the clip's folder, so plain file names do. Each call overwrites the same file
    // raw.
    Command decode = command(
        "ffmpeg", fmt::format("-y -i {} -map 0:{} -f {} raw", path_.filename(), track, format));
    decode.folder = folder_.path();
    output_of(decode);

    const std::string probe = fmt::format(
        "-select_streams {} -show_entries frame=best_effort_timestamp_time -of default=nw=1:nk=1",
        track);
    const std::string times = output_of(command("ffprobe", probe).add(path_));
    DecodedTrack result{.times = {}, .bytes = folder_.read("raw")};
    for (const std::string_view time : split_lines(times))
        result.times.push_back(std::llround(std::stod(std::string(time)) * 1e6));
    return result;
}

}  // namespace ks::test
