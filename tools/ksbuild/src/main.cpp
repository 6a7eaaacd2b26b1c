#include "cli/dispatch.h"
#include "util/console.h"

int main(int argc, char** argv) {
    const ks::cli::Outcome outcome = ks::cli::run({argv + 1, argv + argc});
    if (!outcome)
        ks::util::die(outcome.error());
    return *outcome;
}
