// Which stage pairs exist and which pass states the game draws with, so that the workers can make
// a pipeline before a pair meets a pass for the first time: every pair of a container once one of
// its pairs was drawn with a pass signature (container prediction), and pairs never drawn with the
// signatures used most (blind prediction). Fragment stages of programs without a vertex stage are
// paired with the vertex stages they are drawn with, for pair libraries (cross pairing).
//
// Plain bookkeeping with no Vulkan in it: each call answers with the pipeline keys and pair
// libraries it wants made; the pipeline table enters and queues them. The caller serialises calls.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "gfx/vulkan/pipelines/pipe_key.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

struct PairSettings {
    bool container_prediction = false;  // KS_VK_CPREDICT, on by default where the look-ahead is
    bool blind = false;                 // KS_VK_PREDICT
    // KS_VK_GPL_CROSS: 0 off, 1 the vertex outputs must be the fragment inputs exactly, other
    // values accept a vertex variant whose forced outputs make up the difference.
    std::int64_t cross = 1;

    // Prediction needs blend state out of the key: it is off where the look-ahead is impossible.
    static PairSettings from_environment(bool look_ahead_possible);
};

// A pipeline wanted ahead of its first draw. Blind predictions go to the foreground list, a
// container's to the background list.
struct PredictedPipeline {
    PipeKey key;
    const Stage* vertex = nullptr;
    const Stage* fragment = nullptr;
    bool blind = false;
};

// The pair library of a vertex stage and a fragment stage of a program without a vertex stage.
struct CrossPair {
    const Stage* vertex = nullptr;
    const Stage* fragment = nullptr;
};

struct PairOffers {
    std::vector<PredictedPipeline> pipelines;
    std::vector<CrossPair> pair_libraries;
};

struct PairCounts {
    std::uint64_t pairs = 0;
    std::uint32_t signatures = 0;     // pass signatures stored, at most 64
    std::uint64_t blind = 0;          // keys offered by blind prediction
    std::uint64_t container = 0;      // keys offered for a container's signatures
    std::uint64_t applied = 0;        // signatures applied to pairs of a container
    std::uint64_t cross_pairs = 0;    // pair libraries asked for
    std::uint32_t fragment_only = 0;  // fragment stages of programs without a vertex stage
    std::uint32_t shared_vertex = 0;  // vertex stages drawn with one of them
};

class StagePairs {
public:
    static constexpr std::size_t most_signatures = 64;
    static constexpr std::uint8_t most_blind = 3;  // blind predictions a pair
    static constexpr std::size_t most_fragment_only = 8192;
    static constexpr std::size_t most_shared_vertex = 64;

    // `cross_pairing` where pipelines are linked from a library per stage pair.
    StagePairs(PairSettings settings, bool dynamic_vertex_input, bool cross_pairing);

    // The first draw of a pipeline: its pass signature is counted or stored, its pair marked
    // drawn, and the pair's container learns the signature.
    PairOffers drawn(const PipeKey& key, const Stage& vertex, const Stage* fragment);
    // A pipeline of an earlier run, made ahead: its pair counts as drawn.
    void listed(const PipeKey& key, const Stage& vertex, const Stage* fragment);
    // A worker made the stages a program is drawn with. `container` is its container's number
    // (0 for none); blind prediction serves the programs in play (MadeProgram::in_play).
    PairOffers program_made(const Stage& vertex, const Stage* fragment, std::uint16_t container,
                            std::uint8_t sample_shading, bool in_play);
    // A worker made the fragment stage of a program without a vertex stage.
    PairOffers fragment_only_made(const Stage& fragment);

    // Without dynamic vertex input: the vertex stage was drawn, or is about to be, with the vertex
    // layout of this number; the pairs of its code are predicted with it, whatever outputs their
    // variant was made to write. Draws and listed keys tell it too.
    void laid(const Stage& vertex, std::uint32_t layout);

    // Whether the key of a pair and a signature can be made: without dynamic vertex input it
    // needs the vertex stage's layout number.
    std::optional<PipeKey> key_for(const PipeKey& signature, const Stage& vertex,
                                   const Stage* fragment, std::uint8_t sample_shading) const;

    PairCounts counts() const;

private:
    struct Pair {
        const Stage* vertex = nullptr;
        const Stage* fragment = nullptr;
        bool drawn = false;  // or listed
        std::uint8_t sample_shading = 0;
        std::uint16_t container = 0;
        std::uint64_t applied = 0;  // signature bits a prediction was made for
        std::uint64_t seen = 0;     // signature bits it was drawn with
        std::uint8_t predictions = 0;
    };
    struct PairHash {
        std::size_t operator()(const std::pair<const Stage*, const Stage*>& stages) const;
    };

    Pair& pair(const Stage& vertex, const Stage* fragment);
    // The signature's index, entered when there is room; `entered` says it is new.
    std::optional<unsigned> signature(const PipeKey& key, bool& entered);
    void predict(Pair& pair, unsigned signature, bool blind, PairOffers& offers);
    void predict_blind(Pair& pair, unsigned signature, PairOffers& offers);
    void predict_container(Pair& pair, unsigned signature, PairOffers& offers);
    void apply_container(Pair& pair, PairOffers& offers);
    void cross(const Stage& vertex, const Stage& fragment, PairOffers& offers);

    const PairSettings settings_;
    const bool dynamic_vertex_input_;
    const bool cross_pairing_;

    std::vector<std::pair<PipeKey, std::uint64_t>> signatures_;  // with their use counts
    std::deque<Pair> pairs_;
    std::unordered_map<std::pair<const Stage*, const Stage*>, Pair*, PairHash> by_stages_;
    std::unordered_map<std::uint16_t, std::vector<Pair*>> by_container_;
    std::unordered_map<std::uint16_t, std::uint64_t> container_seen_;  // signature bits
    std::vector<const Stage*> fragment_only_;
    std::unordered_set<const Stage*> fragment_only_set_;
    std::vector<const Stage*> shared_vertex_;
    // The last layout of a vertex stage's code, by stage key and the attributes it reads.
    std::unordered_map<std::uint64_t, std::uint32_t> layouts_;
    PairCounts counts_;
};

}  // namespace ks::gfx::vk
