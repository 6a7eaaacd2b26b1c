// The draw path's diagnostic lines, all off unless asked for: the draw log of the frames that
// KS_VK_DRAWLOG names (dispatches, their bindings and value reports here; the draws' lines come
// from the draw path through the same object), and the per-frame primitive counts of
// KS_VK_PRIMLOG. A hot path asks `on()`, one comparison, before it builds anything.
//
// Render thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/files.h"
#include "gfx/model/texture.h"
#include "gfx/vulkan/coherence/draw_log.h"
#include "gfx/vulkan/replay/draw_state.h"
#include "gfx/vulkan/stages/stage.h"

namespace ks::gfx::vk {

// The float pattern of KS_VK_SHWATCH_PAT, "values@index[#ordinal]": the watch is armed on the
// value with that index of the match with that ordinal.
struct WatchPattern {
    std::vector<float> values;  // at most 16
    int index = 0;
    std::size_t ordinal = 0;
};
std::optional<WatchPattern> parse_watch_pattern(std::string_view text);

// The guest-memory watch that the shadow-map log arms, once: the host supplies it.
struct GuestWatch {
    std::function<void(std::span<const float> values, int index, std::size_t ordinal)> pattern;
    std::function<void(std::uint64_t address, unsigned size)> address;
};

struct DrawLogSettings {
    std::optional<FrameRange> draw_log;  // KS_VK_DRAWLOG
    std::optional<FrameRange> prim_log;  // KS_VK_PRIMLOG
    // KS_VK_SHLOG: the frames of the shadow map's lines (SHL and SHC of its draws, SHS of its
    // textures where they are sampled).
    std::optional<FrameRange> shadow_log;
    std::optional<std::int64_t> shadow_watch;   // KS_VK_SHWATCH: the frame the watch is armed in
    std::optional<WatchPattern> watch_pattern;  // KS_VK_SHWATCH_PAT
    std::array<std::uint64_t, 2> shadow_managers{};  // KS_VK_SHMGR: eight floats of each on SHC
    GuestWatch watch;

    static DrawLogSettings from_environment();
};

// One storage binding of a logged draw or dispatch, as the coherence object sees it.
struct LoggedBinding {
    std::uint32_t slot = 0;
    std::uint64_t address = 0, size = 0;
    bool written = false;
    bool in_live_buffer = false;                        // inside a live compute buffer
    std::optional<std::array<std::uint32_t, 4>> words;  // the first four, from 16 bytes on
};

// What the draw log says of one prepared draw.
struct LoggedDraw {
    std::uint32_t mode = 0;
    const DrawState& state;
    const Stage* vertex = nullptr;
    const Stage* fragment = nullptr;
    std::uint32_t pass_width = 0, pass_height = 0;
    bool pass_scaled = false;
    // Each storage binding of a stage as the coherence object sees it, for the stage lines.
    std::function<LoggedBinding(std::size_t stage, std::uint32_t slot)> storage;
};

// One draw of a draw-tag frame, as the game recorded it.
struct TaggedDraw {
    std::int32_t frame = 0;
    std::uint32_t number = 0;  // among the frame's draws
    bool ready = false;
    std::uint32_t mode = 0;
    std::int32_t index_type = -1;  // log2 of an index's size; -1 for arrays
    std::int32_t count = 0;
    std::int64_t first = 0;  // first vertex, or base vertex of indexed draws
    std::uint32_t base_instance = 0, instances = 0;
    std::uint64_t indices = 0;  // their guest address
};

// Where the bytes of the tagged draws that KS_DRAWTAG_DUMP names go.
struct TagDumps {
    std::vector<std::uint32_t> draws;  // KS_DRAWTAG_DUMP, at most 64
    Path folder;                       // KS_SHOT_DIR; empty: here

