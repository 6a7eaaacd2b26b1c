// The look-ahead's predictor: at every draw of a batch walked before its replay, the pipeline that
// draw will need is worked out from the walked state and, when it is not known yet, handed to the
// workers at the head of their list (with its stages, when they are still to make), so that it is
// ready when the draw is replayed. A repeated draw signature costs one hash and one load. Render
// thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>

#include "gfx/vulkan/pipelines/pipeline_table.h"
#include "gfx/vulkan/stages/pipeline_predictor.h"

namespace ks::gfx::vk {

struct PredictionCounts {
    std::uint64_t sent_ahead = 0;       // pipelines queued for the workers
    std::uint64_t stages_not_made = 0;  // draws sent ahead with stages still to make
    std::uint64_t repeated = 0;         // draws whose signature was seen already
};

// What the predictor needs of a render target: its Vulkan format and sample count.
struct TargetFormat {
    VkFormat format = VK_FORMAT_UNDEFINED;
    std::uint32_t samples = 1;
};

// The game's vertex attribute format: whether the shader reads it as an integer, and signed.
struct AttributeKind {
    bool integer = false;
    bool is_signed = false;
};
AttributeKind attribute_kind(std::uint32_t format);

class PipelinePrediction final : public PipelinePredictor {
public:
    static constexpr std::size_t seen_slots = 8192;
    using FormatOf = std::function<TargetFormat(const ViewedTexture&)>;
    // Without dynamic vertex input: the vertex input of the walked state with every location;
    // none when an attribute's format has no Vulkan format (such draws are not predicted).
    using InputOf = std::function<std::optional<VertexLayout>(const LookaheadState&)>;

    // `input_of` and `layouts` on devices without dynamic vertex input, whose keys carry the
    // number of the draw's vertex layout.
    PipelinePrediction(PipelineTable& table, FormatOf format_of, InputOf input_of = {},
                       VertexLayoutTable* layouts = nullptr);

    bool pass_signature(std::span<const ViewedTexture> colors, const ViewedTexture& depth,
                        PassSignature& signature) override;
    void predict(const LookaheadState& state, std::uint32_t primitive) override;

    const PredictionCounts& counts() const { return counts_; }

private:
    PipelineTable& table_;
    const FormatOf format_of_;
    const InputOf input_of_;
    VertexLayoutTable* const layouts_;
    std::array<std::uint64_t, seen_slots> seen_{};
    PredictionCounts counts_;
};

}  // namespace ks::gfx::vk
