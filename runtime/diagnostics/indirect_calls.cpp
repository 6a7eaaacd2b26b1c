/*
 * Records which guest functions are called indirectly, from where and with what first arguments,
 * and can force one byte of an object as a function is called. indirect_calls_start stores the
 * settings and hooks observe into the dispatcher; observe then feeds the sampler and applies the
 * poke. The two report functions read what the sampler has gathered so far. A chain starts from a
 * sampled x0, so without a window it has nothing to follow. The sampler's map is shared between
 * the calling threads and the reports, and its mutex guards it.
 */
#include "diagnostics/indirect_calls.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <mutex>

#include "base/env.h"
#include "base/text.h"
#include "core/dispatch.h"
#include "core/trace.h"
#include "platform/clock.h"
#include "platform/virtual_memory.h"

namespace ks::diagnostics {
namespace {

using core::GuestAddress;
using core::string_printf;

class CallSampler {
public:
    explicit CallSampler(TimeWindow window) : window_(std::move(window)) {}

    void add(const Ctx& c, GuestAddress function) {
        const auto now = platform::Clock::now();
        // The first call fixes the start of the window. Other threads arriving meanwhile wait in
        // call_once, so start_ is set before anyone compares against it without the mutex.
        std::call_once(first_call_, [&] { start_ = now + window_.start; });
        if (now < start_ || now >= start_ + window_.length)
            return;
        const Site site{function, c.x[core::link_register], &c};
        const std::scoped_lock lock(mutex_);
        // With 16384 sites stored, new ones are dropped while known ones keep counting.
        // try_emplace leaves an existing entry alone, so x stays that of the first call: after
        // three calls from one site, count is 3 and x still shows the first.
        if (sites_.size() < most_sites || sites_.contains(site))
            ++sites_.try_emplace(site, Calls{.x = {c.x[0], c.x[1], c.x[2]}}).first->second.count;
    }

    std::string report(const Ctx* main_context) {
        const std::scoped_lock lock(mutex_);
        std::string text = "\n[icall] indirect calls seen in the window (M = main thread)\n";
        for (const auto& [site, calls] : sites_) {
            text += string_printf("[icall] %c f_%llx lr=%llx n=%lld x0=%llx x1=%llx x2=%llx\n",
                                  site.context == main_context ? 'M' : '-', site.function,
                                  site.link, calls.count, calls.x[0], calls.x[1], calls.x[2]);
        }
        return text;
    }

    // A key with only the function set has link 0, so lower_bound lands on the first site of that
    // function, or beyond it if there is none. With several sites, the x0 comes from the one with
    // the lowest link, as first recorded there.
    std::uint64_t icall_last_x0(GuestAddress function) {
        const std::scoped_lock lock(mutex_);
        const auto found = sites_.lower_bound({.function = function});
        return found != sites_.end() && found->first.function == function ? found->second.x[0] : 0;
    }

private:
    static constexpr std::size_t most_sites = 16384;

    // The defaulted comparison goes by member order. The function must stay first, since
    // icall_last_x0 relies on its sites being neighbours in the map.
    struct Site {
        GuestAddress function, link;
        const Ctx* context;
        auto operator<=>(const Site&) const = default;
    };
    struct Calls {
        std::uint64_t count;
        std::uint64_t x[3];  // of the first
    };

