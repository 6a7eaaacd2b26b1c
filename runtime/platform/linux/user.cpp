/*
 * Gives the effective user's login name and the language chosen in the environment.
 */
#include "platform/user.h"

#include <pwd.h>
#include <unistd.h>

#include "base/env.h"

namespace ks::platform {

std::string user_name() {
    passwd entry{};
    passwd* found = nullptr;
    char texts[4096];
    // `found` stays null when there is no entry or the buffer is too small.
    getpwuid_r(geteuid(), &entry, texts, sizeof texts, &found);
    return found ? found->pw_name : "";
}

std::string user_language() {
    // The first variable that is not empty decides: `de_DE.UTF-8` gives `de_DE`.
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
        // Without further choices, the character set and the modifier.
        if (const auto value = env::non_empty(variable))
            return value->substr(0, value->find_first_of(":.@"));
    }
    return {};
}

}  // namespace ks::platform
