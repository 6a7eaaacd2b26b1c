/*
 * Checks that user_language reads LC_ALL and drops the encoding, so fr_CA.UTF-8 gives fr_CA.
 */
#include "platform/user.h"

#include <gtest/gtest.h>

#include "tests/support/support.h"

namespace ks::platform {
namespace {

TEST(UserLanguage, ComesFromTheFirstLocaleVariableSet) {
    const test::ScopedEnv list("LANGUAGE", ""), locale("LC_ALL", "fr_CA.UTF-8");
    EXPECT_EQ(user_language(), "fr_CA");
}

}  // namespace
}  // namespace ks::platform
