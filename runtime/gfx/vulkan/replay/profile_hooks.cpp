/*
 * Works out, draw by draw, what must change in the game's draws for a widened picture, and logs
 * them on request. `leaves_out` notes the serials of the bound programs and may drop the draw; it
 * has to come before `draw`, whose log notes name those serials. `draw` then follows two
 * independent paths: rules for a window texture wider than the native width, and a viewport
 * stretched by a factor for known programs. The byte views it hands back point into the member
 * that holds the last rule's result, so they must be used before the next direct draw.
 */
#include "gfx/vulkan/replay/profile_hooks.h"

#include <fmt/format.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace ks::gfx::vk {
namespace {

constexpr std::uint32_t triangle_strip = 5;

// The index counts floats, not bytes: 44 reads bytes 176 to 179. Nothing is checked here, so the
// caller must compare the size first. The copy lets the bytes start at any alignment.
float float_at(ByteView bytes, std::size_t index) {
    float value = 0;
    std::memcpy(&value, bytes.data() + index * sizeof(float), sizeof value);
    return value;
}

}  // namespace

// A 32-bit FNV-1a over the code, with the lowest bit forced on. The result is therefore never 0,
// which leaves 0 free to mean "no hash" in the cache and in the profile. Hashes listed in a
// profile have to be made the same way: an even one can never match.
std::uint32_t program_code_hash(ByteView code) {
    std::uint32_t hash = 0x811c9dc5;
    for (const std::uint8_t byte : code)
        hash = (hash ^ byte) * 16777619u;
    return hash | 1;
}

// Gives the stretched viewport, or nothing when the draw should keep the game's own. A program
// qualifies by being in the profile's list, or by being the one program that depends on what its
// uniforms hold at this draw.
std::optional<Viewport> widened_viewport(const RenderProfile& profile, float wide,
                                         const WideningDraw& draw) {
    // The height test is written as a negated "at most", so that a NaN height is turned away too.
    if (draw.mode != triangle_strip || wide == 1 || !draw.fragment_stage || !draw.viewport_set ||
        !(draw.viewport.height <= profile.widened_height))
        return std::nullopt;
    bool known = std::ranges::find(profile.widened_programs, draw.vertex_hash) !=
                 profile.widened_programs.end();
    // This program is widened only for some of its draws, so its hash alone does not decide; a
    // profile value of 0 turns the case off.
    if (!known && profile.widened_when_affine != 0 &&
        draw.vertex_hash == profile.widened_when_affine) {
        constexpr std::size_t floats = 48;
        const ByteView& b = draw.vertex_binding0;
        // The last four of the first 48 floats must be 0, 0, 0, 1, the closing row of an affine
        // matrix. A buffer under 192 bytes fails the size test before any float is read, and the
        // draw stays as it was.
        known = b.size() >= floats * sizeof(float) && float_at(b, 44) == 0 &&
                float_at(b, 45) == 0 && float_at(b, 46) == 0 && float_at(b, 47) == 1;
    }
    if (!known)
        return std::nullopt;
    Viewport widened = draw.viewport;
    // Half of the added width goes to the left, which keeps the centre in place. With x 0, width
    // 1280 and a factor of 1.5, x becomes -320 and the width 1920; the centre is still 640.
    widened.x = draw.viewport.x - (wide - 1) * draw.viewport.width / 2;
    widened.width = draw.viewport.width * wide;
    return widened;
}

// Hashing walks all of the code, so the result is kept for each program's address and made again
// only when the code lies elsewhere or no hash is held yet.
std::uint32_t ProfileHooks::vertex_hash(const nvn_program& program) {
    const ByteView code = program.stage(nvn_shader_stage::vertex).code;
    Kept& kept = hashes_[&program];
    // The program may get new shaders: the code's place tells.
    if (kept.code != code.data() || kept.hash == 0)
        kept = {code.data(), program_code_hash(code)};
    return kept.hash;
}

// The test comes first so that no text is formatted for a copy outside a capture.
void ProfileHooks::copied(const CopyView& copy) {
    if (!log_.capturing())
        return;
    log_.write(fmt::format("UWCAP copy {}x{} [{},{} {}x{}] -> {}x{} [{},{} {}x{}]\n",
                           copy.source_width, copy.source_height, copy.source.x, copy.source.y,
                           copy.source.width, copy.source.height, copy.destination_width,
                           copy.destination_height, copy.destination.x, copy.destination.y,
                           copy.destination.width, copy.destination.height));
}

