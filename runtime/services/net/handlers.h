// What the files of this folder share.
#pragma once

#include "core/handler.h"

namespace ks::net {

using core::handler;
using core::host_handler_entry;

constexpr int family_ipv4 = 2;

core::HandlerTable address_handlers();
core::HandlerTable socket_handlers();

}  // namespace ks::net
