/*
 * Drives the updater end to end against a release service on the loopback address and a small
 * repository in a scratch folder. Each test publishes a release or leaves traces of an earlier
 * install, runs a check and often an install, then compares the files on disk with what the status
 * claims. A check has to find a release before an install can start, and both run in the
 * background, so the fixture's helpers wait for the state to change.
 */
#include "launcher/update/updater.h"

#include <gmock/gmock.h>

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/text.h"
#include "launcher/update/install.h"
#include "tests/launcher/update/release_service.h"
#include "tests/support/support.h"

namespace ks::launcher {
namespace {

using namespace std::chrono_literals;
using testing::HasSubstr;
using testing::StartsWith;

const std::string top = "kestrel-v0.5.0/";
// Covers what an install treats differently: files that replace old ones, a link, a setting the
// player already has (config/graphics.ini) and one that is new. It is built from `top`, which
// therefore has to be defined above it.
const test::Entries good_release = {
    {top, ""},
    {top + "README", "new readme"},
    {top + "bin/ksbuild", "new tool"},
    {top + "bin/latest", "-> ksbuild"},
    {top + "config/graphics.ini", "theirs"},
    {top + "config/new.ini", "new setting"},
};

class SelfUpdate : public testing::Test {
protected:
    SelfUpdate() {
        scratch.write("repo/README", "old readme");
        scratch.write("repo/bin/ksbuild", "old tool");
        scratch.write("repo/config/graphics.ini", "mine");
        scratch.write("repo/build/built_version", "v0.4.0");
        // The build tool checks the download's digest.
        std::filesystem::create_symlink(KS_BUILD_TOOL, scratch / "repo/build/ksbuild");
        // The paths are derived from a launcher inside the scratch repository, so installs land
        // there and not in the real one.
        paths = resolve_paths({}, (scratch / "repo/build/kestrel-launcher").string(), {}).paths;
    }

    std::string address(std::string_view path) const { return service.address(path); }

    void publish(std::string_view tag, const test::Entries& entries, std::string digest = "",
                 std::string path = "d/kestrel-v0.5.0-linux-x86_64.tar.gz") const {
        service.publish(tag, entries, std::move(digest), std::move(path));
    }

    UpdaterSettings settings() const {
        return {.paths = paths, .release_address = address("latest.json"), .own_version = "v0.4.0"};
    }

    // The files of the repository, but for the build folder.
    std::map<std::string, std::string> repository_files() const {
        std::map<std::string, std::string> files;
        for (const Path& name : test::must(list_files(scratch / "repo"))) {
            // The first part of the path decides. The build folder is left out because the tool,
            // the downloads and the update folder change there even when an install fails.
            if (*name.begin() != "build")
                files[name.string()] = scratch.read("repo" / name);
        }
        return files;
    }

    // Returns the first status after checking ends, or the current one after 30 seconds. A check
    // that is skipped shows up as idle.
    UpdateStatus checked(Updater& updater) const {
        updater.start_check();
        return updater.wait_while({UpdateState::checking}, 30s);
    }

    // When the install is refused there is nothing to wait for, and the status is returned as it
    // stands.
    UpdateStatus installed(Updater& updater) const {
        if (!updater.start_install())
            return updater.status();
        return updater.wait_while({UpdateState::busy}, 60s);
    }

