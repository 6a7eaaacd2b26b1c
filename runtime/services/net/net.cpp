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

ResultCode nnnet_nifm_initialize() {
    nifm_is_initialized = true;
    return ResultCode::success;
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
    {"nn::nifm::Initialize", handler<nnnet_nifm_initialize>},
    {"nn::nifm::SubmitNetworkRequest", core::does_nothing},
    {"nn::nifm::SubmitNetworkRequestAndWait", core::does_nothing},
    {"nn::nifm::CancelNetworkRequest", core::does_nothing},
    {"nn::nifm::IsNetworkAvailable", core::returns<false>},
    {"nn::nifm::IsNetworkRequestOnHold", core::returns<false>},
};

constexpr host_handler_entry configuration_handlers[] = {
    {"nn::nifm::GetCurrentProxySetting", handler<get_proxy_setting>},
    {"nn::nifm::HandleNetworkRequestErrorResult", handler<handle_request_error>},
};

}  // namespace

void nifm_install() { core::register_handlers(request_handlers); }

void nnsvc_install() {
    nifm_is_initialized = false;
    core::register_handlers(configuration_handlers);
    core::register_handlers(address_handlers());
    core::register_handlers(socket_handlers());
}

}  // namespace ks::net
