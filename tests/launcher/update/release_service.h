// A stand-in for the release service: release_server.py serves a folder on the loopback address,
// and a release is published there as its latest-release document and its archive.
#pragma once

#include <nlohmann/json.hpp>

#include <thread>

#include "base/hash.h"
#include "launcher/jobs/child_process.h"
#include "tests/support/support.h"

namespace ks::test {

// A release archive as a list of entries: a name with "/" for a folder, "-> target" for a link,
// else the file's text.
using Entries = std::vector<std::pair<std::string, std::string>>;

class ReleaseService {
public:
    // Serves `folder`, and writes the path of each request to `requests`.
    ReleaseService(const Path& folder, const Path& requests) : folder_(folder) {
        std::filesystem::create_directories(folder);
        const Path script = repository() / "tests/launcher/update/release_server.py";
        if (!server_.start({"python3", script.string(), folder.string(), requests.string()}, {}, {},
                           launcher::current_environment()))
            throw std::runtime_error("the release server did not start");
        std::string line;
        for (int tries = 0; tries < 1000 && !line.contains('\n'); ++tries) {
            line += server_.read_available();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        port_ = std::stoi(line);
    }

    std::string address(std::string_view path) const {
        return fmt::format("http://127.0.0.1:{}/{}", port_, path);
    }

    // Serves `entries` as the archive of release `tag` at `path`, with its own digest or `digest`.
    void publish(std::string_view tag, const Entries& entries, std::string digest = "",
                 std::string path = "d/kestrel-v0.5.0-linux-x86_64.tar.gz") const {
        const Path archive = folder_ / "d/kestrel-v0.5.0-linux-x86_64.tar.gz";
        std::filesystem::create_directories(archive.parent_path());
        const Path listing = folder_.parent_path() / "entries.json";
        must(write_text(listing, nlohmann::json(entries).dump()));
        output_of({.program = "python3",
                   .arguments = {"-c", std::string(tar_writer), archive.string()},
                   .input = listing});
        if (digest.empty())
            digest = must(sha256_file(archive));
        const nlohmann::json document = {
            {"tag_name", tag},
            {"assets", {{{"digest", "sha256:" + digest}, {"browser_download_url", address(path)}}}},
        };
        must(write_text(folder_ / "latest.json", document.dump()));
    }

private:
    static constexpr std::string_view tar_writer = R"(
import io, json, sys, tarfile
with tarfile.open(sys.argv[1], "w:gz") as archive:
    for name, data in json.load(sys.stdin):
        info = tarfile.TarInfo(name.rstrip("/"))
        if name.endswith("/"):
            info.type = tarfile.DIRTYPE
            archive.addfile(info)
        elif data.startswith("-> "):
            info.type, info.linkname = tarfile.SYMTYPE, data[3:]
            archive.addfile(info)
        else:
            info.size = len(data.encode())
            info.mode = 0o755 if data.startswith("#!") else 0o644
            archive.addfile(info, io.BytesIO(data.encode()))
)";

    Path folder_;
    launcher::ChildProcess server_;
    int port_ = 0;
};

}  // namespace ks::test
