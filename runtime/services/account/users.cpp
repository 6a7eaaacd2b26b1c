/*
 * Answers the game's account calls for one fixed user. The state behind the answers is small:
 * user_is_open, which the open calls set and only account_install clears, and the callback that
 * tells whether another program started this one. Both are set before the handlers are registered.
 * The listing calls and account_is_open_user read the flag, so the presence code of online.cpp
 * sees what was opened here.
 */
#include <array>
#include <atomic>

#include "base/env.h"
#include "core/registry.h"
#include "core/result_code.h"
#include "platform/user.h"
#include "services/account/account.h"

namespace ks::account {
namespace {

using core::does_nothing;
using core::handler;
using core::ResultCode;

using Uid = std::array<std::uint64_t, 2>;
using UserHandle = std::array<std::uint64_t, 3>;
using Nickname = std::array<char, 33>;

constexpr Uid host_user = {1, 0};

std::atomic<bool> user_is_open;
bool (*is_switched_program)();

ResultCode list_all_users(int& count, Uid* users, int capacity) {
    // At most one user is listed, so a capacity of 5 still gives a count of 1. A capacity of zero
    // or less gives 0 and leaves the array untouched.
    count = capacity > 0;
    if (count != 0)
        users[0] = host_user;
    return ResultCode::success;
}

ResultCode list_open_users(int& count, Uid* users, int capacity) {
    // While no user is open, a capacity of 0 makes the full list come out empty.
    return list_all_users(count, users, user_is_open ? capacity : 0);
}

ResultCode open_user(UserHandle& handle) {
    handle = {host_user[0], host_user[1], 0};
    user_is_open = true;
    return ResultCode::success;
}

bool try_open_user(UserHandle& handle) { return open_user(handle) == ResultCode::success; }

// The program that switched to this one left its user open.
ResultCode pop_open_users(int& count, UserHandle* handles, int capacity) {
    // The callback is asked only if there is room for a handle. A count of 1 also opens the user,
    // since open_user sets the flag.
    count = capacity > 0 && is_switched_program();
    return count != 0 ? open_user(handles[0]) : ResultCode::success;
}

ResultCode get_user(Uid& user) {
    user = host_user;
    return ResultCode::success;
}

ResultCode get_nickname(Nickname& nickname) {
    // Chosen on the first call and kept for the life of the process. It is not destroyed at exit,
    // so threads that still run then can read it.
    [[clang::no_destroy]] static const std::string chosen = choose_nickname(platform::user_name());
    // Clearing all 33 bytes first ends the text with a zero, as the name takes 32 at most.
    nickname = {};
    chosen.copy(nickname.data(), chosen.size());
    return ResultCode::success;
}

template <bool value>
ResultCode answer(bool& out) {
    out = value;
    return ResultCode::success;
}

constexpr core::host_handler_entry handlers[] = {
    {"nn::account::Initialize", core::returns<ResultCode::success>},
    {"nn::account::ListAllUsers", handler<list_all_users>},
    {"nn::account::ListOpenUsers", handler<list_open_users>},
    {"nn::account::TryOpenPreselectedUser", handler<try_open_user>},
    {"nn::account::OpenPreselectedUser", handler<open_user>},
    {"nn::account::OpenUser", handler<open_user>},
    {"nn::account::CloseUser", does_nothing},
    {"nn::account::PushOpenUsers", does_nothing},
    {"nn::account::PopOpenUsers", handler<pop_open_users>},
    {"nn::account::ShowUserSelector", handler<get_user>},
    {"nn::account::GetUserId", handler<get_user>},
    {"nn::account::GetNickname", handler<get_nickname>},
    {"nn::account::GetUserExistence", handler<answer<true>>},
    {"nn::account::IsNetworkServiceAccountAvailable", handler<answer<false>>},
    {"nn::account::AsyncContext::HasDone", handler<answer<true>>},
    {"nn::account::AsyncContext::Cancel", core::returns<ResultCode::success>},
};

}  // namespace

void account_install(bool (*was_switched_to)()) {
    user_is_open = false;
    is_switched_program = was_switched_to;
    core::register_handlers(handlers);
}

bool account_is_open_user(const std::uint64_t* uid) {
    return user_is_open && load<Uid>(uid) == host_user;
}

std::string choose_nickname(std::string_view user_name) {
    const std::string name = env::non_empty("KS_NICKNAME")
                                 .value_or(std::string(user_name.empty() ? "Player" : user_name));
    const auto continues_character = [](char byte) { return (byte & 0xC0) == 0x80; };
    // If the cut falls inside a UTF-8 character, the whole character goes. With 31 ASCII letters
    // and a two-byte character, length starts at 32, where the second byte is, and steps back to
    // 31. A name that fits stops at once, on the string's closing zero.
    std::size_t length = std::min(name.size(), sizeof(Nickname) - 1);
    while (length > 0 && continues_character(name[length]))
        --length;
    return name.substr(0, length);
}

}  // namespace ks::account
