/*
 * Connects lifted SDK functions with the game and the host. Installing stores the tables, binds
 * the host services, maps the SDK image and then registers lifted functions as handlers for the
 * game's imports. At run time, calls through pointers go by address to a lifted function, and
 * calls to host names go by index through cached slots. Both paths read the same tables, image and
 * slots, which installing fills without a lock, so it has to finish before lifted code runs.
 */
#include "sdk_image/sdk_image.h"

#include <algorithm>
#include <atomic>
#include <map>

#include "base/env.h"
#include "base/text.h"
#include "core/dispatch.h"
#include "core/exit.h"
#include "core/function_table.h"
#include "core/game_library.h"
#include "core/import_table.h"
#include "core/registry.h"
#include "core/symbol_names.h"
#include "games/orrin/runtime/image_facts.h"
#include "sdk_image/host_services.h"
#include "sdk_image/mapped_image.h"

namespace ks::sdk_image {
namespace {

using core::buffered_printf;
using core::GuestAddress;
using core::GuestFunction;
using core::sdk_image_base;

// What answers the names that lifted SDK code calls, each looked up at its first call: a function
// bound here, else a registered handler, else the game's own function of that name.
class HostSlots {
public:
    // Keeps only a view of the names, which must outlive the slots. Every cached answer is
    // dropped, but functions bound earlier stay bound. The vector is replaced without a lock, so
    // no other thread may be in handler() meanwhile.
    void reset(std::span<const char* const> names) {
        names_ = names;
        slots_ = std::vector<std::atomic<GuestFunction>>(names.size());
    }

    void bind(std::string_view name, GuestFunction handler) {
        bound_[core::row_key(name)] = handler;
        // A slot may already hold another function found for this name, so all are looked up
        // afresh.
        reset(names_);
    }

    // Two threads may look up the same empty slot at once; both store what they found, and neither
    // waits. A failed lookup leaves the slot null and is tried again at the next call, so a
    // handler registered in between is found. A slot that is filled keeps its function until the
    // next bind or reset.
    GuestFunction handler(std::size_t index) {
        GuestFunction found = slots_[index].load(std::memory_order_relaxed);
        if (!found) [[unlikely]]
            slots_[index] = found = look_up(names_[index]);
        return found;
    }

private:
    GuestFunction look_up(std::string_view symbol) const {
        // One symbol can have several keys; a function bound under any of them goes before
        // registered handlers.
        for (const std::string& key : core::symbol_keys(symbol)) {
            if (const auto found = bound_.find(key); found != bound_.end())
                return found->second;
        }
        if (const GuestFunction handler = core::handler_lookup(symbol))
            return handler;
        return core::function_table().find(core::game_symbol(symbol));
    }

