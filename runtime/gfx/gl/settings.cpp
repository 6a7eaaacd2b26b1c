/*
 * Reads environment variables once into plain structs, so that the renderer's switches are fixed
 * from then on. from_environment takes the user's options from its argument and has
 * shader_settings and draw_log_settings fill the nested parts. Numbers that are unset either fall
 * back to a default or stay empty optionals, which lets a later test tell "not asked for" from 0.
 */
#include "gfx/gl/settings.h"

#include <algorithm>

#include "base/env.h"
#include "base/text.h"

namespace ks::gfx::gl {
namespace {

constexpr std::int64_t max_workers = 8;
constexpr std::size_t max_dumped_draws = 64;

template <class Number>
std::vector<Number> number_list(const char* name) {
    // Parts that do not parse are dropped without a word, and the others close up: "3, x,7" gives
    // 3 and 7.
    const std::string text = env::text(name).value_or("");
    std::vector<Number> numbers;
    for (const std::string_view part : split(text, ',')) {
        if (const auto number = parse_integer<Number>(trim(part)))
            numbers.push_back(*number);
    }
    return numbers;
}

ShaderSettings shader_settings() {
    ShaderSettings settings{
        .share_stages = !env::is_set("KS_NO_SHADERCACHE"),
        .variant_list = !env::is_set("KS_NO_SHADER_VARIANTS"),
        .pair_list = !env::is_set("KS_NO_PAIR_LIST"),
        .preload = env::text("KS_PAIR_PRELOAD") != "0",
        .hold_game = !env::is_set("KS_SHADER_NOWAIT"),
        .pair_mode = int(env::integer("KS_PAIR").value_or(0)),
        .driver_thread = env::is_set("KS_GL_DRIVER_THREAD"),
        .magenta_fragments = env::is_set("KS_FRAGDEBUG"),
        .first_draw_log = env::is_set("KS_FDLOG"),
        .dump_folder = env::path("KS_SHADERDUMP"),
    };
    // An unset variable is an empty optional, which differs from "0", so it enters the branch and
    // gets the default folder. With "0" the branch is skipped and cache_folder stays none.
    if (const auto folder = env::non_empty("KS_SHADER_CACHE"); folder != "0")
        settings.cache_folder = folder ? path_of(*folder) : Path("../cache/shaders");
    // Clamped while still signed, as workers is unsigned and a negative number would turn into a
    // huge one: -1 gives 0, and 20 gives 8.
    settings.workers = std::clamp<std::int64_t>(
        env::integer("KS_SHADER_WORKERS").value_or(settings.workers), 0, max_workers);
    settings.pair_warm = env::integer("KS_PAIR_WARM").value_or(settings.pair_warm);
    // Must follow the line that sets pair_warm: with KS_PAIR_WARM=0 there is no hold, whatever
    // KS_PAIR_GATE says.
    settings.hold_present = settings.pair_warm != 0 && env::text("KS_PAIR_GATE") != "0";
    return settings;
}

DrawLogSettings draw_log_settings() {
    DrawLogSettings settings{
        .frame = env::integer("KS_DRAWLOG"),
        .min_draws = env::integer("KS_DRAWLOG_MIN").value_or(0),
        .min_dispatches = env::integer("KS_DRAWLOG_MINDISP").value_or(0),
        .full = env::is_set("KS_DRAWLOG_FULL"),
        .dumped_draws = number_list<std::uint32_t>("KS_DRAWTAG_DUMP"),
        .shot_frame = env::integer("KS_DRAWSHOT"),
        .shot_clears = env::is_set("KS_DRAWSHOT_CLEAR"),
    };
    // The smaller of the two sizes means that this can only shorten the list: of 70 numbers the
    // first 64 stay.
    settings.dumped_draws.resize(std::min(settings.dumped_draws.size(), max_dumped_draws));
    // The count is taken after bad parts are dropped, so "0,0,x,720" has three numbers and leaves
    // shot_box empty.
    if (const auto box = number_list<std::int32_t>("KS_DRAWSHOT_BOX"); box.size() == 4)
        settings.shot_box = {box[0], box[1], box[2], box[3]};
    return settings;
}

}  // namespace

Settings Settings::from_environment(const options::gfx_options& options) {
    return {
        .aspect = options.aspect,
        .vsync = options.vsync,
        .filtering = TextureFiltering::of(options),
        .bc7_textures = options.bc7_textures,
        .gl_debug = env::is_set("KS_GLDEBUG"),
        .period_statistics = env::is_set("KS_GLSTATS"),
        .self_test = env::is_set("KS_NVN_GLTEST"),
        .ignore_scissors = env::is_set("KS_NOSCISSOR"),
        .flip_faces = env::is_set("KS_FLIPFACE"),
        .skip_compute = env::is_set("KS_NOCOMPUTE"),
        .prefer_compute_code = env::is_set("KS_COMPUTE_MC"),
        .warm_first_draws = env::is_set("KS_FIRSTDRAW_WARM"),
        .skipped_draw = env::integer("KS_SKIPDRAW"),
        .shaders = shader_settings(),
        .draw_log = draw_log_settings(),
        .screenshots = {.folder = env::path("KS_SHOT_DIR").value_or(Path()),
                        .frame = env::integer("KS_SHOT"),
                        .every = env::integer("KS_SHOT_EVERY").value_or(0),
                        .from = env::integer("KS_SHOT_FROM").value_or(0),
                        .targets_frame = env::integer("KS_RTDUMP")},
    };
}

}  // namespace ks::gfx::gl
