/*
 * Rewrites the GLSL text of one kind of tone-mapping fragment shader so that its highlights can
 * rise above the level its own curve ends at. patch_tone_map first looks for fixed pieces of text
 * and the register numbers near them, and returns false with the text untouched if anything
 * doesn't fit. It then adds statements that record the largest curve input and the largest
 * unclamped colour while main runs, and a function before main that scales the final colour from
 * those two values. The matching is by exact text, so it depends on the spelling of the generator
 * that writes the shaders.
 */
#include "gfx/vulkan/stages/tone_map_patch.h"

#include <fmt/format.h>
#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

namespace ks::gfx::vk {
namespace {

constexpr std::string_view grain = "(F(c4[13u]))";
// The leading newline ties the match to the start of a line; main_at + 1 is therefore the first
// character of main's own line.
constexpr std::string_view main_line = "\nvoid main() {";
constexpr std::string_view colour = " frag0 = vec4(";
constexpr std::string_view threshold_start = "{ uint res = (((F(r";
constexpr std::string_view threshold_rest = ")) >= (F(c4[20u])))";
constexpr std::string_view clamp = "f = clamp(";

// The offset counts from the start of the whole text and includes the indentation, so an insert
// can be placed there; the view lives only as long as that text.
struct Line {
    std::size_t start;      // where the line begins
    std::string_view text;  // without its indentation
};

// The lines that begin at or after `from`.
std::vector<Line> lines_from(std::string_view text, std::size_t from) {
    // For "  a\n\tb" from 0 this gives {0, "a"} and {4, "b"}. Both std::min calls turn npos into a
    // length, for a last line without a newline and for a line of blanks.
    std::vector<Line> lines;
    while (from < text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        std::string_view line = text.substr(from, end - from);
        line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
        lines.push_back({from, line});
        from = end + 1;
    }
    return lines;
}

// A register number at the front of `text`, with what follows it.
std::optional<int> register_at(std::string_view& text) {
    // On success the digits are taken off: "12)) >= " gives 12 and leaves ")) >= ". On failure the
    // text stays as it was.
    int number = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return number;
}

bool take(std::string_view& text, std::string_view expected) {
    if (!text.starts_with(expected))
        return false;
    text.remove_prefix(expected.size());
    return true;
}

// "{ float f = (F(r<a>)) * (F(r<b>)); f = clamp(f, 0.0, 1.0); r<d> = U(f); }"
std::optional<std::array<int, 2>> scaled_clamp(std::string_view line) {
    // "{ float f = (F(r3)) * (F(r7)); f = clamp(f, 0.0, 1.0); r3 = U(f); }" gives {3, 7}. The
    // target register must be there but isn't returned.
    std::optional<int> a, b, d;
    if (!take(line, "{ float f = (F(r") || !(a = register_at(line)) || !take(line, ")) * (F(r") ||
        !(b = register_at(line)) || !take(line, ")); f = clamp(f, 0.0, 1.0); r") ||
        !(d = register_at(line)) || !take(line, " = U(f); }"))
        return std::nullopt;
    return std::array{*a, *b};
}

}  // namespace

bool patch_tone_map(std::string& glsl, std::uint32_t tone_map) {
    const std::string_view text = glsl;
    const std::size_t grain_at = text.find(grain);
    const std::size_t main_at = text.find(main_line);
    // The last assignment counts, since the new colour has to be computed after everything else
    // has written frag0.
    const std::size_t colour_at = text.rfind(colour);
    if (grain_at == text.npos || main_at == text.npos || colour_at == text.npos)
        return false;
    const std::size_t colour_end = text.find(");", colour_at);
    if (colour_end == text.npos || !text.contains("c4[16u]") || !text.contains("c4[17u]") ||
        !text.contains("c4[21u]"))
        return false;
    const std::size_t body = colour_end + 2;  // past the last colour's assignment

    // The three thresholds of the curve's shoulder, after main's line.
    std::vector<std::pair<std::size_t, int>> thresholds;
    for (const Line& line : lines_from(text, text.find('\n', main_at + 1) + 1)) {
        std::string_view rest = line.text;
        if (!take(rest, threshold_start))
            continue;
        const std::optional<int> number = register_at(rest);
        if (number && rest.starts_with(threshold_rest))
            thresholds.emplace_back(line.start, *number);
    }
    // The first three clamped products after the grain's line.
    std::vector<std::pair<std::size_t, std::array<int, 2>>> clamps;
    for (const Line& line : lines_from(text, text.find('\n', grain_at) + 1)) {
        if (clamps.size() == 3)
            break;
        // Lines without a clamp are passed over, but among the first three clamps one of another
        // shape ends the whole patch: the shader is not the expected kind.
        if (!line.text.contains(clamp))
            continue;
        const std::optional<std::array<int, 2>> registers = scaled_clamp(line.text);
        if (!registers)
            return false;
        clamps.emplace_back(line.start + text.substr(line.start).find(clamp), *registers);
    }
    // All of them inside main, before the colour is written.
    const std::size_t main_body = main_at + 1;
    // Both lists are in text order, so testing their ends is enough. This also keeps the copying
    // below from subtracting past zero, as every insert lies between main_body and body.
    if (thresholds.size() != 3 || clamps.size() != 3 || body <= thresholds.back().first ||
        body <= clamps.back().first || clamps.front().first < main_body)
        return false;
    // The register that differs between the three: the first when the second ones agree.
    const auto same = [&](std::size_t which) {
        return clamps[0].second[which] == clamps[1].second[which] &&
               clamps[1].second[which] == clamps[2].second[which];
    };
    // Products {3, 9}, {4, 9}, {5, 9} share the second register, so the first ones, 3, 4 and 5,
    // are the colour. {9, 3}, {9, 4}, {9, 5} give index 1. If neither side is shared, the patch is
    // refused.
    std::size_t varying = 0;
    if (!same(1)) {
        if (!same(0))
            return false;
        varying = 1;
    }

    std::vector<std::pair<std::size_t, std::string>> inserts;
    for (const auto& [at, number] : thresholds)
        inserts.emplace_back(at, fmt::format("mx_hdr_x = max(mx_hdr_x, F(r{}));\n", number));
    // Placed between the product and its clamp, on the same line, so the register is read before
    // the line's last statement can overwrite it.
    for (const auto& [at, registers] : clamps)
        inserts.emplace_back(at,
                             fmt::format("mx_hdr_y = max(mx_hdr_y, F(r{})); ", registers[varying]));
    // The offsets refer to the unpatched text and come from two lists, so they must be put in
    // order for the single forward copy below.
    std::ranges::sort(inserts, {}, &std::pair<std::size_t, std::string>::first);

    // The gain g applies to linear light. With the flag the colour is decoded from sRGB, scaled
    // and encoded again; without it, a 2.2 power curve lets the gain go straight onto the encoded
    // value: g = 4 multiplies it by about 1.88.
    const std::string last_line =
        (tone_map & tone_map_srgb)
            ? "  vec3 l = mix(c / 12.92, pow((c + 0.055) / 1.055, vec3(2.4)), greaterThan(c, "
              "vec3(0.04045))) * g;\n  return mix(l * 12.92, 1.055 * pow(l, vec3(1.0 / 2.4)) - "
              "0.055, greaterThan(l, vec3(0.0031308)));\n"
            : "  return c * pow(g, 1.0 / 2.2);\n";
    std::string patched(text.substr(0, main_at + 1));
    // The low three bits are eighths: 20 gives 20 >> 3 = 2 and 4 * 125 = 500, so T = 2.500 * W.
    // The curve starts at W - c4[21] when x equals x0, with slope k, and nears T as x grows. With
    // W = 1, c4[21] = 0.2 and T = 2.5 it runs from 0.8 towards 2.5. The early return guards both
    // divisions, and the max with 1.0 keeps the gain from darkening.
    patched += fmt::format(
        "float mx_hdr_x = 0.0, mx_hdr_y = 0.0;\nvec3 mx_hdr_out(vec3 c) {{\n  float W = "
        "F(c4[16u]), x0 = F(c4[20u]), k = F(c4[17u]), T = {}.{:03} * W, Sh = T - (W - "
        "F(c4[21u]));\n  if (!(mx_hdr_x > x0 && mx_hdr_y > 1e-4 && k > 0.0 && Sh > 0.0)) return "
        "c;\n  float g = max((T - Sh * exp((x0 - mx_hdr_x) * k / Sh)) / mx_hdr_y, 1.0);\n{}}}\n",
        (tone_map >> 3) & 0x1FFF, (tone_map & 7) * 125, last_line);
    // The text up to main's line is already copied, with the new globals and function after it;
    // they stand there because they use F and c4, which must be declared before them.
    std::size_t copied = main_body;
    for (const auto& [at, insert] : inserts) {
        patched += text.substr(copied, at - copied);
        patched += insert;
        copied = at;
    }
    patched += text.substr(copied, body - copied);
    // Goes right after the last colour assignment and changes rgb only, so alpha keeps its value.
    patched += " frag0.rgb = mx_hdr_out(frag0.rgb);";
    patched += text.substr(body);
    // The views above all point into glsl, so it is replaced only when nothing reads them any
    // more.
    glsl = std::move(patched);
    return true;
}

}  // namespace ks::gfx::vk