    // The order matters: `service` is initialised from `scratch`, so it must come after it, and it
    // is destroyed before it.
    ks::test::Scratch scratch;
    test::ReleaseService service{scratch / "served", scratch / "requests"};
    LauncherPaths paths;
};

TEST_F(SelfUpdate, InstallsANewerReleaseAndRestarts) {
    publish("v0.5.0", good_release);
    Updater updater(settings());
    const UpdateStatus found = checked(updater);
    EXPECT_EQ(found.state, UpdateState::available);
    EXPECT_EQ(found.tag, "v0.5.0");

    const UpdateStatus done = installed(updater);
    ASSERT_EQ(done.state, UpdateState::installed) << done.message;
    EXPECT_EQ(done.message, "");
    EXPECT_EQ(scratch.read("repo/README"), "new readme");
    EXPECT_EQ(scratch.read("repo/bin/ksbuild"), "new tool");
    // The link was unpacked as a link or its content; either way it reads as the new ksbuild.
    EXPECT_EQ(scratch.read("repo/bin/latest"), "new tool");
    EXPECT_EQ(scratch.read("repo/config/graphics.ini"), "mine");
    EXPECT_EQ(scratch.read("repo/config/new.ini"), "new setting");
    // The replaced files are kept below the update folder during the install and must be gone once
    // it has succeeded.
    EXPECT_FALSE(std::filesystem::exists(scratch / "repo/build/update/old"));

    // The new launcher writes where we write and stops with us.
    const Path launcher = scratch.write_script(
        "repo/build/kestrel-launcher", fmt::format("{{ echo \"$#\"; readlink /proc/$$/fd/2; cut "
                                                   "-d' ' -f5 /proc/$$/stat; }} > '{}'\nexit 4",
                                                   (scratch / "repo/build/restarted").string()));
    // The script's exit code, 4, comes back as the result, so the call lasts until the new
    // launcher ends.
    EXPECT_EQ(relaunch_launcher(launcher.string()), 4);
    const std::string error_stream = std::filesystem::read_symlink("/proc/self/fd/2").string();
    // The script wrote its argument count, the target of its error stream and field 5 of its stat
    // line, the process group. Matching our own group means that a signal sent to the group
    // reaches both.
    EXPECT_EQ(scratch.read("repo/build/restarted"),
              fmt::format("0\n{}\n{}\n", error_stream, ::getpgrp()));
    EXPECT_EQ(relaunch_launcher((scratch / "no-such-launcher").string()), -1);
}

TEST_F(SelfUpdate, LeavesTheOldFilesWhenSomethingIsWrong) {
    test::Entries escaping_entry = good_release, escaping_link = good_release,
                  absolute_link = good_release,
                  no_top = {{"README", "new"}, {"bin/ksbuild", "new"}}, blocked = good_release;
    escaping_entry.emplace_back(top + "../../../evil", "evil");
    escaping_link.emplace_back(top + "bin/escape", "-> ../../outside");
    absolute_link.emplace_back(top + "bin/passwd", "-> /etc/passwd");
    blocked.emplace_back(top + "data/x", "x");  // where the repository has a file named data
    // An empty digest means the archive's real one, an empty path the usual address, and an empty
    // tool no build tool at all. The message is only a prefix, since curl and the system word the
    // rest.
    const struct {
        std::string name;
        test::Entries entries;
        std::string digest, path, message, tool = KS_BUILD_TOOL;
    } cases[] = {
        {"bad digest", good_release, std::string(64, '0'), "",
         "The download is damaged (checksum mismatch); try again"},
        {"upper-case digest", good_release, "UPPER", "",
         "The download is damaged (checksum mismatch); try again"},
        {"no build tool", good_release, "", "",
         "The download is damaged (checksum mismatch); try again", ""},
        // The right digest, but the tool says it failed.
        {"failing build tool", good_release, "", "",
         "The download is damaged (checksum mismatch); try again", "sha256sum \"$2\"; exit 1"},
        {"entry out of its folder", escaping_entry, "", "",
         "Cannot unpack the download: kestrel-v0.5.0/../../../evil leads out of its folder"},
        {"link out of its folder", escaping_link, "", "",
         "Cannot unpack the download: kestrel-v0.5.0/bin/escape links to a place outside it"},
        {"absolute link", absolute_link, "", "",
         "Cannot unpack the download: kestrel-v0.5.0/bin/passwd links to a place outside it"},
        {"no top folder", no_top, "", "",
         "Cannot read the new files: the download holds no single folder"},
        {"failure while installing", blocked, "", "", "Cannot install data/x: "},
        {"server hangs up", good_release, "", "hangup/kestrel-v0.5.0-linux-x86_64.tar.gz",
         "Download failed: curl: "},
    };
    // Written before the snapshot, so that it counts as an old file. It blocks only the row that
    // installs data/x, which needs a folder of that name.
    scratch.write("repo/data", "a file");
    const auto before = repository_files();
    const Path tool = scratch / "repo/build/ksbuild";
    for (const auto& row : cases) {
        // This removes the link and not the tool it points to. With the last row's file still
        // there, create_symlink would throw.
        std::filesystem::remove(tool);
        if (row.tool == KS_BUILD_TOOL)
            std::filesystem::create_symlink(KS_BUILD_TOOL, tool);
        else if (!row.tool.empty())
            scratch.write_script("repo/build/ksbuild", row.tool);
        std::string digest = row.digest;
        // This digest depends on the archive, so a first publish has to create one before it can
        // be hashed.
        if (digest == "UPPER") {
            publish("v0.5.0", row.entries);
            const Path archive = scratch / "served/d/kestrel-v0.5.0-linux-x86_64.tar.gz";
            digest = to_upper(test::must(sha256_file(archive)));
        }
        // The path changes only the address that the document announces; the archive is still
        // written below d/.
        publish("v0.5.0", row.entries, digest,
                row.path.empty() ? "d/kestrel-v0.5.0-linux-x86_64.tar.gz" : row.path);
        Updater updater(settings());
        // The check reads just the release document, so even a broken release is offered, and the
        // failure has to come from the install.
        ASSERT_EQ(checked(updater).state, UpdateState::available) << row.name;
        const UpdateStatus done = installed(updater);
        EXPECT_EQ(done.state, UpdateState::failed) << row.name;
        EXPECT_THAT(done.message, StartsWith(row.message)) << row.name;
        // Comparing names and contents catches a file left behind as well as one not put back.
        EXPECT_EQ(repository_files(), before) << row.name;
        EXPECT_FALSE(std::filesystem::exists(scratch / "evil")) << row.name;
    }
}

// The launcher quits while the files are being moved: it waits for the last of them.
TEST_F(SelfUpdate, QuittingWaitsForTheInstallToEnd) {
    // So many files keep the install going long enough for the polling below to catch it in the
    // act.
    test::Entries many = {{top, ""}};
    for (int file = 0; file < 3000; ++file)
        many.emplace_back(fmt::format("{}data/{:04}", top, file), "new");
    publish("v0.5.0", many);
    {
        Updater updater(settings());
        ASSERT_EQ(checked(updater).state, UpdateState::available);
        ASSERT_TRUE(updater.start_install());
        for (UpdateStatus status = updater.status(); !status.message.starts_with("Installing");
             status = updater.status()) {
            // Ends the test if the install fails or finishes before "Installing" was seen;
            // otherwise the loop would never end.
            ASSERT_EQ(status.state, UpdateState::busy) << status.message;
            std::this_thread::sleep_for(1ms);
        }
    }
    // Nothing waits explicitly: the updater was destroyed in mid-install, so a full count shows
    // that its destructor held on until the last file.
    EXPECT_EQ(test::must(list_folder(scratch / "repo/data")).size(), 3000u);
}

TEST_F(SelfUpdate, TriesAgainAfterAFailure) {
    publish("v0.5.0", good_release);
    const Path archive = scratch / "served/d/kestrel-v0.5.0-linux-x86_64.tar.gz";
    const Path away = scratch / "archive";
    // Only the archive goes away. The release document still announces it, so the check succeeds
    // and the download gets a 404.
    test::must(rename_file(archive, away));
    Updater updater(settings());
    ASSERT_EQ(checked(updater).state, UpdateState::available);
    const UpdateStatus missing = installed(updater);
    EXPECT_EQ(missing.state, UpdateState::failed);
    EXPECT_THAT(missing.message, HasSubstr("404"));

    // What a failed install could not put back is put back before the update folder goes.
    scratch.write("repo/build/update/old/notes", "the player's notes");
    // A journal line holds what was done and the path, with a tab between them. The release has no
    // file named notes, so it can only come back from the old folder.
    scratch.write("repo/build/update/install.journal", "replaced\tnotes\n");
    test::must(rename_file(away, archive));
    // The same updater installs again straight from the failed state, without another check.
    const UpdateStatus again = installed(updater);
    EXPECT_EQ(again.state, UpdateState::installed) << again.message;
    EXPECT_EQ(scratch.read("repo/README"), "new readme");
    EXPECT_EQ(scratch.read("repo/notes"), "the player's notes");
}

TEST_F(SelfUpdate, StaysIdleWithoutANewerReleaseOrWhenAnotherFrontEndUpdates) {
    publish("v0.4.0", good_release);
    Updater same(settings());
    EXPECT_EQ(checked(same).state, UpdateState::idle);
    EXPECT_FALSE(same.start_install());

    // A suffixed tag has no version number, so it never counts as newer than v0.4.0.
    publish("v0.5.0-rc1", good_release);
    Updater suffixed(settings());
    EXPECT_EQ(checked(suffixed).state, UpdateState::idle);

    publish("v0.5.0", good_release);
    // Taken after the first two checks, this is the list that the skipped check below must leave
    // unchanged.
    const std::string requests = scratch.read("requests");
    for (const char* value : {"1", "11", "true"}) {
        test::ScopedEnv outside("VANTORLAUNCHER", value);
        UpdaterSettings chosen = UpdaterSettings::from_build(paths);
        // Only the exact value "1" counts; "11" and "true" do not.
        EXPECT_EQ(chosen.outside_front_end, value == std::string("1")) << value;
    }
    UpdaterSettings outside = settings();
    outside.outside_front_end = true;
    // Even a check that asks nobody clears what an earlier update left.
    scratch.write("repo/build/update/leftover", "x");
    Updater skipped(outside);
    EXPECT_EQ(checked(skipped).state, UpdateState::idle);
    EXPECT_EQ(scratch.read("requests"), requests) << "the release service was asked";
    EXPECT_FALSE(std::filesystem::exists(scratch / "repo/build/update"));

    UpdaterSettings unset = settings();
    unset.release_address.clear();
    Updater without(unset);
    EXPECT_EQ(checked(without).state, UpdateState::idle);
}

// A crash while the files were being moved leaves the old ones below the update folder; the next
// start puts them back before it clears that folder.
TEST_F(SelfUpdate, PutsBackWhatAnInstallCutShortReplaced) {
    // The state after a crash: README is already the new one with its old copy set aside, and
    // bin/added had no predecessor. Going back means restoring the first and deleting the second.
    scratch.write("repo/README", "new readme");
    scratch.write("repo/build/update/old/README", "old readme");
    scratch.write("repo/bin/added", "new");
    scratch.write("repo/build/update/install.journal", "replaced\tREADME\nadded\tbin/added\n");
    Updater updater(settings());
    // No release was published, so the outcome of the check is ignored; the files have to be put
    // back regardless.
    checked(updater);
    EXPECT_EQ(scratch.read("repo/README"), "old readme");
    EXPECT_FALSE(is_file(scratch / "repo/bin/added"));
    EXPECT_FALSE(std::filesystem::exists(scratch / "repo/build/update"));
}

}  // namespace
}  // namespace ks::launcher
