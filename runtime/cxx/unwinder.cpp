/*
 * Carries a guest exception from its throw to the landing pad that takes it. A throw walks the
 * guest stack twice from the same context: the first walk only looks for a handler and ends the
 * program if there is none, the second enters cleanups and finally the handler. A cleanup runs as
 * a nested call and comes back through unwind_resume, which starts a new walk; a handler is
 * reached by longjmp into the unwind_catch_frame of its function. unwind_install must run first,
 * since pads are found through the resume table it stores.
 */
#include "cxx/unwinder.h"

#include <algorithm>
#include <atomic>
#include <csetjmp>

#include "base/env.h"
#include "core/function_table.h"
#include "core/trace.h"
#include "cxx/eh_state.h"
#include "cxx/frame_walk.h"
#include "cxx/personality.h"
#include "cxx/reports.h"
#include "libc/jumps.h"
#include "os/once.h"

namespace ks::cxx {

using core::buffered_printf;
using core::GuestAddress;

struct catch_frame {
    // Written after setjmp and read after longjmp. A local object changed in between has an
    // indeterminate value unless it is volatile.
    const NroResume* volatile entry;  // where the unwinder wants it to go on
    std::jmp_buf jump;
};

namespace {

using Kind = frame_result::Kind;

// Set during start-up.
constinit std::span<const NroResume> resume_table;
constinit bool log_everything = false;

// throws rises once per unwind_throw and not when a cleanup resumes, so one exception that passes
// three cleanups counts as 1 thrown and 3 run.
constinit std::atomic<std::int64_t> throws, cleanups_run, cleanups_skipped;

const NroResume* unwind_resume_lookup(GuestAddress landing_pad) {
    // Needs the table sorted by lp. With pads 0x100 and 0x300, a search for 0x200 stops at the row
    // of 0x300, and the equality test turns that into null.
    const auto row = std::ranges::lower_bound(resume_table, landing_pad, {}, &NroResume::lp);
    return row != resume_table.end() && row->lp == landing_pad ? &*row : nullptr;
}

void unwind_catch_frame(Ctx* c, ResumableBody body) {
    CatchChain& chain = running_catch_chain();
    const GuestAddress cfa = c->x[core::stack_pointer];
    const char* const host_name = c->host_name;
    const GuestAddress host_caller = c->host_caller;
    catch_frame frame;  // not zeroed: every call of a function that catches comes this way
    chain.enter(*c, cfa, frame);
    if (setjmp(frame.jump) == 0) {
        body(c, 0);
    } else {
        // The unwinder cleared host_name before it jumped. The saved copies are not modified after
        // setjmp, so they still hold their values here.
        c->host_name = host_name;
        c->host_caller = host_caller;
        frame.entry->fn(c, frame.entry->lp);
    }
    chain.leave(*c, cfa);
}

// The frames that an exception passes, from the caller of the running handler outwards.
class Walk {
public:
    struct Frame {
        unwind_regs regs;
        GuestAddress cfa;
        GuestAddress function;
        GuestAddress lsda;
        frame_result result;
    };

    Walk(const Ctx& c, const eh_header* exception)
        : exception_(exception), regs_(unwind_regs::of_caller(c)) {}

    // The next frame that has a landing pad for the exception.
    std::expected<Frame, UnwindFailure> next_pad() {
        constexpr int frame_limit = 4096;
        // steps_ belongs to the walk, so the limit covers all calls of next_pad together. It also
        // ends a walk over a stack whose frames form a loop.
        while (steps_ < frame_limit) {
            // unwind_step_frame turns regs_ into the caller's registers, but a landing pad needs
            // those of its own frame, hence the copy. The stack pointer after the step is the CFA
            // of the frame just left.
            const unwind_regs own = regs_;
            const auto fde = unwind_step_frame(regs_);
            if (!fde)
                return std::unexpected(fde.error());
            ++steps_;
            const GuestAddress cfa = regs_.x[core::stack_pointer];
            const frame_result result = eh_personality(*fde, own.call_address(), exception_);
            if (log_everything) {
                constexpr const char* kinds[] = {"-", "cleanup", "HANDLER"};
                buffered_printf("unwind:   f_%llx call at %llx cfa %llx: %s\n", fde->function_start,
                                own.call_address(), cfa, kinds[std::to_underlying(result.kind)]);
            }
            if (result.kind != Kind::nothing)
                return Frame{own, cfa, fde->function_start, fde->lsda, result};
        }
        return std::unexpected("frame limit");
    }

