/*
 * Fills a buffer from the system's preferred random generator, or fails with the status it gave.
 */
#include "platform/random.h"

#include <limits>

#include "platform/windows/win32.h"

#include <bcrypt.h>

namespace ks::platform {

Result<> random_bytes(std::span<std::uint8_t> buffer) {
    while (!buffer.empty()) {
        // The system takes a 32-bit count, so a larger buffer is filled in pieces. An empty one
        // succeeds without a call.
        const std::size_t count = std::min<std::size_t>(buffer.size(), ULONG_MAX);
        const NTSTATUS status = BCryptGenRandom(nullptr, buffer.data(), static_cast<ULONG>(count),
                                                BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (status < 0)
            return fail("the system's random generator failed with status {:#x}",
                        static_cast<std::uint32_t>(status));
        buffer = buffer.subspan(count);
    }
    return {};
}

}  // namespace ks::platform
