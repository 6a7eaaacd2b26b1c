/*
 * Plans and writes a vertex shader that runs its body twice. The plan holds the buffers to swap
 * and a free output location; an empty buffer mask means no variant. The writer declares the
 * previous buffers, then puts the same body into two functions, one with its buffer names
 * replaced, and a main that calls both.
 */
#include "gfx/shader/text/motion_vectors.h"

#include <cctype>
#include <charconv>

namespace ks::gfx::shader {
namespace {

// The first three belong to the driver and to the shader itself.
constexpr std::uint32_t game_buffers = (1u << mx_constant_buffer_count) - (1u << 3);

// Whether the "c" at `at` begins an access to one of the buffers.
bool is_access(std::string_view text, std::size_t at, std::uint32_t buffers) {
    if (at != 0 && (std::isalnum(text[at - 1]) || text[at - 1] == '_'))
        return false;
    const char* end = text.data() + text.size();
    // Starts out of range, so a "c" with no number after it fails the test below: from_chars then
    // leaves the value alone.
    unsigned bank = mx_constant_buffer_count;
    const char* after = std::from_chars(text.data() + at + 1, end, bank).ptr;
    return bank < mx_constant_buffer_count && has_bit(buffers, bank) && after != end &&
           *after == '[';
}

void write_with_previous_buffers(Text& out, std::string_view body, std::uint32_t buffers) {
    std::size_t copied = 0;
    for (std::size_t at = body.find('c'); at != body.npos; at = body.find('c', at + 1)) {
        if (is_access(body, at, buffers)) {
            // The "c" itself is skipped: c3[ becomes mxp3[.
            out.add("{}mxp", body.substr(copied, at - copied));
            copied = at + 1;
        }
    }
    out.verbatim(body.substr(copied));
}

}  // namespace

MotionVectors plan_motion_vectors(const Program& program, const Usage& used) {
    const std::uint32_t buffers =
        program.input().prev_cb_mask & used.constant_buffers & game_buffers;
    // The lowest location not in use: outputs 0b1011 give 2.
    const unsigned location = std::countr_one(used.outputs);
    // A second run would repeat the stores to memory.
    if (!program.is_vulkan(Stage::vertex) || buffers == 0 || used.writes_memory() ||
        location == attribute_count)
        return {};
    return {buffers, location};
}

void write_motion_vector_main(Text& out, const Program& program, MotionVectors plan,
                              std::string_view body) {
    for (const unsigned k : set_bits(plan.buffers)) {
        out.line(
            "layout(std430, set = 0, binding = {0}) readonly buffer PB{1} {{ uint mxp{1}[]; }};",
            program.input().prev_cb_binding_base + k, k);
    }
    out.line("layout(location = {}) out vec4 mx_prev;", plan.location);
    out.add("void mx_body() {{\n{}void mx_body_prev() {{\n", body);
    write_with_previous_buffers(out, body, plan.buffers);
    // The previous run goes first, because both write gl_Position and the values of the last run
    // remain.
    out.verbatim("void main() {\n mx_body_prev();\n mx_prev = gl_Position;\n mx_body();\n}\n");
}

}  // namespace ks::gfx::shader
