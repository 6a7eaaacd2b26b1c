/*
 * Writes changes in the first player's buttons and left stick to a text file, or plays such a file
 * back. The constructor settles which: a replay file with at least one usable line wins, and
 * otherwise a new file is created for recording. Each poll advances the anchors before anything
 * else, since both modes take their timing from them. last_ holds the state last replayed or last
 * written.
 */
#include "services/input/script/recording.h"

#include <cstdio>

#include "base/text.h"
#include "core/trace.h"

namespace ks::input {
namespace {

using core::buffered_printf;

constexpr std::string_view heading =
    "# a <anchor> <polls since the anchor> <buttons hex> <lx> <ly>"
    "   (see nnhid; replay with KS_PLAY=<this file>)\n";

std::string_view class_of(std::int64_t draws) {
    // The bounds are inclusive: 12 draws are black, 13 are low and 241 are high.
    constexpr std::pair<std::int64_t, std::string_view> classes[] = {
        {12, "black"}, {60, "low"}, {240, "mid"}};
    for (const auto& [most_draws, name] : classes) {
        if (draws <= most_draws)
            return name;
    }
    return "high";
}

}  // namespace

void Anchors::advance(const Progress& progress) {
    constexpr std::int64_t lasting_polls = 30;
    const std::int64_t draws = progress.draws();
    const Scene now{class_of(draws), ++poll_};
    if (current_ == no_anchor) {
        if (!progress.has_seen("movie"))
            return;
        current_ = 0;
        movie_poll_ = poll_;
        scene_ = candidate_ = now;
        buffered_printf("input anchor 0 at poll %lld: opening movie created\n", poll_);
    }
    // Each change of class starts the count again, so a flicker sets no anchor.
    if (now.draw_class != candidate_.draw_class)
        candidate_ = now;
    // If the class changes at poll 100, the anchor is set at poll 129, as 129 - 100 + 1 = 30. It
    // is dated back to poll 100, so polls_since_anchor is then already 29.
    if (now.draw_class == scene_.draw_class || poll_ - candidate_.since + 1 < lasting_polls)
        return;
    scene_ = candidate_;
    buffered_printf("input anchor %d at poll %lld: %s (%ld draws per frame)\n", ++current_,
                    scene_.since, scene_.draw_class, draws);
}

std::int64_t Anchors::polls_since_movie() const {
    constexpr std::int64_t distant_poll = 1'000'000;
    // Before the movie this is far below zero, such as 50 - 1000000 = -999950, which holds back
    // changes that have no anchor.
    return poll_ - (current_ == no_anchor ? distant_poll : movie_poll_);
}

Recording::Recording(const ScriptSwitches& switches) {
    if (switches.replay)
        load(*switches.replay);
    if (!changes_.empty())
        return;
    if (Result<File> file = File::create(switches.record); file && file->write(bytes_of(heading)))
        file_ = std::move(*file);
}

void Recording::load(const Path& path) {
    const Result<std::string> text = read_text(path);
    if (!text) {
        buffered_printf("input replay: cannot open %s\n", path);
        return;
    }
    for (const std::string_view view : split_lines(*text)) {
        const std::string line(view);
        Change change;
        int values_at = 0;  // older files have no anchors
        // %n is stored only once the anchor has been read, so for other lines the second scan
        // starts at 0. "a 2 15 40 0 0" gives 3, and the rest reads as poll 15, buttons 0x40. The
        // heading fails both scans and is skipped.
        std::sscanf(line.c_str(), "a %d%n", &change.anchor, &values_at);
        if (std::sscanf(line.c_str() + values_at, "%lld %llx %d %d", &change.polls, &change.buttons,
                        &change.left.x, &change.left.y) == 4)
            changes_.push_back(change);
    }
    buffered_printf("input replay: %d changes from %s\n", changes_.size(), path);
}

void Recording::apply(Controls& controls, const Progress& progress) {
    anchors_.advance(progress);
    if (!changes_.empty())
        replay(controls);
    else if (file_ && anchors_.current() != no_anchor)
        record(controls);
}

bool Recording::is_due(const Change& change) const {
    if (change.anchor == no_anchor)
        return anchors_.polls_since_movie() >= change.polls;
    // Changes of an anchor already passed are due at once, so a scene shorter than the recorded
    // one loses none.
    return change.anchor < anchors_.current() ||
           (change.anchor == anchors_.current() && anchors_.polls_since_anchor() >= change.polls);
}

void Recording::replay(Controls& controls) {
    // Changes are taken in file order, and one that is not due holds up those after it. If several
    // are due in one poll, only the last reaches the game.
    while (next_ < changes_.size() && is_due(changes_[next_])) {
        last_ = changes_[next_++];
        if (last_.buttons != 0 || last_.left != Stick{})
            buffered_printf("input replay: poll %lld (anchor %d + %lld) buttons %llx stick %d %d\n",
                            anchors_.poll(), last_.anchor, last_.polls, last_.buttons, last_.left.x,
                            last_.left.y);
    }
    controls.buttons = last_.buttons;
    controls.left = last_.left;
}

void Recording::record(const Controls& controls) {
    // last_ starts with everything released, so the first line is written at the first press or
    // stick movement.
    if (controls.buttons == last_.buttons && controls.left == last_.left)
        return;
    last_ = {anchors_.current(), anchors_.polls_since_anchor(), controls.buttons, controls.left};
    const std::string line = fmt::format("a {} {} {:x} {} {}\n", last_.anchor, last_.polls,
                                         last_.buttons, last_.left.x, last_.left.y);
    // A failed write ends the recording for the rest of the run.
    if (!file_->write(bytes_of(line)))
        file_.reset();
}

}  // namespace ks::input
