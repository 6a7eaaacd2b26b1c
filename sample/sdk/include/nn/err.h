// The system's error dialog. Both calls wait until the user has closed it.
#pragma once

#include <nn/result.h>
#include <stdint.h>

namespace nn::err {

struct ErrorCode {
    uint32_t category, number;
};

void ShowError(Result result);
void ShowError(ErrorCode code);

}  // namespace nn::err
