/*
 * Scales the game's picture into the window, blends the CPU-composed overlay over it, swaps, and
 * closes the frame's counts. A present may first wait for the shader workers, then runs show,
 * draw_overlay and swap_buffers in that order. The request is kept, so that show_again can repeat
 * those three steps without screenshots or the frame's end. Screenshots are taken inside show,
 * while the source framebuffer still holds the image. The attribute stack saves the draw state
 * that the overlay changes, and swap_buffers leaves the replay's framebuffer bound for drawing
 * again.
 */
#include "gfx/gl/presenter.h"

#include <optional>
#include <vector>

#include "display/overlay/overlay.h"
#include "gfx/gl/counts.h"
#include "gfx/gl/diagnostics/screenshot.h"
#include "gfx/gl/driver/window_system.h"
#include "gfx/gl/shaders/binary_store.h"

namespace ks::gfx::gl {
namespace {

using namespace std::chrono_literals;
using core::string_printf;
using platform::Clock;

// Name 0 is OpenGL's default framebuffer, which belongs to the window.
constexpr GLuint window_framebuffer = 0;
constexpr std::array<float, 4> opaque_black = {0, 0, 0, 1};

// The overlay's picture texel for texel over the viewport, which is set to its place. Its rows run
// top to bottom, the window's bottom to top.
constexpr StageText overlay_stages[] = {
    {nvn_shader_stage::vertex, R"(#version 460 compatibility
void main() { gl_Position = vec4(vec2(gl_VertexID & 1, gl_VertexID >> 1) * 2.0 - 1.0, 0.0, 1.0); }
)"},
    {nvn_shader_stage::fragment, R"(#version 460 compatibility
layout(binding = 0) uniform sampler2D picture;
layout(location = 0) uniform vec4 place;
void main() {
    ivec2 at = ivec2(gl_FragCoord.xy - place.xy);
    gl_FragColor = texelFetch(picture, ivec2(at.x, int(place.w) - 1 - at.y), 0);
}
)"},
};
// Must equal the location that the fragment text gives to place.
constexpr GLint overlay_place_location = 0;

}  // namespace

Presenter::Presenter(Device& device, const Settings& settings, display::Window& window,
                     const Context& context, Replay& replay, ShaderWorkers& workers)
    : device_(device),
      settings_(settings),
      window_(window),
      context_(context),
      replay_(replay),
      workers_(workers) {
    set_vsync(settings.vsync);
    // An empty request has no texture to blit, so this only clears to black. The swap then goes
    // straight to the context, without the timing and the rebinding of swap_buffers.
    show({});
    context_.swap_buffers();
}

void Presenter::nvn_gl_op_present_texture(const PresentRequest& request) {
    // The hold comes before the timed block, so its wait is not counted as present time.
    if (settings_.shaders.hold_present && workers_.hold_wanted())
        hold_for_workers();
    {
        // The inner scope closes this time before end_frame takes the frame's counts.
        const ScopedTime time(TimeCategory::present);
        show(request);
        draw_overlay();
        swap_buffers();
    }
    // Kept for show_again. Its texture may be finalized in the meantime; show tests that on each
    // call and then leaves the window black.
    last_ = request;
    FrameCounts frame = replay_.end_frame();
    frame.more_totals = string_printf(", %lld programs ok, %lld rejected, %lld GL errors",
                                      counts[Count::stages_accepted],
                                      counts[Count::stages_rejected], counts[Count::gl_errors]);
    frame.prints_dispatches = true;
    device_.nvn_frame_end(frame);
}

bool Presenter::show_again() {
    if (!last_)
        return false;
    const ScopedTime time(TimeCategory::present);
    // While this is set, show takes no screenshots, so a repeated picture neither saves a file
    // twice nor uses up a pending step.
    again_ = true;
    show(*last_);
    again_ = false;
    draw_overlay();
    swap_buffers();
    return true;
}

void Presenter::set_vsync(options::Vsync vsync) {
    const int interval = vsync == options::Vsync::on ? 1 : 0;
    // An empty optional equals no number, so the first call reaches the driver even for interval
    // 0.
    if (interval == swap_interval_)
        return;
    if (const Result<> set = set_swap_interval(interval); !set) {
        core::buffered_printf("nvn_gl: the driver refused the swap interval %d: %s\n", interval,
                              set.error());
        // The old interval stays on record, so a later call with the refused value asks the driver
        // again.
        return;
    }
    // Said on a change only: the first one is the start's.
    if (swap_interval_)
        core::buffered_printf("nvn_gl: swap interval %d from now on%s\n", interval,
                              interval != 0 ? " (each swap waits for the display)" : "");
    swap_interval_ = interval;
}

// One long pause now spares many short ones in play. The time is counted as it passes, because the
// host's time limit is extended by it.
void Presenter::hold_for_workers() {
    // A poll without waiting: if the workers are already through, the wish for a hold is dropped,
    // with no title change, count or message.
    if (workers_.wait(0, 0s))
        return workers_.clear_hold();
    const ScopedActivity activity(
        "shader preparation (present held while the workers prepare programs)");
    const std::string title = window_.title();
    const std::int64_t done_before = workers_.done();
    const Clock::time_point start = Clock::now();
    // counted marks the moment up to which time has been added. The first message is due after one
    // second, so a shorter hold never touches the title.
    Clock::time_point counted = start, next_message = start + 1s;
    const auto seconds = [&] { return in_milliseconds(counted - start) / 1000; };
    for (bool over = false; !over;) {
        over = workers_.wait(0, 20ms);
        const Clock::time_point now = Clock::now();
        // Adds only the slice since the last round, about 20 ms, and moves the mark. The slices
        // add up to the whole hold, which seconds() reads from the same mark.
        add_time(Count::present_holds_time, now - std::exchange(counted, now));
        // The last round still adds its slice above, but writes no progress message.
        if (over || now < next_message)
            continue;
        next_message = now + 1s;
        const std::int64_t left = workers_.queued() - workers_.done();
        window_.set_title(
            string_printf("%s - preparing shaders: %lld to go", title.empty() ? " " : title, left));
        core::buffered_printf(
            "nvn_gl: preparing shaders, present held for %.0f s so far: %lld jobs to go (%lld "
            "pairs made ready, %lld of them not in the driver's cache)\n",
            seconds(), left, counts[Count::warm_draws], counts[Count::warm_draws_slow]);
    }
    // The title was read before the loop changed it, and goes back unchanged.
    window_.set_title(title);
    workers_.clear_hold();
    counts.add(Count::present_holds);
    core::buffered_printf(
        "nvn_gl: shader preparation held the present of frame %lld for %.2f s (%lld jobs)\n",
        nvn_frame_number(), seconds(), workers_.done() - done_before);
}

void Presenter::show(const PresentRequest& request) {
    // Both act on clears and blits: a scissor left by the game would cut the picture, and the sRGB
    // conversion would change its values.
    const ScopedDisable everywhere(GL_SCISSOR_TEST), unconverted(GL_FRAMEBUFFER_SRGB);
    // Clears the whole window first, so what the picture does not cover is black, and so is
    // everything when there is no live texture.
    replay_.state().clears.fill(window_framebuffer, opaque_black);
    const Image* image =
        is_live(request.texture) ? request.texture->attachment.get<Image>() : nullptr;
    if (!image)
        return;
    const CopyRegion size = image->level_region(0);
    // A crop without a positive width and height stands for the whole of level 0.
    const PixelRectangle from = request.crop.width > 0 && request.crop.height > 0
                                    ? request.crop
                                    : PixelRectangle{0, 0, size.width, size.height};
    const display::Size client = window_.size();
    // The settings panel may change the aspect while the game runs.
    const auto live = options::gfx_options_published();
    const display::Rectangle to = display::picture_rectangle(
        {from.width, from.height}, client, live ? live->aspect : settings_.aspect);

    // A texture holds its top row first, and the window its bottom row.
    const int top = client.height - to.y;
    glNamedFramebufferTexture(source_, GL_COLOR_ATTACHMENT0, image->name(), 0);
    // The destination's y runs downwards, which flips the picture. With a client height of 1200,
    // to.y 60 and to.height 1080, top is 1140 and the rows go from 1140 down to 60.
    glBlitNamedFramebuffer(source_, window_framebuffer, from.x, from.y, from.x + from.width,
                           from.y + from.height, to.x, top, to.x + to.width, top - to.height,
                           GL_COLOR_BUFFER_BIT, GL_LINEAR);
    // Must come before the detachment below, because the shots read through source_.
    if (!again_)
        take_screenshots(request, size);
    // A deleted texture lives on while an unbound framebuffer has it attached, so source_ lets go
    // of it after each use.
    glNamedFramebufferTexture(source_, GL_COLOR_ATTACHMENT0, 0, 0);
}

void Presenter::take_screenshots(const PresentRequest& request, const CopyRegion& size) {
    const ScreenshotSettings& wanted = settings_.screenshots;
    const std::int64_t frame = nvn_frame_number();
    // Reads the game's image at its full size, not the window: crop, scaling and overlay do not
    // show in these files.
    const auto save = [&](const Path& path) {
        nvn_gl_save_bmp(path, source_, size.width, size.height);
    };
    if (replay_.draw_log().nvn_gl_drawlog_active())
        save("frame_drawlog.bmp");
    // Zero means that no step is pending, so steps arrive one higher than they are numbered: 5
    // gives step_004.bmp.
    if (const std::int32_t step = device_.markers.nvn_shot_step_take())
        save(wanted.folder / string_printf("step_%03d.bmp", step - 1));
    device_.markers.nvn_drawtag_end();
    if (request.fight_frame != 0) {
        save(wanted.folder / string_printf("fight_%05d.bmp", request.fight_frame));
        core::buffered_printf("shot: fight frame %d saved at presented frame %lld (OpenGL)\n",
                              request.fight_frame, frame);
    }
    if (wanted.wants(frame))
        save(wanted.folder / string_printf("frame_%lld.bmp", frame));
    if (wanted.targets_frame == frame)
        save_render_targets();
}

void Presenter::save_render_targets() {
    for (int index = 0; const auto& [views, framebuffer] : replay_.state().targets.cached()) {
        // A framebuffer without a first colour target is skipped, but index still counts it, so
        // the number in the file name is its position in the cache.
        if (const nvn_gl_view* first = views.colors[0]) {
            GLint width = 0, height = 0;
            glGetTextureLevelParameteriv(first->name(), 0, GL_TEXTURE_WIDTH, &width);
            glGetTextureLevelParameteriv(first->name(), 0, GL_TEXTURE_HEIGHT, &height);
            nvn_gl_save_bmp(string_printf("rt_%03d_gl%u.bmp", index, first->name()), framebuffer,
                            width, height);
        }
        ++index;
    }
    take_error();  // integer and multisampled targets cannot be read so
}

void Presenter::draw_overlay() {
    const display::Size client = window_.size();
    display::OverlayPicture picture;
    // After one refusal of the program, the overlay stays off for as long as this presenter lives,
    // instead of linking and failing at every frame.
    if (overlay_refused_ || !display::overlay_compose(client.width, client.height, picture))
        return;
    // Linked when there is first a picture to draw, and kept from then on.
    if (!overlay_program_) {
        auto program = link_program(overlay_stages);
        if (!program) {
            overlay_refused_ = true;
            core::buffered_printf("nvn_gl: the overlay's program was refused: %s\n",
                                  program.error().c_str());
            return;
        }
        overlay_program_ = *std::move(program);
    }
    if (picture.width != overlay_.width || picture.height != overlay_.height) {
        // Storage made by glTextureStorage2D cannot change its size, so a new size needs a new
        // texture. Its version starts at 0, so a picture with any other version is uploaded below.
        overlay_.texture = make<Texture>(glCreateTextures, GL_TEXTURE_2D);
        glTextureStorage2D(overlay_.texture, 1, GL_RGBA8, picture.width, picture.height);
        overlay_.width = picture.width;
        overlay_.height = picture.height;
        overlay_.version = 0;
    }
    // The copy and the upload are skipped while the composed picture stays the same.
    if (picture.version != overlay_.version) {
        std::vector<std::uint8_t> pixels(std::size_t(picture.width) * std::size_t(picture.height) *
                                         4);
        display::overlay_copy_picture(pixels.data());
        // The rows lie packed, four bytes to a texel. A row length left from another upload would
        // make the driver read them at the wrong stride.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glTextureSubImage2D(overlay_.texture, 0, 0, 0, picture.width, picture.height, GL_RGBA,
                            GL_UNSIGNED_BYTE, pixels.data());
        overlay_.version = picture.version;
    }
    // The picture is premultiplied; the bytes are blended as stored, as the CPU composed them.
    const int bottom = client.height - picture.y - picture.height;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, window_framebuffer);
    const ScopedDisable drawn(GL_RASTERIZER_DISCARD);
    std::optional<ScopedDisable> no_bounds;
    // The function pointer is null where the driver lacks the extension, and its capability must
    // not be touched then.
    if (glDepthBoundsEXT)
        no_bounds.emplace(GL_DEPTH_BOUNDS_TEST_EXT);
    // Saves the state groups changed below, until glPopAttrib gives the game's values back. Calls
    // that change these groups belong between the two.
    glPushAttrib(GL_VIEWPORT_BIT | GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT |
                 GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT | GL_SCISSOR_BIT);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_ALPHA_TEST);
    glDisable(GL_COLOR_LOGIC_OP);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glEnablei(GL_BLEND, 0);
    glBlendEquationSeparatei(0, GL_FUNC_ADD, GL_FUNC_ADD);
    // The source colour already contains its alpha. A stored 0.25 with alpha 0.25 over 0.8 gives
    // 0.25 + 0.8 * 0.75 = 0.85.
    glBlendFuncSeparatei(0, GL_ONE, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    // The viewport limits the drawing to the picture's place. In a window 1080 high, a picture 100
    // high at y 20 has its bottom at 1080 - 20 - 100 = 960.
    glViewportIndexedf(0, float(picture.x), float(bottom), float(picture.width),
                       float(picture.height));
    glProgramUniform4f(overlay_program_, overlay_place_location, float(picture.x), float(bottom),
                       float(picture.width), float(picture.height));
    // ActivePrograms calls the driver only when its own record changes. Without putting this
    // program back, that record would no longer match the driver, and later draws would run the
    // overlay's program.
    const GLint games_program = get_integer(GL_CURRENT_PROGRAM);
    glBindTextureUnit(0, overlay_.texture);
    glBindSampler(0, 0);
    glUseProgram(overlay_program_);
    // The vertex shader makes the corners from gl_VertexID: 0 to 3 give (-1,-1), (1,-1), (-1,1)
    // and (1,1), so no vertex buffer is read.
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glUseProgram(games_program);
    glBindTextureUnit(0, 0);
    glPopAttrib();
    // Before the swap, since the back buffer's contents are undefined after it.
    if (panel_shots_.on())
        save_panel_shot(picture, client);
}

void Presenter::save_panel_shot(const display::OverlayPicture& picture, display::Size client) {
    const std::optional<Path> path = panel_shots_.due(display::overlay_mode(), picture.version,
                                                      display::overlay_panel_settled());
    // Window rows are read from the bottom up, unlike the game's images, which hold their top row
    // first.
    if (path)
        shot_writer_.write(framebuffer_shot(*path, window_framebuffer, client.width, client.height,
                                            Rows::bottom_first));
}

// Some systems swap only while the window is the framebuffer that is drawn to.
void Presenter::swap_buffers() {
    const ScopedActivity activity("SwapBuffers");
    const ScopedTime time(TimeCategory::swap);
    // Binds the window for reading and drawing; afterwards the draw binding returns to the
    // replay's targets, on which depth clears and discards rely.
    glBindFramebuffer(GL_FRAMEBUFFER, window_framebuffer);
    context_.swap_buffers();
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, replay_.state().targets.framebuffer());
}

}  // namespace ks::gfx::gl
