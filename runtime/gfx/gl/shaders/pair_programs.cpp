/*
 * Finds or makes the single program for a vertex and a fragment stage, and remembers the outcome
 * for each pair. The fragment text is renamed first, because stages linked into one program share
 * their global names. BinaryStore then loads the pair, or links it in link mode. If neither works
 * the pair yields 0 and is drawn with the pipeline. The map has no lock, so find must not run on
 * two threads at once.
 */
#include "gfx/gl/shaders/pair_programs.h"

#include <cctype>

#include "base/text.h"
#include "gfx/common/limited_log.h"
#include "gfx/common/render_thread.h"
#include "gfx/gl/counts.h"

namespace ks::gfx::gl {
namespace {

constexpr int mode_link = 1;
constexpr std::uint64_t pair_seed = 0x50414953;

// Whether a letter and digits stand here as a whole name, before a bracket.
bool names_array(std::string_view text, std::size_t at) {
    // Unsigned because isalnum is undefined for negative values. At the start of the text a space
    // stands in, so a name there counts as whole.
    const unsigned char before = at > 0 ? text[at - 1] : ' ';
    if (std::isalnum(before) || before == '.' || before == '_')
        return false;
    // At least one digit is required, and the bracket directly after: "c3[" passes, "c[" and
    // "c3x[" do not.
    const std::size_t end = text.find_first_not_of("0123456789", at + 1);
    return end != text.npos && end > at + 1 && text[end] == '[';
}

TextId pair_id(const StageObject& vertex, const StageObject& fragment) {
    // Made from the texts before renaming. A change to rename_fragment_blocks therefore does not
    // change the id, and binaries cached with the old names would still load.
    const std::uint64_t first = nvn_gl_text_hash(pair_seed, bytes_of(vertex.glsl));
    return {nvn_gl_text_hash(first ^ vertex.id.length, bytes_of(fragment.glsl)),
            vertex.id.length + fragment.id.length};
}

}  // namespace

std::string rename_fragment_blocks(std::string_view glsl) {
    // Blocks of one name must match across the stages of a program, and these may differ. " buffer
    // CB0" becomes " buffer FB0", and "c3[" becomes "K3[". Each replacement is as long as what it
    // replaces.
    std::string text =
        replace_all(replace_all(glsl, " buffer CB", " buffer FB"), " buffer SB", " buffer TB");
    for (std::size_t at = 0; at < text.size(); ++at) {
        if ((text[at] == 'c' || text[at] == 's') && names_array(text, at))
            text[at] = text[at] == 'c' ? 'K' : 'Q';
    }
    return text;
}

GLuint PairPrograms::find(const StageObject& vertex, const StageObject& fragment) {
    if (!settings_.cache_folder || vertex.glsl.empty() || fragment.glsl.empty())
        return 0;
    // A failed pair stays in the map as an empty program, so it is tried once and later draws get
    // 0 at once.
    const auto [entry, is_new] = programs_.try_emplace({vertex.id, fragment.id});
    if (is_new)
        entry->second = make_pair(vertex, fragment);
    counts.add(Count::pair_program_draws, entry->second != 0);
    return entry->second;
}

Program PairPrograms::make_pair(const StageObject& vertex, const StageObject& fragment) {
    const TextId id = pair_id(vertex, fragment);
    const ScopedActivity activity(store_.holds(id)
                                      ? "pair program binary from disk (glProgramBinary)"
                                      : "pair program compile + link (driver)");
    const std::string renamed = rename_fragment_blocks(fragment.glsl);
    // The stages hold views, so renamed must live until the program is made.
    const StageText stages[] = {{nvn_shader_stage::vertex, vertex.glsl},
                                {nvn_shader_stage::fragment, renamed}};
    const bool links = settings_.pair_mode == mode_link;
    // Both ways give a program that is not separable: the first because there are two stages, the
    // second through the false.
    ObtainedProgram made = links ? store_.nvn_gl_compile_or_load(id, stages)
                                 : store_.nvn_gl_load_program_binary(id, false);
    counts.add(Count::pair_programs_refused, made.binary_refused);
    if (made.program) {
        counts.add(made.loaded ? Count::pair_programs_loaded : Count::pair_programs_linked);
    } else if (links) {
        // Only the log is limited; the counter above it takes in each failure. Without link mode a
        // missing binary is no failure and is not reported.
        static LimitedLog log(6);
        counts.add(Count::pair_programs_unlinkable);
        log.print("nvn_gl: pair program not linked (the pipeline is used for this pair): %s\n",
                  made.log);
    }
    // A member of a local is not moved by a plain return, so the move is spelled out.
    return std::move(made.program);
}

}  // namespace ks::gfx::gl
