#include "lifter/emitter.h"

#include <algorithm>
#include <set>
#include <span>

#include "lifter/fps/census.h"
#include "lifter/fps/patch.h"
#include "lifter/translate/format_text.h"
#include "lifter/translate/operands.h"

namespace ks::lifter::eh {
namespace {

// Upper bounds of what the text holds besides the statements.
constexpr std::size_t label_size = sizeof "\nL_ffffffffffffffff: ";
constexpr std::size_t case_size = sizeof "\n  case 0xffffffffffffffffULL: goto L_ffffffffffffffff;";
constexpr std::size_t head_and_tail_size = 1024;

// Whether control can run off the end of a function into the next.
bool falls_through(const Image& image, const FunctionRange& range) {
    if (range.end >= image.text_end())
        return false;
    const a64::Instruction last = image.instruction_at(range.end - a64::instruction_size);
    return !last.is(a64::b) && !last.is(a64::br) && !last.is(a64::ret);
}

class FunctionEmitter {
public:
    FunctionEmitter(const LiftPlan& plan, Address entry)
        : plan_(plan), range_(plan.extent_of(entry)) {}

    Result<EmittedFunction> emit() && {
        if (const DynamicSymbol* symbol = stub_symbol(plan_.image, range_.start))
            write_stub(*symbol);
        else
            KS_TRY(write_function());
        return std::move(result_);
    }

private:
    // Through a buffer on the stack, which is much faster than an iterator into the string.
    template <class Format, class... Args>
    void write(const Format& format, Args&&... args) {
        fmt::memory_buffer buffer;
        fmt::format_to(fmt::appender(buffer), format, std::forward<Args>(args)...);
        result_.text.append(buffer.data(), buffer.size());
    }

    // Nothing outside the text becomes a function. Data between functions often reads as such a
    // branch, so it is an error only when it runs.
    std::string call(Address target) const {
        if (!plan_.image.in_text(target))
            return format_text(FMT_COMPILE("guest_trap(\"branch out of the text\", {});"),
                               address_constant(target));
        return emit_call(target);
    }

    void write_stub(const DynamicSymbol& symbol) {
        write_plain_entry(symbol.defined()
                              ? call(plan_.image.address_of(symbol))
                              : format_text(FMT_COMPILE("host_import(c, {});"), symbol.index));
    }

    void write_plain_entry(std::string_view statement) {
        write(FMT_COMPILE("void f_{:x}(Ctx *c) {{ {} }}"), range_.start, statement);
    }

    Result<> write_function() {
        LiftedRange lifted =
            lift_range(plan_.image, [this](Address target) { return call(target); }, range_);
        KS_TRY(hook_counters(lifted.statements));
        const std::vector<Statement>& statements = lifted.statements;
        result_.instructions = statements.size();
        result_.untranslated = lifted.untranslated;

        const std::span<const Address> pads = landing_pads();
        const bool catches = plan_.tables.catch_functions.contains(range_.start);
        const bool resumable = catches || !pads.empty();

        result_.text.reserve(text_size(statements));
        write_head(resumable);
        write_resume_switch(pads);
        for (const Statement& statement : statements)
            write_statement(statement);
        write(FMT_COMPILE("\n  {}return;"),
              falls_through(plan_.image, range_) ? call(range_.end) + " " : "");
        if (range_.needs_dispatch)
            write_dispatch(statements);
        write(FMT_COMPILE("\n}}"));
        if (resumable) {
            write(FMT_COMPILE("\n"));
            write_plain_entry(
                catches ? format_text(FMT_COMPILE("nro_catch_call(c, u_{:x});"), range_.start)
                        : format_text(FMT_COMPILE("u_{:x}(c, 0);"), range_.start));
        }
        return {};
    }

    Result<> hook_counters(std::vector<Statement>& statements) const {
        const auto text_at = [&](Address address) -> std::string& {
            return statements[(address - range_.start) / a64::instruction_size].text;
        };
        for (const fps::CounterSite& site : fps::listed_sites(plan_.image, range_))
            text_at(site.op) = KS_TRY(fps::patch_op(site, text_at(site.op)));
        if (plan_.census) {
            std::set<Address> reported;
            for (const fps::CounterSite& site : fps::scan_sites(plan_.image, range_)) {
                if (reported.insert(site.store).second)
                    text_at(site.store).insert(0, fps::census_call(site) + ' ');
            }
        }
        return {};
    }

