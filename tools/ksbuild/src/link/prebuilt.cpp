/*
 * Fingerprints the sources of the host and keeps the result in a JSON manifest beside the built
 * files. Writing lists the folder, hashes the present sources and stores the hash together with
 * the names that went into it. Reading hashes those stored names again in the current tree, and
 * accepts the folder only if the result matches and the needed files exist. Both sides share
 * source_hash, so a change to the bytes it feeds into the hash makes existing manifests stale.
 */
#include "link/prebuilt.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/text.h"
#include "link/products.h"
#include "util/build_dirs.h"

namespace ks::link {
namespace {

using Json = nlohmann::ordered_json;
using Names = std::vector<std::string>;

constexpr const char* manifest_name = "manifest.json";

// Links are followed; a cycle of them ends where the system refuses to follow any more.
void walk_sources(const Path& repo, const Path& folder, Names& names) {
    // A folder that cannot be listed adds no names and raises no error. Names stay relative to the
    // repository, which the comparison with runtime/gen below relies on to keep that folder out of
    // the fingerprint.
    for (const std::string& entry : list_folder(repo / folder).value_or(Names{})) {
        const Path name = folder / path_of(entry);
        if (is_file(repo / name))
            names.push_back(generic_text_of(name));
        else if (name != "runtime/gen")
            walk_sources(repo, name, names);
    }
}

std::string version_of(const std::string& clang) {
    const RunOutput run =
        run_captured({.program = clang, .arguments = {"--version"}, .capture_errors = false});
    const std::vector<std::string_view> lines = split_lines(run.text);
    // A compiler that gives no answer leaves an empty version in the manifest and does not stop
    // the write; reading the manifest does not look at this field.
    const bool answered = run.code >= 0 && !lines.empty();
    return answered ? std::string(lines.front()) : "";
}

Names strings_of(const Json& array) {
    Names names;
    for (const Json& element : array) {
        // Elements of another type are skipped, because converting them to a string would throw.
        if (element.is_string())
            names.push_back(element);
    }
    return names;
}

// Only the files that were there at the time count, so leftovers of an older release do no harm.
Names fingerprinted_files(const Path& repo, const Json& manifest) {
    const Json listed = manifest.value("source_files", Json());
    if (listed.is_array() && std::ranges::all_of(listed, &Json::is_string))
        return strings_of(listed);
    return runtime_sources(repo);
}

// The names become paths in the build folder, which they must not lead out of.
bool is_plain_name(std::string_view name) {
    // The explicit length of 4 keeps the zero byte in the set; without it the view would end
    // before that byte.
    return name.find_first_of(std::string_view("/\\:\0", 4)) == std::string_view::npos;
}

}  // namespace

Names runtime_sources(const Path& repo) {
    const Path game = util::game_folder("");
    Names names = {generic_text_of(game / "lifter/sdklift_install.txt")};
    for (const Path& folder : {Path("base"), Path("runtime"), game / "runtime"})
        walk_sources(repo, folder, names);
    // The hash depends on the order of the names, so they are sorted to make it independent of how
    // the folders are walked.
    std::ranges::sort(names);
    return names;
}

std::string source_hash(const Path& repo, const Names& names) {
    Bytes stream;
    for (const std::string& name : names) {
        // The zero byte ends the name and the digest has a fixed size, so bytes cannot shift
        // between a name and its neighbours and give the same stream.
        append(stream, bytes_of(name + '\0'));
        append(stream, sha256(read_file(repo / name).value_or(Bytes{})));
    }
    return hex(sha256(stream));
}

Result<std::string> write_manifest(const Path& repo, const compile::ClangTool& tool,
                                   const Path& folder) {
    Names files = KS_TRY(list_folder(folder));
    // The manifest does not list itself, and subfolders are dropped because the reader wants every
    // listed name to be a file.
    std::erase_if(files, [&](const std::string& name) {
        return name == manifest_name || !is_file(folder / path_of(name));
    });
    const Names sources = runtime_sources(repo);
    const std::string fingerprint = source_hash(repo, sources);
    const Json manifest = {
        {"sources", fingerprint},
        {"source_files", sources},
        {"clang", version_of(tool.clang)},
        {"target", util::target_name(tool.target)},
        {"files", files},
    };
    // Text that is not valid UTF-8, such as an odd version line, is replaced; by default dump
    // would throw on it.
    KS_TRY(replace_text(folder / manifest_name,
                        manifest.dump(2, ' ', false, Json::error_handler_t::replace) + '\n'));
    return fmt::format("{}: {} files, runtime sources {:.16}", folder, files.size(), fingerprint);
}

std::optional<Prebuilt> read_prebuilt_manifest(const Path& repo, util::Target target,
                                               const util::LineSink& say) {
    const Path folder = repo / "prebuilt";
    const Json manifest =
        Json::parse(read_text(folder / manifest_name).value_or(""), nullptr, false);
    // A missing or malformed manifest parses to a discarded value instead of throwing, and
    // contains() is false for it. This test has to come first, since value() throws on anything
    // but an object.
    if (!manifest.contains("files") || !manifest["files"].is_array())
        return std::nullopt;
    // Without a "sources" entry the default is null, which equals no string, so such a manifest
    // counts as stale.
    if (manifest.value("sources", Json()) !=
        source_hash(repo, fingerprinted_files(repo, manifest))) {
        say("prebuilt/ was built from other runtime sources: the runtime is built here");
        return std::nullopt;
    }

    Prebuilt prebuilt = {.folder = folder, .files = strings_of(manifest["files"])};
    // The files that the target needs are checked along with the listed ones, so a manifest with
    // too short a list does not hide a missing file.
    for (const Names& names : {runtime_files(target), prebuilt.files}) {
        for (const std::string& name : names) {
            if (!is_plain_name(name) || !is_file(folder / path_of(name))) {
                say(fmt::format("prebuilt/ is incomplete (no {}): the runtime is built here",
                                name));
                return std::nullopt;
            }
        }
    }
    return prebuilt;
}

}  // namespace ks::link
