/*
 * Connects the game's undefined symbols with handlers and reports how they were called. reset
 * builds a slot for each symbol and files the imports under every key that symbol_keys gives; bind
 * looks a row's name up by its row_key and sets the handler on each match. Rows are also
 * remembered by key, so newest_row can answer for symbols that the game does not import. The
 * report works on a snapshot of the counters.
 */
#include "core/import_table.h"

#include <algorithm>
#include <iterator>

#include "core/dispatch.h"
#include "core/printf.h"
#include "core/symbol_names.h"

namespace ks::core {

void ImportTable::reset(std::span<const DynSym> symbols) {
    // Made at full size at once: an Import holds atomics and cannot be moved, and imports_ and
    // by_key_ point into this vector.
    slots_ = std::vector<Import>(symbols.size());
    imports_.clear();
    by_key_.clear();
    rows_.clear();
    counted_calls_ = 0;
    for (std::uint32_t index = 0; index < symbols.size(); ++index) {
        Import& import = slots_[index];
        import.name = symbols[index].name;
        import.index = index;
        if (symbols[index].defined || *import.name == '\0')
            continue;
        imports_.push_back(&import);
        // Overloads can share a key, so each key holds a list.
        for (const std::string& key : symbol_keys(import.name))
            by_key_[key].push_back(&import);
    }
}

std::span<Import* const> ImportTable::named(std::string_view name) const {
    const auto found = by_key_.find(row_key(name));
    return found == by_key_.end() ? std::span<Import* const>() : found->second;
}

// A replacing row takes over whatever was bound, while a fallback only fills imports without a
// handler function. The shortcut is cleared because it would still lead to the former handler.
void ImportTable::bind(const host_handler_entry& row, Rank rank) {
    for (Import* import : named(row.name)) {
        if (rank == Rank::fallback && import->handler.function)
            continue;
        import->handler = row.handler;
        import->shortcut = nullptr;
    }
    // A fallback never displaces a remembered row and has age 0; replacing rows count from 1, so
    // they win in newest_row.
    if (rank == Rank::fallback)
        rows_.try_emplace(row_key(row.name), Row{row.handler.function});
    else
        rows_[row_key(row.name)] = {row.handler.function, ++row_count_};
}

GuestFunction ImportTable::newest_row(std::string_view symbol) const {
    Row newest;
    for (const std::string& key : symbol_keys(symbol)) {
        const auto found = rows_.find(key);
        // The test for a null function lets a fallback in, as its age of 0 is not greater than the
        // initial 0.
        if (found != rows_.end() && (!newest.function || found->second.age > newest.age))
            newest = found->second;
    }
    return newest.function;
}

// Exactly one thread gets 1 for an import, and that one records first_call. An import first called
// after 41 counted calls of others gets 1 and 42.
ImportTable::CallNumbers ImportTable::count_call(Import& import) {
    const CallNumbers numbers{++import.calls, ++counted_calls_};
    if (numbers.of_import == 1)
        import.first_call = numbers.of_all;
    return numbers;
}

namespace {

// A copy, since other threads go on counting while the report is sorted.
struct Reached {
    std::uint64_t calls;
    std::uint64_t first_call;
    const char* name;
    bool stub;
};

std::vector<Reached> reached_imports() {
    std::vector<Reached> reached;
    for (const Import* import : import_table().imports()) {
        // The counter is read once, so the value tested is the value reported.
        if (const std::uint64_t calls = import->calls)
            reached.push_back({calls, import->first_call, import->name, !import->handler.function});
    }
    // Most calls first; equal counts go by earlier first call.
    std::ranges::sort(reached, [](const Reached& a, const Reached& b) {
        return a.calls != b.calls ? a.calls > b.calls : a.first_call < b.first_call;
    });
    return reached;
}

}  // namespace

std::string imports_report() {
    constexpr std::size_t most_listed = 14;
    const std::vector<Reached> reached = reached_imports();
    const std::size_t stubs = std::ranges::count(reached, true, &Reached::stub);

    std::string text = string_printf(
        "\nimports reached: %d  (implemented: %d, still stubs: %d), %llu calls in total\n",
        reached.size(), reached.size() - stubs, stubs, import_table().counted_calls());
    if (!dispatch_settings().count_every_call) {
        text +=
            "(call counts are off: each import is counted up to its third call only; "
            "KS_IMPORT_COUNTS=1 counts every call)\n";
    }
    text += "most called imports:\n";
    // The limit matters when fewer than 14 were reached, as first() must not ask for more than
    // there are.
    for (const Reached& row : std::span(reached).first(std::min(most_listed, reached.size())))
        text += string_printf("  %10llu  %s%s\n", row.calls, row.name, row.stub ? "   (stub)" : "");
    if (dispatch_settings().list_all_counts) {
        text += "all import counts:\n";
        for (const Reached& row : reached)
            text += string_printf("  count %10llu  %s\n", row.calls, row.name);
    }
    text += "unimplemented imports reached:\n";
    std::vector<Reached> stubs_reached;
    std::ranges::copy_if(reached, std::back_inserter(stubs_reached), &Reached::stub);
    // Unlike the lists above, stubs appear in the order in which the game first needed them.
    std::ranges::sort(stubs_reached, std::less(), &Reached::first_call);
    for (const Reached& row : stubs_reached)
        text += string_printf("  %8llu  %s\n", row.calls, row.name);
    return text;
}

}  // namespace ks::core
