/*
 * Flattens a shader source into one string by copying it line by line and recursing wherever a
 * line is an include. The work is done by an Expander that lives for one call: insert appends to
 * its output and keeps a stack of the names being inserted, and take then moves the output out.
 * Preprocessor conditions are not evaluated, so an include inside an inactive branch is expanded
 * too.
 */
#include "gfx/vulkan/upscale/include_expander.h"

#include <algorithm>
#include <vector>

namespace ks::gfx::vk {
namespace {

// Comes after #version because GLSL allows no directive before that line, and before the includes
// so that their conditions see these values.
constexpr std::string_view option_block =
    "#define FFX_GPU 1\n"
    "#define FFX_GLSL 1\n"
    "#define FFX_HALF 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_UPSAMPLE_SAMPLERS_USE_DATA_HALF 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_ACCUMULATE_SAMPLERS_USE_DATA_HALF 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_REPROJECT_SAMPLERS_USE_DATA_HALF 1\n"
    "#define FFX_FSR3UPSCALER_OPTION_POSTPROCESSLOCKSTATUS_SAMPLERS_USE_DATA_HALF 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_UPSAMPLE_USE_LANCZOS_TYPE 2\n"
    "#define FFX_FSR3UPSCALER_OPTION_REPROJECT_USE_LANCZOS_TYPE 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_HDR_COLOR_INPUT 1\n"
    "#define FFX_FSR3UPSCALER_OPTION_LOW_RESOLUTION_MOTION_VECTORS 1\n"
    "#define FFX_FSR3UPSCALER_OPTION_JITTERED_MOTION_VECTORS 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_INVERTED_DEPTH 0\n"
    "#define FFX_FSR3UPSCALER_OPTION_APPLY_SHARPENING 0\n";

std::string_view directive_part(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start == std::string_view::npos ? std::string_view{} : line.substr(start);
}

// The text between the first two double quotes, without any folder.
std::string_view included_name(std::string_view directive) {
    const std::size_t open = directive.find('"');
    // A missing first quote passes npos on to close, so the one test below covers both quotes.
    const std::size_t close = open == std::string_view::npos ? open : directive.find('"', open + 1);
    if (close == std::string_view::npos)
        return {};
    // An include of "fsr3/common.h" gives common.h, the form in which the sources are named; equal
    // names in different folders cannot be told apart.
    std::string_view name = directive.substr(open + 1, close - open - 1);
    if (const std::size_t slash = name.rfind('/'); slash != std::string_view::npos)
        name.remove_prefix(slash + 1);
    return name;
}

// Holds views of the sources and names, not copies, so both must outlive it.
class Expander {
public:
    explicit Expander(std::span<const EmbeddedSource> sources) : sources_(sources) {}

    void insert(std::string_view name, bool top_level) {
        const auto found = std::ranges::find(sources_, name, &EmbeddedSource::name);
        // The stack stops only a file inside itself: one included twice in a row is inserted
        // twice, and its own guards have to deal with that.
        if (found == sources_.end() || std::ranges::find(open_, name) != open_.end())
            return;
        open_.push_back(name);
        std::string_view text = found->text;
        bool options_written = false;
        while (!text.empty()) {
            const std::size_t end = text.find('\n');
            // The newline belongs to the line; a last line without one takes the rest of the text,
            // which ends the loop.
            const std::size_t length = end == std::string_view::npos ? text.size() : end + 1;
            const std::string_view line = text.substr(0, length);
            text.remove_prefix(length);
            const std::string_view directive = directive_part(line);
            if (directive.starts_with("#include")) {
                insert(included_name(directive), false);
                continue;
            }
            if (directive.starts_with("#extension GL_GOOGLE_include_directive"))
                continue;
            out_ += line;
            if (top_level && !options_written && directive.starts_with("#version")) {
                // Without a newline here the first define would be glued to the version number.
                if (!line.ends_with('\n'))
                    out_ += '\n';
                out_ += option_block;
                options_written = true;
            }
        }
        open_.pop_back();
    }

    std::string take() { return std::move(out_); }

private:
    std::span<const EmbeddedSource> sources_;
    std::vector<std::string_view> open_;
    std::string out_;
};

}  // namespace

std::string_view fsr_option_block() { return option_block; }

std::string expand_source(std::span<const EmbeddedSource> sources, std::string_view name) {
    Expander expander(sources);
    expander.insert(name, true);
    return expander.take();
}

}  // namespace ks::gfx::vk
