/*
 * Runs the updater against a scratch repository and a local server in place of the release
 * service. The fixture lays out an old installation, publish() puts an archive and the JSON that
 * describes it into the served folder, and checked_and_installed() takes an Updater through the
 * check and the install. The tests then compare the final status and the files in the repository
 * with what they were before or with the packed release. The last test starts programs through
 * relaunch_launcher() and needs no server.
 */
#include "launcher/update/updater.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "base/env.h"
#include "base/hash.h"
#include "launcher/jobs/child_process.h"
#include "tests/launcher/update/windows/folder_server.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using namespace std::chrono_literals;
using testing::StartsWith;

const Path release_folder = KS_RELEASE_FOLDER;
const std::string release_name = "kestrel-v0.4.0";
// Hand-made archives are published under this name too, so the cases differ in contents and
// digest, not in address.
const std::string archive_name = release_name + "-windows-x86_64.zip";
const Path unix_tools = KS_UNIX_TOOLS;
// A name that the system's code page cannot spell: every path goes to the tools in UTF-8.
const Path repo = u8"Zoë's repo";

// Writes a zip archive of (name, text) entries with the machine's own Python; a name that ends in
// "/" is a folder.
constexpr std::string_view zip_writer = R"(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    for name, data in json.load(open(sys.argv[2])):
        archive.writestr(name, data)
)";

// An old installation in a folder of its own: a readme that an update replaces, the build tool,
// and a settings file that must outlive the update.
class WindowsSelfUpdate : public testing::Test {
protected:
    WindowsSelfUpdate() {
        scratch.write(repo / "README.md", "old readme");
        // The build tool checks the download's digest.
        std::filesystem::create_directories(scratch / repo / "build");
        std::filesystem::copy_file(release_folder / release_name / "build/ksbuild.exe",
                                   scratch / repo / "build/ksbuild.exe");
        scratch.write(repo / "config/graphics.ini", "mine");
        // The paths follow from where the launcher would lie; the fixture puts no launcher there.
        paths =
            resolve_paths({}, utf8_path(scratch / repo / "build/kestrel-launcher.exe"), {}).paths;
    }

    // Serves `archive` as release `tag`, with its own digest or `digest`.
    void publish(std::string_view tag, const Path& archive, std::string digest = "") const {
        const Path served = scratch / "served/d" / archive_name;
        std::filesystem::create_directories(served.parent_path());
        // copy_file without options fails when its target exists, and one test publishes several
        // archives in a row.
        std::filesystem::remove(served);
        std::filesystem::copy_file(archive, served);
        if (digest.empty())
            digest = test::must(sha256_file(served));
        // The inner braces make `assets` an array with one object in it. The digest carries its
        // algorithm as a prefix, and the address holds the port that the server got for this test.
        const nlohmann::json document = {
            {"tag_name", tag},
            {"assets",
             {{{"digest", "sha256:" + digest},
               {"browser_download_url", server.address("d/" + archive_name)}}}},
        };
        test::must(write_text(scratch / "served/latest.json", document.dump()));
    }

    Path zip(std::string_view name,
             const std::vector<std::pair<std::string, std::string>>& entries) {
        const Path archive = scratch / name;
        const Path script = scratch.write("zip.py", zip_writer);
        // The pairs become JSON arrays of two strings, which the script's loop takes apart into
        // name and data. Both helper files are written anew on each call.
        const Path listing = scratch.write("entries.json", nlohmann::json(entries).dump());
        const ToolOutput made =
            run_tool_capture({{(unix_tools / "python3.exe").string(), script.string(),
                               archive.string(), listing.string()},
                              {},
                              current_environment()});
        // ASSERT_EQ would not compile here, as it returns without a value; a failure is noted and
        // the test goes on.
        EXPECT_EQ(made.code, 0) << made.text;
        return archive;
    }

    UpdaterSettings settings() const {
        return {.paths = paths,
                .release_address = server.address("latest.json"),
                .own_version = "v0.3.9",
                .curl = (unix_tools / "curl.exe").string(),
                .tar = (unix_tools / "tar.exe").string()};
    }

    UpdateStatus checked_and_installed(Updater& updater) const {
        updater.start_check();
        const UpdateStatus found = updater.wait_while({UpdateState::checking}, 60s);
        // If the check does not end in `available`, or the install does not start, the caller gets
        // the status of the check, with its message.
        if (found.state != UpdateState::available || !updater.start_install())
            return found;
        return updater.wait_while({UpdateState::busy}, 120s);
    }

    std::map<std::string, std::string> repository_files() const {
        std::map<std::string, std::string> files;
        for (const Path& name : test::must(list_files(scratch / repo))) {
            // Of the build folder only the build tool counts: the updater keeps its working files
            // there, under build/update, and a failed attempt may leave some behind.
            if (*name.begin() != "build" || name.filename() == "ksbuild.exe")
                files[name.generic_string()] = scratch.read(repo / name);
        }
        return files;
    }

    // The order matters: the server takes its folder from `scratch`, and as members are destroyed
    // in reverse, it stops before the scratch folder goes.
    ks::test::Scratch scratch;
    test::FolderServer server{scratch / "served"};
    LauncherPaths paths;
};

