// The text of a Windows error code, and the conversions between UTF-8 and the UTF-16 that
// Windows's own functions take.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace ks::windows {

// The system's text for an error code followed by the code, "Access denied (Windows error 5)"; by
// default the calling thread's last error.
Failure last_error();
Failure error_text(unsigned long code);

// The code that `error_text` put in a failure, the last one if the text holds several; nothing for
// a failure that no system call has reported.
std::optional<unsigned long> error_code_in(std::string_view failure);

// Malformed input becomes replacement characters, as Windows converts it.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

}  // namespace ks::windows
