/*
 * Runs the update check and the install on detached threads and reports their progress through one
 * shared state. A check moves that state from checking to available, or back to idle without a
 * message when anything fails. An install moves it through busy to installed or failed, and from
 * failed it may be started again. Changes to the state are made under the mutex and then announced
 * on `changed`, which `wait_while` and `settle` wait for. `start_check` has to come first, as it
 * repairs a broken install and finds the release that `start_install` uses.
 */
#include "launcher/update/updater.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "base/env.h"
#include "base/text.h"
#include "launcher/jobs/version.h"
#include "launcher/update/install.h"

namespace ks::launcher {

// Each thread holds a shared pointer to this, so it stays alive while a detached thread still uses
// it, even after the Updater is gone.
struct Updater::Shared {
    // Constant after construction, so the threads read it without the lock.
    const UpdaterSettings settings;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    UpdateStatus status;  // guarded by mutex
    Release release;      // guarded by mutex; from the check until the process ends
    // Guarded by the mutex as well. The busy state cannot serve instead, because it also covers
    // downloading, checking and unpacking, which `settle` does not wait for.
    bool installing = false;

    explicit Shared(UpdaterSettings chosen) : settings(std::move(chosen)) {}

    // Changes the state and the message but leaves the tag, so the release's name stays in the
    // status during the install.
    void set(UpdateState state, std::string message = {}) {
        {
            const std::lock_guard lock(mutex);
            status.state = state;
            status.message = std::move(message);
        }
        // Announced after the lock is released, so that a woken thread does not have to wait for
        // it again.
        changed.notify_all();
    }

    void set_installing(bool on) {
        {
            const std::lock_guard lock(mutex);
            installing = on;
        }
        changed.notify_all();
    }
};

namespace {

// In seconds, and as text because it is passed to curl as an argument. It limits the whole
// request, not just connecting.
constexpr auto check_time_limit = "20";
constexpr auto accept_header = "Accept: application/json";

struct UpdateFolders {
    // Members are initialised in the order of declaration, so `update` must come before the three
    // paths that are built from it.
    Path update, fresh, old, journal;

