// Which renderer the user asks for: KS_RENDERER decides, or else graphics.ini.
#pragma once

#include "base/env.h"
#include "base/result.h"

namespace ks::gfx {

enum class RendererKind { vulkan, opengl };

struct RendererChoice {
    RendererKind kind;
    const char* reason;
};

inline Result<RendererChoice> choose_renderer(RendererKind configured) {
    const auto asked = env::non_empty("KS_RENDERER");
    if (!asked)
        return RendererChoice{configured, "graphics.ini; the default is Vulkan"};
    // Any other name is an error rather than a fall back to the configured kind, so a misspelt
    // override does not quietly start the other renderer. Past this check only "gl" and "vk"
    // remain, so one comparison settles the kind.
    if (asked != "gl" && asked != "vk")
        return fail("nvn: KS_RENDERER={} is not a renderer (gl, vk)", *asked);
    return RendererChoice{asked == "gl" ? RendererKind::opengl : RendererKind::vulkan,
                          "KS_RENDERER"};
}

}  // namespace ks::gfx
