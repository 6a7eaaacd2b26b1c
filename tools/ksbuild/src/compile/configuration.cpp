/*
 * Computes the digest that tells whether the shared inputs of the lifted files have changed. It
 * reads the beginning of the C files, follows their quoted includes recursively and collects one
 * hash for each header in a map. The configuration text, the freestanding headers and that map
 * then go into one hasher in a fixed order. A header that cannot be found fails the whole
 * computation, because the digest would not cover it.
 */
#include "compile/configuration.h"

#include <map>

#include "base/hash.h"
#include "base/text.h"
#include "compile/c_text.h"
#include "compile/file_state.h"
#include "compile/locals/register_locals.h"
#include "util/spelling.h"

namespace ks::compile {
namespace {

// Raised when what the stamps cover changes; with registers in locals the rewriting's own version
// takes part as well.
constexpr int format_version = 2;

// The lifter writes its includes first; reading no further keeps a run with nothing to do short.
constexpr std::size_t bytes_with_includes = 400;

using HeaderDigests = std::map<std::string, Bytes>;

// Returns fewer bytes when the file is shorter. An include line cut off before its closing quote
// is ignored by quoted_includes, so the includes must fit into these bytes.
Result<std::string> read_beginning(const Path& path) {
    std::array<std::uint8_t, bytes_with_includes> buffer;
    const std::size_t size = KS_TRY(KS_TRY(File::open(path)).read(buffer));
    return std::string(buffer.begin(), buffer.begin() + size);
}

// The runtime folder is searched first, so its header wins over one of the same name in gen.
Result<Path> find_header(const IncludeFolders& folders, const std::string& name) {
    for (const Path& path : {folders.runtime / name, folders.gen / name}) {
        if (is_file(path))
            return path;
    }
    return fail("header {} (included by the lifted files) not found in {} or {}", name,
                folders.runtime, folders.gen);
}

// Like the compiler, looks beside the file that includes the header first.
std::string resolve_name(const IncludeFolders& folders, const Path& includer,
                         const std::string& written) {
    // For "b.h" written in "sub/a.h" this tries "sub/b.h" and falls back to "b.h". The result also
    // serves as the key in the map, so normalising lets "sub/../b.h" and "b.h" share one entry.
    const std::string sibling = text_of((includer.parent_path() / written).lexically_normal());
    return sibling != written && find_header(folders, sibling) ? sibling : written;
}

Result<> add_includes(const IncludeFolders& folders, const Path& includer, std::string_view text,
                      HeaderDigests& found) {
    for (const std::string& written : quoted_includes(text)) {
        const std::string name = resolve_name(folders, includer, written);
        // Leaving out funcs.h also leaves out whatever it alone includes.
        if (name == prototypes_header || found.contains(name))
            continue;
        const std::string header = KS_TRY(read_text(KS_TRY(find_header(folders, name))));
        // Entered before the recursion, so headers that include each other end here instead of
        // looping.
        found[name] = sha256(bytes_of(header));
        KS_TRY(add_includes(folders, name, header, found));
    }
    return {};
}

// Clang is represented by its path, size and modification time, which avoids hashing the binary in
// every run. The rewriting version is 0 when registers stay in the context, so switching that
// option changes the digest too.
std::string config_text(const CompileSettings& settings, const FileState& clang) {
    std::vector<std::string> flags;
    for (const std::string& flag : settings.flags)
        flags.push_back(util::json_quote(flag));
    // The dispatches' cases depend on the image's tables as well as on the text.
    const std::string bounds =
        settings.read_image
            ? fmt::format(R"(, {}, "{}")", locals::bounded_dispatch_version, settings.image_digest)
            : "";
    return fmt::format(R"([{}, {}, {}, {}, "{}", [{}], {}, "{}", {}{}])", format_version,
                       util::json_quote(settings.tool.clang), clang.size, clang.mtime_ns,
                       optimisation, fmt::join(flags, ", "), statement_levels.front(),
                       util::target_name(settings.tool.target),
                       settings.register_locals ? locals::rewriting_version : 0, bounds);
}

void add_header(Hasher& hasher, const std::string& name, ByteView digest) {
    // The zero byte ends the name, so that its last characters cannot be taken for the start of
    // the digest.
    hasher.update(bytes_of(name + '\0')).update(digest);
}

// The angle brackets keep a freestanding header apart from a quoted one of the same name. A folder
// that cannot be listed adds nothing, and an unreadable header counts as an empty one.
void add_freestanding_headers(Hasher& hasher, const Path& folder) {
    for (const std::string& name : list_folder(folder).value_or(std::vector<std::string>{})) {
        if (name.ends_with(".h"))
            add_header(hasher, "<" + name + ">",
                       sha256(read_file(folder / path_of(name)).value_or(Bytes{})));
    }
}

}  // namespace

Result<Configuration> config_digest(const CompileSettings& settings,
                                    const std::vector<std::string>& c_files) {
    const FileState clang = KS_TRY(about(settings.tool.clang, file_state(settings.tool.clang)));
    HeaderDigests included;
    for (const std::string& name : c_files) {
        // A C file that cannot be read counts as having no includes; the digest does not fail over
        // it.
        const std::string beginning = read_beginning(settings.source(name)).value_or("");
        KS_TRY(add_includes(settings.folders, name, beginning, included));
    }

    Configuration configuration;
    Hasher hasher;
    hasher.update(bytes_of(config_text(settings, clang)));
    for (const Path& folder :
         freestanding_folders(settings.folders.freestanding, settings.tool.target))
        add_freestanding_headers(hasher, folder);
    // The map iterates in byte order, so the digest does not depend on which file led to a header
    // first.
    for (const auto& [name, digest] : included) {
        add_header(hasher, name, digest);
        configuration.headers.push_back(name);
    }
    configuration.digest = hex(KS_TRY(hasher.finish()));
    return configuration;
}

}  // namespace ks::compile
