/*
 * Joins "v" and the version macro at compile time, so the view refers to static text.
 */
#include "launcher/jobs/version.h"

namespace ks::launcher {

std::string_view own_version() { return "v" KESTREL_VERSION; }

}  // namespace ks::launcher
