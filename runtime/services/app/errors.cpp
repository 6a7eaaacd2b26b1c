// The game's own ways of giving up: aborts, failed assertions and the error dialog.
#include <algorithm>

#include "base/env.h"
#include "core/exit.h"
#include "services/app/codes.h"
#include "services/app/handlers.h"

namespace ks::app {
namespace {

using core::string_printf;

// A release build passes null, or a small number, for the texts that it has left out.
struct Text {
    GuestAddress address;

    const char* get() const {
        constexpr GuestAddress last_invalid = 0x10000;
        // Everything up to and including 0x10000 counts as a missing text and gives null, so that
        // a small number is not followed as a pointer.
        return address > last_invalid ? core::guest_pointer<char>(address) : nullptr;
    }
};

// The shared end of the four handlers below. The line goes to the console and the trace first,
// because nothing after the trap runs.
[[noreturn]] void stop(const Ctx& c, const char* function, const std::string& line) {
    core::console_write("\n" + line);
    core::trace_write(line);
    // The trap is given the address that the guest called from, so the report points into the game
    // and not at this handler.
    core::guest_trap(string_printf("guest called %s", function), core::guest_caller(c));
}

void abort_plain(const Ctx& c, Text condition, Text function, Text file, int line) {
    stop(c, "nn::diag::detail::AbortImpl",
         string_printf("nn::diag abort: %s  in %s  (%s:%d)\n", condition.get(), function.get(),
                       file.get(), line));
}

void abort_formatted(const Ctx& c, Text condition, Text function, Text file, int line,
                     Text format) {
    stop(c, "nndetailDiagAbortFormatImpl",
         string_printf("nn::diag abort: %s  in %s  (%s:%d)  format \"%s\"\n", condition.get(),
                       function.get(), file.get(), line, format.get()));
}

void unexpected_default(const Ctx& c, Text function, Text file, int line) {
    stop(c, "nn::detail::UnexpectedDefaultImpl",
         string_printf("nn unexpected default: %s  (%s:%d)\n", function.get(), file.get(), line));
}

// The parameters follow the C library's order, with the function after the line number, unlike the
// aborts above. They are matched to the guest's arguments by position.
void assertion_failed(const Ctx& c, Text assertion, Text file, int line, Text function) {
    stop(c, "__assert_fail",
         string_printf("assertion failed: %s  (%s:%d, %s)\n", assertion.get(), file.get(), line,
                       function.get()));
}

// Nobody would close it while input is recorded or scripted.
void err_show_dialog(ErrorCode code) {
    constexpr const char* unattended[] = {"KS_SEQ", "KS_PLAY", "KS_PRESS", "KS_SCRIPT"};
    // A KS_ERROR_DIALOG that begins with 0 turns the dialog off. With any other value, or none, it
    // appears unless one of the unattended variables is set.
    if (env::text("KS_ERROR_DIALOG").value_or("").starts_with('0') ||
        std::ranges::any_of(unattended, env::is_set))
        return;
    // Both halves are padded to four digits, so category 2122 and number 8 read 2122-0008.
    hooks().show_error_box("Error", string_printf("Error Code: %04u-%04u\n\nAn error has occurred.",
                                                  code.category, code.number));
}

// Called whether or not the dialog is shown, so an unattended run still records the error and
// where it came from.
void log_error(const Ctx& c, const std::string& error) {
    core::buffered_printf("nn::err::ShowError: %s, caller 0x%llx\n", error, core::guest_caller(c));
    core::trace_printf("     nn::err::ShowError %s\n", error);
}

void show_result(const Ctx& c, ResultCode result) {
    constexpr std::uint32_t first_category = 2000;
    const std::uint32_t module = core::result_module(result);
    const std::uint32_t description = core::result_description(result);
    // The category shown is the module plus 2000: result 0x107A has module 122 and description 8,
    // and is shown as 2122-0008.
    err_show_dialog({first_category + module, description});
    log_error(
        c, string_printf("result 0x%x (module %u, description %u)", result, module, description));
}

void show_code(const Ctx& c, ErrorCode code) {
    log_error(c, string_printf("error code %04u-%04u", code.category, code.number));
    err_show_dialog(code);
}

// Both ShowError overloads carry their parameter type in the name, as nothing else tells them
// apart.
constexpr host_handler_entry handlers[] = {
    {"nn::diag::detail::AbortImpl", handler<abort_plain>},
    {"nndetailDiagAbortFormatImpl", handler<abort_formatted>},
    {"nn::detail::UnexpectedDefaultImpl", handler<unexpected_default>},
    {"__assert_fail", handler<assertion_failed>},
    {"nn::err::ShowError(nn::Result)", handler<show_result>},
    {"nn::err::ShowError(nn::err::ErrorCode)", handler<show_code>},
};

}  // namespace

core::HandlerTable error_handlers() { return handlers; }

}  // namespace ks::app
