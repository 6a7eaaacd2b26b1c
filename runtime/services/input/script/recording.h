// Records the first player's buttons and left stick (KS_REC), or replays them (KS_PLAY).
//
// Loading takes a different number of polls on every run, so changes are timed from anchors: the
// creation of the opening movie, and after it every lasting change in how much the game draws.
#pragma once

#include <vector>

#include "services/input/controls.h"
#include "services/input/script/progress.h"
#include "services/input/switches.h"

namespace ks::input {

constexpr int no_anchor = -1;

class Anchors {
public:
    void advance(const Progress& progress);

    std::int64_t poll() const { return poll_; }
    int current() const { return current_; }
    std::int64_t polls_since_anchor() const { return poll_ - scene_.since; }
    std::int64_t polls_since_movie() const;

private:
    struct Scene {
        std::string_view draw_class;
        std::int64_t since = 0;
    };

    std::int64_t poll_ = 0, movie_poll_ = 0;
    int current_ = no_anchor;
    Scene scene_, candidate_;
};

class Recording {
public:
    explicit Recording(const ScriptSwitches& switches);

    // At each poll. A replay replaces what it has recorded of `controls`.
    void apply(Controls& controls, const Progress& progress);

private:
    struct Change {
        int anchor = no_anchor;
        long long polls = 0;
        unsigned long long buttons = 0;
        Stick left;
    };

    void load(const Path& path);
    bool is_due(const Change& change) const;
    void replay(Controls& controls);
    void record(const Controls& controls);

    Anchors anchors_;
    std::vector<Change> changes_;
    std::size_t next_ = 0;
    Change last_;  // replayed or written
    std::optional<File> file_;
};

}  // namespace ks::input
