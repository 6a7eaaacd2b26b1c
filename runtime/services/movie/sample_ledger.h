// What an Extractor shares with the Decoders of its tracks, any of which may be the last to go.
// A sample whose token is with the game belongs to the ledger, and the token only names it: a
// token that is forged, repeated or lost can neither free a sample twice nor leak it for good.
#pragma once

#include <bitset>
#include <map>
#include <mutex>
#include <optional>

#include "services/movie/types.h"

namespace ks::movie {

// What the game gets in place of a compressed sample.
struct SampleToken {
    static constexpr std::uint64_t valid_tag = 0x4D4F564945544F4B;  // "MOVIETOK"

    std::uint64_t tag;
    std::uint64_t sample;
    Microseconds time;
    std::uint64_t generation;
};

class SampleLedger {
public:
    SampleToken hand_out(Sample sample);

    // The sample, for the first to ask.
    std::optional<Sample> redeem(const SampleToken& token);

    // At a seek: drops the samples that are out, whose tokens are stale from now on.
    void begin_generation();
    bool is_stale(const SampleToken& token) const;

    void set_failed(std::size_t track, bool failed);
    bool has_failed(std::size_t track) const;

private:
    mutable std::mutex mutex_;  // taken last
    std::map<std::uint64_t, Sample> samples_;
    std::uint64_t last_sample_ = 0;
    std::uint64_t generation_ = 0;
    std::bitset<most_tracks> failed_;
};

}  // namespace ks::movie
