/*
 * Decides, draw by draw, where the scene gets upscaled. before_draw turns a draw's bindings into
 * SceneTexture facts and hands them to detection_; on its decision it runs FSR on the scene, blits
 * the last run's scene instead, or lists the draw's colour target for the picture scale.
 * sampled_instead then picks the image to sample from run_scene_, run_frame_, blit_ and
 * blit_frame_, which before_draw sets, so before_draw has to come first for a draw. The frame
 * numbers guard those pointers: a run or a blit counts just in the frame it was made in.
 */
#include "gfx/vulkan/upscale/scene_watch.h"

#include <chrono>

#include "core/trace.h"
#include "fmt/format.h"
#include "gfx/common/statistics.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t vertex_slot = 0, fragment_slot = 1;

// The steady clock never steps back, so the time between two runs cannot come out negative when
// the wall clock is changed.
double seconds_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

// There are three answers: none for a texture that is not live, a SceneTexture with nothing but
// its address when ensure gives no image, and the full set otherwise. That is why hud_check and
// prepared test `live` as well as the optional.
std::optional<SceneTexture> SceneWatch::facts(nvn_texture* texture) {
    if (!is_live(texture))
        return std::nullopt;
    Image* image = parts_.textures.ensure(*texture, false);
    if (!image)
        return SceneTexture{.texture = texture};
    const ImageInfo& info = image->info();
    const ScaleLists& lists = parts_.textures.scale_lists();
    return SceneTexture{.texture = texture,
                        .live = true,
                        .size = {info.extent.width, info.extent.height},
                        .format = info.format,
                        .single_sampled = info.samples == VK_SAMPLE_COUNT_1_BIT,
                        .depth_aspect = (image->aspect() & VK_IMAGE_ASPECT_DEPTH_BIT) != 0,
                        // The list of up to 256 textures kept at the game's size; the head-up
                        // display's are so only where the options keep it native.
                        .game_size = lists.never_scaled.contains(texture),
                        .scaled = info.scale.scaled,
                        .at_picture_scale = info.scale.scaled && info.scale.screen_class,
                        .window = lists.window.contains(texture)};
}

