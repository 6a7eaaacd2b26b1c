// Word of the names that appear in folders. The system notes each change as it is made, and the
// notes are read when asked for, so that whoever asks after a change has been made hears of it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/files.h"

namespace ks::platform {

class FolderWatch {
public:
    using Id = int;

    struct Event {
        enum class Kind {
            appeared,     // `name` in `folder`, by creation or by moving in
            folder_gone,  // `folder` is watched no more
            some_lost,    // more happened than the system could note: look again
        };
        Kind kind;
        Id folder = -1;
        std::string name{};
        bool is_folder = false;
    };

    static Result<FolderWatch> create();

    FolderWatch(FolderWatch&&) noexcept;
    FolderWatch& operator=(FolderWatch&&) noexcept;
    ~FolderWatch();

    // A folder keeps its id while it lives, whatever its name, however often it is watched. Where
    // the system watches a whole tree through the folder at its top, a folder inside a tree
    // watched already is held open by nothing: watch the folder that holds the others first.
    Result<Id> watch(const Path& folder);

    // All that happened since the last call; waits for nothing.
    Result<std::vector<Event>> take_events();

private:
    struct Native;  // what the system keeps the notes in
    explicit FolderWatch(std::unique_ptr<Native> native);

    std::unique_ptr<Native> native_;
};

}  // namespace ks::platform
