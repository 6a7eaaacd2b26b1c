#include "setup/verify.h"

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/parallel.h"
#include "base/text.h"
#include "image/nso.h"
#include "mods/mod_folder.h"

namespace ks::setup {
namespace {

struct ExpectedFile {
    std::uint64_t size;
    std::string sha256;
};

struct Manifest {
    std::map<std::string, std::string> build_ids;  // by the executable's name
    std::map<std::string, ExpectedFile> files;
};

Result<Manifest> read_manifest(const Path& path) {
    const std::string text = KS_TRY(read_text(path));
    try {
        const auto json = nlohmann::json::parse(text);
        Manifest manifest;
        json.at("build_ids").get_to(manifest.build_ids);
        for (const auto& [name, file] : json.at("files").items())
            manifest.files[name] = {file.at("size"), file.at("sha256")};
        return manifest;
    } catch (const nlohmann::json::exception& error) {
        return Failure(error.what());
    }
}

// Empty when the file is as expected.
Result<std::string> difference(const DumpFiles& files, const std::string& name,
                               const ExpectedFile& expected) {
    const auto found = files.find(name);
    if (found == files.end())
        return name + ": missing";
    std::error_code ignored;
    if (const auto size = std::filesystem::file_size(found->second, ignored); size != expected.size)
        return fmt::format("{}: {} bytes, not {}", name, size, expected.size);
    const std::string digest = KS_TRY(about(found->second, sha256_file(found->second)));
    return equal_ignoring_case(digest, expected.sha256) ? "" : name + ": other contents";
}

}  // namespace

Result<Bytes> convert_executable(const Path& nso_file) {
    nso::Converted converted =
        KS_TRY(about(nso_file, nso::nso2elf(KS_TRY(about(nso_file, read_file(nso_file))))));
    if (!converted.hashes_ok)
        return fail("{}\n{} is damaged: dump it again", fmt::join(converted.log, "\n"), nso_file);
    return std::move(converted.elf);
}

Result<std::vector<std::string>> compare_with_manifest(const DumpFiles& files,
                                                       const Path& manifest_file) {
    const Manifest manifest = KS_TRY(about(manifest_file, read_manifest(manifest_file)));
    std::vector<std::string> differences;

    for (const auto& [name, expected] : manifest.build_ids) {
        const auto found = files.find("exefs/" + name);
        const std::string id =
            found == files.end() ? "none" : KS_TRY(about(name, nso::read_build_id(found->second)));
        if (!pchtxt::same_build(id, expected))
            differences.push_back(fmt::format("exefs/{}: build ID {}, not {}", name, id, expected));
    }

    const std::vector<std::pair<std::string, ExpectedFile>> expected(manifest.files.begin(),
                                                                     manifest.files.end());
    const auto compare = [&](std::size_t i) {
        return difference(files, expected[i].first, expected[i].second);
    };
    for (const Result<std::string>& outcome : parallel_map(expected.size(), 0, compare)) {
        if (std::string line = KS_TRY(outcome); !line.empty())
            differences.push_back(std::move(line));
    }

    for (const auto& [name, path] : files) {
        if (!manifest.files.contains(name))
            differences.push_back(name + ": not a file of the game");
    }
    return differences;
}

}  // namespace ks::setup
