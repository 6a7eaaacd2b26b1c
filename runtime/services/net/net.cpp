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
core::GuestFunction earlier_initialize;

ResultCode nnnet_nifm_initialize(Ctx& c) {
    c.x[0] = 0;
    if (earlier_initialize)
        earlier_initialize(&c);
    const auto result = static_cast<ResultCode>(c.x[0]);
    if (result == ResultCode::success)
        nifm_is_initialized = true;
    return result;
}

ResultCode get_proxy_setting(ProxySetting* setting) {
    constexpr ResultCode not_initialized = core::result_code(110, 101);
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
    {"nn::nifm::Initialize", core::returns<ResultCode::success>},
    {"nn::nifm::SubmitNetworkRequest", core::does_nothing},
    {"nn::nifm::SubmitNetworkRequestAndWait", core::does_nothing},
    {"nn::nifm::CancelNetworkRequest", core::does_nothing},
    {"nn::nifm::IsNetworkAvailable", core::returns<false>},
    {"nn::nifm::IsNetworkRequestOnHold", core::returns<false>},
};

constexpr host_handler_entry configuration_handlers[] = {
    {"nn::nifm::Initialize", handler<nnnet_nifm_initialize>},
    {"nn::nifm::GetCurrentProxySetting", handler<get_proxy_setting>},
    {"nn::nifm::HandleNetworkRequestErrorResult", handler<handle_request_error>},
};

}  // namespace

void nifm_install() { core::register_handlers(request_handlers); }

void nnsvc_install() {
    const core::GuestFunction bound = core::import_handler_lookup("nn::nifm::Initialize");
    if (bound != handler<nnnet_nifm_initialize>.function)
        earlier_initialize = bound;
    nifm_is_initialized = false;
    core::register_handlers(configuration_handlers);
    core::register_handlers(address_handlers());
    core::register_handlers(socket_handlers());
}

}  // namespace ks::net