    std::span<const char* const> names_;
    std::vector<std::atomic<GuestFunction>> slots_;
    std::map<std::string, GuestFunction> bound_;
};

constinit LiftedSdk lifted;
[[clang::no_destroy]] std::optional<MappedImage> image;
[[clang::no_destroy]] HostSlots host_slots;

// The table must be sorted by address for the binary search. Only the first address of a function
// matches: one inside it gives null, as does the 0 of a missing symbol unless the table lists 0.
GuestFunction lifted_function(GuestAddress address) {
    const auto found = std::ranges::lower_bound(lifted.functions, address, {}, &SdkFn::addr);
    return found != lifted.functions.end() && found->addr == address ? found->fn : nullptr;
}

// An error says why the host goes on without the image; a malformed one ends the host.
Result<MappedImage> map_image(const Path& path) {
    const Result<Bytes> file = read_file(path);
    if (!file)
        return fail("cannot open {} (set KS_SDK_ELF): lifted SDK functions are unavailable", path);
    if (!is_elf(*file))
        return fail("{} is not readable as an ELF", path);
    const std::uint64_t span = core::game_library().layout.sdk_image_span;
    auto memory = platform::Mapping::allocate_at(sdk_image_base, span);
    if (!memory)
        return fail("cannot map the SDK image at {:x}", sdk_image_base);
    // The file's bytes may go when this returns, since the image holds its own copy of the
    // segments.
    Result<MappedImage> mapped = MappedImage::load(*file, *std::move(memory), span);
    if (!mapped)
        core::exit_printf(core::exit_fatal_report, "\nsdklift: %s\n", mapped.error());
    return mapped;
}

void serve_unbound_imports() {
    int installed = 0;
    for (const core::Import* import : core::import_table().imports()) {
        // Imports that already have a handler are left alone here; replace_host_handlers is what
        // overrides them.
        if (!import->handler.function && core::is_sdk_symbol(import->name))
            installed += sdklift_register_lifted(import->name);
    }
    core::trace_printf(
        "sdklift: %d SDK functions lifted, %d installed as import handlers, %d host callees\n",
        lifted.functions.size(), installed, lifted.host_names.size());
}

void replace_host_handlers(std::string_view kept_handlers) {
    const std::vector<std::string_view> kept_parts = split(kept_handlers, ',');
    int replaced = 0, kept = 0;
    for (const std::string_view line : split_lines(ByteView(orrin::sdk_lift_replacements).text())) {
        // A line such as "name  # note" gives "name"; without a '#', find returns npos and substr
        // takes the whole line.
        const std::string name(trim(line.substr(0, line.find('#'))));
        // A part matches anywhere in the symbol, so a short one can keep many handlers. Empty
        // parts, as in "a,,b", are skipped because every name contains the empty string, and
        // nothing would be replaced.
        const auto is_in_name = [&](auto part) { return !part.empty() && name.contains(part); };
        if (name.empty())
            continue;
        if (std::ranges::any_of(kept_parts, is_in_name))
            ++kept;
        else if (sdklift_register_lifted(name.c_str()))
            ++replaced;
        else
            buffered_printf(
                "sdklift: %s is in sdklift_install.h but was not lifted or is not an import\n",
                name);
    }
    buffered_printf(
        "sdklift: %d host re-implementations replaced by the real SDK code (%d kept by "
        "KS_LIFT_SKIP)\n",
        replaced, kept);
}

// The report gives the address as an offset into the image, the form that the roots file takes,
// with the nearest symbol below it as a hint. Without an image the hint is "?".
[[noreturn]] void trap_not_lifted(const Ctx& c, GuestAddress address) {
    const std::uint64_t offset = address - sdk_image_base;
    const auto nearest = image ? image->symbol_at_or_below(address) : MappedImage::Nearest{};
    buffered_printf(
        "\nsdklift: lifted SDK code (f_%llx) calls SDK address %llx (%s+0x%llx) through a pointer, "
        "and that function was not lifted.\nAdd `addr %llx` to sdklift_roots.txt and run `ksbuild "
        "setup --from tables`.\n",
        c.fn, offset, nearest.name, nearest.distance, offset);
    core::guest_trap("indirect call to an SDK function that was not lifted", address);
}

}  // namespace

Settings Settings::from_environment(const Path& main_elf) {
    return {
        .sdk_elf = env::path("KS_SDK_ELF").value_or(main_elf.parent_path() / "sdk.elf"),
        .replace_host_handlers = env::integer("KS_LIFT_INSTALL").value_or(1) != 0,
        .kept_handlers = env::text("KS_LIFT_SKIP").value_or(""),
    };
}

void sdklift_install(const LiftedSdk& tables, const Settings& settings) {
    lifted = tables;
    host_slots.reset(lifted.host_names);
    // Bound functions come first in the lookup, so these win over a registered handler or a game
    // function of the same name.
    for (const auto& [name, handler] : host_services())
        host_slots.bind(name, handler.function);
    core::dispatch_settings().sdk_dispatch = sdk_dispatch;

    // An earlier image still occupies the fixed address, so it has to be unmapped before the new
    // one can be placed there.
    image.reset();
    Result<MappedImage> mapped = map_image(settings.sdk_elf);
    // The slots and the dispatch hook stay in place without an image, but no import is given a
    // lifted function, and a call to an SDK address traps.
    if (!mapped)
        return buffered_printf("sdklift: %s\n", mapped.error());
    image = *std::move(mapped);
    serve_unbound_imports();
    if (settings.replace_host_handlers)
        replace_host_handlers(settings.kept_handlers);
}

bool sdklift_is_mapped() { return image.has_value(); }

const LiftedSdk& lifted_sdk() { return lifted; }

GuestAddress sdklift_symbol(std::string_view name) { return image ? image->symbol(name) : 0; }

// Needs three things: the symbol in the mapped image, a lifted function at exactly its address,
// and an import stub in the game. If one is missing, nothing is registered and the result is
// false.
bool sdklift_register_lifted(const char* symbol) {
    const core::host_handler_entry row{symbol, lifted_function(sdklift_symbol(symbol))};
    if (!row.handler.function || core::import_stub_address(symbol) == 0)
        return false;
    core::register_handlers({&row, 1});
    return true;
}

void sdklift_bind_host_name(std::string_view name, GuestFunction handler) {
    host_slots.bind(name, handler);
}

// Looks up every name now, which also fills the slots of those that are served. Names bound later
// are not taken into account, so bind first.
std::vector<std::string_view> unserved_host_names() {
    std::vector<std::string_view> names;
    for (std::size_t i = 0; i < lifted.host_names.size(); ++i) {
        if (!host_slots.handler(i))
            names.push_back(lifted.host_names[i]);
    }
    return names;
}

void sdk_dispatch(Ctx* c, GuestAddress address) {
    // The subtraction is unsigned, so one comparison checks both ends: an address one below the
    // base wraps round to the largest value and counts as outside.
    if (address - sdk_image_base >= core::game_library().layout.sdk_image_span)
        return core::call_indirect(c, address);
    // Without its data, lifted code could only fault.
    if (const GuestFunction function = image ? lifted_function(address) : nullptr)
        return function(c);
    trap_not_lifted(*c, address);
}

// The index is a position in the host_names of the installed tables, so the calling code and the
// tables must belong together.
void sdk_host_call(Ctx* c, int index) {
    if (const GuestFunction handler = host_slots.handler(index))
        return handler(c);
    buffered_printf("\nsdklift: lifted SDK code (f_%llx) calls %s, which has no host handler.\n",
                    c->fn, lifted.host_names[index]);
    core::guest_trap("lifted SDK code called a function without a host handler",
                     core::guest_caller(*c));
}

void sdk_trap_call(Ctx* c, const char* text) {
    buffered_printf(
        "\nsdklift: lifted SDK code (f_%llx, called from guest %llx) reached %s: an abort path or "
        "a cut service boundary.\n",
        c->fn, core::guest_caller(*c), text);
    core::trace_printf("sdklift: lifted SDK code f_%llx reached %s\n", c->fn, text);
    core::guest_trap("lifted SDK code reached an abort path", core::guest_caller(*c));
}

core::ResultCode friends_check_uid(const std::uint64_t* uid, bool is_open_user) {
    constexpr core::ResultCode invalid_user = core::result_code(121, 2);
    constexpr core::ResultCode user_not_open = core::result_code(121, 3);
    if (uid[0] == 0 && uid[1] == 0)
        return invalid_user;
    // The symbol test comes first because it is also false without an image, which keeps the next
    // line from using an empty one. A flag that cannot be read counts as 0, and then a user who is
    // not open passes; with a nonzero flag the same user gets user_not_open.
    const bool checked = sdklift_symbol("__nnDetailNintendoSdkRuntimeObjectFileRefer") != 0 &&
                         image->bytes().read<std::uint8_t>(orrin::sdk_checks_user_ids).value_or(0);
    return checked && !is_open_user ? user_not_open : core::ResultCode::success;
}

}  // namespace ks::sdk_image
