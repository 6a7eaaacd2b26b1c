/*
 * Fills the buffer from the kernel's random source, going on after short reads and interrupting
 * signals; an empty buffer succeeds at once.
 */
#include "platform/random.h"

#include <sys/random.h>

namespace ks::platform {

Result<> random_bytes(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        const ssize_t count = getrandom(buffer.data(), buffer.size(), 0);
        if (count >= 0)
            buffer = buffer.subspan(count);
        else if (errno != EINTR)
            return system_failure();
    }
    return {};
}

}  // namespace ks::platform
