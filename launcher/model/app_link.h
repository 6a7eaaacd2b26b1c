// What the application and the model tell each other beyond the frame's update: how the launcher
// was started, what the model asks of the application, and what came of a game run.
#pragma once

#include <optional>
#include <string>

#include "launcher/model/view_model.h"

namespace ks::launcher {

// The start's options, read once by the application.
struct LaunchOptions {
    int returned = -1;                  // "--returned N"; -1 when the game never ran
    bool play = false;                  // "--play": start the game at once, end after it
    std::optional<std::string> screen;  // KS_SCREEN: show this screen at once
    std::optional<int> tab;             // KS_TAB, already taken & 3
};

// Implemented by the application; the model keeps a reference.
class AppRequests {
public:
    virtual ~AppRequests() = default;
    // Starts program 0 of the game at the next loop turn; the model has decided that it may.
    virtual void start_game() = 0;
    // Opens the desktop's folder dialog; the answer comes through folder_chosen.
    virtual void choose_folder(int kind, const std::string& start) = 0;
    // Whether the desktop has a folder dialog at all; else the text field serves.
    virtual bool has_folder_dialog() const = 0;
};

// Implemented by the model. Called once, before the first frame.
void attach_application(ViewModel& model, AppRequests& app, const LaunchOptions& options);
// The folder dialog's answer, on the interface thread; an empty path is a cancel.
void folder_chosen(ViewModel& model, int kind, const std::string& path);
// The game has ended: its last exit code (-1 when it did not start) and why it did not start.
void game_ended(ViewModel& model, int exit_code, const std::string& error);
// The window's close button: the model stops what runs and asks to quit.
void close_requested(ViewModel& model);

}  // namespace ks::launcher