// True tells the caller to drop the draw. With the log off, nothing is dropped and the noted
// serials keep their earlier values.
bool ProfileHooks::leaves_out(const DrawState& state) {
    if (!log_.on())
        return false;
    // A stage without a program is noted as 0.
    vertex_program_ = state.programs[0] ? state.programs[0]->serial : 0;
    fragment_program_ = state.programs[1] ? state.programs[1]->serial : 0;
    // A dropped draw returns before `diagnose`, so it leaves no lines in the log.
    if (log_.skipped(vertex_program_, fragment_program_))
        return true;
    diagnose(state);
    return false;
}

// Starts from empty overrides and fills in only what changes. Both paths can act on one draw: the
// width rules go by the window texture, the viewport by the separate factor, where 1 means no
// stretching.
DrawOverrides ProfileHooks::draw(const DrawView& draw, const DrawState& state) {
    DrawOverrides overrides;
    // The rules reshape only the game's own draws; the pillarbox comes for every draw, indirect
    // ones and those drawn again too.
    if (screen_width_ > profile_.wide.native_width) {
        if (draw.direct)
            wide_rules_of(draw, state, overrides);
        else
            overrides.pillarbox =
                wants_pillarbox(screen_width_, screen_height_, state.colour_count > 0,
                                fragment_textures(state, draw.fragment_units).seen());
    }
    if (wide_ == 1 || draw.mode != triangle_strip)
        return overrides;
    const nvn_program* vertex = state.programs[0];
    // Without a vertex program there is no code to hash, and a finalized one is turned away before
    // its code is read.
    if (!vertex || vertex->finalized)
        return overrides;
    // An unbound buffer becomes an empty view, which the affine test then rejects by its size.
    const BufferRange binding0 = state.uniform_buffers[0][0];
    const WideningDraw seen{.mode = draw.mode,
                            .vertex_hash = vertex_hash(*vertex),
                            .fragment_stage = state.programs[1] != nullptr,
                            .viewport_set = state.viewport_changed,
                            .viewport = state.viewport,
                            .vertex_binding0 = binding0.empty() ? ByteView{} : binding0.bytes()};
    overrides.viewport = widened_viewport(profile_, wide_, seen);
    return overrides;
}

// Describes the texture a fragment unit would sample. Nothing comes back without a descriptor
// source, for a unit out of range, for a zero handle, or when the handle resolves to no texture.
std::optional<WideTexture> ProfileHooks::fragment_texture(const DrawState& state,
                                                          std::size_t unit) const {
    constexpr std::size_t fragment_slot = 1;
    if (!descriptors_ || unit >= texture_unit_count)
        return std::nullopt;
    const nvn_texture_handle handle = state.textures[fragment_slot][unit];
    if (handle == nvn_texture_handle{})
        return std::nullopt;
    const ResolvedTexture resolved =
        descriptors_->nvn_resolve_texture_handle(state.texture_pool, state.sampler_pool, handle);
    if (!resolved.texture)
        return std::nullopt;
    const TextureDescription& d = resolved.texture->description;
    // Negative sizes are raised to 0 before the cast, since -1 would turn into 4294967295.
    return WideTexture{.width = std::uint32_t(std::max(d.width, 0)),
                       .height = std::uint32_t(std::max(d.height, 0)),
                       .flat = d.target == texture::Target::tex_2d};
}

// Gathers the textures of the units the fragment program samples. Unit 0 is looked up in every
// case, whether or not the program samples it, because the rules take it separately.
ProfileHooks::FragmentTextures ProfileHooks::fragment_textures(
    const DrawState& state, std::span<const std::uint8_t> units) const {
    FragmentTextures textures;
    textures.texture0 = fragment_texture(state, 0);
    // This is the full number of units, even when it exceeds the entries the array below can hold.
    textures.bindings = std::uint32_t(units.size());
    // With no list of units, the draw is treated as sampling unit 0 alone, while the binding count
    // stays 0.
    if (units.empty()) {
        textures.sampled[0] = textures.texture0;
        textures.count = 1;
        return textures;
    }
    // Units out of range take no entry, but one in range without a texture takes an empty one. The
    // count may thus be lower than the number of bindings.
    for (const std::uint8_t unit : units.first(std::min(units.size(), most_fragment_bindings)))
        if (unit < texture_unit_count)
            textures.sampled[textures.count++] = fragment_texture(state, unit);
    return textures;
}

