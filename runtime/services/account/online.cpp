// Answers that send the game down its offline paths.
#include "core/exit.h"
#include "core/registry.h"
#include "sdk_image/sdk_image.h"
#include "services/account/account.h"

namespace ks::account {
namespace {

using core::GuestAddress;
using core::handler;
using core::ResultCode;
using core::returns;

constexpr ResultCode no_play_history = core::result_code(1, 1);
constexpr ResultCode cancelled = core::result_code(124, 1);
constexpr ResultCode network_unavailable = core::result_code(124, 59);
constexpr ResultCode no_service_account = core::result_code(124, 200);

// Laid over the game's own object, so the order and sizes count: one word of 8 bytes and two of 8
// put request at 8 + 16 = 24, the +0x18 of the message below.
struct AsyncContext {
    GuestAddress virtual_table;
    std::uint64_t unused[2];
    GuestAddress request;  // the host never starts one
};

GuestAddress async_context_table() {
    // A vtable symbol marks the start of the table, where the C++ ABI keeps the offset to top and
    // the type information, 8 bytes each. An object points past both, at the first virtual
    // function.
    constexpr GuestAddress address_point = 16;
    const GuestAddress table = sdk_image::sdklift_symbol("_ZTVN2nn7account12AsyncContextE");
    // Without the symbol the result is a plain 0, not 16.
    return table != 0 ? table + address_point : 0;
}

[[noreturn]] void stop_without_request(const Ctx& c, const char* member) {
    core::buffered_printf(
        "\nnn::account::AsyncContext::%s on a context that holds no request ([sdk] null pointer at "
        "+0x18: a console faults here).\n",
        member);
    // guest_trap does not return, which is why the callers that end here set no result for the
    // game.
    core::guest_trap("nn::account::AsyncContext used without a request", core::guest_caller(c));
}

// The initializer also zeroes the fields it does not name, so request starts at 0 and destroy()
// lets the context pass.
void construct(AsyncContext& context) { context = {.virtual_table = async_context_table()}; }

void destroy(const Ctx& c, AsyncContext& context) {
    context.virtual_table = async_context_table();
    if (context.request != 0) {
        stop_without_request(c,
                             "destructor / move assignment (a request pointer exists, which this "
                             "model never creates)");
    }
}

void get_result(const Ctx& c) { stop_without_request(c, "GetResult"); }
void get_system_event(const Ctx& c) { stop_without_request(c, "GetSystemEvent"); }

// Copies the two words of the id to the start of the presence only on success. After a refusal the
// game's presence is left as it was.
ResultCode initialize_presence(std::uint64_t* presence, const std::uint64_t* uid) {
    const ResultCode result = sdk_image::friends_check_uid(uid, account_is_open_user(uid));
    if (result == ResultCode::success)
        std::copy_n(uid, 2, presence);
    return result;
}

constexpr core::host_handler_entry nnsvc_account_handlers[] = {
    {"nn::account::AsyncContext::AsyncContext", handler<construct>},
    {"nn::account::AsyncContext::~AsyncContext", handler<destroy>},
    {"nn::account::AsyncContext::GetResult", handler<get_result>},
    {"nn::account::AsyncContext::GetSystemEvent", handler<get_system_event>},
    {"nn::account::EnsureNetworkServiceAccountAvailable", returns<cancelled>},
    {"nn::account::EnsureNetworkServiceAccountIdTokenCacheAsync", returns<network_unavailable>},
    {"nn::account::GetNetworkServiceAccountId", returns<no_service_account>},
    {"nn::account::LoadNetworkServiceAccountIdTokenCache", returns<no_service_account>},
};

constexpr core::host_handler_entry presence_handlers[] = {
    {"nn::friends::UserPresence::Initialize", handler<initialize_presence>},
};

// Kept apart from the tables that online_services_install registers: the caller of
// friends_fallback_handlers decides when these apply.
constexpr core::host_handler_entry friends_handlers[] = {
    {"nn::friends::Friend::IsValid", returns<false>},
    {"nn::friends::AddPlayHistory", returns<no_play_history>},
    {"nn::friends::GetPlayHistoryRegistrationKey", returns<no_play_history>},
};

}  // namespace

void online_services_install() {
    // A name that the game does not import has no stub. It is only reported, and the whole table
    // is registered all the same.
    for (const core::host_handler_entry& row : nnsvc_account_handlers) {
        if (core::import_stub_address(row.name) == 0)
            core::buffered_printf("nnsvc: %s is not an import of the game\n", row.name);
    }
    core::register_handlers(nnsvc_account_handlers);
    core::register_handlers(presence_handlers);
}

core::HandlerTable friends_fallback_handlers() { return friends_handlers; }

}  // namespace ks::account
