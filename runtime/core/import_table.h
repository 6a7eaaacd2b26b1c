// The game's imports: what is bound to each, and how often it has been called. Services use
// registry.h; this is for the dispatcher, the loader and the audit.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/game_library.h"
#include "core/handler.h"

namespace ks::core {

struct Import {
    // The handler again, once calls need no more counting or tracing.
    std::atomic<GuestFunction> shortcut;
    const char* name = "";
    std::uint32_t index = 0;  // among the dynamic symbols
    Handler handler;
    const void* data_redirect = nullptr;
    std::atomic<std::uint64_t> calls;
    std::atomic<std::uint64_t> first_call;  // its number among all counted calls

    GuestAddress stub_address() const { return import_stub_base + index * import_stub_size; }
    GuestAddress target_address() const {
        return data_redirect ? guest_address(data_redirect) : stub_address();
    }
};

class ImportTable {
public:
    enum class Rank { replacing, fallback };

    void reset(std::span<const DynSym> symbols);

    // Every dynamic symbol has a slot; those of defined symbols stay unbound.
    std::size_t slot_count() const { return slots_.size(); }
    Import& slot(std::size_t index) { return slots_[index]; }

    // The undefined symbols that have a name, in the order of the symbol table.
    std::span<Import* const> imports() const { return imports_; }

    // Those that a row of that name would bind.
    std::span<Import* const> named(std::string_view name) const;

    void bind(const host_handler_entry& row, Rank rank);

    // The newest row that names `symbol`, whether the game imports it or not; null without one.
    GuestFunction newest_row(std::string_view symbol) const;

    struct CallNumbers {
        std::uint64_t of_import;
        std::uint64_t of_all;
    };
    CallNumbers count_call(Import& import);

    std::uint64_t counted_calls() const { return counted_calls_; }

private:
    struct Row {
        GuestFunction function = nullptr;
        std::size_t age = 0;  // higher is newer; a fallback has 0
    };

    std::vector<Import> slots_;
    std::vector<Import*> imports_;
    std::unordered_map<std::string, std::vector<Import*>> by_key_;
    std::unordered_map<std::string, Row> rows_;
    std::size_t row_count_ = 0;
    std::atomic<std::uint64_t> counted_calls_;
};

// Of the bound game library.
ImportTable& import_table();

// The imports that the game has called, for the exit reports.
std::string imports_report();

}  // namespace ks::core
