/*
 * Keeps decoded samples under running numbers while the game holds their tokens, with one mutex
 * guarding all state.
 */
#include "services/movie/sample_ledger.h"

namespace ks::movie {

SampleToken SampleLedger::hand_out(Sample sample) {
    const std::scoped_lock lock(mutex_);
    // Copies the time before the sample is moved away. Numbers start at 1 and are not reset by a
    // new generation, so an old token cannot name a newer sample.
    const SampleToken token{SampleToken::valid_tag, ++last_sample_, sample.time, generation_};
    samples_.emplace(token.sample, std::move(sample));
    return token;
}

std::optional<Sample> SampleLedger::redeem(const SampleToken& token) {
    const std::scoped_lock lock(mutex_);
    if (token.tag != SampleToken::valid_tag || !samples_.contains(token.sample))
        return std::nullopt;
    // Extracting removes the entry, so a second redeem of the same token finds nothing.
    return std::move(samples_.extract(token.sample).mapped());
}

void SampleLedger::begin_generation() {
    const std::scoped_lock lock(mutex_);
    samples_.clear();
    ++generation_;
}

bool SampleLedger::is_stale(const SampleToken& token) const {
    const std::scoped_lock lock(mutex_);
    return token.tag == SampleToken::valid_tag && token.generation != generation_;
}

void SampleLedger::set_failed(std::size_t track, bool failed) {
    const std::scoped_lock lock(mutex_);
    failed_[track] = failed;
}

bool SampleLedger::has_failed(std::size_t track) const {
    const std::scoped_lock lock(mutex_);
    return track < most_tracks && failed_[track];
}

}  // namespace ks::movie
