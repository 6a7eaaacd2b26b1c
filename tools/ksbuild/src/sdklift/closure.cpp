/*
 * Starts from the roots and lifts functions to C until no new one turns up. A worklist drives it:
 * lift() translates one address range, and the calls, fall-throughs and taken addresses found
 * there queue further functions. emit_call decides what each call becomes, and host functions get
 * an index into host_names instead of a body. The translation of a function's last instruction
 * leaves behind whether its call returns, which falls_through reads, so those two steps must stay
 * adjacent.
 */
#include "sdklift/closure.h"

#include <algorithm>
#include <unordered_set>

#include "base/text.h"
#include "lifter/discovery.h"
#include "lifter/translate/translate.h"
#include "sdklift/call_rules.h"
#include "sdklift/references.h"

namespace ks::sdklift {
namespace {

using a64::Instruction;
using a64::instruction_size;

// The mask keeps the top six bits, so this matches B with any offset but not BL, whose top bit is
// set.
constexpr a64::Pattern plain_branch{0xfc000000, 0x14000000};
// A stub may lead to another stub; the bound also ends a cycle of them.
constexpr int most_chained_stubs = 4;
constexpr Address adrp_reach = 8 * instruction_size;

class Closure {
public:
    Closure(const SdkImage& sdk, const RootList& roots, const NameSet& imports)
        : sdk_(sdk),
          code_(sdk.code()),
          roots_(roots),
          imports_(imports),
          starts_(roots.roots.begin(), roots.roots.end()) {
        // The starts are complete before the first lift and do not grow later, so a function's
        // extent does not depend on the order of lifting.
        std::ranges::copy(lifter::scan_calls(code_), std::inserter(starts_, starts_.end()));
    }

    LiftedSdk run() && {
        for (const Address root : roots_.roots)
            queue(root);
        // Goes by index because lift() appends to the list, which would invalidate iterators.
        for (std::size_t next = 0; next < worklist_.size(); ++next)
            lift(worklist_[next]);
        return std::move(result_);
    }

private:
    void queue(Address address) {
        // Each address enters the list once, so recursion and shared callees end.
        if (queued_.insert(address).second)
            worklist_.push_back(address);
    }

    // A function runs up to the next known start.
    Address end_of(Address start) const {
        // Strictly after `start`, which is usually a known start itself.
        const auto next = starts_.upper_bound(start);
        return next == starts_.end() ? code_.text_end() : *next;
    }

    std::string display_name(Address address) const {
        if (const auto names = sdk_.function_names(address); !names.empty())
            return names.front();
        const auto named = roots_.names.find(address);
        return named != roots_.names.end() ? named->second
                                           : fmt::format("sub_{:x}", address - sdk_base);
    }

    void lift(Address start) {
        lifter::FunctionRange range{.start = start, .end = end_of(start)};
        std::string statements;
        // Every instruction gets a label, so that a goto can reach any of them. `range` goes by
        // reference, and its needs_dispatch is read only after the loop.
        for (Address at = start; at < range.end; at += instruction_size)
            statements += fmt::format("\nL_{:x}: {}", at, translate(range, at));
        result_.instruction_count += (range.end - start) / instruction_size;

        std::string ending = "return;";
        // Must follow the loop directly, while last_call_returns_ still speaks of the last
        // instruction.
        if (falls_through(range)) {
            // The ending calls the next function by its address, so that one needs a body too.
            queue(range.end);
            ending = fmt::format("{} return;", lifter::emit_call(range.end));
        }
        queue_taken_addresses(range);
        result_.functions.push_back({
            .address = start,
            .name = display_name(start),
            .body = fmt::format(
                "static void f_{0:x}(Ctx *c) {{\n  c->fn = 0x{0:x}ULL;{1}{2}\n  {3}{4}\n}}", start,
                range.needs_dispatch ? "\n  uint64_t jt = 0;" : "", statements, ending,
                range.needs_dispatch ? dispatch_block(range) : ""),
            .has_svc = statements.contains("guest_svc"),
        });
    }

    std::string translate(lifter::FunctionRange& range, Address address) {
        // Reset for each instruction, so that an earlier call that does not return says nothing
        // about this one.
        last_call_returns_ = true;
        const Instruction instruction = code_.instruction_at(address);
        const lifter::Translation text = lifter::translate(
            range, [this](Address target) { return emit_call(target); }, instruction.word, address);
        if (text)
            return *text;
        // One unknown word does not stop the lift: it is recorded, and a guest_unimpl statement
        // takes its place.
        result_.untranslated.push_back({address, instruction.word, text.error()});
        return fmt::format("guest_unimpl(0x{:x}ULL, 0x{:08x}U, \"{}\");", address, instruction.word,
                           text.error());
    }

