/*
 * Serves the guest's random bytes from a seeded SplitMix64 stream when KS_FIXED_SEED holds text,
 * and from the system's generator otherwise. The choice is made once, at the first request, and
 * holds for the process. Threads share the one stream under its mutex, so a second run sees the
 * same bytes only if its calls come in the same order with the same sizes.
 */
#include "os/random.h"

#include <cstdlib>
#include <optional>

#include "base/env.h"
#include "core/exit.h"
#include "os/handlers.h"
#include "platform/random.h"

namespace ks::os {
namespace {

std::optional<SeededStream> stream_from_environment() {
    const auto seed = env::non_empty("KS_FIXED_SEED");
    if (!seed)
        return std::nullopt;
    // Base 0 reads 0x10 as 16 and 010 as 8. Text that is no number gives seed 0, which still turns
    // the fixed stream on.
    return std::make_optional<SeededStream>(std::strtoull(seed->c_str(), nullptr, 0));
}

void generate_random_bytes(Ctx& c, std::uint8_t* bytes, std::size_t size) {
    const GuestAddress caller = core::guest_caller(c);
    // The system is asked only when there is no seeded stream; a failure there stops the guest,
    // since it has no result to check.
    if (!fixed_seed_bytes({bytes, size}, "nn::os::GenerateRandomBytes", caller) &&
        !system_random_bytes({bytes, size}))
        core::guest_trap("nn::os::GenerateRandomBytes: the system random generator failed", caller);
}

constexpr host_handler_entry handlers[] = {
    {"nn::os::GenerateRandomBytes", handler<generate_random_bytes>},
};

}  // namespace

SeededStream::SeededStream(std::uint64_t seed) : generator_(seed * SplitMix64::golden_gamma + 1) {}

std::uint64_t SeededStream::fill(std::span<std::uint8_t> buffer) {
    const std::lock_guard lock(mutex_);
    // Each call starts on a fresh word: 20 bytes take three draws, and the unused half of the
    // third is dropped.
    for (std::size_t at = 0; at < buffer.size(); at += sizeof(std::uint64_t)) {
        const std::uint64_t word = generator_.draw();
        std::memcpy(&buffer[at], &word, std::min(sizeof word, buffer.size() - at));
    }
    return ++calls_;
}

Result<> system_random_bytes(std::span<std::uint8_t> buffer, RandomSource generate) {
    constexpr std::size_t most_at_once = 256 << 20;
    // An empty buffer succeeds without a call to `generate`; 600 MB takes three, of 256, 256 and
    // 88 MB.
    for (std::size_t at = 0; at < buffer.size(); at += most_at_once) {
        if (Result<> done =
                generate(buffer.subspan(at, std::min(most_at_once, buffer.size() - at)));
            !done)
            return done;
    }
    return {};
}

bool fixed_seed_bytes(std::span<std::uint8_t> buffer, const char* label, GuestAddress caller) {
    constexpr std::uint64_t printed_calls = 16;
    static std::optional<SeededStream> stream = stream_from_environment();
    if (!stream)
        return false;
    if (const std::uint64_t call = stream->fill(buffer); call <= printed_calls) {
        core::buffered_printf("fixed seed: %s call %ld, %llu bytes, caller %llx\n", label, call,
                              buffer.size(), caller);
    }
    return true;
}

core::HandlerTable random_handlers() { return handlers; }

}  // namespace ks::os
