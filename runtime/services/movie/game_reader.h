// Reading a whole movie through the game's own file reader.
#pragma once

#include "base/bytes.h"
#include "core/guest.h"

namespace ks::movie {

// An object of the game's, by its virtual functions.
struct GameReader {
    struct Functions {
        core::GuestAddress destructors[2];
        core::GuestAddress open;
        core::GuestAddress read;
        core::GuestAddress close;
        core::GuestAddress get_size;
    };

    const Functions* functions;
};

// This calls the guest, so `contents` must not be a local variable.
bool read_through_game(Ctx& c, GameReader* reader, const char* path, Bytes& contents);

}  // namespace ks::movie
