/*
 * Checks the walk that reads recorded command lists ahead of their replay and predicts the
 * pipelines their draws will need. The scan carries one state through the lists of a batch: bind
 * commands change it, render targets also ask the predictor for a pass signature, and each draw
 * hands the predictor the state so far. The tests record commands with Recording, register the
 * list with CommandLists, scan it through Fixture and compare what RecordingPredictor kept, along
 * with the scan's counters.
 */
#include "gfx/vulkan/replay/lookahead.h"

#include <gmock/gmock.h>

#include <array>
#include <deque>
#include <vector>

namespace ks::gfx::vk {
namespace {

using testing::ElementsAre;
using testing::ElementsAreArray;

// Keeps every request, and fills signatures with a pattern of its own.
class RecordingPredictor final : public PipelinePredictor {
public:
    struct Draw {
        std::uint32_t primitive;
        LookaheadState state;
    };

    // The signature is filled in even when the answer is false, so a test can tell whether the
    // scan heeds the result and not just the bytes.
    bool pass_signature(std::span<const ViewedTexture> colors, const ViewedTexture& depth,
                        PassSignature& signature) override {
        requests.push_back({{colors.begin(), colors.end()}, depth});
        // The bytes run 1, 8, 15 and so on, cut to eight bits. The expected hash further down was
        // worked out for them, so changing the pattern breaks that test.
        for (std::size_t i = 0; i < signature.size(); ++i)
            signature[i] = pattern ? std::uint8_t(i * 7 + 1) : 0;
        return makes_signatures;
    }

    void predict(const LookaheadState& state, std::uint32_t primitive) override {
        // The scan goes on changing its state after this call, so each draw keeps a copy of its
        // own.
        draws.push_back({primitive, state});
    }

    std::vector<std::uint32_t> primitives() const {
        std::vector<std::uint32_t> found;
        for (const Draw& draw : draws)
            found.push_back(draw.primitive);
        return found;
    }

    struct Request {
        std::vector<ViewedTexture> colors;
        ViewedTexture depth;
    };
    std::vector<Request> requests;
    std::vector<Draw> draws;
    bool makes_signatures = true;
    bool pattern = true;
};

class Recording {
public:
    // The writer needs a buffer before the first append; this one holds 64 KiB.
    Recording() { writer_.move_to(RecordingBuffer(64 << 10)); }

    template <class Command>
    Recording& add(const Command& command) {
        writer_.append(command);
        return *this;
    }

    // The header of the n-th record so far, to spoil it.
    nvn_cmd_record& record(std::size_t n) {
        auto at = writer_.list().begin();
        while (n-- != 0)
            ++at;
        return const_cast<nvn_cmd_record&>(*at);
    }

    CommandHandle finish(CommandLists& lists) { return lists.add(writer_, {}); }

private:
    CommandWriter writer_;
};

struct Fixture {
    CommandLists lists;
    RecordingPredictor predictor;
    LookaheadState state;

    // The state stays in the fixture, so a test can prepare it before the scan. The walk is new
    // each time, and the counters are those of the last scan alone.
    void scan(std::initializer_list<CommandHandle> handles, bool vertex_input_dynamic = false) {
        LookaheadScan walk(lists, predictor, vertex_input_dynamic);
        walk.scan_batch(handles, state);
        counters = walk.counters();
    }

