/*
 * Calls the account and friends functions as a guest would and checks the user lists, the nickname
 * and the failure of online requests. account_install takes a callback that decides whether the
 * user counts as opened from the start, so the first test installs twice to see both answers.
 */
#include "services/account/account.h"

#include <gmock/gmock.h>

#include "tests/runtime/support/guest.h"
#include "tests/support/support.h"

namespace ks::account {
namespace {

using testing::ElementsAre;
using testing::HasSubstr;

TEST(Account, TheUserIsListedAsOpenOnceOpened) {
    test::Guest guest;
    std::uint64_t words[3] = {7, 7, 7};
    const auto count_of = [&](const char* function, int capacity) {
        // Starts at -1 so that a function that succeeds without writing the count is noticed.
        int count = -1;
        EXPECT_EQ(
            guest.call<int>(std::string("nn::account::") + function, &count, &words, capacity), 0);
        return count;
    };
    account_install([] { return false; });
    EXPECT_EQ(count_of("ListAllUsers", 0), 0);
    EXPECT_EQ(count_of("PopOpenUsers", 1), 0);
    EXPECT_EQ(count_of("ListOpenUsers", 1), 0);
    EXPECT_EQ(count_of("ListAllUsers", 1), 1);
    // A user id is two words long; the third keeps its 7, which shows that a capacity of 1 writes
    // one id and no more.
    EXPECT_THAT(words, ElementsAre(1, 0, 7));
    EXPECT_FALSE(account_is_open_user(words));
    // Being listed does not make the user open; this call does.
    EXPECT_TRUE(guest.call<bool>("nn::account::TryOpenPreselectedUser", &words));
    EXPECT_TRUE(account_is_open_user(words));

    account_install([] { return true; });
    EXPECT_EQ(count_of("PopOpenUsers", 1), 1);
    EXPECT_EQ(count_of("ListOpenUsers", 1), 1);
}

TEST(Account, TheNicknameIsCutBetweenCharacters) {
    const test::ScopedEnv unset("KS_NICKNAME", "");
    EXPECT_EQ(choose_nickname(""), "Player");
    EXPECT_EQ(choose_nickname(std::string(40, 'a')), std::string(32, 'a'));
    // The last letter takes two bytes in UTF-8, so the name has 33. A cut at 32 would split that
    // letter, and it is dropped whole. The variable also goes ahead of the name passed in.
    const test::ScopedEnv set("KS_NICKNAME", std::string(31, 'b') + "é");
    EXPECT_EQ(choose_nickname("ann"), std::string(31, 'b'));
}

TEST(Account, OnlineRequestsFailAndTheirResultCannotBeAskedFor) {
    test::Guest guest({"_ZN2nn7account12AsyncContext9GetResultEv"});
    EXPECT_THAT(test::console_of(online_services_install), testing::Not(HasSubstr("GetResult")));

    std::uint64_t context[4] = {9, 9, 9, 9};
    guest.call("nn::account::AsyncContext::AsyncContext", &context);
    EXPECT_EQ(
        guest.call<int>("nn::account::EnsureNetworkServiceAccountIdTokenCacheAsync", &context),
        30332);
    // Asking for the result ends the host, so the call runs inside ending_of and the test can go
    // on to the destructor.
    EXPECT_THAT(test::ending_of([&] {
                    guest.call("nn::account::AsyncContext::GetResult", &context);
                }).console,
                HasSubstr("AsyncContext::GetResult on a context that holds no request"));
    guest.call("nn::account::AsyncContext::~AsyncContext", &context);

    const std::uint64_t nobody[2] = {}, somebody[2] = {2, 5};
    EXPECT_EQ(guest.call<int>("nn::friends::UserPresence::Initialize", &context, &somebody), 0);
    EXPECT_EQ(guest.call<int>("nn::friends::UserPresence::Initialize", &context, &nobody), 1145);
    // The first call stored the id and cleared the two words after it; the refused call for nobody
    // must leave all four as they were.
    EXPECT_THAT(context, ElementsAre(2, 5, 0, 0));
}

}  // namespace
}  // namespace ks::account