// Returns true when it called the FSR run, made a blit, listed a target or copied the window
// picture, and false when it did none of these.
bool SceneWatch::before_draw(const DrawState& state, bool counts_known) {
    if (!parts_.upscaler_on || parts_.fsr.state() == -1)
        return false;
    const std::int64_t frame = nvn_frame_number();
    SceneDraw draw{.game_frame = frame};
    if (state.colour_count > 0)
        draw.colour = facts(state.colours[0].texture);
    // Kept in a variable because the copy is already made by the time of the returns below, which
    // still have to report it.
    const bool copied = counts_known && hud_check(state, draw.colour);
    draw.depth = facts(state.depth.texture);
    const BufferRange camera = state.uniform_buffers[vertex_slot][0];
    if (!camera.empty())
        draw.camera = std::as_bytes(std::span(camera.bytes()));
    draw.effect = effects_.effect(state);
    // The handles are resolved through the pools just for draws with a known effect; other draws
    // reach the detection with `sampled` empty.
    if (draw.effect != KnownShader::none)
        for (const nvn_texture_handle handle : state.textures[fragment_slot]) {
            const ResolvedTexture resolved = parts_.descriptors.nvn_resolve_texture_handle(
                state.texture_pool, state.sampler_pool, handle);
            if (std::optional<SceneTexture> sampled = facts(resolved.texture))
                draw.sampled.push_back(*sampled);
        }
    const SceneDecision decision = detection_.draw(draw, true);
    if (!decision.upscale_scene) {
        // Called on its own line: inside the || chain below, a successful blit would short-circuit
        // it and the target would not be listed.
        const bool listed = list_target(draw, decision);
        return blit_without_run(draw) || listed || copied;
    }
    auto* scene = const_cast<nvn_texture*>(static_cast<const nvn_texture*>(decision.upscale_scene));
    auto* depth =
        const_cast<nvn_texture*>(static_cast<const nvn_texture*>(detection_.scene_depth(frame)));
    Image* colour_image = parts_.textures.ensure(*scene, false);
    Image* depth_image = depth ? parts_.textures.ensure(*depth, false) : nullptr;
    // Without both images there is no run, and run_scene_ and run_frame_ stay as the last run left
    // them.
    if (!colour_image || !depth_image)
        return copied;
    const ResolutionScale& scale = parts_.textures.scale();
    // Stays empty for a scene that is not scaled; otherwise the size is worked out from the game's
    // own size and the current scale, not read from the image's extent.
    std::optional<VkExtent2D> scaled;
    if (colour_image->info().scale.scaled) {
        VkExtent2D size;
        scaled_size(colour_image->info().game.width, colour_image->info().game.height, true, scale,
                    size.width, size.height);
        scaled = size;
    }
    parts_.fsr.run({.colour = *colour_image,
                    .depth = *depth_image,
                    .scaled_size = scaled,
                    .picture_scale = scale.output,
                    .camera = *detection_.camera(frame),
                    .game_frame = frame,
                    .seconds = seconds_now(),
                    .kind = decision.kind == KnownShader::bloom_downsample
                                ? FsrDrawKind::bloom_downsample
                                : FsrDrawKind::tone_map,
                    .upper_left = parts_.upper_left && parts_.upper_left()});
    // The outcome of the run is read back here: state 1, a run in this very frame and a result
    // image. If one of them is missing, the last good run's scene is tried as a blit.
    if (parts_.fsr.state() == 1 && parts_.fsr.run_frame() == frame && parts_.fsr.result()) {
        run_scene_ = scene;
        run_frame_ = frame;
        const FsrSizes& sizes = parts_.fsr.sizes();
        // The last argument says whether the two sizes differ: 1920x1080 against 1280x720 gives
        // true, and one differing side is enough.
        detection_.upscaler_ran(frame, scene,
                                sizes.natural.width != sizes.render.width ||
                                    sizes.natural.height != sizes.render.height);
        // The detection is asked anew, after upscaler_ran, because `decision` was taken before the
        // run was known to it.
        list_target(draw, detection_.list_target(draw));
    } else {
        blit_without_run(draw);
    }
    return true;
}

bool SceneWatch::blit_without_run(const SceneDraw& draw) {
    // At most one blit is made in a game frame, and it needs a scene left by an earlier run. The
    // detection is asked last, once both hold.
    if (blit_frame_ == draw.game_frame || !run_scene_ || !detection_.blit_without_run(draw))
        return false;
    Image* scene = parts_.textures.ensure(*const_cast<nvn_texture*>(run_scene_), false);
    Image* copy = scene ? parts_.fsr.blit_scene(*scene) : nullptr;
    if (!copy)
        return false;
    // Set on success alone, so after a failed blit a later draw of the same frame can try again.
    blit_ = copy;
    blit_frame_ = draw.game_frame;
    return true;
}

// At the second draw into the window texture of a frame the upscaler ran in, the window picture
// so far (the composed scene, without the HUD) is copied for frame generation.
bool SceneWatch::hud_check(const DrawState& state, const std::optional<SceneTexture>& colour) {
    if (!parts_.hudless || !colour || !colour->live)
        return false;
    const std::int64_t frame = nvn_frame_number();
    Image* hudless = parts_.hudless();
    // The size and format of the HUD-less picture as it stands, or empty while there is none; the
    // detection gets it with the window's facts to decide on the copy.
    std::optional<std::pair<VkExtent2D, VkFormat>> made;
    if (hudless)
        made.emplace(VkExtent2D{hudless->info().extent.width, hudless->info().extent.height},
                     hudless->info().format);
    const bool copy = detection_.hud_check(frame, *colour, made);
    const int draw = detection_.hud_draw();
    // The first six draws of a frame into the window are logged; a frame counts against the
    // log's frames once its sixth was.
    constexpr int logged_draws = 6;
    // With hud_log at 2, draws 0 to 5 are logged in each frame until two frames have got as far as
    // draw 5. A frame with four window draws logs four lines and leaves the count at 2.
    if (draw >= 0 && draw < logged_draws && parts_.hud_log > 0) {
        const nvn_program* program = state.programs[fragment_slot];
        int samplers = 0;
        for (const nvn_texture_handle handle : state.textures[fragment_slot])
            samplers += handle.value != 0;
        core::console_write(fmt::format(
            "nvn_vk_fg: hudlog: frame {}, draw {} into the window texture: fragment stage {} ({} "
            "samplers)\n",
            frame, draw, program ? program->serial : 0, samplers));
        if (draw == logged_draws - 1)
            --parts_.hud_log;
    }
    if (!copy)
        return false;
    auto* target = const_cast<nvn_texture*>(static_cast<const nvn_texture*>(colour->texture));
    Image* image = parts_.textures.ensure(*target, false);
    if (!image)
        return false;
    parts_.copy(*image, *hudless);
    return true;
}

