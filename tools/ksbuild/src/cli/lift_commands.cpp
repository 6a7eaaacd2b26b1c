/*
 * Two ways into the lifter: one loads an image, marks its patch sites and lifts it into a folder,
 * the other answers standard input line by line.
 */
#include "cli/lift_commands.h"

#include <cstdio>
#include <iostream>

#include "games/orrin/ksbuild/fps_counters.h"
#include "lifter/fps/patch.h"
#include "lifter/lift.h"
#include "lifter/lift_words.h"
#include "util/console.h"

namespace ks::cli {

Outcome lift_command(const Invocation& call) {
    if (call.arguments.size() < 2)
        return usage();
    const std::string& input = call.arguments[0];
    lifter::Image image =
        KS_TRY(lifter::load_image(KS_TRY(about(input, read_file(path_of(input))))));
    // The sites must be in the image before the lift, which reads them from there.
    if (!util::has_flag(call.arguments, "--no-patches"))
        lifter::fps::counter_sites(image, KS_TRY(game::fps_counters()));
    KS_TRY(lifter::eh::lift(image, path_of(call.arguments[1]), util::print_line));
    return success;
}

Outcome lift_words_command(const Invocation&) {
    std::cin.tie(nullptr);  // or every read would flush the output
    for (std::string line; std::getline(std::cin, line);)
        util::print_buffered_line(KS_TRY(about("lift-words", lifter::lift_words_line(line))));
    // std::getline stops alike at the end and at a read error; the flag of stdin tells them apart,
    // which needs std::cin synchronised with it.
    if (std::ferror(stdin))
        return system_failure();
    return success;
}

}  // namespace ks::cli