    // Enough for the whole text, so that it is never copied as it grows.
    std::size_t text_size(const std::vector<Statement>& statements) const {
        std::size_t size = head_and_tail_size + (statements.size() + 1) * case_size;
        for (const Statement& statement : statements)
            size += label_size + statement.text.size();
        return size + (range_.needs_dispatch ? statements.size() * case_size : 0);
    }

    void write_statement(const Statement& statement) {
        write(FMT_COMPILE("\nL_{:x}: "), statement.address);
        result_.text += statement.text;
    }

    std::span<const Address> landing_pads() const {
        const std::vector<Address>& pads = plan_.tables.landing_pads;
        return {std::ranges::lower_bound(pads, range_.start),
                std::ranges::lower_bound(pads, range_.end)};
    }

    void write_head(bool resumable) {
        write(FMT_COMPILE("void {0}_{1:x}(Ctx *c{2}) {{\n  c->fn = 0x{1:x}ULL;"),
              resumable ? 'u' : 'f', range_.start, resumable ? ", uint64_t rp" : "");
        if (range_.needs_dispatch)
            write(FMT_COMPILE("\n  uint64_t jt = 0;"));
    }

    void write_case(Address address) {
        write(FMT_COMPILE("\n  case 0x{0:x}ULL: goto L_{0:x};"), address);
    }

    void write_resume_switch(std::span<const Address> pads) {
        if (pads.empty())
            return;
        write(FMT_COMPILE("\n  if (rp) switch (rp) {{"));
        for (const Address pad : pads) {
            write_case(pad);
            result_.resume_pairs.push_back({pad, range_.start});
        }
        write(FMT_COMPILE(
            "\n  default: guest_trap(\"resume at an address that is not a landing pad of this "
            "function\", rp); }}"));
    }

    // A computed jump to any instruction of the function stays inside it; others are tail calls.
    void write_dispatch(const std::vector<Statement>& statements) {
        write(FMT_COMPILE("\nL_dispatch: switch (jt) {{"));
        for (const Statement& statement : statements)
            write_case(statement.address);
        write(FMT_COMPILE("\n  default: call_indirect(c, jt); return; }}"));
    }

    const LiftPlan& plan_;
    FunctionRange range_;
    EmittedFunction result_;
};

}  // namespace

FunctionRange LiftPlan::extent_of(Address function) const {
    const auto next = std::ranges::upper_bound(entries, function);
    return {function, next == entries.end() ? image.text_end() : *next};
}

LiftedRange lift_range(const Image& image, const CallEmitter& call, FunctionRange& range) {
    LiftedRange lifted;
    lifted.statements.reserve((range.end - range.start) / a64::instruction_size);
    for (Address at = range.start; at < range.end; at += a64::instruction_size) {
        const std::uint32_t word = image.instruction_at(at).word;
        Translation text = translate(range, call, word, at);
        if (!text) {
            ++lifted.untranslated;
            text = format_text(FMT_COMPILE("guest_unimpl(0x{:x}ULL, 0x{:08x}U, \"{}\");"), at, word,
                               text.error());
        }
        lifted.statements.push_back({at, *std::move(text)});
    }
    return lifted;
}

Result<EmittedFunction> emit_function(const LiftPlan& plan, Address entry) {
    return FunctionEmitter(plan, entry).emit();
}

void collect_callees(const LiftPlan& plan, Address entry, std::vector<Address>& callees) {
    const Image& image = plan.image;
    const auto add = [&](Address target) {
        if (image.in_text(target))
            callees.push_back(target);
    };
    if (const DynamicSymbol* symbol = stub_symbol(image, entry)) {
        if (symbol->defined())
            add(image.address_of(*symbol));
        return;
    }
    const FunctionRange range = plan.extent_of(entry);
    for (Address at = range.start; at < range.end; at += a64::instruction_size) {
        const a64::Instruction insn = image.instruction_at(at);
        if (insn.is_direct_branch() && (insn.is(a64::bl) || !range.contains(insn.target(at))))
            add(insn.target(at));
    }
    if (falls_through(image, range))
        add(range.end);
}

}  // namespace ks::lifter::eh
