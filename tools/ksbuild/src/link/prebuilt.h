// A ready-made host in the repository's folder "prebuilt". Its manifest.json holds a fingerprint of
// the sources it was built from, and it stands in for a build only while they are unchanged.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "compile/clang_tool.h"

namespace ks::link {

// Every file that the host is made from, relative to the repository, in byte order.
std::vector<std::string> runtime_sources(const Path& repo);

// One SHA-256 over the names and contents of these files. One that cannot be read counts as empty.
std::string source_hash(const Path& repo, const std::vector<std::string>& names);

// Describes `folder` as the host that `tool` built from the present sources, and returns a line
// that says so.
Result<std::string> write_manifest(const Path& repo, const compile::ClangTool& tool,
                                   const Path& folder);

struct Prebuilt {
    Path folder;
    std::vector<std::string> files;  // plain names
};

// The repository's prebuilt host, if it can be used. Says why not when it is stale or incomplete.
std::optional<Prebuilt> read_prebuilt_manifest(const Path& repo, util::Target target,
                                               const util::LineSink& say);

}  // namespace ks::link
