// A strict decoder of the LZ4 block format that says what is wrong with a damaged block.
#pragma once

#include <span>

#include "base/bytes.h"
#include "base/result.h"

namespace ks {

// Decodes one block into `out` and returns how many bytes it produced.
Result<std::size_t> lz4_decode(ByteView block, std::span<std::uint8_t> out);

// The same into a buffer of its own, which is never larger than `limit` nor than what the block
// really produces: a limit read from a damaged file allocates nothing.
Result<Bytes> lz4_decode_up_to(ByteView block, std::size_t limit);

}  // namespace ks
