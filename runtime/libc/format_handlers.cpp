/*
 * Binds the guest's printf family, fputs and sscanf to host functions. The printing ones meet in
 * print_list_bounded, which formats the whole text before it copies what fits; the trace versions
 * print into a local buffer and pass that on. Variable arguments are read from the guest context,
 * starting after the function's named parameters.
 */
#include "libc/format_handlers.h"

#include <atomic>

#include "core/trace.h"
#include "libc/format.h"

namespace ks::libc {
namespace {

using core::handler;

// What a function without a size parameter may fill.
constexpr std::size_t unbounded_size = 1 << 20;

int print_list_bounded(char* to, std::size_t size, const char* format,
                       const guest_va_cursor& arguments) {
    const std::string text = guest_printf_format(format, arguments);
    // copy returns the number of characters it wrote, which is where the zero goes: "hello" in 4
    // bytes gives "hel", and the result is still 5. With size 0 nothing is written.
    if (size != 0)
        to[text.copy(to, size - 1)] = '\0';
    return static_cast<int>(text.size());
}

int print_list(char* to, const char* format, const guest_va_cursor& arguments) {
    return print_list_bounded(to, unbounded_size, format, arguments);
}

int print_bounded(Ctx& c, char* to, std::size_t size, const char* format) {
    // The 3 counts the named parameters that precede the variable ones: to, size and format.
    return print_list_bounded(to, size, format, {c, 3});
}

int print(Ctx& c, char* to, const char* format) { return print_list(to, format, {c, 2}); }

int print_to_trace(const char* function, const char* format, guest_va_cursor arguments) {
    char text[2048];
    // The trace keeps at most 2047 characters; the guest gets the full length back.
    const int length = print_list_bounded(text, sizeof text, format, arguments);
    core::trace_printf("     guest %s: %s", function, text);
    return length;
}

int print_to_output(Ctx& c, const char* format) { return print_to_trace("printf", format, {c, 1}); }

int print_to_stream(Ctx& c, void* /*stream*/, const char* format) {
    return print_to_trace("fprintf", format, {c, 2});
}

int put_message(Ctx& c, const char* text) {
    constexpr std::uint64_t most_shown = 40;
    constexpr std::size_t longest_shown = 300;
    static std::atomic<std::uint64_t> messages;
    // A null text uses up a number too. Drawing it atomically gives each call its own, so at most
    // one prints the closing notice.
    const std::uint64_t number = ++messages;
    if (text == nullptr || number > most_shown)
        return 0;

    const std::string_view shown = std::string_view(text).substr(0, longest_shown);
    core::buffered_printf("game message (fputs, caller 0x%llx): %s%s", c.host_caller, shown,
                          shown.ends_with('\n') ? "" : "\n");
    // Searches the whole text, not just the 300 characters shown, but only for the first call.
    if (number == 1 && std::string_view(text).contains("OODLE")) {
        core::console_write(
            "game message: this is the game's Oodle decoder: an error here means a file of the "
            "game's data (or of a mod) is damaged; check the dump\n");
    }
    if (number == most_shown)
        core::buffered_printf("game message: %d shown, later ones are not\n", most_shown);
    return 0;
}

int scan(Ctx& c, const char* input, const char* format) {
    return guest_scan(input, format, {c, 2});
}

constexpr core::host_handler_entry handlers[] = {
    {"sprintf", handler<print>},
    {"snprintf", handler<print_bounded>},
    {"vsnprintf", handler<print_list_bounded>},
    {"vsprintf", handler<print_list>},
    {"printf", handler<print_to_output>},
    {"fprintf", handler<print_to_stream>},
    {"fputs", handler<put_message>},
    {"nn::util::SNPrintf", handler<print_bounded>},
    {"nn::util::VSNPrintf", handler<print_list_bounded>},
    {"sscanf", handler<scan>},
};

}  // namespace

core::HandlerTable format_handlers() { return handlers; }

}  // namespace ks::libc