// The archive that the release command packs, downloaded with curl and unpacked with the tar that
// Windows ships, takes the place of the old programs; the installed build tool then works.
TEST_F(WindowsSelfUpdate, InstallsTheArchiveThatTheReleaseCommandPacks) {
    publish("v0.4.0", release_folder / archive_name);
    Updater updater(settings());
    const UpdateStatus done = checked_and_installed(updater);
    ASSERT_EQ(done.state, UpdateState::installed) << done.message;
    EXPECT_EQ(done.tag, "v0.4.0");

    const Path laid_out = release_folder / release_name;
    EXPECT_EQ(scratch.read(repo / "build/ksbuild.exe"),
              test::must(read_text(laid_out / "build/ksbuild.exe")));
    EXPECT_EQ(scratch.read(repo / "README.md"), test::must(read_text(laid_out / "README.md")));
    EXPECT_TRUE(is_file(scratch / repo / "build/ks_glslang.dll"));
    EXPECT_TRUE(is_file(scratch / repo / "runtime/runtime.h"));
    // The settings are the user's own and keep their text, while the programs and the readme
    // around them are replaced.
    EXPECT_EQ(scratch.read(repo / "config/graphics.ini"), "mine");
    EXPECT_FALSE(std::filesystem::exists(scratch / repo / "build/update/old"));

    const Path file = scratch.write("some file", "the bytes to check");
    const ToolOutput digest = run_tool_capture(
        {{utf8_path(scratch / repo / "build/ksbuild.exe"), "sha256", utf8_path(file)},
         {},
         current_environment()});
    EXPECT_EQ(digest.code, 0) << digest.text;
    // A SHA-256 digest is 64 hexadecimal digits; whatever the tool prints after them is not
    // compared.
    EXPECT_EQ(digest.text.substr(0, 64), test::must(sha256_file(file)));
}

TEST_F(WindowsSelfUpdate, LeavesTheOldFilesWhenTheArchiveIsDamagedOrLeadsOut) {
    const std::string top = release_name + "/";
    const Path good = zip("good.zip", {{top, ""}, {top + "README.md", "new readme"}});
    const Path climbing = zip("climbing.zip", {{top, ""}, {top + "../../evil", "evil"}});
    const Path backslashed = zip("backslashed.zip", {{top, ""}, {top + "..\\..\\evil", "evil"}});
    const Path no_zip = scratch.write("no.zip", "no archive");
    // An empty digest lets publish() compute the real one, so those rows get past the checksum and
    // fail on what the archive holds. Only the first row, with a sound archive, gives a digest
    // that does not fit.
    const struct {
        std::string name;
        Path archive;
        std::string digest, message;
    } cases[] = {
        {"bad digest", good, std::string(64, '0'),
         "The download is damaged (checksum mismatch); try again"},
        {"no zip", no_zip, "", "Cannot unpack the download: "},
        {"entry out of its folder", climbing, "",
         "Cannot unpack the download: kestrel-v0.4.0/../../evil leads out of its folder"},
        // tar lists a backslash doubled, as it escapes what a terminal would not show as it is.
        {"backslashes out of its folder", backslashed, "",
         "Cannot unpack the download: kestrel-v0.4.0/..\\\\..\\\\evil leads out of its folder"},
    };
    // Taken once, before the first row: each failed attempt has to leave the very same names and
    // contents, so the rows cannot build on one another.
    const auto before = repository_files();
    for (const auto& row : cases) {
        publish("v0.4.0", row.archive, row.digest);
        // A new updater for each row, so that no status is carried over from the row before.
        Updater updater(settings());
        const UpdateStatus done = checked_and_installed(updater);
        EXPECT_EQ(done.state, UpdateState::failed) << row.name;
        EXPECT_THAT(done.message, StartsWith(row.message)) << row.name;
        EXPECT_EQ(repository_files(), before) << row.name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "evil")) << row.name;
    }

    // latest.json still names the archive, so the check succeeds and the download meets the
    // server's 404, which curl reports as its error 22.
    std::filesystem::remove(scratch / "served/d" / archive_name);
    Updater missing(settings());
    const UpdateStatus gone = checked_and_installed(missing);
    EXPECT_EQ(gone.state, UpdateState::failed);
    EXPECT_THAT(gone.message, StartsWith("Download failed: curl: (22)"));
}

// tar starts with the launcher's environment, as any child does: the tar that Windows ships needs
// the system's folders from it. (Wine puts SystemRoot into any block; TEMP it leaves out.)
TEST_F(WindowsSelfUpdate, TarRunsInTheLaunchersEnvironment) {
    publish("v0.4.0", release_folder / archive_name);
    UpdaterSettings chosen = settings();
    chosen.tar = KS_STAND_IN_TAR;
    Updater updater(chosen);
    const UpdateStatus done = checked_and_installed(updater);
    EXPECT_EQ(done.state, UpdateState::failed);
    EXPECT_EQ(done.message, fmt::format("Cannot unpack the download: SystemRoot={} TEMP={}",
                                        env::text("SystemRoot").value_or("(none)"),
                                        env::text("TEMP").value_or("(none)")));
}

// The new launcher is started from its quoted path and waited for.
TEST_F(WindowsSelfUpdate, RelaunchStartsTheProgramAndWaitsForIt) {
    // The space in the folder's name matters: without quotes the command line would break apart
    // there.
    const Path launcher = scratch / "new launcher/kestrel-launcher.exe";
    std::filesystem::create_directories(launcher.parent_path());
    std::filesystem::copy_file(unix_tools / "tar.exe", launcher);
    EXPECT_EQ(relaunch_launcher(launcher.string()), 1) << "bsdtar's status without arguments";
    // A program that cannot be started gives -1, which sets it apart from the exit status 1 above.
    EXPECT_EQ(relaunch_launcher((scratch / "no such launcher.exe").string()), -1);
}

}  // namespace
}  // namespace ks::launcher