// A listed tone-map target's image is retired, so that it is made again at the picture scale
// when the draw's pass opens again on it.
bool SceneWatch::list_target(const SceneDraw& draw, const SceneDecision& decision) {
    // The detection's line is printed even when no target gets listed.
    if (!decision.line.empty())
        core::console_write(decision.line);
    if (!decision.tone_map_target || !draw.colour)
        return false;
    auto* target = const_cast<nvn_texture*>(static_cast<const nvn_texture*>(draw.colour->texture));
    // The address is listed before the image is retired, so the list already holds it when the
    // next image is made.
    parts_.textures.scale_lists().output.insert(target);
    parts_.textures.retire_image(*target);
    return true;
}

Image* SceneWatch::sampled_instead(const nvn_texture& texture, const DrawState& state,
                                   StageKind stage) {
    // The cheap tests come first, since this is asked per texture and stage; the colour count also
    // guards the read of colours[0] below.
    if (stage != StageKind::fragment || &texture != run_scene_ || !parts_.upscaler_on ||
        parts_.fsr.state() == -1 || state.colour_count == 0)
        return nullptr;
    if (!detection_.reads_result_into(effects_.effect(state), facts(state.colours[0].texture)))
        return nullptr;
    const std::int64_t frame = nvn_frame_number();
    // The upscaled picture is given out in the frame of its run, and just these cases are counted
    // for report(). In another frame the blit serves if it was made in that same frame; else null
    // leaves the game's texture in place.
    if (run_frame_ == frame) {
        ++sampled_upscaled_;
        return parts_.fsr.result();
    }
    return blit_frame_ == frame ? blit_ : nullptr;
}

bool SceneWatch::prepared(const PreparedDraw& draw) {
    if (!parts_.motion)
        return false;
    MotionDepth depth;
    // `size` is the image's extent and `game_size` the size the game described, so the two can
    // differ for a scaled target. Without a live depth texture the default MotionDepth is passed
    // on.
    if (const std::optional<SceneTexture> target = facts(draw.state.depth.texture))
        depth = {.texture = target->texture,
                 .live = target->live && target->depth_aspect,
                 .size = target->size,
                 .game_size = {std::uint32_t(draw.state.depth.texture->description.width),
                               std::uint32_t(draw.state.depth.texture->description.height)},
                 .format = target->format};
    return parts_.motion->prepared(draw, nvn_frame_number(),
                                   parts_.upscaler_on && parts_.fsr.state() != -1, depth);
}

bool SceneWatch::recorded(const RecordedDraw& draw) {
    return parts_.motion && parts_.motion->recorded(draw);
}

void SceneWatch::forget(const nvn_texture& texture) {
    detection_.forget(&texture);
    // The blit shows this scene, so it goes too: -1 is the value from before the first blit.
    // run_frame_ stays, so ran() still answers true for that frame while scene() gives null.
    if (run_scene_ == &texture) {
        run_scene_ = nullptr;
        blit_frame_ = -1;
    }
}

std::string SceneWatch::report() const {
    const FsrCounters& fsr = parts_.fsr.counters();
    return fmt::format(
        "nvn_vk_fsr: {} runs ({} history resets) on {} scene passes, {} draws sampled the "
        "upscaled picture, {} tonemaps without FSR (the scene blitted to the output size)\n",
        fsr.runs, fsr.resets, detection_.counters().scene_passes, sampled_upscaled_,
        fsr.tone_maps_without);
}

}  // namespace ks::gfx::vk
