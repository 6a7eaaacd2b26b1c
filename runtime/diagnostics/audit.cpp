/*
 * Finds imports and run-time host functions whose handlers do nothing or are missing, reports them
 * and, at the strictest level, refuses to run. audit_begin must come first: it stores the settings
 * that the other functions read and hooks check_hostfn into the registration of host functions.
 * audit_check_imports marks the end of start-up: until then a fake host function is only counted
 * and reported, afterwards a new one stops the host at once under StrictLevel::stop. Tables and
 * name lists are written only where the settings give a path.
 */
#include "diagnostics/audit.h"

#include <algorithm>
#include <atomic>

#include "base/env.h"
#include "core/dispatch.h"
#include "core/exit.h"
#include "core/hostfn_table.h"
#include "core/import_table.h"
#include "core/symbol_names.h"
#include "platform/library.h"

namespace ks::diagnostics {
namespace {

using core::buffered_printf;
using core::Handler;
using core::Import;
using core::string_printf;

[[clang::no_destroy]] AuditSettings settings;
// Raised by check_hostfn, which is hooked in only at the levels that list fakes. At the others it
// stays 0.
constinit std::atomic<int> fake_hostfns;
constinit std::atomic<bool> imports_checked;

bool lists_fakes() {
    return settings.level == StrictLevel::stop || settings.level == StrictLevel::report;
}

bool is_fake(const Handler& handler) { return handler.kind != Handler::Kind::real; }

std::string describe_fake(const Handler& handler) {
    if (handler.kind == Handler::Kind::empty)
        return "empty body";
    return handler.x0 ? string_printf("only returns the constant 0x%llx", *handler.x0)
                      : "only stores constants";
}

void check_hostfn(std::string_view name, const Handler& handler) {
    if (!is_fake(handler) || name.empty())
        return;
    ++fake_hostfns;
    buffered_printf(
        "STRICT: run-time host function \"%s\" is bound to a do-nothing handler (%s) that the "
        "audit does not white-list\n",
        name, describe_fake(handler));
    core::trace_printf("STRICT: run-time host function \"%s\": %s\n", name, describe_fake(handler));
    // Before the import check a fake only adds to the count, so audit_check_imports can stop once
    // everything is listed. Later that count is not looked at again, so the stop has to happen
    // here.
    if (settings.level == StrictLevel::stop && imports_checked)
        core::exit_printf(
            core::exit_refused,
            "STRICT: stopping (KS_STRICT=report lists everything without stopping)\n");
}

void write_report(const Path& path, std::string_view text) {
    if (!write_text(path, text))
        buffered_printf("audit: cannot write %s\n", path);
}

// The columns handler_rva, kind and x0. A handler's address counts from the host program's load
// address, wherever the handler lies.
std::string handler_columns(const Handler& handler, std::uintptr_t program_base) {
    const auto address = reinterpret_cast<std::uintptr_t>(handler.function);
    // Without a function the address is 0 and the kind -1. The last column is x0 in hexadecimal,
    // or -0 if no constant is known, which keeps that case apart from a known constant 0.
    return string_printf("%llx\t%d\t%s%llx", address ? address - program_base : 0,
                         handler.function ? std::to_underlying(handler.kind) : -1,
                         handler.x0 ? "" : "-", handler.x0.value_or(0));
}

void audit_dump_tsv(const Path& path, bool with_counts) {
    // Relies on the host program being the first module in the list.
    const std::uintptr_t program_base = platform::loaded_modules().front().base;
    std::string text = "# list\tname\tcalls\thandler_rva\tkind\tx0\tdata_redirect\n";
    for (const Import* import : core::import_table().imports()) {
        text += string_printf(
            "import\t%s\t%llu\t%s\t%d\n", import->name, with_counts ? import->calls.load() : 0,
            handler_columns(import->handler, program_base), import->data_redirect != nullptr);
    }
    for (const core::hostfn_row& row : core::hostfn_table().rows()) {
        // The fixed 0 fills the data_redirect column, so both kinds of row have seven columns and
        // share one heading.
        text += string_printf("hostfn\t%s\t%lld\t%s\t0\n", row.name, row.calls.load(),
                              handler_columns(row.handler, program_base));
    }
    write_report(path, text);
}

bool is_unanswered(const Import& import) {
    // An import that is redirected to data counts as answered, even without a function to call.
    return !import.handler.function && !import.data_redirect;
}

// Returns how many imports are fakes or unanswered.
int report_imports() {
    int fakes = 0, missing = 0;
    for (const Import* import : core::import_table().imports()) {
        fakes += is_fake(import->handler);
        missing += is_unanswered(*import);
        if (lists_fakes() && is_fake(import->handler))
            buffered_printf("STRICT: import \"%s\" is bound to a do-nothing handler (%s)\n",
                            import->name, describe_fake(import->handler));
        if (lists_fakes() && is_unanswered(*import))
            buffered_printf(
                "STRICT: import \"%s\" has no handler and no data (a call would return 0)\n",
                import->name);
    }
    // No white list is consulted here: 3 fakes and 2 unanswered imports are printed as 5 not
    // white-listed.
    buffered_printf(
        "fake audit: %d imports bound to do-nothing handlers, %d without handler or data; 0 "
        "white-listed as correct by semantics, %d NOT white-listed%s\n",
        fakes, missing, fakes + missing,
        settings.level == StrictLevel::off ? " (KS_STRICT=1 lists them and stops)" : "");
    return fakes + missing;
}

}  // namespace

StrictLevel strict_level(std::string_view text) {
    constexpr std::pair<std::string_view, StrictLevel> levels[] = {
        {"", StrictLevel::off},
        {"0", StrictLevel::off},
        {"report", StrictLevel::report},
        {"path", StrictLevel::path},
        {"pathreport", StrictLevel::path_report},
    };
    for (const auto& [name, level] : levels) {
        if (text == name)
            return level;
    }
    // Whatever the table does not hold means stop: 1, but also a misspelt or capitalised word such
    // as Report.
    return StrictLevel::stop;
}

// KS_IMPORT_COUNTS drives two settings: 1 counts every call, 2 also lists all counts, and unset or
// 0 leaves both off.
AuditSettings AuditSettings::from_environment() {
    return {
        .level = strict_level(env::text("KS_STRICT").value_or("")),
        .table_file = env::path("KS_AUDIT_DUMP"),
        .counts_file = env::path("KS_AUDIT_COUNTS"),
        .unbound_file = env::path("KS_DUMP_UNREG2"),
        .unhandled_file = env::path("KS_DUMP_UNREG_FINAL"),
        .count_every_call = !env::non_empty("KS_IMPORT_COUNTS").value_or("0").starts_with('0'),
        .list_all_counts = env::integer("KS_IMPORT_COUNTS").value_or(0) > 1,
    };
}

void audit_begin(const AuditSettings& chosen) {
    // Has to precede the call of lists_fakes below, which reads the stored copy.
    settings = chosen;
    fake_hostfns = 0;
    imports_checked = false;

    core::DispatchSettings& dispatch = core::dispatch_settings();
    // The counts file is filled from these counters, so asking for it turns counting on by itself.
    dispatch.count_every_call = settings.count_every_call || settings.counts_file;
    dispatch.list_all_counts = settings.list_all_counts;
    dispatch.trap_unbound_imports =
        settings.level == StrictLevel::stop || settings.level == StrictLevel::path;
    dispatch.on_new_hostfn = lists_fakes() ? check_hostfn : nullptr;
}

void audit_write_unhandled() {
    if (!settings.unhandled_file)
        return;
    std::string text;
    for (const Import* import : core::import_table().imports()) {
        // Unlike in is_unanswered, data does not exempt an import here. It only changes the
        // leading digit: 1 with data, 0 without.
        if (!import->handler.function)
            text += string_printf("%d %s\n", import->data_redirect != nullptr, import->name);
    }
    write_report(*settings.unhandled_file, text);
}

void audit_write_unbound() {
    if (!settings.unbound_file)
        return;
    std::string text;
    for (const Import* import : core::import_table().imports()) {
        const std::string_view name = import->name;
        // Imports from outside the SDK are left out, except for names that start with glslc.
        const bool of_sdk = core::is_sdk_symbol(name) || name.starts_with("glslc");
        if (of_sdk && is_unanswered(*import) && !name.contains("scp2nat") && !name.contains("S2N"))
            text += string_printf("%s\n", name);
    }
    write_report(*settings.unbound_file, text);
}

void audit_check_imports() {
    const int doubtful = report_imports() + fake_hostfns;
    // Asking for the table ends the run here with the normal exit code at every level, so fakes do
    // not lead to a refusal in such a run.
    if (settings.table_file) {
        audit_dump_tsv(*settings.table_file, false);
        core::exit_without_reports(core::exit_normal);
    }
    if (settings.level == StrictLevel::path || settings.level == StrictLevel::path_report) {
        buffered_printf(
            "STRICT(path): 0 imports have an open audit row; the run %s at the first one that is "
            "called\n",
            settings.level == StrictLevel::path ? "stops" : "reports");
    }
    imports_checked = true;
    // doubtful adds up fake imports, unanswered imports and fake host functions: 2, 1 and 1 give
    // 4. A single one is enough to refuse.
    if (settings.level == StrictLevel::stop && doubtful != 0) {
        buffered_printf("STRICT: %d binding(s) are neither real nor proven correct: stopping.\n",
                        doubtful);
        core::exit_without_reports(core::exit_refused);
    }
}

std::string audit_write_counts() {
    if (settings.counts_file)
        audit_dump_tsv(*settings.counts_file, true);
    return {};
}

}  // namespace ks::diagnostics
