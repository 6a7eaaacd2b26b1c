// What the renderer's reports say of its parts: the figures gathered from each part's counters
// for the periodic, statistics and shutdown lines. Reads the parts, changes none of them.
#pragma once

#include <string>

#include "gfx/vulkan/device/validation.h"
#include "gfx/vulkan/diagnostics/shutdown_lines.h"
#include "gfx/vulkan/present/first_use.h"
#include "gfx/vulkan/present/flash_detector.h"
#include "gfx/vulkan/present/periodic_reports.h"
#include "gfx/vulkan/renderer_parts.h"
#include "gfx/vulkan/renderer_settings.h"

namespace ks::gfx::vk {

// The drawing part's lines, taken before it goes: the render passes, the stand-in for count
// commands, then the closing lines.
std::string shutdown_figures(RendererParts& p, const RendererSettings& s);
// What the present's and the replay's parts did in the run, said before they go.
std::string run_lines(const RendererParts& p, const ProfileHooks& hooks,
                      std::uint64_t deadline_arms);
TextureUseFigures texture_use_figures(const RendererParts& p, const FirstUse& first_use);
ScaleFigures scale_figures(RendererParts& p, bool scaled);
// The validation layer's messages by id, most frequent first; nothing without messages.
std::string validation_summary(const ValidationLog& validation);
FirstUseCounts first_use_counts(const RendererParts& p);
RenderTotals render_totals(const RendererParts& p, const RendererSettings& s,
                           const RendererTallies& t);
// The frame's share of the work counts, for the flash detector's record; `seen` is what the
// last record was told.
void note_flash_work(const RendererParts& p, FlashWork& seen, FlashRecord& record);
std::string shader_statistics_text(const RendererParts& p, const RendererTallies& t);
// KS_GPUTIMES: each frame's GPU milliseconds, with KS_VK_GPUTIME.
void write_gpu_times(const RendererParts& p, const RendererSettings& s);

}  // namespace ks::gfx::vk
