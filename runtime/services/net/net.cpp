/*
 * Answers the guest's nn::nifm calls as a console with no network would: requests do nothing and
 * the network counts as unavailable. nifm_install registers the basic answers. nnsvc_install later
 * puts its own handler over nn::nifm::Initialize, which first runs whatever was bound before and
 * then looks at its result. A success sets nifm_is_initialized, and that flag decides whether the
 * proxy setting is given out or refused.
 */
#include "services/net/net.h"

#include <array>
#include <atomic>

#include "core/registry.h"
#include "core/result_code.h"
#include "core/trace.h"
#include "services/net/handlers.h"

namespace ks::net {
namespace {

using core::ResultCode;

using ProxySetting = std::array<std::uint8_t, 170>;

std::atomic<bool> nifm_is_initialized;

// What answered nn::nifm::Initialize before the sockets were installed: the SDK's own code, when
// it was lifted, or the stand-in below.
constinit core::GuestFunction earlier_initialize = nullptr;

ResultCode initialize_offline() { return ResultCode::success; }

// The service is ready once the call that it stands on has succeeded.
void nnnet_nifm_initialize(Ctx* c) {
    if (earlier_initialize)
        earlier_initialize(c);
    else
        c->x[0] = 0;
    // Only the low 32 bits of x0 hold the result, so anything left above them must not count as a
    // failure.
    if (static_cast<std::uint32_t>(c->x[0]) == 0)
        nifm_is_initialized = true;
}

ResultCode get_proxy_setting(ProxySetting* setting) {
    constexpr ResultCode not_initialized = core::result_code(110, 101);
    // The guest's buffer stays untouched on this path; after initialisation it gets a setting of
    // 170 zero bytes.
    if (!nifm_is_initialized)
        return not_initialized;
    *setting = {};
    return ResultCode::success;
}

bool handle_request_error() {
    if (nifm_is_initialized) {
        core::trace_write(
            "     nn::nifm::HandleNetworkRequestErrorResult: no error applet to show (not "
            "modelled) -> false\n");
    }
    return false;
}

constexpr host_handler_entry request_handlers[] = {
    {"nn::nifm::Initialize", handler<initialize_offline>},
    {"nn::nifm::SubmitNetworkRequest", core::does_nothing},
    {"nn::nifm::SubmitNetworkRequestAndWait", core::does_nothing},
    {"nn::nifm::CancelNetworkRequest", core::does_nothing},
    {"nn::nifm::IsNetworkAvailable", core::returns<false>},
    {"nn::nifm::IsNetworkRequestOnHold", core::returns<false>},
};

constexpr host_handler_entry chained_initialize[] = {
    {"nn::nifm::Initialize", nnnet_nifm_initialize},
};

constexpr host_handler_entry configuration_handlers[] = {
    {"nn::nifm::GetCurrentProxySetting", handler<get_proxy_setting>},
    {"nn::nifm::HandleNetworkRequestErrorResult", handler<handle_request_error>},
};

}  // namespace

void nifm_install() { core::register_handlers(request_handlers); }

void nnsvc_install() {
    nifm_is_initialized = false;
    // The lookup has to come before the registration, which replaces the binding. On a repeated
    // install the name may already lead to nnnet_nifm_initialize; keeping that as the earlier
    // handler would make it call itself without end.
    const core::GuestFunction bound = core::handler_lookup("nn::nifm::Initialize");
    if (bound != nnnet_nifm_initialize) {
        earlier_initialize = bound;
        core::register_handlers(chained_initialize);
    }
    core::register_handlers(configuration_handlers);
    core::register_handlers(address_handlers());
    core::register_handlers(socket_handlers());
}

}  // namespace ks::net
