// What each object was compiled from, kept in the object folder's _stamps.json and _funcs.h.prev,
// and so which C files need compiling again. Losing either file only costs time.
#pragma once

#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "compile/c_text.h"
#include "compile/file_state.h"
#include "compile/settings.h"

namespace ks::compile {

struct Stamp {
    std::string source_digest;
    FileState source;
    std::int64_t object_mtime_ns = 0;
    std::string configuration;
};

// The stamps by C file name, in the order in which they came: from the file, then as files
// compile. Removing one moves the last into its place.
class StampTable {
public:
    const Stamp* find(const std::string& name) const;
    void set(const std::string& name, Stamp stamp);  // a new name goes to the end
    void remove(const std::string& name);
    void clear();
    bool empty() const { return entries_.empty(); }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

private:
    std::vector<std::pair<std::string, Stamp>> entries_;
    std::unordered_map<std::string, std::size_t> positions_;
};

class Stamps {
public:
    // Loads what the last run left. `settings` must outlive the object.
    Stamps(const CompileSettings& settings, std::string configuration, const util::LineSink& say);

    // Drops the stamps of the C files that are not up to date, and returns those files.
    std::vector<std::string> take_outdated(const std::vector<std::string>& c_files, unsigned jobs);

    std::size_t changed_prototype_count() const { return changed_prototypes_.size(); }

    // The stamp of a file that has just been compiled. Safe from any thread.
    Stamp make_stamp(const std::string& name) const;
    void record(const std::string& name, Stamp stamp) { stamps_.set(name, std::move(stamp)); }

    void save() const;

    // Notes that every stamp holds for the present funcs.h.
    void accept_prototypes() const;

private:
    std::optional<Stamp> stamp_if_up_to_date(const std::string& name) const;

    const CompileSettings& settings_;
    std::string configuration_;
    StampTable stamps_;
    NameSet changed_prototypes_;
};

}  // namespace ks::compile