    // Right after the function's last instruction was translated. A conditional branch falls
    // through wherever it leads; a zero word is padding.
    bool falls_through(const lifter::FunctionRange& range) const {
        if (range.end >= code_.text_end())
            return false;
        const Instruction last = code_.instruction_at(range.end - instruction_size);
        // A last BL counts as leaving only if its callee does not return; otherwise control goes
        // on into the next function.
        const bool leaves = last.word == 0 || last.is(plain_branch) || last.is(a64::br) ||
                            last.is(a64::ret) || (last.is(a64::bl) && !last_call_returns_);
        return !leaves;
    }

    // Stands after the function's final return, so only a goto reaches it. An address outside the
    // range goes to call_indirect.
    static std::string dispatch_block(const lifter::FunctionRange& range) {
        std::string text = "\nL_dispatch: switch (jt) {";
        for (Address at = range.start; at < range.end; at += instruction_size)
            text += fmt::format("\n  case 0x{0:x}ULL: goto L_{0:x};", at);
        return text + "\n  default: call_indirect(c, jt); return; }";
    }

    // A function whose address the code forms may be called through a pointer later.
    void queue_taken_addresses(const lifter::FunctionRange& range) {
        PageTracker pages;
        for (Address at = range.start; at < range.end; at += instruction_size) {
            const Instruction instruction = code_.instruction_at(at);
            std::optional<Address> taken;
            if (const auto reference = pages.step(instruction, at)) {
                // A reference further than adrp_reach from its page is not taken. A formed address
                // is used as it is; a loaded slot is looked up for the code it points to.
                if (reference->distance <= adrp_reach)
                    taken = reference->kind == Reference::address
                                ? reference->value
                                : sdk_.code_slot(reference->value);
            } else if (instruction.is(a64::adr)) {
                // An address inside the function itself is not a function to lift.
                if (const Address target = instruction.pc_relative(at);
                    target < range.start || target >= range.end)
                    taken = target;
            }
            // A named symbol is required as well, so that data which merely looks like code is not
            // lifted.
            if (taken && sdk_.may_be_function(*taken) && !sdk_.function_names(*taken).empty())
                queue(*taken);
        }
    }

    std::string emit_call(Address target) {
        for (int followed = 0; followed < most_chained_stubs; ++followed) {
            const lifter::DynamicSymbol* stub = lifter::stub_symbol(code_, target);
            if (!stub)
                break;
            // An import has no code to follow, so it goes to the host by name without the call
            // rules.
            if (!stub->defined())
                return host_call(stub->text);
            target = code_.address_of(*stub);
        }

        const bool is_root = std::ranges::count(roots_.roots, target) != 0;
        const Callee callee =
            classify_callee(sdk_.function_names(target), is_root, roots_, imports_);
        // Kept for falls_through, in case this call is the function's last instruction.
        last_call_returns_ = callee.returns();
        // Calls that do not return carry their own return, in braces so that they remain one
        // statement.
        switch (callee.kind) {
        case Callee::setjmp: return "SDK_SETJMP(c);";
        case Callee::longjmp: return "{ sdk_longjmp(c); return; }";
        case Callee::trap:
            return fmt::format("{{ sdk_trap_call(c, {}); return; }}",
                               c_string_literal(callee.name));
        case Callee::host_throw: return fmt::format("{{ {} return; }}", host_call(callee.name));
        case Callee::host: return host_call(callee.name);
        case Callee::lifted: break;
        }

        // Data among the code can read as a branch to anywhere, which is an error only when it
        // runs.
        if (!code_.in_text(target))
            return fmt::format("guest_trap(\"branch out of the text\", 0x{:x}ULL);",
                               std::uint64_t(target));
        // Queued only after the check above, so a stray branch never puts an address outside the
        // text on the list.
        queue(target);
        return lifter::emit_call(target);
    }

    std::string host_call(std::string_view name) {
        // The size is read before the insertion, so the first name gets 0 and the index matches
        // its place in host_names. A repeated name keeps its index.
        const auto [entry, is_new] =
            host_indices_.try_emplace(std::string(name), host_indices_.size());
        if (is_new)
            result_.host_names.emplace_back(name);
        return fmt::format("sdk_host_call(c, {});", entry->second);
    }

    const SdkImage& sdk_;
    const lifter::Image& code_;
    const RootList& roots_;
    const NameSet& imports_;
    // Ordered, as end_of searches for the next start.
    std::set<Address> starts_;
    std::unordered_set<Address> queued_;
    // Never shrinks; run() keeps its own position in it.
    std::vector<Address> worklist_;
    std::unordered_map<std::string, std::size_t> host_indices_;
    bool last_call_returns_ = true;
    LiftedSdk result_;
};

}  // namespace

LiftedSdk lift_closure(const SdkImage& sdk, const RootList& roots, const NameSet& imports) {
    return Closure(sdk, roots, imports).run();
}

}  // namespace ks::sdklift
