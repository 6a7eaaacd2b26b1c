/*
 * Remembers which vertex and fragment stages belong together and which pass signatures they were
 * drawn with, and offers pipelines and pair libraries worth making before a draw needs them.
 * Signatures are numbered by their place in a table, and each pair keeps bit sets over those
 * numbers. Draws and new programs feed the tables and return offers, while listed pipelines feed
 * them silently; nothing is compiled here. Stages and pairs are held by plain pointer, so stages
 * must outlive this object and stored pairs must not move.
 */
#include "gfx/vulkan/pipelines/stage_pairs.h"

#include <algorithm>
#include <bit>
#include <numeric>

#include "base/env.h"

namespace ks::gfx::vk {
namespace {

// A shift by 64 or more is undefined, so the signature table may not hold more than 64 entries.
std::uint64_t bit(unsigned signature) { return std::uint64_t(1) << signature; }

template <class Each>
void each_bit(std::uint64_t bits, Each&& each) {
    // Clearing the lowest set bit each round visits just the set bits, in rising order: 10110 in
    // binary calls with 1, 2 and 4.
    for (; bits != 0; bits &= bits - 1)
        each(static_cast<unsigned>(std::countr_zero(bits)));
}

// What a vertex stage's layout is known by: its code, and the attributes of the draw it reads.
std::uint64_t layout_name(const Stage& vertex) {
    // The product is formed before the xor and spreads the small attribute mask over the high
    // bits. Stages with the same code and inputs share a name even if their serials differ.
    return vertex.stage_key ^ std::uint64_t(vertex.inputs) * 0x9E3779B97F4A7C15u;
}

}  // namespace

// Only container prediction's default depends on the device: a switch that is set holds.
PairSettings PairSettings::from_environment(bool look_ahead_possible) {
    // KS_VK_CPREDICT=0 turns prediction off even where look-ahead is possible. The cross setting
    // stays a number because its value also picks the matching rule in cross().
    return {.container_prediction =
                env::integer("KS_VK_CPREDICT").value_or(look_ahead_possible ? 1 : 0) != 0,
            .blind = env::integer("KS_VK_PREDICT").value_or(0) != 0,
            .cross = env::integer("KS_VK_GPL_CROSS").value_or(1)};
}

// Hashes serials, with 0 for a missing fragment stage.
std::size_t StagePairs::PairHash::operator()(
    const std::pair<const Stage*, const Stage*>& stages) const {
    const std::uint32_t vertex = stages.first->serial;
    const std::uint32_t fragment = stages.second ? stages.second->serial : 0;
    return std::size_t(vertex) * 0x9E3779B1u ^ std::size_t(fragment) * 40503u;
}

StagePairs::StagePairs(PairSettings settings, bool dynamic_vertex_input, bool cross_pairing)
    : settings_(settings),
      dynamic_vertex_input_(dynamic_vertex_input),
      cross_pairing_(cross_pairing && settings.cross != 0) {}

StagePairs::Pair& StagePairs::pair(const Stage& vertex, const Stage* fragment) {
    // A new map entry is a null pointer, filled in place through the reference, so one lookup
    // serves both cases.
    Pair*& found = by_stages_[{&vertex, fragment}];
    if (!found) {
        found = &pairs_.emplace_back(Pair{.vertex = &vertex, .fragment = fragment});
        ++counts_.pairs;
    }
    return *found;
}

// `entered` is only ever set to true, so the caller starts it at false. Entries are never removed,
// which keeps the numbers in the pairs' bit sets valid. Once the table is full, a new signature
// gets no number and takes no part in prediction.
std::optional<unsigned> StagePairs::signature(const PipeKey& key, bool& entered) {
    const PipeKey wanted = pass_signature(key);
    for (std::size_t i = 0; i < signatures_.size(); ++i)
        if (signatures_[i].first == wanted) {
            // The use count decides which signatures program_made tries first.
            ++signatures_[i].second;
            return static_cast<unsigned>(i);
        }
    if (signatures_.size() == most_signatures)
        return std::nullopt;
    signatures_.emplace_back(wanted, 1);
    entered = true;
    return static_cast<unsigned>(signatures_.size() - 1);
}

std::optional<PipeKey> StagePairs::key_for(const PipeKey& signature, const Stage& vertex,
                                           const Stage* fragment,
                                           std::uint8_t sample_shading) const {
    PipeKey key = signature;
    key.vertex_stage = vertex.serial;
    key.fragment_stage = fragment ? fragment->serial : 0;
    // Without a fragment stage the flag is cleared, so that such keys do not differ by it.
    key.sample_shading = fragment ? sample_shading : 0;
    // Here the vertex layout is part of the pipeline, so no key can be built until a draw or a
    // listed pipeline has shown the layout.
    if (!dynamic_vertex_input_) {
        const auto layout = layouts_.find(layout_name(vertex));
        if (layout == layouts_.end())
            return std::nullopt;
        key.set_vertex_layout_number(layout->second);
    }
    return key;
}

void StagePairs::laid(const Stage& vertex, std::uint32_t layout) {
    // Number 0 is not stored, so a lookup does not find it as a known layout.
    if (!dynamic_vertex_input_ && layout != 0)
        layouts_[layout_name(vertex)] = layout;
}

void StagePairs::predict(Pair& pair, unsigned signature, bool blind, PairOffers& offers) {
    const std::optional<PipeKey> key =
        key_for(signatures_[signature].first, *pair.vertex, pair.fragment, pair.sample_shading);
    if (!key)
        return;
    offers.pipelines.push_back({*key, pair.vertex, pair.fragment, blind});
    ++(blind ? counts_.blind : counts_.container);
}

void StagePairs::predict_blind(Pair& pair, unsigned signature, PairOffers& offers) {
    // A guess is worth making only until the pair is really drawn, and most_blind limits how many
    // each pair gets.
    if (pair.drawn || pair.predictions >= most_blind || (pair.applied & bit(signature)))
        return;
    pair.applied |= bit(signature);
    ++pair.predictions;
    predict(pair, signature, true, offers);
}

void StagePairs::predict_container(Pair& pair, unsigned signature, PairOffers& offers) {
    // Shares the applied bits with the blind guesses, so one signature is offered at most once for
    // a pair. There is no limit here and drawn pairs are not skipped, since the signature was seen
    // within the same container.
    if (pair.applied & bit(signature))
        return;
    pair.applied |= bit(signature);
    ++counts_.applied;
    predict(pair, signature, false, offers);
}

// What one pair of a container was drawn with, every pair of the container is made for.
void StagePairs::apply_container(Pair& pair, PairOffers& offers) {
    if (!settings_.container_prediction || pair.container == 0)
        return;
    std::uint64_t& known = container_seen_[pair.container];
    // With known 0011 and seen 0110, the new bit is 0100: each pair of the container is offered
    // signature 2, and known becomes 0111.
    if (const std::uint64_t added = pair.seen & ~known) {
        known |= added;
        for (Pair* other : by_container_[pair.container])
            each_bit(added,
                     [&](unsigned signature) { predict_container(*other, signature, offers); });
    }
    // Catches up a pair that joined after the container's signatures were found; those already
    // applied are skipped.
    each_bit(known, [&](unsigned signature) { predict_container(pair, signature, offers); });
}

// Rule 1 wants no forced outputs and an exact match. Otherwise the forced outputs must be just the
// inputs the vertex stage lacks: outputs 0011, inputs 0111 and forced 0100 fit, while forced 0000
// does not.
void StagePairs::cross(const Stage& vertex, const Stage& fragment, PairOffers& offers) {
    const std::uint32_t forced = vertex.key.key_word;
    const bool fits = settings_.cross == 1
                          ? forced == 0 && vertex.outputs == fragment.inputs
                          : forced == ((~vertex.outputs | forced) & fragment.inputs);
    if (!fits)
        return;
    offers.pair_libraries.push_back({&vertex, &fragment});
    ++counts_.cross_pairs;
}

// The layout and the sample shading are stored before any prediction, because key_for builds the
// offered keys from them.
PairOffers StagePairs::drawn(const PipeKey& key, const Stage& vertex, const Stage* fragment) {
    PairOffers offers;
    bool entered = false;
    const std::optional<unsigned> index = signature(key, entered);
    laid(vertex, key.vertex_layout_number());
    Pair& drawn = pair(vertex, fragment);
    drawn.drawn = true;
    if (fragment)
        drawn.sample_shading = key.sample_shading;
    if (index) {
        drawn.seen |= bit(*index);
        apply_container(drawn, offers);
        // Only a signature new to the table is tried on the known pairs. The pair just drawn is
        // among them but is already marked as drawn, so it is passed over.
        if (entered && settings_.blind)
            for (Pair& known : pairs_)
                predict_blind(known, *index, offers);
    }
    // A vertex stage becomes shared when it is drawn with a fragment stage known to have no
    // program of its own, and is then matched once against all such fragment stages.
    if (cross_pairing_ && fragment && fragment_only_set_.contains(fragment) &&
        shared_vertex_.size() < most_shared_vertex &&
        std::ranges::find(shared_vertex_, &vertex) == shared_vertex_.end()) {
        shared_vertex_.push_back(&vertex);
        for (const Stage* alone : fragment_only_)
            cross(vertex, *alone, offers);
    }
    return offers;
}

// Makes no offers. The signature reaches the rest of a container later, when program_made names
// the pair's container.
void StagePairs::listed(const PipeKey& key, const Stage& vertex, const Stage* fragment) {
    bool entered = false;
    const std::optional<unsigned> index = signature(key, entered);
    laid(vertex, key.vertex_layout_number());
    Pair& listed = pair(vertex, fragment);
    listed.drawn = true;
    if (index)
        listed.seen |= bit(*index);
}

PairOffers StagePairs::program_made(const Stage& vertex, const Stage* fragment,
                                    std::uint16_t container, std::uint8_t sample_shading,
                                    bool in_play) {
    PairOffers offers;
    Pair& made = pair(vertex, fragment);
    if (fragment)
        made.sample_shading = sample_shading & 1;
    // The first container named is kept, so the pair enters one container's list once. This must
    // come before apply_container, which does nothing for container 0.
    if (container != 0 && made.container == 0) {
        made.container = container;
        by_container_[container].push_back(&made);
    }
    apply_container(made, offers);
    if (!settings_.blind || !in_play)
        return offers;
    // The signatures used most first; ties in the order they were stored.
    std::vector<unsigned> order(signatures_.size());
    std::iota(order.begin(), order.end(), 0u);
    // The sort is not stable, so the index settles ties: uses of 5, 9 and 5 give the order 1, 0,
    // 2.
    std::ranges::sort(order, [this](unsigned a, unsigned b) {
        const std::uint64_t uses_a = signatures_[a].second, uses_b = signatures_[b].second;
        return uses_a != uses_b ? uses_a > uses_b : a < b;
    });
    for (const unsigned signature : order) {
        // Neither condition can become false again within the loop, so it ends rather than trying
        // the rest.
        if (made.drawn || made.predictions >= most_blind)
            break;
        predict_blind(made, signature, offers);
    }
    return offers;
}

PairOffers StagePairs::fragment_only_made(const Stage& fragment) {
    PairOffers offers;
    // The insertion is tested last, so a stage turned away by the limit does not enter the set,
    // and set and list hold the same stages.
    if (!cross_pairing_ || fragment_only_.size() >= most_fragment_only ||
        !fragment_only_set_.insert(&fragment).second)
        return offers;
    fragment_only_.push_back(&fragment);
    // The counterpart of the matching in drawn(): whichever of the two stages arrives later makes
    // the offer.
    for (const Stage* vertex : shared_vertex_)
        cross(*vertex, fragment, offers);
    return offers;
}

// Table sizes are read at the call, while the other counts are kept as events happen.
PairCounts StagePairs::counts() const {
    PairCounts counts = counts_;
    counts.signatures = static_cast<std::uint32_t>(signatures_.size());
    counts.fragment_only = static_cast<std::uint32_t>(fragment_only_.size());
    counts.shared_vertex = static_cast<std::uint32_t>(shared_vertex_.size());
    return counts;
}

}  // namespace ks::gfx::vk
