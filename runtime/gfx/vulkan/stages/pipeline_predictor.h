// What the walk ahead of a batch hands the pipeline preparation: the state that decides a draw's
// graphics pipeline, as the walk has tracked it, so that the pipelines the batch will need are made
// on the workers while the batch is replayed. The pipeline code implements the predictor.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "gfx/model/commands.h"

namespace ks::gfx::vk {

inline constexpr std::size_t pass_signature_size = 128;
inline constexpr unsigned lookahead_color_targets = 8;

// The formats, sample state and depth of a pass, as the pipeline code lays them out.
using PassSignature = std::array<std::uint8_t, pass_signature_size>;

// The render targets as a walk sees them: only textures that were alive when the targets were set.
struct LookaheadTargets {
    std::array<ViewedTexture, lookahead_color_targets> colors{};
    ViewedTexture depth;
    unsigned color_count = 0;  // the last kept colour target + 1
    PassSignature signature{};
    bool valid = false;  // a signature was made, and there is a colour or a depth target
    std::uint32_t signature_hash = 0;
};

// The state of one batch's walk. The replay seeds it with what is bound when the batch begins.
struct LookaheadState {
    std::array<const nvn_program*, 2> programs{};  // of the vertex and the fragment stage
    std::uint32_t vertex_buffer_bits = 0;          // bit n: binding n has an address and a size
    std::array<VertexAttribState, vertex_attribute_count> attributes{};
    unsigned attribute_count = 0;
    bool attributes_set = false;
    std::array<VertexStreamState, vertex_stream_count> streams{};
    ColorState color;
    LookaheadTargets targets;
};

class PipelinePredictor {
public:
    virtual ~PipelinePredictor() = default;

    // Fills `signature` for the kept targets, of which `colors` has color_count; entries without a
    // texture are unbound. False when no signature can be made for them.
    virtual bool pass_signature(std::span<const ViewedTexture> colors, const ViewedTexture& depth,
                                PassSignature& signature) = 0;

    // A draw of `primitive` (the game's primitive mode) is coming with this state: queues the
    // pipelines it will need. Called on the render thread, so it must not wait.
    virtual void predict(const LookaheadState& state, std::uint32_t primitive) = 0;
};

}  // namespace ks::gfx::vk
