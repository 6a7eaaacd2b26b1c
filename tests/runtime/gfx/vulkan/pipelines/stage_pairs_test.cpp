#include "gfx/vulkan/pipelines/stage_pairs.h"

#include <gtest/gtest.h>

#include <deque>

#include "tests/support/support.h"

namespace ks::gfx::vk {
namespace {

// Stages as the pairs see them: a serial number, outputs and inputs, forced outputs, and a code
// of their own unless they are a variant of another's.
class Stages {
public:
    const Stage& vertex(std::uint32_t outputs = 0b11, std::uint32_t forced = 0,
                        const Stage* variant_of = nullptr) {
        Stage& stage = made(StageKind::vertex);
        stage.outputs = outputs;
        stage.key.key_word = forced;
        if (variant_of) {
            stage.stage_key = variant_of->stage_key;
            stage.inputs = variant_of->inputs;
        }
        return stage;
    }
    const Stage& fragment(std::uint32_t inputs = 0b11) {
        Stage& stage = made(StageKind::fragment);
        stage.inputs = inputs;
        return stage;
    }

private:
    Stage& made(StageKind kind) {
        Stage& stage = stages_.emplace_back();
        stage.kind = kind;
        stage.serial = static_cast<std::uint32_t>(stages_.size());
        stage.stage_key = 0x1000 + stage.serial;
        stage.inputs = 0b1;
        return stage;
    }
    std::deque<Stage> stages_;
};

// A draw's key in a pass whose colour target has `format`.
PipeKey drawn_key(const Stage& vertex, const Stage* fragment, std::uint32_t format,
                  TopologyClass topology = TopologyClass::triangles) {
    PipeKey key{.vertex_stage = vertex.serial, .fragment_stage = fragment ? fragment->serial : 0};
    key.colour_formats[0] = format;
    key.colour_targets = 1;
    key.topology = topology;
    return key;
}

constexpr PairSettings blind_only{.blind = true};
constexpr PairSettings containers_only{.container_prediction = true};

// Which keys a pair and a signature give: the signature with the pair's serial numbers, the
// pair's per-sample shading (none without a fragment stage), triangles whatever the draw drew,
// and, without dynamic vertex input, the vertex stage's layout; no key without one.
TEST(StagePairs, APredictedKeyIsTheSignatureWithThePairsStages) {
    Stages stages;
    const Stage& drawn_vertex = stages.vertex();
    const Stage& drawn_fragment = stages.fragment();
    const Stage& vertex = stages.vertex();
    const Stage& fragment = stages.fragment();
    const Stage& unlaid = stages.vertex();
    PipeKey drawn = drawn_key(drawn_vertex, &drawn_fragment, 37, TopologyClass::lines);
    drawn.sample_shading = 1;
    drawn.set_vertex_layout_number(3);

    struct Row {
        const char* name;
        bool dynamic_vertex_input;
        const Stage* vertex;
        const Stage* fragment;
        std::uint8_t sample_shading;
        bool keyed;
        std::uint32_t layout;
        std::uint8_t sample_byte;
    };
    const Row rows[] = {
        {"pair", true, &vertex, &fragment, 1, true, 0, 1},
        {"no fragment stage", true, &vertex, nullptr, 1, true, 0, 0},
        {"layout of the vertex stage", false, &vertex, &fragment, 0, true, 7, 0},
        {"vertex stage without a layout", false, &unlaid, &fragment, 0, false, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        StagePairs pairs(blind_only, row.dynamic_vertex_input, false);
        pairs.laid(vertex, 7);
        const std::optional<PipeKey> key =
            pairs.key_for(pass_signature(drawn), *row.vertex, row.fragment, row.sample_shading);
        ASSERT_EQ(key.has_value(), row.keyed);
        if (!key)
            continue;
        PipeKey want = drawn;
        want.vertex_stage = row.vertex->serial;
        want.fragment_stage = row.fragment ? row.fragment->serial : 0;
        want.topology = TopologyClass::triangles;
        want.sample_shading = row.sample_byte;
        want.set_vertex_layout_number(row.layout);
        EXPECT_EQ(*key, want);
    }
}

// Without dynamic vertex input a pair is predicted with the layout its vertex code was last drawn
// or looked ahead with, whichever of its variants was drawn; code never drawn gets nothing.
TEST(StagePairs, WithoutDynamicVertexInputBlindPredictionTakesTheLayoutOfTheVertexCode) {
    Stages stages;
    const Stage& vertex = stages.vertex();
    const Stage& fragment = stages.fragment();
    StagePairs pairs(blind_only, false, false);
    PipeKey drawn = drawn_key(vertex, &fragment, 10);
    drawn.set_vertex_layout_number(5);
    EXPECT_TRUE(pairs.drawn(drawn, vertex, &fragment).pipelines.empty());

    // The variant that writes what another fragment stage reads: the same code and attributes.
    const Stage& variant = stages.vertex(0b111, 0b100, &vertex);
    const Stage& other_fragment = stages.fragment(0b111);
    const PairOffers offers = pairs.program_made(variant, &other_fragment, 0, 0, true);
    ASSERT_EQ(offers.pipelines.size(), 1u);
    EXPECT_EQ(offers.pipelines[0].key.vertex_layout_number(), 5u);
    EXPECT_EQ(offers.pipelines[0].key.vertex_stage, variant.serial);
    EXPECT_EQ(offers.pipelines[0].key.colour_formats[0], 10u);

    // Drawn again with another layout: the last one is taken.
    const Stage& second_fragment = stages.fragment();
    drawn = drawn_key(vertex, &second_fragment, 10);
    drawn.set_vertex_layout_number(6);
    pairs.drawn(drawn, vertex, &second_fragment);
    const Stage& third_fragment = stages.fragment();
    const PairOffers again = pairs.program_made(vertex, &third_fragment, 0, 0, true);
    ASSERT_EQ(again.pipelines.size(), 1u);
    EXPECT_EQ(again.pipelines[0].key.vertex_layout_number(), 6u);

    const Stage& never_drawn = stages.vertex();
    EXPECT_TRUE(pairs.program_made(never_drawn, &fragment, 0, 0, true).pipelines.empty());
    EXPECT_EQ(pairs.counts().blind, 2u);
}

// Blind prediction: a program handed over gets the three signatures used most, most used first;
// a pair drawn or listed gets none; a new signature at a draw is offered to every pair that has
// room for it; nothing without the switch, or for programs of a container.
TEST(StagePairs, BlindPredictionGivesAPairAtMostThreeOfTheSignaturesUsedMost) {
    Stages stages;
    const Stage& vertex = stages.vertex();
    const Stage& fragment = stages.fragment();
    StagePairs pairs(blind_only, true, false);
    // Signatures of formats 10 to 13, drawn 1, 4, 2 and 3 times.
    for (const auto& [format, uses] : {std::pair(10u, 1), {11u, 4}, {12u, 2}, {13u, 3}})
        for (int i = 0; i < uses; ++i)
            EXPECT_TRUE(pairs.drawn(drawn_key(vertex, &fragment, format), vertex, &fragment)
                            .pipelines.empty());
    EXPECT_EQ(pairs.counts().signatures, 4u);

    const Stage& handed_vertex = stages.vertex();
    const Stage& handed_fragment = stages.fragment();
    const PairOffers offers = pairs.program_made(handed_vertex, &handed_fragment, 0, 0, true);
    ASSERT_EQ(offers.pipelines.size(), 3u);
    const std::uint32_t most_used[] = {11, 13, 12};
    for (std::size_t i = 0; i < 3; ++i) {
        const PredictedPipeline& predicted = offers.pipelines[i];
        EXPECT_EQ(predicted.key.colour_formats[0], most_used[i]) << i;
        EXPECT_EQ(predicted.key.vertex_stage, handed_vertex.serial);
        EXPECT_EQ(predicted.key.fragment_stage, handed_fragment.serial);
        EXPECT_TRUE(predicted.blind);
    }
    // Made again, or its signature drawn again by another pair: the pair has had its three.
    EXPECT_TRUE(pairs.program_made(handed_vertex, &handed_fragment, 0, 0, true).pipelines.empty());
    const Stage& other = stages.vertex();
    const PairOffers fifth = pairs.drawn(drawn_key(other, &fragment, 14), other, &fragment);
    EXPECT_TRUE(fifth.pipelines.empty());

    // A pair with room is offered the new signature; the drawn pairs are not.
    const Stage& late_vertex = stages.vertex();
    StagePairs fresh(blind_only, true, false);
    fresh.drawn(drawn_key(vertex, &fragment, 10), vertex, &fragment);
    EXPECT_EQ(fresh.program_made(late_vertex, &fragment, 0, 0, true).pipelines.size(), 1u);
    const PairOffers offered = fresh.drawn(drawn_key(other, &fragment, 20), other, &fragment);
    ASSERT_EQ(offered.pipelines.size(), 1u);
    EXPECT_EQ(offered.pipelines[0].vertex, &late_vertex);
    EXPECT_EQ(offered.pipelines[0].key.colour_formats[0], 20u);
    EXPECT_EQ(fresh.counts().blind, 2u);

    // Listed by an earlier run: it counts as drawn.
    const Stage& listed_vertex = stages.vertex();
    fresh.listed(drawn_key(listed_vertex, &fragment, 30), listed_vertex, &fragment);
    EXPECT_TRUE(fresh.program_made(listed_vertex, &fragment, 0, 0, true).pipelines.empty());

    StagePairs off({}, true, false);
    off.drawn(drawn_key(vertex, &fragment, 10), vertex, &fragment);
    EXPECT_TRUE(off.program_made(late_vertex, &fragment, 0, 0, true).pipelines.empty());
    EXPECT_TRUE(fresh.program_made(stages.vertex(), &fragment, 5, 0, false).pipelines.empty());
}

// The 65th distinct signature is not stored: the pairs drawn with it learn nothing from it.
TEST(StagePairs, TheSixtyFifthSignatureIsNotStored) {
    Stages stages;
    const Stage& vertex = stages.vertex();
    const Stage& fragment = stages.fragment();
    StagePairs pairs({.container_prediction = true, .blind = true}, true, false);
    for (std::uint32_t format = 1; format <= StagePairs::most_signatures; ++format)
        pairs.drawn(drawn_key(vertex, &fragment, format), vertex, &fragment);
    EXPECT_EQ(pairs.counts().signatures, 64u);
    const Stage& waiting = stages.vertex();
    pairs.program_made(waiting, &fragment, 0, 0, false);
    const Stage& other = stages.vertex();
    pairs.program_made(other, &fragment, 9, 0, false);
    const PairOffers offers = pairs.drawn(drawn_key(other, &fragment, 65), other, &fragment);
    EXPECT_TRUE(offers.pipelines.empty());
    EXPECT_EQ(pairs.counts().signatures, 64u);
}

// Container prediction: once one pair of a container is drawn with a signature, every pair of
// the container is made for it on the background list, each once; a pair that joins later gets
// the container's signatures; other containers get nothing.
TEST(StagePairs, APairDrawnWithASignatureOffersItToEveryPairOfItsContainer) {
    Stages stages;
    const Stage& fragment = stages.fragment();
    const Stage& first = stages.vertex();
    const Stage& second = stages.vertex();
    const Stage& elsewhere = stages.vertex();
    StagePairs pairs(containers_only, true, false);
    EXPECT_TRUE(pairs.program_made(first, &fragment, 4, 0, false).pipelines.empty());
    EXPECT_TRUE(pairs.program_made(second, &fragment, 4, 0, false).pipelines.empty());
    EXPECT_TRUE(pairs.program_made(elsewhere, &fragment, 5, 0, false).pipelines.empty());

    const PairOffers offers = pairs.drawn(drawn_key(first, &fragment, 10), first, &fragment);
    ASSERT_EQ(offers.pipelines.size(), 2u);  // both pairs of container 4, the drawn one too
    for (const PredictedPipeline& predicted : offers.pipelines) {
        EXPECT_FALSE(predicted.blind);
        EXPECT_EQ(predicted.key.colour_formats[0], 10u);
        EXPECT_NE(predicted.vertex, &elsewhere);
    }
    // The same signature again, by another pipeline of the pair: nothing new.
    EXPECT_TRUE(pairs.drawn(drawn_key(first, &fragment, 10, TopologyClass::lines), first, &fragment)
                    .pipelines.empty());
    const Stage& joining = stages.vertex();
    const PairOffers joined = pairs.program_made(joining, &fragment, 4, 0, false);
    ASSERT_EQ(joined.pipelines.size(), 1u);
    EXPECT_EQ(joined.pipelines[0].vertex, &joining);
    EXPECT_EQ(pairs.counts().container, 3u);

    StagePairs off({}, true, false);
    off.program_made(second, &fragment, 4, 0, false);
    EXPECT_TRUE(off.drawn(drawn_key(first, &fragment, 10), first, &fragment).pipelines.empty());
}

// Cross pairing: a fragment stage of a program without a vertex stage and a vertex stage drawn
// with it make one pair library, whichever comes first, when the vertex outputs are its inputs;
// a vertex variant with forced outputs only when the rule is not the exact one; none when it is
// off or pipelines are not linked from pair libraries.
TEST(StagePairs, AFragmentOnlyStageIsPairedWithTheSharedVertexStages) {
    struct Row {
        const char* name;
        std::int64_t rule;
        bool pair_libraries;
        std::uint32_t outputs, forced;
        std::size_t pairs;
    };
    const Row rows[] = {
        {"exact", 1, true, 0b11, 0, 1},
        {"outputs differ", 1, true, 0b01, 0, 0},
        {"forced outputs, exact rule", 1, true, 0b01, 0b10, 0},
        {"forced outputs", 2, true, 0b01, 0b10, 1},
        {"forced outputs short of the inputs", 2, true, 0b00, 0b10, 0},
        {"off", 0, true, 0b11, 0, 0},
        {"libraries per stage", 1, false, 0b11, 0, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Stages stages;
        const Stage& alone = stages.fragment(0b11);
        const Stage& shared = stages.vertex(row.outputs, row.forced);
        const Stage& later = stages.fragment(0b11);
        StagePairs pairs({.cross = row.rule}, true, row.pair_libraries);
        EXPECT_TRUE(pairs.fragment_only_made(alone).pair_libraries.empty());
        const PairOffers drawn = pairs.drawn(drawn_key(shared, &alone, 10), shared, &alone);
        ASSERT_EQ(drawn.pair_libraries.size(), row.pairs);
        if (row.pairs) {
            EXPECT_EQ(drawn.pair_libraries[0].vertex, &shared);
            EXPECT_EQ(drawn.pair_libraries[0].fragment, &alone);
        }
        // A later fragment-only stage meets the shared vertex stage; each only once.
        EXPECT_EQ(pairs.fragment_only_made(later).pair_libraries.size(), row.pairs);
        EXPECT_TRUE(pairs.fragment_only_made(later).pair_libraries.empty());
        EXPECT_TRUE(
            pairs.drawn(drawn_key(shared, &alone, 11), shared, &alone).pair_libraries.empty());
    }
}

// The lists are bounded: 8192 fragment-only stages and 64 shared vertex stages; further ones are
// no longer paired.
TEST(StagePairs, CrossPairingStopsAtItsLimits) {
    Stages stages;
    StagePairs pairs({}, true, true);
    const Stage& first = stages.fragment();
    pairs.fragment_only_made(first);
    for (std::size_t i = 1; i < StagePairs::most_fragment_only; ++i)
        pairs.fragment_only_made(stages.fragment());
    EXPECT_EQ(pairs.counts().fragment_only, 8192u);
    const Stage& vertex = stages.vertex();
    EXPECT_EQ(pairs.drawn(drawn_key(vertex, &first, 10), vertex, &first).pair_libraries.size(),
              8192u);
    EXPECT_TRUE(pairs.fragment_only_made(stages.fragment()).pair_libraries.empty());

    StagePairs few({}, true, true);
    const Stage& alone = stages.fragment();
    few.fragment_only_made(alone);
    for (std::size_t i = 0; i < StagePairs::most_shared_vertex; ++i) {
        const Stage& shared = stages.vertex();
        EXPECT_EQ(few.drawn(drawn_key(shared, &alone, 10), shared, &alone).pair_libraries.size(),
                  1u);
    }
    const Stage& too_many = stages.vertex();
    EXPECT_TRUE(
        few.drawn(drawn_key(too_many, &alone, 10), too_many, &alone).pair_libraries.empty());
    EXPECT_EQ(few.counts().shared_vertex, 64u);
    EXPECT_EQ(few.fragment_only_made(stages.fragment()).pair_libraries.size(), 64u);
}

// Container prediction is on by default only where the device can look ahead; either switch,
// once set, holds on any device.
TEST(PairSettings, TheSwitchesHoldWhereverTheDefaultsDependOnTheDevice) {
    struct Row {
        bool look_ahead;
        std::optional<std::string> cpredict, predict;
        bool container, blind;
    };
    const Row rows[] = {
        {true, std::nullopt, std::nullopt, true, false},
        {false, std::nullopt, std::nullopt, false, false},
        {false, "1", "1", true, true},
        {true, "0", "1", false, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.look_ahead << " " << row.cpredict.value_or("-")
                                          << " " << row.predict.value_or("-"));
        const test::ScopedEnv cpredict("KS_VK_CPREDICT", row.cpredict);
        const test::ScopedEnv predict("KS_VK_PREDICT", row.predict);
        const PairSettings settings = PairSettings::from_environment(row.look_ahead);
        EXPECT_EQ(settings.container_prediction, row.container);
        EXPECT_EQ(settings.blind, row.blind);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
