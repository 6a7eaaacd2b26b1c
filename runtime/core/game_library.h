// What the game library says about the game. The host program reads it from the library's
// exports; tests make one up. Nothing below boot names an export, so all of it links without.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/guest.h"

namespace ks::core {

// A stretch of the game image.
struct ImageRange {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// Sizes in bytes, and offsets from image_base.
struct ImageLayout {
    std::uint64_t image_size = 0;
    std::uint64_t file_image = 0;  // what main.elf holds of it; the rest is zero
    std::uint64_t read_only_end = 0;
    ImageRange relocations;
    ImageRange plt_relocations;
    std::uint64_t symbol_table = 0;

    std::uint64_t dt_init = 0;
    std::uint64_t nninit_startup = 0;
    ImageRange init_array;
    std::uint64_t nn_main = 0;

    std::uint64_t game_aligned_alloc = 0;
    std::uint64_t game_free = 0;
    std::uint64_t game_operator_delete = 0;

    std::uint64_t sdk_image_span = 0;
};

struct GameLibrary {
    ImageLayout layout;
    std::span<const FnEntry> fn_table;  // sorted by guest address
    std::span<const DynSym> dyn_syms;   // in the order of main.elf's dynamic symbol table
};

// Makes `library`, whose tables must stay, the game that the host serves, and forgets every
// handler and host function. No guest code may be running.
void bind_game_library(const GameLibrary& library);

const GameLibrary& game_library();

// The address of the first symbol of that name that the game defines, or 0.
GuestAddress game_symbol(std::string_view name);

// The guest address of the lifted function that holds a host code address, or 0.
GuestAddress fn_table_lookup(std::uintptr_t host_address);

// That function, and how far into its host code the address lies; a function of 0 for none.
struct HostPlace {
    GuestAddress function = 0;
    std::uintptr_t offset = 0;
};
HostPlace fn_table_place(std::uintptr_t host_address);

}  // namespace ks::core
