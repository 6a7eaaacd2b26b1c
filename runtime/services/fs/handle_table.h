// The objects behind the game's handles. A number is given out once, so a stale handle finds
// nothing; and an object that is in use outlives its handle, so no lock is held while it works.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <unordered_map>

#include "services/fs/results.h"

namespace ks::fs {

template <class Handle, class T>
class HandleTable {
public:
    explicit HandleTable(std::uint64_t first) : next_(first) {}

    Handle add(std::shared_ptr<T> object, std::string_view mount_name = "") {
        const std::scoped_lock lock(mutex_);
        const Handle handle{next_++};
        rows_.emplace(handle, Row{std::move(object), std::string(mount_name)});
        return handle;
    }

    Outcome<std::shared_ptr<T>> find(Handle handle) const {
        const std::shared_lock lock(mutex_);
        const auto row = rows_.find(handle);
        if (row == rows_.end())
            return host_failure;
        return row->second.object;
    }

    void remove(Handle handle) {
        const std::scoped_lock lock(mutex_);
        rows_.erase(handle);
    }

    void remove_all_of(std::string_view mount_name) {
        const std::scoped_lock lock(mutex_);
        std::erase_if(rows_, [&](const auto& row) { return row.second.mount_name == mount_name; });
    }

private:
    struct Row {
        std::shared_ptr<T> object;
        std::string mount_name;
    };

    mutable std::shared_mutex mutex_;
    std::unordered_map<Handle, Row> rows_;
    std::uint64_t next_;
};

}  // namespace ks::fs
