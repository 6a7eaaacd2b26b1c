// The network: the configuration service says that there is none, and sockets reach only this PC.
#pragma once

#include "core/handler.h"

namespace ks::net {

// The requests of nn::nifm.
void nifm_install();

// Sockets, addresses and the rest of nn::nifm. These take the place of lifted SDK code, so they are
// installed after it.
void nnsvc_install();

core::HandlerTable byte_order_handlers();

}  // namespace ks::net
