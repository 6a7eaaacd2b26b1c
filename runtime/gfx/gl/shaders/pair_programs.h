// KS_PAIR: a vertex and a fragment stage linked into one program, which some drivers run faster
// than the two in a pipeline.
#pragma once

#include "gfx/gl/shaders/stage_cache.h"

namespace ks::gfx::gl {

// A fragment text whose blocks and arrays have other names than those of a vertex text.
std::string rename_fragment_blocks(std::string_view glsl);

class PairPrograms {
public:
    PairPrograms(const ShaderSettings& settings, BinaryStore& store)
        : settings_(settings), store_(store) {}

    // 0 when the pipeline is to be used.
    GLuint find(const StageObject& vertex, const StageObject& fragment);

private:
    Program make_pair(const StageObject& vertex, const StageObject& fragment);

    const ShaderSettings& settings_;
    BinaryStore& store_;
    std::map<std::pair<TextId, TextId>, Program> programs_;
};

}  // namespace ks::gfx::gl
