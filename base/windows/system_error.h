// The text of a Windows error code, and the conversions between UTF-8 and the UTF-16 that
// Windows's own functions take.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace ks::windows {

// The system's text for an error code; by default the calling thread's last error.
Failure last_error();
Failure error_text(unsigned long code);

// Malformed input becomes replacement characters, as Windows converts it.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

}  // namespace ks::windows
