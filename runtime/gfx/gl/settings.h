// The options and environment switches of the OpenGL renderer.
#pragma once

#include <optional>
#include <vector>

#include "base/files.h"
#include "gfx/common/texture_filtering.h"
#include "gfx/model/commands.h"
#include "options/gfx_options.h"

namespace ks::gfx::gl {

struct ShaderSettings {
    std::optional<Path> cache_folder;  // KS_SHADER_CACHE; none: no files and no workers
    unsigned workers = 3;              // KS_SHADER_WORKERS
    bool share_stages = true;          // not KS_NO_SHADERCACHE
    bool variant_list = true;          // not KS_NO_SHADER_VARIANTS
    bool pair_list = true;             // not KS_NO_PAIR_LIST
    bool preload = true;               // KS_PAIR_PRELOAD
    int pair_warm = 1;                 // KS_PAIR_WARM: 0 never, above 1 from the first frame
    bool hold_present = true;          // KS_PAIR_GATE
    bool hold_game = true;             // not KS_SHADER_NOWAIT
    int pair_mode = 0;                 // KS_PAIR: 1 links pairs, others only load them
    bool driver_thread = false;        // KS_GL_DRIVER_THREAD

    bool magenta_fragments = false;   // KS_FRAGDEBUG
    bool first_draw_log = false;      // KS_FDLOG
    std::optional<Path> dump_folder;  // KS_SHADERDUMP
};

// Frames are counted as the number presented before them.
struct DrawLogSettings {
    std::optional<std::int64_t> frame;  // KS_DRAWLOG
    std::int64_t min_draws = 0;         // KS_DRAWLOG_MIN
    std::int64_t min_dispatches = 0;    // KS_DRAWLOG_MINDISP
    bool full = false;                  // KS_DRAWLOG_FULL

    std::vector<std::uint32_t> dumped_draws;  // KS_DRAWTAG_DUMP

    std::optional<std::int64_t> shot_frame;  // KS_DRAWSHOT
    std::optional<PixelRectangle> shot_box;  // KS_DRAWSHOT_BOX
    bool shot_clears = false;                // KS_DRAWSHOT_CLEAR
};

// Frames are counted from 1.
struct ScreenshotSettings {
    Path folder;                                // KS_SHOT_DIR
    std::optional<std::int64_t> frame;          // KS_SHOT
    std::int64_t every = 0;                     // KS_SHOT_EVERY
    std::int64_t from = 0;                      // KS_SHOT_FROM
    std::optional<std::int64_t> targets_frame;  // KS_RTDUMP

    bool wants(std::int64_t number) const {
        return number == frame || (every > 0 && number >= from && number % every == 0);
    }
};

struct Settings {
    options::Aspect aspect = options::Aspect::keep;
    options::Vsync vsync = options::Vsync::not_set;
    TextureFiltering filtering;
    bool bc7_textures = false;

    bool gl_debug = false;                     // KS_GLDEBUG
    bool period_statistics = false;            // KS_GLSTATS
    bool self_test = false;                    // KS_NVN_GLTEST
    bool ignore_scissors = false;              // KS_NOSCISSOR
    bool flip_faces = false;                   // KS_FLIPFACE
    bool skip_compute = false;                 // KS_NOCOMPUTE
    bool prefer_compute_code = false;          // KS_COMPUTE_MC
    bool warm_first_draws = false;             // KS_FIRSTDRAW_WARM
    std::optional<std::int64_t> skipped_draw;  // KS_SKIPDRAW

    ShaderSettings shaders;
    DrawLogSettings draw_log;
    ScreenshotSettings screenshots;

    static Settings from_environment(const options::gfx_options& options);
};

}  // namespace ks::gfx::gl
