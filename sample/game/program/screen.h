// Puts a canvas on the screen: a window of two textures, and one draw for each layer.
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
        Gpu::Memory vertices, commands;
        uint8_t control_memory[4096];
        nvn::CommandHandle list = 0;
    };
    struct Material {
        nvn::TextureHandle texture;
        const NVNprogram* program;
    };

    void make_window();
    nvn::CommandHandle record(Frame& frame, const Canvas& canvas);
    void bind_vertex_format();
    void bind_blending();

    Gpu gpu_;
    NVNqueue queue_;
    NVNcommandBuffer commands_;
    NVNwindow window_;
    NVNsync target_free_;
    NVNprogram picture_program_, text_program_;
    Material materials_[layer_count];
    Gpu::Memory projection_;
    Frame frames_[2];
};

}  // namespace afterglow
