// What the files of this folder give nn_os_install, and what it gives them.
#pragma once

#include "core/handler.h"
#include "core/result_code.h"
#include "os/os.h"

namespace ks::os {

using core::does_nothing;
using core::guest_address;
using core::GuestAddress;
using core::handler;
using core::host_handler_entry;
using core::ResultCode;
using core::returns;

const Hooks& hooks();

core::HandlerTable thread_handlers();
core::HandlerTable sleep_handlers();
core::HandlerTable thread_storage_handlers();
core::HandlerTable fiber_handlers();
core::HandlerTable lock_handlers();
core::HandlerTable counted_lock_handlers();  // replace some of the former under KS_MUTEXSTAT
core::HandlerTable wait_handlers();
core::HandlerTable once_handlers();
core::HandlerTable tick_handlers();
core::HandlerTable random_handlers();

}  // namespace ks::os