    explicit UpdateFolders(const LauncherPaths& paths)
        : update(path_of_utf8(paths.build) / "update"),
          fresh(update / "new"),
          old(update / "old"),
          journal(update / "install.journal") {}
};

ToolRun curl_run(const UpdaterSettings& settings, std::vector<std::string> options,
                 const std::vector<std::string>& address, const Path& folder) {
    // The result is the program's name, then the options, then the address options, which come
    // from `curl_address_options`.
    options.insert(options.begin(), settings.curl);
    options.insert(options.end(), address.begin(), address.end());
    return {std::move(options), folder, current_environment()};
}

void check(const std::shared_ptr<Updater::Shared>& shared) {
    const UpdaterSettings& settings = shared->settings;
    const auto address = curl_address_options(settings.release_address);
    if (!address)
        return shared->set(UpdateState::idle);
    const ToolOutput output = run_tool_capture(curl_run(
        settings, {"-sSfL", "--max-time", check_time_limit, "-H", accept_header}, *address, {}));
    // The output is read as a document only when curl succeeded; otherwise it may hold an error
    // message.
    const std::optional<Release> release =
        output.code == 0 ? offered_release(output.text, settings.archive.suffix) : std::nullopt;
    // A tag that is no version counts as -1 and so is never newer than a valid own version. The
    // address and the file name are tried here already, so that an offer is not shown when the
    // install would refuse them.
    if (!release || version_number(release->tag) <= version_number(settings.own_version) ||
        !curl_address_options(release->address) ||
        !download_name(release->address, settings.archive.suffix))
        return shared->set(UpdateState::idle);
    {
        // Release and status change under one lock, so whoever sees the available state also finds
        // the release to go with it. `set` would not do, as it does not fill in the tag.
        const std::lock_guard lock(shared->mutex);
        shared->release = *release;
        shared->status = {UpdateState::available, release->tag, ""};
    }
    shared->changed.notify_all();
}

// The build tool's `sha256` of the archive: the first 64 characters of what it prints, which a
// missing tool or one that fails never matches.
bool has_digest(const UpdaterSettings& settings, const Path& archive, std::string_view digest) {
    const std::optional<std::string> tool = build_tool_program(settings.paths);
    if (!tool)
        return false;
    const ToolOutput output = run_tool_capture({{*tool, "sha256", utf8_path(archive)},
                                                path_of_utf8(settings.paths.build),
                                                current_environment()});
    // A failed run is refused by its exit code, whatever it printed. `substr` accepts output
    // shorter than 64 characters, which then simply does not match.
    return output.code == 0 && std::string_view(output.text).substr(0, 64) == digest;
}

// tar with `options`, then the archive, then `rest`, in our environment: the tar that Windows
// ships needs the system's folders and its temporary folder from it.
ToolRun tar_run(const UpdaterSettings& settings, std::span<const std::string_view> options,
                const Path& archive, std::initializer_list<std::string> rest = {}) {
    std::vector<std::string> arguments{settings.tar};
    arguments.insert(arguments.end(), options.begin(), options.end());
    arguments.push_back(utf8_path(archive));
    arguments.insert(arguments.end(), rest);
    return {std::move(arguments), path_of_utf8(settings.paths.build), current_environment()};
}

// Whether a name in an archive leads out of the folder it is unpacked in. Windows reads "\" as a
// separator too, and a drive or a share as absolute.
bool leads_out(std::string_view name) {
    std::string slashed(name);
    std::ranges::replace(slashed, '\\', '/');
    const Path path(slashed);
    // A part must be exactly ".." to count, so "a/..b" passes while "a/../b" is refused, although
    // it would end up inside. The test for a colon also catches "C:x" on systems where a drive is
    // not part of a path.
    return slashed.starts_with('/') || path.is_absolute() || path.has_root_name() ||
           slashed.find(':') != std::string::npos ||
           std::ranges::any_of(path, [](const Path& part) { return part == ".."; });
}

// The archive must unpack into one folder: a name that is absolute or climbs out is refused
// before tar writes anything.
Result<> check_archive_names(const UpdaterSettings& settings, const Path& archive) {
    // The names as they stand, which tar would otherwise shorten with a warning in the listing.
    const ToolOutput listing =
        run_tool_capture(tar_run(settings, settings.archive.listing, archive));
    if (listing.code != 0)
        return fail("Cannot unpack the download: {}", listing.text);
    // One bad name refuses the whole archive.
    for (const std::string_view name : split_lines(listing.text)) {
        if (leads_out(name))
            return fail("Cannot unpack the download: {} leads out of its folder", name);
    }
    return {};
}

Result<> download_and_install(const std::shared_ptr<Updater::Shared>& shared,
                              const Release& release) {
    const UpdaterSettings& settings = shared->settings;
    const UpdateFolders folders(settings.paths);
    // An install whose files could not all be put back has its old ones only here.
    KS_TRY(roll_back_install(path_of_utf8(settings.paths.repo), folders.old, folders.journal));
    std::error_code ignored;
    // The kept files lie inside this folder, so it may be cleared only after the rollback above
    // has succeeded.
    std::filesystem::remove_all(folders.update, ignored);
    // tar's -C needs a folder that exists.
    std::filesystem::create_directories(folders.fresh, ignored);

    shared->set(UpdateState::busy, fmt::format("Downloading {}...", release.tag));
    const std::string name = KS_TRY(download_name(release.address, settings.archive.suffix));
    const Path archive = folders.update / path_of_utf8(name);
    // -f turns an HTTP error into a failing exit code, so that an error page is not taken for the
    // archive. Only connecting has a time limit here, since a large download may take long.
    const ToolOutput download = run_tool_capture(curl_run(
        settings, {"-sSfL", "--connect-timeout", "20", "-o", utf8_path(archive)},
        KS_TRY(curl_address_options(release.address)), path_of_utf8(settings.paths.build)));
    if (download.code != 0)
        return fail("Download failed: {}",
                    download.text.empty() ? "is curl installed?" : download.text);

    shared->set(UpdateState::busy, fmt::format("Checking {}...", release.tag));
    // The digest comes before tar reads the archive at all, not even to list its names.
    if (!has_digest(settings, archive, release.digest))
        return fail("The download is damaged (checksum mismatch); try again");

    shared->set(UpdateState::busy, fmt::format("Unpacking {}...", release.tag));
    KS_TRY(check_archive_names(settings, archive));
    const ToolOutput unpack = run_tool_capture(
        tar_run(settings, settings.archive.unpacking, archive, {"-C", utf8_path(folders.fresh)}));
    if (unpack.code != 0)
        return fail("Cannot unpack the download: {}", unpack.text);
    // The listing showed only names; where links lead and what kinds of entries there are is
    // checked on the unpacked files.
    const Path source = KS_TRY(checked_release_folder(folders.fresh));

    // Marked first, so that whoever reads the message also finds the install phase begun.
    shared->set_installing(true);
    shared->set(UpdateState::busy, fmt::format("Installing {}...", release.tag));
    const Result<> installed = install_update_files(source, path_of_utf8(settings.paths.repo),
                                                    folders.old, folders.journal);
    // Cleared before the result is looked at. If the early return below came first, a failed
    // install would leave `settle` waiting forever.
    shared->set_installing(false);
    KS_TRY(installed);
    // The release is in place by now, so failing to delete the archive is no failure. The next
    // start clears the folder anyway.
    std::ignore = remove_file(archive);
    return {};
}

}  // namespace

UpdaterSettings UpdaterSettings::from_build(const LauncherPaths& paths) {
    // The remaining settings keep the defaults from their declaration: curl and tar by name, and
    // the platform's archive format.
    return {
        .paths = paths,
        .release_address = KESTREL_RELEASE_ADDRESS,
        .own_version = std::string(launcher::own_version()),
        .outside_front_end = env::text("VANTORLAUNCHER") == "1",
    };
}

Updater::Updater(UpdaterSettings settings)
    : shared_(std::make_shared<Shared>(std::move(settings))) {}

Updater::~Updater() { settle(); }

void Updater::start_check() {
    const UpdaterSettings& settings = shared_->settings;
    const UpdateFolders folders(settings.paths);
    // What an install cut short by a crash replaced is only kept below the update folder.
    if (!roll_back_install(path_of_utf8(settings.paths.repo), folders.old, folders.journal))
        return;
    // When the rollback failed, the return above keeps the folder with the old files in it and
    // skips the check, so the state stays idle.
    std::error_code ignored;
    std::filesystem::remove_all(folders.update, ignored);
    // An own version that cannot be read counts as -1, and then any valid release would look
    // newer.
    if (version_number(settings.own_version) < 0 || settings.outside_front_end ||
        settings.release_address.empty())
        return;
    // Set before the thread starts, or it could overwrite the result of a quick check.
    shared_->set(UpdateState::checking);
    std::thread([shared = shared_] { check(shared); }).detach();
}

bool Updater::start_install() {
    Release release;
    {
        const std::lock_guard lock(shared_->mutex);
        // A failed install may be tried again because `release` still holds what the check found.
        if (shared_->status.state != UpdateState::available &&
            shared_->status.state != UpdateState::failed)
            return false;
        // The test and the change share one lock, so of two calls at once only one starts an
        // install and the other gets false.
        shared_->status.state = UpdateState::busy;
        // The thread gets its own copy and so needs no lock to read it.
        release = shared_->release;
    }
    std::thread([shared = shared_, release] {
        const Result<> done = download_and_install(shared, release);
        // The error's text becomes the status message.
        shared->set(done ? UpdateState::installed : UpdateState::failed, done ? "" : done.error());
    }).detach();
    return true;
}

UpdateStatus Updater::status() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->status;
}

UpdateStatus Updater::wait_while(std::initializer_list<UpdateState> states,
                                 std::chrono::milliseconds limit) const {
    std::unique_lock lock(shared_->mutex);
    // Returns at once when the state is already none of `states`. The condition is tested again on
    // each wake-up, so a change of message alone does not end the wait. When time runs out, the
    // status still shows one of `states`.
    shared_->changed.wait_for(lock, limit, [&] {
        return std::ranges::find(states, shared_->status.state) == states.end();
    });
    return shared_->status;
}

void Updater::settle() const {
    std::unique_lock lock(shared_->mutex);
    // There is no time limit: this lasts until the file moves, and a rollback if one is needed,
    // are over.
    shared_->changed.wait(lock, [&] { return !shared_->installing; });
}

}  // namespace ks::launcher
