/*
 * Finds the exception state of a guest context in one of two stores. By default it searches a list
 * that hangs on the running fiber and grows on demand; the environment setting selects a fixed
 * table for the process, whose slots are claimed atomically. The catch chain stays with the fiber
 * in both cases.
 */
#include "cxx/eh_state.h"

#include <array>
#include <atomic>
#include <forward_list>

#include "base/env.h"
#include "core/exit.h"
#include "platform/fiber.h"

namespace ks::cxx {
namespace {

class FiberStates : public platform::FiberData {
public:
    static FiberStates& running() {
        std::unique_ptr<platform::FiberData>& data = platform::running_fiber_data();
        if (!data) [[unlikely]]
            data = std::make_unique<FiberStates>();
        return static_cast<FiberStates&>(*data);
    }

    // Nearly always there is one context. Others are scratch contexts, which come and go.
    eh_state& of(const Ctx& c) {
        Entry* idle = nullptr;
        for (Entry& entry : entries_) {
            if (entry.context == &c)
                return entry.state;
            // An all-zero state has nothing to lose, so its entry can be reused. The search still
            // goes on, because the context's own entry may come later.
            if (entry.state == eh_state{})
                idle = &entry;
        }
        Entry& entry = idle ? *idle : entries_.emplace_front();
        entry.context = &c;
        return entry.state;
    }

    CatchChain& catch_chain() { return catch_chain_; }

private:
    struct Entry {
        const Ctx* context;
        eh_state state;
    };

    // A list, so that references handed out earlier stay valid when an entry is added.
    std::forward_list<Entry> entries_;
    CatchChain catch_chain_;
};

// Open addressing; slots are claimed and never given back.
class SharedStates {
public:
    eh_state& of(const Ctx& c) {
        constexpr std::uint64_t spread = 2481;
        // Contexts 64 bytes apart get homes 2481 slots apart. As that number is odd and the table
        // has 4096 slots, 4096 such neighbours all get different homes.
        const std::size_t home = (core::guest_address(&c) >> 6) * spread;
        for (std::size_t probe = 0; probe < slots_.size(); ++probe) {
            Slot& slot = slots_[(home + probe) % slots_.size()];
            const Ctx* owner = nullptr;
            // A failed exchange puts the present owner into `owner`, so this accepts both a slot
            // claimed just now and one that the context already had.
            if (slot.context.compare_exchange_strong(owner, &c) || owner == &c)
                return slot.state;
        }
        core::exit_printf(core::exit_fatal_report,
                          "\nC++ RUNTIME: no memory for an exception state\n");
    }

private:
    struct Slot {
        std::atomic<const Ctx*> context;
        eh_state state;
    };

    std::array<Slot, 4096> slots_;
};

constinit SharedStates shared_states;

}  // namespace

eh_state& nncxxrt_eh_state(const Ctx& c) {
    static const bool shared = env::text("KS_EH_STATE") == "table";
    return shared ? shared_states.of(c) : FiberStates::running().of(c);
}

CatchChain& running_catch_chain() { return FiberStates::running().catch_chain(); }

}  // namespace ks::cxx
