// The users of the console.
#pragma once

#include <nn/result.h>
#include <stdint.h>

namespace nn::account {

// There is no comparison operator, so two users are the same only if both words match.
struct Uid {
    uint64_t data[2];
};

struct UserHandle {
    uint64_t data[3];
};

struct Nickname {
    char name[33];
};

void Initialize();

Result ListOpenUsers(int* count, Uid* users, int capacity);
// Check the result first: only an opened handle may go to GetUserId and finally CloseUser.
bool TryOpenPreselectedUser(UserHandle* handle);
void CloseUser(const UserHandle& handle);
Result GetUserId(Uid* user, const UserHandle& handle);
Result GetNickname(Nickname* nickname, const Uid& user);

}  // namespace nn::account