    static TagDumps from_environment();
};

// "DT vk ...": the draw with its index, vertex, uniform and storage bytes hashed, in the form the
// OpenGL renderer writes it, so that the two can be compared line by line.
std::string tag_line(const TaggedDraw& draw, const DrawState& state, const TagDumps& dumps);

// Where a tagged draw's bytes were bound: "ring" or "cb", at an offset, and their hash (0 when
// they cannot be read there).
struct BoundBytes {
    const char* where = "ring";
    std::uint64_t offset = 0;
    std::uint64_t hash = 0;
};

struct TaggedBindings {
    std::optional<BoundBytes> indices;
    std::vector<std::pair<std::uint32_t, BoundBytes>> streams;  // of a ready draw
    struct Format {
        std::uint32_t attribute;
        std::uint32_t format;    // the Vulkan one
        bool vertex_buffer_use;  // the device reads it from a vertex buffer
    };
    std::vector<Format> formats;
    std::uint32_t pass_width = 0, pass_height = 0;
    std::uint64_t ring_generation = 0;
};

// "DTV ...": what the tagged draw bound, and its fixed-function state.
std::string tag_bindings_line(std::int32_t frame, std::uint32_t number,
                              const TaggedBindings& bindings, const DrawState& state);

// A draw into the shadow map (a depth target of 1024 x 2048 and no colour target).
struct ShadowDraw {
    bool ready = false;
    bool elements = false;
    std::uint32_t mode = 0;
    std::int32_t count = 0, instances = 0;
    const DrawState& state;
};
// "SHL ...", then with the vertex stage's uniform binding 10 of 80 bytes or more "SHC ...": its
// matrix, and a bone of binding 2 carried through it.
std::string shadow_lines(std::int64_t frame, const ShadowDraw& draw,
                         const std::array<std::uint64_t, 2>& managers);

// One texture binding as the draw log and the shadow-map log describe it.
struct LoggedTexture {
    std::uint32_t stage = 0, unit = 0;
    ViewKind declared = ViewKind::d2;
    bool shadow = false;  // sampled with a depth comparison
    const nvn_texture* texture = nullptr;
    nvn_texture_view view;
    std::optional<nvn_sampler_desc> sampler;
    bool bound = false;  // a view of the texture, not a placeholder
    bool scaled = false;
    int program = -1;
    std::uint32_t layout = 0;  // the Vulkan layout it is sampled in
    bool attached = false;
    bool gpu_written = false;
};
std::string texture_line(const LoggedTexture& texture);                             // "DLT ..."
std::string shadow_texture_line(std::int64_t frame, const LoggedTexture& texture);  // "SHS ..."

// The lines of one draw: "DLD ...", a line for each stage with its storage bindings, and the
// constant buffers of both stages.
std::string draw_lines(std::int64_t frame, std::int64_t number, const LoggedDraw& draw);
std::string binding_line(std::string_view stage, const LoggedBinding& binding);

class DrawLog {
public:
    using Sink = std::function<void(std::string_view)>;

    // Lines go to the console unless a sink is given.
    explicit DrawLog(DrawLogSettings settings, Sink sink = {});

    // Whether the frame being built is logged.
    bool on() const { return logged_; }
    std::int64_t frame() const { return frame_; }
    // The present ended a frame: the primitive counts of the frame go out.
    void frame_ended();

    // "DLC": a dispatch of program `program` (its number) with the storage-image mask.
    void dispatch(int program, const std::array<std::uint32_t, 3>& groups, std::uint32_t images);
    // "  cs s3 ...": one storage binding of the draw or dispatch just logged.
    void binding(std::string_view stage, const LoggedBinding& binding);
    // "DLW": a value report, and the commands that change buffer memory on the CPU.
    void value_report(std::uint64_t address);
    void buffer_copy(std::uint64_t source, std::uint64_t destination, std::uint64_t size);
    void buffer_update(std::uint64_t address, std::uint64_t size);
    void buffer_clear(std::uint64_t address, std::uint64_t size, std::uint32_t value);
    // "DLD": a prepared draw, numbered within the frame.
    void draw(const LoggedDraw& draw);
    // "DLI": an indirect draw, formatted by the caller.
    void line(std::string_view text);

    // Whether the frame being built writes the shadow map's lines.
    bool shadow_on() const { return shadow_logged_; }
    // "SHL" and "SHC"; arms the guest-memory watch once the frame of KS_VK_SHWATCH is reached.
    void shadow_draw(const ShadowDraw& draw);
    // "DLT" within the draw log's frames, "SHS" for a 1024 x 2048 texture within the shadow
    // map's (six a frame).
    void texture(const LoggedTexture& texture);

    // A recorded draw of `amount` vertices, or of `amount` indices.
    void primitives(bool indexed, std::uint64_t amount) {
        if (!settings_.prim_log)
            return;
        ++draws_;
        (indexed ? indices_ : vertices_) += amount;
    }

private:
    void emit(const std::string& text);

    const DrawLogSettings settings_;
    Sink sink_;
    std::int64_t frame_ = 0;
    bool logged_ = false;
    bool shadow_logged_ = false;
    int shadow_textures_ = 0;  // SHS lines of this frame
    bool watch_armed_ = false;
    std::uint64_t draws_ = 0, vertices_ = 0, indices_ = 0;
    std::int64_t logged_draws_ = 0;  // of this frame
};

}  // namespace ks::gfx::vk
