// The host's audit of its own bindings: which imports have no handler, and which a fake one.
#pragma once

#include <optional>
#include <string>

#include "base/files.h"

namespace ks::diagnostics {

enum class StrictLevel {
    off,
    stop,    // lists the fakes and refuses to run with any
    report,  // only lists them
    path,    // traps at the first call of an import without a handler
    path_report,
};

// Of a value of KS_STRICT.
StrictLevel strict_level(std::string_view text);

struct AuditSettings {
    StrictLevel level = StrictLevel::off;
    std::optional<Path> table_file;      // written after the audit, which then ends the host
    std::optional<Path> counts_file;     // the same table with call counts, written at exit
    std::optional<Path> unbound_file;    // the names of the SDK's functions that nobody answers
    std::optional<Path> unhandled_file;  // every import that has no handler of the host's
    bool count_every_call = false;
    bool list_all_counts = false;

    static AuditSettings from_environment();
};

// Before the first handler is registered.
void audit_begin(const AuditSettings& settings);

// After the C++ run time's, and before lifted SDK code fills the gaps.
void audit_write_unhandled();

// After the last one.
void audit_write_unbound();
void audit_check_imports();

// An exit report, which prints nothing.
std::string audit_write_counts();

}  // namespace ks::diagnostics
