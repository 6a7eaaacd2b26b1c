// Puts a canvas on the screen: the backdrop and the sprites into the scene, the tone map of the
// scene onto one of the window's two textures, and one draw for each element of the text over it.
// On a screen wider than 16:9 the picture is as wide as the screen, and the canvas's 1280 x 720 lie
// in its middle. As a console game draws its 3D scene, the scene is drawn below the screen's size
// on a 16:9 screen (on a wider one at its size, which the renderer's wide-screen rules take for the
// picture), with a depth pre-pass of what moves, and the tone map brings it to the screen.
#pragma once

#include "sample/game/program/canvas.h"
#include "sample/game/program/gpu.h"

namespace afterglow {

class Screen {
public:
    Screen();  // throws FileError
    Screen(const Screen&) = delete;
    ~Screen();

    // Waits for the display, which sets the game's pace.
    void present(const Canvas& canvas);

private:
    // The CPU fills one while the GPU draws the other.
    struct Frame {
        NVNtexture target;
        NVNsync drawn;
        Gpu::Memory vertices, commands, transforms;
        uint8_t control_memory[4096];
        nvn::CommandHandle list = 0;
    };
    struct Material {
        nvn::TextureHandle texture;
        const NVNprogram* program;
    };

    void make_window();
    nvn::CommandHandle record(Frame& frame, const Canvas& canvas);
    // Draws `count` vertices of the frame's from `first` with the element's transform `slot`.
    void draw_element(Frame& frame, size_t first, size_t count, size_t slot, Point origin);
    void draw_framed_backdrop();
    void draw_tone_map(const NVNtexture* target);
    // The depth pre-pass: each mover's square into the scene's depth alone.
    void draw_movers(std::span<const Point> movers);
    void bind_vertex_format(bool framed);
    void bind_blending();

    Gpu gpu_;
    NVNqueue queue_;
    NVNcommandBuffer commands_;
    NVNwindow window_;
    NVNsync target_free_;
    NVNprogram picture_program_, text_program_, frame_program_, tone_program_, depth_program_;
    NVNdepthStencilState depth_written_, depth_off_;
    Material materials_[layer_count];
    int width_ = screen_width;
    Gpu::Memory projection_, frame_picture_, camera_, movers_, mover_square_;
    int scene_width_, scene_height_;  // nine tenths of a 16:9 screen's
    Gpu::SampledTarget scene_;
    NVNtexture depth_;
    Frame frames_[2];
};

}  // namespace afterglow
