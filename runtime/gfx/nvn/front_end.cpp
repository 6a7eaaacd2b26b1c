/*
 * Keeps the pointer through which the entry points find their state, and formats the statistics
 * and latency lines. The pointer is set while a FrontEnd exists, so front_end() and device() must
 * not be called before or after.
 */
#include "gfx/nvn/front_end.h"

namespace ks::nvn {
namespace {

FrontEnd* current = nullptr;

}  // namespace

FrontEnd::FrontEnd(gfx::Device& device, const SdkFacts& sdk, Settings settings)
    : device(device),
      settings(std::move(settings)),
      device_info(sdk.device_info),
      storage_rules(sdk.symbols),
      shader_loader(this->settings),
      presenter(device, this->settings) {
    current = this;
}

FrontEnd::~FrontEnd() {
    // Queued jobs may still call front_end(), so they must finish before the pointer is cleared.
    device.render_thread.nvn_job_barrier();
    current = nullptr;
}

FrontEnd& front_end() { return *current; }

std::string FrontEnd::nvn_gl_print_stats() const {
    using enum gfx::Counter;
    const auto& totals = gfx::statistics().counts;
    return core::string_printf(
               "\nnvn_gl: %lld frames, %lld batches, %lld command lists (%lld unknown handles), "
               "%lld draws (+%lld skipped), %lld clears, %lld copies\n",
               gfx::nvn_presented_frames(), totals[batches], totals[lists], totals[unknown_handles],
               totals[draws], totals[skipped_draws], totals[clears], totals[copies]) +
           device.renderer().report() + shader_loader.binding_uses().report();
}

void print_latency_line(const Ctx& c, double milliseconds, std::string_view text) {
    const auto thread = device().host.guest_thread_name(platform::current_thread_id());
    // The link register shows where in the game the call came from.
    core::buffered_printf("l1-trace: %+8.2f %-26s lr %09llx %s\n", milliseconds,
                          thread.value_or("?"), c.x[core::link_register], text);
}

}  // namespace ks::nvn