// Turns the bound state into the plain description the rules read, runs them and copies their
// answer into the overrides. Called only for direct draws while the window texture is wider than
// the native width.
void ProfileHooks::wide_rules_of(const DrawView& draw, const DrawState& state,
                                 DrawOverrides& overrides) {
    constexpr std::size_t vertex_slot = 0;
    std::array<WideAttribute, vertex_attribute_count> attributes{};
    const std::size_t attribute_count =
        std::min<std::size_t>(state.attribute_count, attributes.size());
    for (std::size_t k = 0; k < attribute_count; ++k)
        attributes[k] = {state.attributes[k].format, state.attributes[k].stream,
                         state.attributes[k].offset};
    std::array<ByteView, uniform_buffer_count> bindings{};
    for (std::size_t n = 0; n < bindings.size(); ++n) {
        const BufferRange range = state.uniform_buffers[vertex_slot][n];
        bindings[n] = range.empty() ? ByteView{} : range.bytes();
    }
    const FragmentTextures textures = fragment_textures(state, draw.fragment_units);
    const BufferRange stream0 = state.vertex_buffers[0];
    const ViewedTexture& target0 = state.colours[0];
    const BlendState& blend0 = state.blends[0];
    // Several members are views of the local arrays above, so this description must not outlive
    // the call. The size of colour target 0 is read only when a colour target is set and live;
    // otherwise its width is unset and the pass size is 0.
    const WideDraw wide{
        .screen_width = screen_width_,
        .attributes = std::span(attributes.data(), attribute_count),
        .stream0 = stream0.empty() ? ByteView{} : stream0.bytes(),
        .stride = state.streams[0].stride,
        .range = draw_vertex_range(draw.indexed, draw.first, draw.count,
                                   draw.indices.empty() ? ByteView{} : draw.indices.bytes(),
                                   draw.index_log2, draw.base_vertex, state.primitive_restart),
        .vertex_bindings = bindings,
        .viewport = state.viewport,
        .scissor = state.scissor,
        .scissor_enabled = state.scissor_set,
        .target0_width = state.colour_count > 0 && target0.live()
                             ? std::optional(std::uint32_t(target0.texture->description.width))
                             : std::nullopt,
        .blends = state.colour.blends(0),
        .additive = blend0.destination_color == blend_one && blend0.color_equation == blend_add,
        .fragment_textures = textures.seen(),
        .fragment_bindings = textures.bindings,
        .texture0 = textures.texture0,
        .hud_area = hud_area_,
        .frame = frame_,
        .pass_width = state.colour_count > 0 && target0.live()
                          ? std::uint32_t(std::max(target0.texture->description.width, 0))
                          : 0,
        .pass_height = state.colour_count > 0 && target0.live()
                           ? std::uint32_t(std::max(target0.texture->description.height, 0))
                           : 0,
        .log = log_.on()};
    // The result is kept in a member, not a local, because the overrides below refer to its bytes
    // after this function has returned.
    change_ = wide_rules(profile_.wide, wide, wide_frame_);
    // The log hears of unchanged draws as well, so this stands before the early return.
    log_.noted(change_, vertex_program_, fragment_program_);
    // A draw that the rules widened is meant to cover the wide picture.
    overrides.pillarbox = !change_.binding && change_.stream0.empty() &&
                          wants_pillarbox(screen_width_, screen_height_, state.colour_count > 0,
                                          wide.fragment_textures);
    // An unchanged draw leaves with just its pillarbox answer set.
    if (!change_.changes())
        return;
    // Counted by rule, for the totals that `wide_report` prints.
    ++wide_counts_[std::to_underlying(change_.rule)];
    overrides.vertex_uniform = change_.binding;
    overrides.vertex_uniform_bytes =
        ByteView(change_.binding_bytes.data(), change_.binding_bytes.size());
    overrides.stream0 = ByteView(change_.stream0.data(), change_.stream0.size());
    overrides.stream0_first = std::int32_t(change_.stream0_first);
    if (change_.scissor)
        overrides.scissor = change_.scissor;
    overrides.side_bars_for = change_.side_bars_for;
    overrides.native_width = profile_.wide.native_width;
}

