/*
 * Reads the movie library's switches from environment variables.
 */
#include "services/movie/settings.h"

#include "base/env.h"

namespace ks::movie {

Settings Settings::from_environment() {
    constexpr std::int64_t default_skip = 12;
    // An unset KS_MOVIE compares unequal to 0, so the library is on by default.
    Settings settings{
        .enabled = env::integer("KS_MOVIE") != 0,
        .log = env::is_set("KS_MOVIE_LOG"),
        .audio_format_event = !env::is_set("KS_MOVIE_NO_AUDIO_FORMAT_EVENT"),
        .save_to = env::non_empty("KS_MOVIE_SAVE"),
    };
    // Unset or 0 skips nothing; 1 or a negative number means 12 samples; 5 means 5.
    if (const std::int64_t skip = env::integer("KS_SKIP_MOVIES").value_or(0); skip != 0)
        settings.skip_after = skip < 2 ? default_skip : skip;
    if (const std::int64_t fail_at = env::integer("KS_MOVIE_FAIL_AT").value_or(0); fail_at > 0)
        settings.fail_after = fail_at;
    return settings;
}

}  // namespace ks::movie
