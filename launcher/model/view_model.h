// The interface's data model: the variables, records and events that the screens show and call,
// over the launcher's jobs. It knows no interface library and no window.
#pragma once

#include <chrono>

namespace ks::launcher {

class ViewModel {
public:
    // Once a frame, before the screens are drawn: takes the jobs' results (build progress, game
    // runs, the updater) into the variables.
    void update(std::chrono::steady_clock::time_point now);

    // Whether the application should end (the Quit event, or a window close it accepted).
    bool quit_requested() const { return quit_; }

private:
    bool quit_ = false;
};

}  // namespace ks::launcher
