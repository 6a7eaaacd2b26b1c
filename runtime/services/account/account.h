// nn::account and nn::friends: the host has exactly one user, who is never online.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/handler.h"

namespace ks::account {

// `was_switched_to` tells whether another of the game's programs started this one.
void account_install(bool (*was_switched_to)());

// The network service account and presence. These take the place of lifted SDK code, so they are
// installed after it.
void online_services_install();

core::HandlerTable friends_fallback_handlers();

// Of a user id's two words: whether it is the host's user, and the game has opened a user.
bool account_is_open_user(const std::uint64_t* uid);

// KS_NICKNAME, or else the given name, or else "Player": whole characters, up to 32 bytes.
std::string choose_nickname(std::string_view user_name);

}  // namespace ks::account
