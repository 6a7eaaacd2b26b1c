// Who answers what: the handlers and data bound to the game's imports, and the host functions
// that are handed to the game as function pointers.
//
// Names are written as in a table's rows (handler.h). Imports are bound on the first thread,
// before the game runs; hostfn_register may be called at any time, from any thread.
#pragma once

#include <cstdint>
#include <string_view>

#include "core/guest.h"
#include "core/handler.h"

namespace ks::core {

// Binds every import that a row names, in place of any handler it had. A row that names no import
// is no error: lifted SDK code may call it by name.
void register_handlers(HandlerTable table);

// The same, but only where nothing is bound yet.
void register_fallback_handlers(HandlerTable table);

// The handler of the first import of that name, or null.
GuestFunction import_handler_lookup(std::string_view name);

// The same, or else that of the newest row for that name, or null.
GuestFunction handler_lookup(std::string_view name);

// The same for a handler that the caller cannot do without: ends the host if there is none.
GuestFunction required_handler(std::string_view name);

// Makes `data` the variable that the game imports under that name. Has no effect on an image
// that is already loaded.
void import_set_data_redirect(std::string_view name, const void* data);

// The address at which the game calls that import; 0 when it has no such import.
GuestAddress import_stub_address(std::string_view name);

// The guest address of a host function, for procedure tables, virtual tables and callbacks. A
// name that is registered again keeps its address and its first handler.
GuestAddress hostfn_register(std::string_view name, Handler handler);

// The host function that this thread entered last, and how often it has been called, the running
// call included.
const char* hostfn_current_name();
std::int64_t hostfn_current_calls();

}  // namespace ks::core