    TimeWindow window_;
    std::once_flag first_call_;
    platform::Clock::time_point start_;
    std::mutex mutex_;
    std::map<Site, Calls> sites_;
};

// Neither object is destroyed at exit, so threads still making calls then find them intact.
[[clang::no_destroy]] IndirectCallSettings settings;
[[clang::no_destroy]] std::optional<CallSampler> sampler;

void poke(const Ctx& c, const IndirectCallSettings::Poke& poke) {
    const GuestAddress address = c.x[0] + poke.offset;
    std::uint8_t& byte = *core::guest_pointer<std::uint8_t>(address);
    // A byte that already has the value is not reported, so a line appears only when something is
    // changed.
    if (byte == poke.value)
        return;
    core::buffered_printf("[poke] f_%llx: byte at x0+0x%llx (%llx) %02x -> %02x\n", poke.function,
                          poke.offset, address, byte, poke.value);
    byte = poke.value;
}

void observe(Ctx& c, GuestAddress function) {
    if (sampler)
        sampler->add(c, function);
    if (settings.poke && settings.poke->function == function)
        poke(c, *settings.poke);
}

// "7100:1c=ff" gives function 0x7100, offset 0x1c and value 0xff. With fewer than three parts
// there is no poke.
std::optional<IndirectCallSettings::Poke> parse_poke(const std::string& text) {
    IndirectCallSettings::Poke poke{};
    if (std::sscanf(text.c_str(), "%" SCNx64 ":%" SCNx64 "=%" SCNx8, &poke.function, &poke.offset,
                    &poke.value) != 3)
        return std::nullopt;
    return poke;
}

// Conversion stops at the first character that is no hex digit, so a whole chain such as
// "7100:10,8" yields 0x7100. The copy supplies the terminator that a string_view need not have.
std::uint64_t leading_hex(std::string_view text) {
    return std::strtoull(std::string(text).c_str(), nullptr, 16);
}

std::optional<std::uint64_t> word_at(GuestAddress address) {
    if (!platform::is_readable(address, sizeof(std::uint64_t)))
        return std::nullopt;
    return load<std::uint64_t>(core::guest_pointer(address));
}

std::string dump_object(GuestAddress address) {
    constexpr std::size_t words = 38, words_a_line = 8;
    std::string text = string_printf("[chain]   %llx:", address);
    for (std::size_t i = 0; i < words; ++i) {
        if (const auto word = word_at(address + i * sizeof(std::uint64_t)))
            text +=
                string_printf("%s%016llx", i % words_a_line == 0 ? "\n[chain]     " : " ", *word);
    }
    return text + "\n";
}

// For "7100:10,8" this dumps the object at x0, reads the pointer at +0x10, dumps its target, reads
// the pointer at +8 and dumps that: one dump more than there are offsets. A zero address ends it
// early.
std::string follow_chain(std::string_view chain) {
    const std::size_t colon = chain.find(':');
    const auto offsets =
        colon == chain.npos ? std::vector<std::string_view>() : split(chain.substr(colon + 1), ',');
    GuestAddress address = sampler ? sampler->icall_last_x0(leading_hex(chain)) : 0;
    std::string text = string_printf("[chain] %s: x0=%llx\n", chain, address);
    for (auto next = offsets.begin(); address != 0; ++next) {
        if (!word_at(address))
            return text + string_printf("[chain]   %llx not mapped\n", address);
        text += dump_object(address);
        if (next == offsets.end())
            break;
        const std::uint64_t offset = leading_hex(*next);
        // An unreadable word becomes 0 and ends the loop just as a null pointer does.
        address = word_at(address + offset).value_or(0);
        text += string_printf("[chain]   [+%llx] = %llx\n", offset, address);
    }
    return text;
}

}  // namespace

IndirectCallSettings IndirectCallSettings::from_environment() {
    return {
        .window = TimeWindow::parse(env::text("KS_ICALLS").value_or("")),
        .poke = parse_poke(env::text("KS_EXPERIMENT_POKE").value_or("")),
        .chains = env::text("KS_CHAIN").value_or(""),
    };
}

void indirect_calls_start(const IndirectCallSettings& chosen) {
    settings = chosen;
    sampler.reset();
    if (settings.window)
        sampler.emplace(*settings.window);
    // The hook goes in last, when the settings and the sampler it reads are ready. Chains alone do
    // not install it.
    if (settings.window || settings.poke)
        core::dispatch_settings().on_indirect_call = observe;
}

std::string icall_report(const Ctx* main_context) {
    return sampler ? sampler->report(main_context) : "";
}

std::string chain_report() {
    std::string text;
    for (const std::string_view chain : split(settings.chains, ';')) {
        if (!chain.empty())
            text += follow_chain(chain);
    }
    return text;
}

}  // namespace ks::diagnostics
