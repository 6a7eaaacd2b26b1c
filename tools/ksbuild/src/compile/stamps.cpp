#include "compile/stamps.h"

#include <nlohmann/json.hpp>

#include "base/hash.h"
#include "base/parallel.h"
#include "compile/configuration.h"
#include "util/spelling.h"

namespace ks::compile {
namespace {

constexpr const char* stamps_file = "_stamps.json";
constexpr const char* previous_prototypes_file = "_funcs.h.prev";

// A member that is missing or of another type reads as a value that matches no file.
Stamp parse_stamp(const nlohmann::json& entry) {
    const auto text = [&](const char* key) {
        return entry.contains(key) && entry[key].is_string() ? entry[key].get<std::string>() : "";
    };
    const auto number = [&](const char* key) {
        return entry.contains(key) && entry[key].is_number_integer()
                   ? entry[key].get<std::int64_t>()
                   : -1;
    };
    return {
        .source_digest = text("src"),
        .source = {.size = static_cast<std::uint64_t>(number("size")), .mtime_ns = number("mtime")},
        .object_mtime_ns = number("obj"),
        .configuration = text("cfg"),
    };
}

// An entry that is no object cannot match any file.
StampTable load_stamps(const Path& file) {
    const auto json = nlohmann::ordered_json::parse(read_text(file).value_or(""), nullptr, false);
    StampTable stamps;
    if (json.is_object()) {
        for (const auto& [name, entry] : json.items()) {
            if (entry.is_object())
                stamps.set(name, parse_stamp(entry));
        }
    }
    return stamps;
}

}  // namespace

const Stamp* StampTable::find(const std::string& name) const {
    const auto found = positions_.find(name);
    return found == positions_.end() ? nullptr : &entries_[found->second].second;
}

void StampTable::set(const std::string& name, Stamp stamp) {
    const auto [position, is_new] = positions_.try_emplace(name, entries_.size());
    if (is_new)
        entries_.emplace_back(name, std::move(stamp));
    else
        entries_[position->second].second = std::move(stamp);
}

void StampTable::remove(const std::string& name) {
    const auto found = positions_.find(name);
    if (found == positions_.end())
        return;
    const std::size_t position = found->second;
    positions_.erase(found);
    if (position + 1 != entries_.size()) {
        entries_[position] = std::move(entries_.back());
        positions_[entries_[position].first] = position;
    }
    entries_.pop_back();
}

void StampTable::clear() {
    entries_.clear();
    positions_.clear();
}

Stamps::Stamps(const CompileSettings& settings, std::string configuration,
               const util::LineSink& say)
    : settings_(settings),
      configuration_(std::move(configuration)),
      stamps_(load_stamps(settings.objects / stamps_file)) {
    const Path copy = settings.objects / previous_prototypes_file;
    if (const Result<std::string> previous = read_text(copy)) {
        changed_prototypes_ = changed_prototypes(
            *previous, read_text(settings.folders.gen / prototypes_header).value_or(""));
        return;
    }
    if (!stamps_.empty())
        say(fmt::format("no copy of the last funcs.h ({}): every file is compiled", copy));
    // The copy is made at once, or a first build that is interrupted would have to start over.
    stamps_.clear();
    save();
    accept_prototypes();
}

std::optional<Stamp> Stamps::stamp_if_up_to_date(const std::string& name) const {
    const Stamp* found = stamps_.find(name);
    if (!found || found->configuration != configuration_)
        return std::nullopt;
    Stamp stamp = *found;

    const Path file = settings_.source(name);
    const Result<FileState> object = file_state(settings_.object(name));
    const Result<FileState> source = file_state(file);
    if (!object || object->mtime_ns != stamp.object_mtime_ns || !source)
        return std::nullopt;
    if (*source != stamp.source && sha256_file(file) != stamp.source_digest)
        return std::nullopt;
    if (!changed_prototypes_.empty() &&
        mentions_any(read_text(file).value_or(""), changed_prototypes_))
        return std::nullopt;
    stamp.source = *source;
    return stamp;
}

std::vector<std::string> Stamps::take_outdated(const std::vector<std::string>& c_files,
                                               unsigned jobs) {
    // After a new lift every file has to be read, which is gigabytes for a whole game.
    std::vector<std::optional<Stamp>> checked = parallel_map(
        c_files.size(), jobs, [&](std::size_t i) { return stamp_if_up_to_date(c_files[i]); });
    std::vector<std::string> outdated;
    for (std::size_t i = 0; i < c_files.size(); ++i) {
        if (checked[i]) {
            record(c_files[i], *std::move(checked[i]));
        } else {
            stamps_.remove(c_files[i]);
            outdated.push_back(c_files[i]);
        }
    }
    return outdated;
}

Stamp Stamps::make_stamp(const std::string& name) const {
    return {
        .source_digest = sha256_file(settings_.source(name)).value_or(""),
        .source = file_state(settings_.source(name)).value_or(FileState{}),
        .object_mtime_ns = file_state(settings_.object(name)).value_or(FileState{}).mtime_ns,
        .configuration = configuration_,
    };
}

void Stamps::save() const {
    std::vector<std::string> entries;
    for (const auto& [name, stamp] : stamps_) {
        entries.push_back(fmt::format(R"({}:{{"src":{},"size":{},"mtime":{},"obj":{},"cfg":"{}"}})",
                                      util::json_quote(name), util::json_quote(stamp.source_digest),
                                      stamp.source.size, stamp.source.mtime_ns,
                                      stamp.object_mtime_ns, stamp.configuration));
    }
    (void)replace_text(settings_.objects / stamps_file,
                       fmt::format("{{{}}}", fmt::join(entries, ",")));
}

void Stamps::accept_prototypes() const {
    if (const Result<Bytes> current = read_file(settings_.folders.gen / prototypes_header))
        (void)replace_file(settings_.objects / previous_prototypes_file, *current);
}

}  // namespace ks::compile
