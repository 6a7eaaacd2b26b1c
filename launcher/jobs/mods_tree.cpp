/*
 * Runs the build tool's "mods-tree" command, waits for its end and turns its tab-separated lines
 * into a `ModsTree`, with failures told in `error`.
 */
#include "launcher/jobs/mods_tree.h"

#include "base/text.h"

namespace ks::launcher {
namespace {

constexpr std::size_t error_tail = 400;

// The last `count` characters of UTF-8 text: what follows the start of the count-th character
// from the end.
std::string_view last_characters(std::string_view text, std::size_t count) {
    // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut never splits
    // one: a two-byte character at the end is taken whole for a count of 1.
    std::size_t from = text.size();
    while (from > 0 && count > 0) {
        --from;
        if ((static_cast<unsigned char>(text[from]) & 0xC0) != 0x80)
            --count;
    }
    return text.substr(from);
}

}  // namespace

ModsTree query_mods_tree(const LauncherPaths& paths, const Path& mods_folder) {
    ModsTree tree;
    if (!is_folder(mods_folder))
        return tree;
    std::optional<ToolRun> run = build_tool_run(paths, "mods-tree");
    if (!run) {
        tree.error = build_tool_error_text(paths);
        return tree;
    }
    run->arguments.push_back(utf8_path(mods_folder));
    const ToolOutput output = run_tool_capture(*run);
    if (output.code != 0) {
        tree.error = trim(last_characters(output.text, error_tail));
        return tree;
    }
    for (const std::string_view line : split(output.text, '\n')) {
        const std::vector<std::string_view> fields = split(line, '\t');
        // Field 2 is "1" for a mod that is on. Field 5 decides both flags: "romfs-only" means
        // romfs without code, empty means code without romfs, and other text means both.
        if (fields.size() >= 6 && fields[0] == "mod") {
            tree.mods.push_back({
                .name = std::string(fields[1]),
                .label = std::string(fields[3]),
                .note = std::string(fields[4]),
                .on = fields[2] == "1",
                .has_code = fields[5] != "romfs-only",
                .has_romfs = !fields[5].empty(),
            });
        } else if (fields.size() >= 3 && fields[0] == "state" && fields[1] == "error") {
            // Mods already read stay in the list beside the error.
            tree.error = fields[2];
        }
    }
    return tree;
}

}  // namespace ks::launcher