    int steps() const { return steps_; }

private:
    const eh_header* exception_;
    unwind_regs regs_;
    int steps_ = 0;
};

// The walk works on its own registers and leaves the context's alone, so the unwind_resume that
// follows starts from the same frame. Cleanups met on the way are passed over.
void search_for_handler(Ctx& c, GuestAddress exception) {
    constexpr std::int64_t announced_throws = 3;
    const std::int64_t number = ++throws;
    Walk walk(c, header_of(exception));
    auto frame = walk.next_pad();
    while (frame && frame->result.kind != Kind::handler)
        frame = walk.next_pad();

    if (!frame) {
        buffered_printf("\nunwind: %s thrown at 0x%llx: no handler in %d frames (%s)\n",
                        nncxxrt_type_name(exception), core::guest_caller(c), walk.steps(),
                        frame.error());
        nncxxrt_terminate_report(c, "no handler");
    }
    const GuestAddress pad = frame->result.landing_pad;
    // Tested before a cleanup has run, so a handler that cannot be entered ends the program with
    // the stack of the throw intact.
    if (!unwind_resume_lookup(pad)) {
        buffered_printf(
            "\nunwind: %s thrown at 0x%llx has its handler at %llx in main, which has no resume "
            "entry (main is lifted without them; lift it again with resume entries)\n",
            nncxxrt_type_name(exception), core::guest_caller(c), pad);
        nncxxrt_terminate_report(c, "the handler cannot be entered");
    }
    // steps counts the handler's own frame too: a handler in the third frame is reported as 2
    // frames up.
    if (number <= announced_throws || log_everything) {
        buffered_printf(
            "unwind: throw #%ld of %s at 0x%llx: handler in main f_%llx (landing pad %llx), %d "
            "frames up\n",
            number, nncxxrt_type_name(exception), core::guest_caller(c), frame->function, pad,
            walk.steps() - 1);
    }
}

[[noreturn]] void unwind_enter_landing_pad(Ctx& c, GuestAddress exception, eh_header* header,
                                           const Walk::Frame& frame, const NroResume& entry) {
    if (header) {
        header->adjusted_pointer = frame.result.adjusted_pointer;
        header->selector = static_cast<std::int32_t>(frame.result.selector);
        header->lsda = frame.lsda;
    }
    nncxxrt_eh_state(c).in_flight = 0;
    if (frame.result.kind == Kind::cleanup)
        ++cleanups_run;
    // x0 and x1 are set after the restore, so the frame's old values cannot replace them. The pad
    // expects the address of the unwind header, which lies directly before the exception object,
    // and the selector that tells it which clause matched.
    frame.regs.write_to(c);
    c.x[0] = exception - sizeof(UnwindHeader);
    c.x[1] = frame.result.selector;
    c.host_name = nullptr;
    os::abandon_unwound_once_calls(c);
    libc::abandon_unwound_jumps(c);

    catch_frame* const target = running_catch_chain().unwind_to(c, frame.cfa);
    if (target && frame.result.kind == Kind::handler) {
        // entry refers to a row of the resume table and not to this stack, so the pointer outlives
        // the jump.
        target->entry = &entry;
        std::longjmp(target->jump, 1);
    }
    entry.fn(&c, entry.lp);  // a cleanup, or a handler that only calls std::terminate
    // Reached only if the pad returns. A cleanup that ends in unwind_resume does not.
    buffered_printf(
        "\nunwind: f_%llx handled an exception but was not entered through nro_catch_call (frame "
        "%llx)\n",
        frame.function, frame.cfa);
    nncxxrt_terminate_report(c, "no host frame to return to");
}

}  // namespace

void unwind_install(GameEhBind* game_eh_bind) {
    log_everything = env::is_set("KS_UNWIND_LOG");
    if (!unwind_register_module(core::image_base, core::game_library().layout.image_size))
        buffered_printf("nncxxrt: the exception tables of main were not found\n");

    const void* table = nullptr;
    int count = 0;
    if (game_eh_bind)
        game_eh_bind(unwind_catch_frame, &table, &count);
    const auto* rows = static_cast<const NroResume*>(table);
    // Without game_eh_bind this is an empty span, and every lookup then finds nothing.
    resume_table = {rows, static_cast<std::size_t>(count)};
    core::function_table().add_resume_entries(core::game_library().fn_table, resume_table);
    core::trace_printf(
        "nncxxrt: main %s\n",
        game_eh_bind
            ? "has landing-pad resume entries"
            : "was lifted without resume entries (exceptions cannot be handled in main code)");
}

void unwind_throw(Ctx& c, GuestAddress exception) {
    search_for_handler(c, exception);
    unwind_resume(c, exception);
}

void unwind_resume(Ctx& c, GuestAddress exception) {
    constexpr std::int64_t announced_skips = 8;
    eh_header* const header = header_of(exception);
    // The loop has no exit of its own: it ends by entering a pad or by ending the program. Only a
    // cleanup without a resume entry leads to another round.
    for (Walk walk(c, header);;) {
        const auto frame = walk.next_pad();
        if (!frame) {
            buffered_printf("\nunwind: ran out of frames while unwinding (%s)\n", frame.error());
            nncxxrt_terminate_report(c, "unwinding ran past the last frame");
        }
        const GuestAddress pad = frame->result.landing_pad;
        if (const NroResume* entry = unwind_resume_lookup(pad))
            unwind_enter_landing_pad(c, exception, header, *frame, *entry);
        if (frame->result.kind == Kind::handler)
            nncxxrt_terminate_report(c, "the handler is in code without resume entries");
        if (++cleanups_skipped <= announced_skips)
            buffered_printf("unwind: clean-up pad %llx in main skipped (no resume entry)\n", pad);
    }
}

std::string unwind_report() {
    if (throws == 0)
        return {};
    return core::string_printf(
        "unwind: %ld exceptions thrown, %ld clean-up pads run, %ld skipped\n", throws.load(),
        cleanups_run.load(), cleanups_skipped.load());
}

}  // namespace ks::cxx
