/*
 * Passes a job's report and running flag to build_fraction for the test helpers.
 */
#include "tests/launcher/jobs/stand_in.h"

#include "launcher/jobs/steps.h"

namespace ks::launcher::test {

float StandInRepository::build_fraction_of(const BuildJob& job) {
    return build_fraction({.report = job.report(), .running = job.running()});
}

}  // namespace ks::launcher::test
