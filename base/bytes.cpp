#include "base/bytes.h"

namespace ks {

Result<std::string_view> ByteView::c_string(std::uint64_t offset) const {
    const std::size_t end = text().find('\0', offset);
    if (end == std::string_view::npos)
        return fail("the text at offset 0x{:x} has no end", offset);
    return text().substr(offset, end - offset);
}

Failure ByteView::out_of_range(std::uint64_t offset, std::uint64_t length) const {
    return fail("{} bytes at offset 0x{:x} lie past the end (0x{:x})", length, offset, size());
}

}  // namespace ks
