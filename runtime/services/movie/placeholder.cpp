/*
 * Stands in for the movie library with objects that can be constructed but whose virtual methods
 * report failure. Installing creates the two tables and registers the handlers; the constructors
 * then point the game's objects at a table, which fills itself at that moment. A call through a
 * slot ends in one shared function, which logs the name it was registered under. The tables must
 * exist before a constructor runs and stay in place while objects point to them.
 */
#include <array>
#include <mutex>
#include <optional>

#include "core/registry.h"
#include "core/trace.h"
#include "platform/virtual_memory.h"
#include "services/movie/guest_object.h"
#include "services/movie/movie.h"

namespace ks::movie {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::handler;

// Guesses whether an argument points to text. Small values pass for plain numbers, and memory is
// checked before it is read. The first character must be printable ASCII; the text ends at a null
// or after 60 characters.
void show_if_text(int register_number, GuestAddress value) {
    constexpr GuestAddress lowest_pointer = 0x10000;
    constexpr std::size_t readable_bytes = 64, shown_bytes = 60;
    if (value <= lowest_pointer || !platform::is_readable(value, readable_bytes))
        return;
    const std::string_view text(core::guest_pointer<char>(value), shown_bytes);
    if (text.front() >= ' ' && text.front() <= '~')
        buffered_printf("movie:   x%d -> \"%s\"\n", register_number,
                        text.substr(0, text.find('\0')));
}

Status failing_slot(GuestAddress /*object*/, GuestAddress x1, GuestAddress x2) {
    // Logs only while the call count is 1, so a game that keeps retrying does not flood the log.
    if (core::hostfn_current_calls() == 1) {
        buffered_printf("movie: %s called (x1=%llx x2=%llx) -> failure\n",
                        core::hostfn_current_name(), x1, x2);
        show_if_text(1, x1);
        show_if_text(2, x2);
    }
    return Status::not_implemented;
}

// Filled at its first use, which in most runs never comes.
class FailingTable {
public:
    // Keeps the pointer, not a copy, so the name must outlive the table.
    explicit FailingTable(const char* class_name) : class_name_(class_name) {}

    const GuestAddress* slots() {
        std::call_once(filled_, [this] {
            // Each slot is registered under its byte offset: with 8-byte addresses, slot 3 of the
            // Extractor becomes "movie::Extractor vtable+0x18".
            for (std::size_t i = 0; i < slots_.size(); ++i)
                slots_[i] = core::hostfn_register(
                    fmt::format("movie::{} vtable+0x{:x}", class_name_, i * sizeof(GuestAddress)),
                    handler<failing_slot>);
        });
        return slots_.data();
    }

private:
    const char* class_name_;
    std::once_flag filled_;
    std::array<GuestAddress, 64> slots_{};
};

// Empty until movie_placeholder_install() builds them in place; a once_flag can be neither copied
// nor moved.
std::optional<FailingTable> extractor_table, decoder_table;

void construct_extractor(GuestObject<void>& object, unsigned container) {
    object = {extractor_table->slots(), nullptr};
    buffered_printf("movie: Extractor created (container type %u)\n", container);
}

void construct_decoder(GuestObject<void>& object, unsigned type) {
    object.virtual_table = decoder_table->slots();
    buffered_printf("movie: Decoder created (type %u)\n", type);
}

constexpr core::host_handler_entry handlers[] = {
    {"movie::Extractor::Extractor", handler<construct_extractor>},
    {"movie::Decoder::Decoder", handler<construct_decoder>},
    {"movie::SetAllocator", core::does_nothing},
    {"movie::SetCoreMask", core::does_nothing},
    {"movie::SetThreadPriority", core::does_nothing},
    {"movie::GetThreadPriority", core::returns<0>},
};

}  // namespace

void movie_placeholder_install() {
    extractor_table.emplace("Extractor");
    decoder_table.emplace("Decoder");
    core::register_handlers(handlers);
}

}  // namespace ks::movie
