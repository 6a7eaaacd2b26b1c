// What the files of this folder give its install functions.
#pragma once

#include "core/handler.h"
#include "core/result_code.h"
#include "services/app/app.h"

namespace ks::app {

using core::does_nothing;
using core::GuestAddress;
using core::handler;
using core::host_handler_entry;
using core::ResultCode;
using core::returns;

// Read this at the time of use: sdk_basic_install replaces the contents, and what was copied out
// earlier would still be the defaults.
const Hooks& hooks();

core::HandlerTable binary_file_handlers();
core::HandlerTable c_wrapper_handlers();
core::HandlerTable digest_handlers();
core::HandlerTable error_handlers();
core::HandlerTable exit_section_handlers();
core::HandlerTable language_code_handlers();
// Apart from language_code_handlers because it is registered outright, while that one is only a
// fallback. notification_handlers and exit_section_handlers are split the same way.
core::HandlerTable language_handlers();
core::HandlerTable nfp_handlers();
core::HandlerTable notification_handlers();
core::HandlerTable operation_handlers();
core::HandlerTable play_report_handlers();
core::HandlerTable program_switch_handlers();
core::HandlerTable stand_in_handlers();
core::HandlerTable value_handlers();

}  // namespace ks::app
