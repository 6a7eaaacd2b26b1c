// The functions with catch clauses that are running on one host stack, outermost first.
#pragma once

#include <vector>

#include "core/guest.h"

namespace ks::cxx {

struct catch_frame;

// Frames are known by their CFA, which falls with every call. The links are kept here and not in
// the frames, because the guest's own longjmp drops frames unannounced: what it leaves behind lies
// below every frame that still runs, and goes when one of those is next asked for.
class CatchChain {
public:
    // After a tail call, the new frame takes the place of its caller's.
    void enter(const Ctx& c, core::GuestAddress cfa, catch_frame& frame) {
        leave(c, cfa);
        links_.push_back({&c, cfa, &frame});
    }

    // Forgets the frame at `cfa` and all below it.
    void leave(const Ctx& c, core::GuestAddress cfa) {
        while (ends_in(c) && links_.back().cfa <= cfa)
            links_.pop_back();
    }

    // Forgets all below `cfa`, and returns the frame at it, if there is one.
    catch_frame* unwind_to(const Ctx& c, core::GuestAddress cfa) {
        leave(c, cfa - 1);
        return ends_in(c) && links_.back().cfa == cfa ? links_.back().frame : nullptr;
    }

private:
    struct Link {
        const Ctx* context;
        core::GuestAddress cfa;
        catch_frame* frame;
    };

    bool ends_in(const Ctx& c) const { return !links_.empty() && links_.back().context == &c; }

    std::vector<Link> links_;
};

}  // namespace ks::cxx
