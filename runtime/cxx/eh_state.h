// What each guest context knows about its exceptions. It is kept with the host fiber or thread
// that runs the context, so it needs no lock, moves with a fiber and ends with it.
#pragma once

#include <cstdint>

#include "core/guest.h"
#include "cxx/catch_chain.h"

namespace ks::cxx {

struct eh_state {
    core::GuestAddress in_flight = 0;   // from a throw until a landing pad is entered
    core::GuestAddress caught_top = 0;  // the head of a list through eh_header::next_caught
    std::int32_t uncaught_count = 0;

    bool operator==(const eh_state&) const = default;
};

// A state that is all zero may be given to another context, so look it up again after guest code
// has run. With KS_EH_STATE=table the states come from one table for the whole process.
eh_state& nncxxrt_eh_state(const Ctx& c);

CatchChain& running_catch_chain();

}  // namespace ks::cxx
