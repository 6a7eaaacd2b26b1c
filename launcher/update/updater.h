// The self-updater: at start it asks the release service whether there is a newer release; when
// the player wants it, it downloads the archive with curl, checks its digest, unpacks it with tar
// and puts its files in place of the repository's. Both jobs run on threads of their own and
// share only the updater's state, behind its mutex.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "launcher/jobs/paths.h"
#include "launcher/update/release.h"

namespace ks::launcher {

enum class UpdateState { idle, checking, available, busy, failed, installed };

struct UpdaterSettings {
    LauncherPaths paths;
    std::string release_address;  // of the latest-release document; empty: no checks
    std::string own_version;
    bool outside_front_end = false;          // VANTORLAUNCHER is "1": that front end updates us
    std::string curl = "curl", tar = "tar";  // by name: Windows 10 and later have both
    ArchiveFormat archive = platform_archive;

    // The build's release address, our version, and VANTORLAUNCHER.
    static UpdaterSettings from_build(const LauncherPaths& paths);
};

struct UpdateStatus {
    UpdateState state = UpdateState::idle;
    std::string tag, message;
};

class Updater {
public:
    explicit Updater(UpdaterSettings settings);
    Updater(const Updater&) = delete;
    // Waits while files are being moved into place, so that quitting never leaves half of a
    // release installed. A download still running is simply abandoned.
    ~Updater();

    // Puts back what an install that was cut short replaced, clears the update folder and, unless
    // there is no release address or another front end updates us, starts the check.
    void start_check();

    // From available or failed: starts the download and install. False in any other state.
    bool start_install();

    UpdateStatus status() const;

    // Waits until the state is none of `states`, or the time is up; the status then.
    UpdateStatus wait_while(std::initializer_list<UpdateState> states,
                            std::chrono::milliseconds limit) const;

    // Blocks while the install phase runs.
    void settle() const;

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
};

// Starts the launcher's program file again and waits for it to end; its exit code, or -1.
int relaunch_launcher(const std::string& exe);

}  // namespace ks::launcher