// Writes up to three kinds of line for a draw: its viewport on each call, a summary during a
// capture, and the whole uniform buffers for vertex programs chosen for dumping. The last does not
// depend on a capture.
void ProfileHooks::diagnose(const DrawState& state) {
    constexpr std::size_t vertex_slot = 0, fragment_slot = 1;
    const std::uint32_t vs = vertex_program_, fs = fragment_program_;
    const Viewport& vp = state.viewport;
    const PixelRectangle& sc = state.scissor;
    const ViewedTexture& target0 = state.colours[0];
    // Guards the reads of the target's texture below; without a live target the pass is logged as
    // 0x0.
    const bool pass = state.colour_count > 0 && target0.live();
    const std::string places =
        fmt::format("vp {:g},{:g},{:g},{:g} sc {},{},{},{}({})", vp.x, vp.y, vp.width, vp.height,
                    sc.x, sc.y, sc.width, sc.height, int(state.scissor_set));
    log_.viewport(
        vs, fs,
        fmt::format("{} pass {}x{}", places, pass ? target0.texture->description.width : 0,
                    pass ? target0.texture->description.height : 0));
    // `most` is the index to stop before, not a count: from 16 to 24 prints eight floats. It also
    // stops at the last whole float, so a short buffer prints less and is never overrun.
    const auto floats = [](ByteView bytes, std::size_t from, std::size_t most) {
        std::string text;
        for (std::size_t i = from; i < most && (i + 1) * sizeof(float) <= bytes.size(); ++i)
            text += fmt::format(" {:g}", float_at(bytes, i));
        return text;
    };
    const auto bytes_of = [](const BufferRange& range) {
        return range.empty() ? ByteView{} : range.bytes();
    };
    if (log_.capturing()) {
        const std::size_t attributes = std::min<std::size_t>(state.attribute_count, 16);
        std::string line = fmt::format("UWCAP vs#{} fs#{} na{} attrs", vs, fs, attributes);
        for (std::size_t k = 0; k < attributes; ++k)
            line += fmt::format(" {}:{:x}+{}", k, std::uint32_t(state.attributes[k].format),
                                std::uint32_t(state.attributes[k].offset));
        const std::uint32_t stride = state.streams[0].stride;
        line += fmt::format(" stride {} {} tgt {}", stride, places, state.colour_count);
        const ByteView stream0 = bytes_of(state.vertex_buffers[0]);
        if (stream0.size() >= 16)
            line += " v0" + floats(stream0, 0, 4);
        // Floats 4 and 5 end at byte 24, hence the size test; they are printed only for vertices
        // 48 bytes apart.
        if (stride == 48 && stream0.size() >= 24)
            line += fmt::format(" uv0 {:g},{:g}", float_at(stream0, 4), float_at(stream0, 5));
        if (descriptors_) {
            const ResolvedTexture t0 = descriptors_->nvn_resolve_texture_handle(
                state.texture_pool, state.sampler_pool, state.textures[fragment_slot][0]);
            if (t0.texture)
                line += fmt::format(" t0 {}x{}(g{})", t0.texture->description.width,
                                    t0.texture->description.height,
                                    descriptors_->nvn_descriptor_generation());
        }
        for (std::size_t n = 0; n < uniform_buffer_count; ++n) {
            const ByteView b = bytes_of(state.uniform_buffers[vertex_slot][n]);
            if (b.size() >= 32)
                line += fmt::format(" | u{}", n) + floats(b, 0, 8);
            // Buffer 4 gets eight more floats, 16 to 23, when it holds at least 32 of them; floats
            // 8 to 15 are not printed.
            if (n == 4 && b.size() >= 128)
                line += " [16]" + floats(b, 16, 24);
        }
        for (std::size_t n = 0; n < uniform_buffer_count; ++n) {
            const ByteView b = bytes_of(state.uniform_buffers[fragment_slot][n]);
            // Fragment buffers show up to 16 floats, but one of 32 bytes passes the test as well
            // and prints its eight.
            if (b.size() >= 32)
                line += fmt::format(" | f{}", n) + floats(b, 0, 16);
        }
        log_.write(line + "\n");
    }
    if (log_.dumps(vs)) {
        std::string line = fmt::format("UWDUMP f{} vs#{} fs#{}", frame_, vs, fs);
        // The end index is the number of whole floats in the buffer, so nothing is cut off but a
        // tail of under four bytes.
        for (std::size_t n = 0; n < uniform_buffer_count; ++n)
            if (const ByteView b = bytes_of(state.uniform_buffers[vertex_slot][n]); !b.empty())
                line += fmt::format(" | u{}", n) + floats(b, 0, b.size() / sizeof(float));
        for (std::size_t n = 0; n < uniform_buffer_count; ++n)
            if (const ByteView b = bytes_of(state.uniform_buffers[fragment_slot][n]); !b.empty())
                line += fmt::format(" | f{}", n) + floats(b, 0, b.size() / sizeof(float));
        log_.write(line + "\n");
    }
}

// Empty unless the window texture is wider than the native width, the same test that lets `draw`
// apply the rules.
std::string ProfileHooks::wide_report() const {
    if (screen_width_ <= profile_.wide.native_width)
        return {};
    const auto& n = wide_counts_;
    return fmt::format(
        "nvn_vk_uw: a window texture {:.0f} wide: {} full-screen quads made full screen, {} 2D "
        "quads widened or given side bars, {} 3D effects widened, {} 2D layer draws placed or "
        "confined (hud_area {})\n",
        screen_width_, n[std::to_underlying(WideRule::full_screen_quad)],
        n[std::to_underlying(WideRule::quad_2d)], n[std::to_underlying(WideRule::effect_3d)],
        n[std::to_underlying(WideRule::layer_2d)], hud_area_ == 0 ? "screen" : "16:9");
}

}  // namespace ks::gfx::vk