    LookaheadCounters counters;
};

const std::array<std::uint8_t, 4> some_code = {1, 2, 3, 4};

// A stage counts as part of a program once it has code. The bytes are never run, so the same four
// serve for all.
void give_code(nvn_program& program, nvn_shader_stage stage) {
    program.stage(stage).code = ByteView(some_code);
}

TEST(Lookahead, EachDrawSeesTheStateRecordedBeforeIt) {
    for (const bool vertex_input_dynamic : {false, true}) {
        SCOPED_TRACE(vertex_input_dynamic ? "dynamic vertex input" : "vertex input in pipelines");
        Fixture f;
        nvn_program both, vertex_only, finalized;
        for (nvn_program* program : {&both, &finalized}) {
            give_code(*program, nvn_shader_stage::vertex);
            give_code(*program, nvn_shader_stage::fragment);
        }
        give_code(vertex_only, nvn_shader_stage::vertex);
        finalized.finalized = true;

        // Bound from slot 1 on. Slot 1 is a real buffer, but slot 2 has address 0 and slot 3 has
        // size 0, so both lose their bits; slot 0 keeps the one set beforehand. 0b1111 thus
        // becomes 0b0011.
        const BufferRange ranges[] = {{0x1000, 16}, {0, 16}, {0x2000, 0}};
        const VertexAttribState attributes[] = {{.format = 3, .stream = 1}, {.format = 7}};
        const VertexStreamState streams[] = {{16, 0}, {32, 1}};
        const BufferRange uniforms[] = {{0x3000, 256}};
        f.state.vertex_buffer_bits = 0b1111;
        // The list sets streams 0 and 1 only, so this value must come through unchanged.
        f.state.streams[2] = {64, 0};
        // In the program mask bit 0 is the vertex stage and bit 1 the fragment stage. The last
        // bind, with 0b10, clears just the fragment program, because vertex_only has no code for
        // it.
        const CommandHandle first =
            Recording()
                .add(cmd::BindProgram{&both, 0b11})
                .add(cmd::BindVertexBuffer{1, ranges})
                .add(cmd::BindUniformBuffer{nvn_shader_stage::vertex, 0, uniforms})
                .add(cmd::BindVertexAttribState{attributes})
                .add(cmd::BindVertexStreamState{streams})
                .add(cmd::BindColorState{{.blend_enables = 5, .logic_op = 9}})
                .add(cmd::DrawArrays{.mode = 4, .first = 0, .count = 3})
                .add(cmd::BindProgram{&vertex_only, 0b10})
                .finish(f.lists);
        const CommandHandle second = Recording()
                                         .add(cmd::DrawElements{.mode = 5, .count = 6})
                                         .add(cmd::BindProgram{&finalized, 0b01})
                                         .add(cmd::DrawArrays{.mode = 1, .count = 2})
                                         .finish(f.lists);
        // The handle in the middle belongs to no list. It is counted and passed over, and the list
        // after it is still walked.
        f.scan({first, 0xDEAD'0000'0001, second}, vertex_input_dynamic);

        ASSERT_THAT(f.predictor.primitives(), ElementsAre(4, 5, 1));
        const LookaheadState& drawn = f.predictor.draws[0].state;
        EXPECT_THAT(drawn.programs, ElementsAre(&both, &both));
        // With dynamic vertex input the buffer bits and strides are not part of a pipeline, so the
        // scan leaves both as they were. The attributes are followed in either mode.
        EXPECT_EQ(drawn.vertex_buffer_bits, vertex_input_dynamic ? 0b1111u : 0b0011u);
        EXPECT_EQ(drawn.attribute_count, 2u);
        EXPECT_TRUE(drawn.attributes_set);
        EXPECT_EQ(drawn.attributes[0], attributes[0]);
        EXPECT_EQ(drawn.attributes[1], attributes[1]);
        EXPECT_EQ(drawn.streams[0], vertex_input_dynamic ? VertexStreamState{} : streams[0]);
        EXPECT_EQ(drawn.streams[2], (VertexStreamState{64, 0}));
        EXPECT_EQ(drawn.color.blend_enables, 5);
        EXPECT_EQ(drawn.color.logic_op, 9);
        // The second list goes on from the first; a program without a fragment stage binds none.
        EXPECT_THAT(f.predictor.draws[1].state.programs, ElementsAre(&both, nullptr));
        // A finalized program binds as none, so the vertex stage is cleared too; the fragment
        // stage was already empty.
        EXPECT_THAT(f.predictor.draws[2].state.programs, ElementsAre(nullptr, nullptr));
        EXPECT_EQ(f.counters.lists, 2u);
        EXPECT_EQ(f.counters.unknown_handles, 1u);
        EXPECT_EQ(f.counters.draws, 3u);
        EXPECT_EQ(f.counters.batches, 1u);
    }
}

TEST(Lookahead, RenderTargetsOfFinalizedTexturesDoNotCount) {
    std::deque<nvn_texture> textures(6);
    const auto live = [&](int n) { return ViewedTexture{&textures[n], {}}; };
    // The mark is set while the table below is built and stays for all its cases. That is why live
    // uses only even indices and gone only odd ones.
    const auto gone = [&](int n) {
        textures[n].finalized = true;
        return ViewedTexture{&textures[n], {}};
    };
    struct Case {
        const char* name;
        std::vector<ViewedTexture> colors;
        ViewedTexture depth;
        bool makes_signature;
        std::vector<ViewedTexture> kept;
        bool depth_kept, valid;
    };
    // A finalized color leaves an empty slot, and empty slots at the end are cut off: live, gone,
    // live, gone keeps three. Targets are valid only if something is left and the predictor made a
    // signature.
    const Case cases[] = {
        {"gaps",
         {live(0), gone(1), live(2), gone(3)},
         live(4),
         true,
         {live(0), {}, live(2)},
         true,
         true},
        {"all finalized", {gone(1), gone(3)}, gone(5), true, {}, false, false},
        {"depth only", {{}, gone(1)}, live(4), true, {}, true, true},
        {"no signature", {live(0)}, {}, false, {live(0)}, false, false},
        {"none bound", {}, {}, true, {}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const CommandHandle list = Recording()
                                       .add(cmd::SetRenderTargets{c.depth, c.colors})
                                       .add(cmd::DrawArrays{.mode = 4})
                                       .finish(f.lists);
        f.predictor.makes_signatures = c.makes_signature;
        f.scan({list});
        // The predictor is asked once in each case, even when no target is left.
        ASSERT_EQ(f.predictor.requests.size(), 1u);
        EXPECT_THAT(f.predictor.requests[0].colors, ElementsAreArray(c.kept));
        const LookaheadTargets& targets = f.predictor.draws.at(0).state.targets;
        EXPECT_EQ(targets.color_count, c.kept.size());
        EXPECT_EQ(targets.depth.texture, c.depth_kept ? c.depth.texture : nullptr);
        EXPECT_EQ(targets.valid, c.valid);
    }
}

TEST(Lookahead, TheSignatureHashIsTheOneThatKeysPipelines) {
    // Worked out apart from this code.
    struct Case {
        bool pattern;
        std::uint32_t hash;
    };
    // An all-zero signature hashes the same in whatever order its bytes are read; the pattern
    // catches a change of order.
    for (const auto [pattern, hash] : {Case{false, 0x6c7ced25}, Case{true, 0xad02f525}}) {
        Fixture f;
        nvn_texture texture;
        const ViewedTexture colors[] = {{&texture, {}}};
        const CommandHandle list = Recording()
                                       .add(cmd::SetRenderTargets{{}, colors})
                                       .add(cmd::DrawArrays{.mode = 4})
                                       .finish(f.lists);
        f.predictor.pattern = pattern;
        f.scan({list});
        EXPECT_EQ(f.predictor.draws.at(0).state.targets.signature_hash, hash) << pattern;
    }
}

TEST(Lookahead, NestedCallsAreFollowedNoDeeperThanTheReplayGoes) {
    // List n draws primitive n, then calls list n + 1; the replay follows calls eight deep.
    Fixture f;
    // With eight levels of calls below the top list, lists 0 to 8 are walked and lists 9 and 10
    // are never reached.
    constexpr int lists = 11;
    std::array<CommandHandle, lists> handles{};
    handles.back() = Recording().add(cmd::DrawArrays{.mode = lists - 1}).finish(f.lists);
    // Built from the last list to the first, since each needs the handle of the one it calls.
    for (int n = lists - 2; n >= 0; --n) {
        const CommandHandle called[] = {handles[n + 1], 0xBAD};
        handles[n] = Recording()
                         .add(cmd::DrawArrays{.mode = std::uint32_t(n)})
                         .add(cmd::CallCommands{called})
                         .finish(f.lists);
    }
    f.scan({handles[0]});
    EXPECT_THAT(f.predictor.primitives(), ElementsAre(0, 1, 2, 3, 4, 5, 6, 7, 8));
    EXPECT_EQ(f.counters.lists, 9u);
    // Lists 0 to 7 each look up their 0xBAD. List 8 is at the limit, so its calls are not looked
    // up and its 0xBAD is not counted.
    EXPECT_EQ(f.counters.unknown_handles, 8u);
}

TEST(Lookahead, ARecordThatCannotBeOneEndsTheWalkOfItsList) {
    struct Case {
        const char* name;
        std::uint32_t size;
    };
    // A size of 0 would keep the walk on the same record for ever, 4 is too small for a record,
    // and 1 << 20 runs far beyond the 64 KiB buffer.
    for (const auto [name, size] :
         {Case{"size 4", 4}, Case{"size 0", 0}, Case{"past the end", 1 << 20}}) {
        SCOPED_TRACE(name);
        Fixture f;
        Recording spoilt;
        spoilt.add(cmd::DrawArrays{.mode = 1})
            .add(cmd::DrawArrays{.mode = 2})
            .add(cmd::DrawArrays{.mode = 3});
        // Spoilt only after all three draws are in, so that the third is there to be missed.
        spoilt.record(1).size = size;
        const CommandHandle list = spoilt.finish(f.lists);
        const CommandHandle next = Recording().add(cmd::DrawArrays{.mode = 4}).finish(f.lists);
        f.scan({list, next});
        // The spoilt record is not drawn either, and neither is the one behind it. Only its own
        // list is cut short; the next one still gives primitive 4.
        EXPECT_THAT(f.predictor.primitives(), ElementsAre(1, 4));
        EXPECT_EQ(f.counters.cut_short, 1u);
    }
}

}  // namespace
}  // namespace ks::gfx::vk
