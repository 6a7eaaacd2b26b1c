// movie::MediaData: named values that the library fills in and the game looks up.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include "services/movie/sample_ledger.h"

namespace ks::movie {

// The keys that tie a Decoder to an Extractor's track, and those that describe the track.
constexpr const char* extractor_key = "nn-extractor";
constexpr const char* track_key = "nn-track";
constexpr const char* mime_key = "mime";
constexpr const char* width_key = "width";
constexpr const char* height_key = "height";
constexpr const char* sample_rate_key = "sample-rate";
constexpr const char* channel_count_key = "channel-count";

// The object is one word of the game's memory, whose life the game begins and ends.
class MediaData {
public:
    using Value = std::variant<std::int64_t, std::string, std::shared_ptr<SampleLedger>>;
    using Entries = std::map<std::string, Value, std::less<>>;

    void construct() { entries_ = new Entries(); }
    void destroy() { delete std::exchange(entries_, nullptr); }

    void assign(Entries entries) {
        if (entries_)
            *entries_ = std::move(entries);
    }

    // Null for a missing key, or for a value of another type.
    template <class T>
    const T* find(std::string_view key) const {
        if (!entries_)
            return nullptr;
        const auto entry = entries_->find(key);
        return entry == entries_->end() ? nullptr : std::get_if<T>(&entry->second);
    }

    template <class T>
    T value_or(std::string_view key, T otherwise) const {
        const T* const value = find<T>(key);
        return value ? *value : otherwise;
    }

private:
    Entries* entries_;
};

}  // namespace ks::movie
