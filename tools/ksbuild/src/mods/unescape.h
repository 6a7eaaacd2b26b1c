// The string literals of text patches.
#pragma once

#include <string_view>

#include "base/bytes.h"
#include "base/result.h"

namespace ks::pchtxt {

// The text between the quotes as Python decodes it with its unicode_escape codec and encodes the
// result as Latin-1, or Python's error. Named characters (\N{...}) are not known.
Result<Bytes> unescape(std::string_view literal);

}  // namespace ks::pchtxt
