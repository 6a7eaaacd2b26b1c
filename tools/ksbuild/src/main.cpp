/*
 * Runs the command line and returns its outcome as the exit code, or hands the error to die.
 */
#include "base/process.h"
#include "cli/dispatch.h"
#include "util/console.h"

int main(int argc, char** argv) {
    const ks::cli::Outcome outcome = ks::cli::run(ks::program_arguments(argc, argv));
    if (!outcome)
        ks::util::die(outcome.error());
    return *outcome;
}
