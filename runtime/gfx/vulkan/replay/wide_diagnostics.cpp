/*
 * Writes the log of the wide-screen changes and reads the control files that steer it from a
 * folder. frame_started runs first in a frame: it sets the frame number that log lines carry,
 * opens or ends a capture and rereads the skip and dump lists that skipped and dumps answer from.
 * Output is held down in two ways, by a quota per kind of line and by sets of texts already
 * written.
 */
#include "gfx/vulkan/replay/wide_diagnostics.h"

#include <fmt/format.h>
#include <algorithm>
#include <cstdlib>

#include "base/env.h"
#include "core/trace.h"

namespace ks::gfx::vk {
namespace {

constexpr std::size_t most_texts = 4096, most_viewport_texts = 512, most_skipped = 16;
constexpr std::int64_t files_every = 30;
constexpr int most_dumps = 5;

// The integers that a text begins with, separated by anything else.
std::vector<std::int64_t> integers_of(const std::string& text, std::size_t most) {
    std::vector<std::int64_t> numbers;
    const char* at = text.c_str();
    while (*at && numbers.size() < most) {
        char* end = nullptr;
        const long long value = std::strtoll(at, &end, 10);
        // No number starts here, so one character is passed over. A minus sign belongs to its
        // number: "10-20" gives 10 and -20.
        if (end == at) {
            ++at;
            continue;
        }
        numbers.push_back(value);
        at = end;
    }
    return numbers;
}

}  // namespace

WideLogSettings WideLogSettings::from_environment() {
    WideLogSettings settings;
    // KS_UW_LOG decides alone once it is set, even to something that is no integer, which counts
    // as off.
    settings.on = env::is_set("KS_UW_LOG") ? env::integer("KS_UW_LOG").value_or(0) != 0
                                           : env::integer("QRVE_UW_LOG").value_or(0) != 0;
    if (const auto temp = env::path("TEMP"))
        settings.folder = *temp;
    return settings;
}

WideDiagnostics::WideDiagnostics(WideLogSettings settings, Sink sink)
    : settings_(std::move(settings)), sink_(std::move(sink)) {}

void WideDiagnostics::write(const std::string& line) const {
    if (sink_)
        sink_(line);
    else
        core::console_write(line);
}

void WideDiagnostics::frame_started(std::int64_t frame) {
    if (!on())
        return;
    // Compared before frame_ is overwritten. After a step back the difference to files_read_at_
    // would be negative and the lists would not be reread for a long time.
    const bool went_back = frame < frame_;
    frame_ = frame;
    const Path capture = settings_.folder / "uw_capture";
    // A capture lasts one frame: the file's presence opens it, and the next frame removes the file
    // and closes it without looking for a new one.
    if (capturing_) {
        capturing_ = false;
        (void)remove_file(capture);
        write("UWCAP end\n");
    } else if (std::error_code error; std::filesystem::exists(capture, error)) {
        capturing_ = true;
        triggered_ = true;
        write(fmt::format("UWCAP begin frame {}\n", frame));
    }
    // Lists read at frame 100 are read again at 130. A missing file reads as empty text, so
    // deleting it clears the skips or the dump.
    if (files_read_at_ < 0 || went_back || frame - files_read_at_ >= files_every) {
        files_read_at_ = frame;
        skip_ = integers_of(read_text(settings_.folder / "uw_skip").value_or(""), most_skipped);
        const std::vector<std::int64_t> dump =
            integers_of(read_text(settings_.folder / "uw_dump").value_or(""), 1);
        dump_ = dump.empty() ? -1 : dump[0];
    }
}

bool WideDiagnostics::skipped(std::uint32_t vertex_program, std::uint32_t fragment_program) const {
    return std::ranges::any_of(skip_, [&](std::int64_t listed) {
        // A positive number names a vertex program, a negative one a fragment program: -7 matches
        // fragment program 7. Without the test for 0, a listed 0 would match every draw that has
        // no fragment program.
        return listed == std::int64_t(vertex_program) ||
               (fragment_program != 0 && std::int64_t(fragment_program) + listed == 0);
    });
}

bool WideDiagnostics::dumps(std::uint32_t vertex_program) {
    if (dump_ < 0 || std::int64_t(vertex_program) != dump_)
        return false;
    // Each yes here uses up one of the five, which are not given back when dump_ changes. After
    // that only capture frames dump.
    if (dumped_ < most_dumps) {
        ++dumped_;
        return true;
    }
    return capturing_;
}

void WideDiagnostics::first_few(Kind kind, int most, const std::string& line) {
    if (counts_[kind] >= most)
        return;
    ++counts_[kind];
    write(line);
}

void WideDiagnostics::once(std::unordered_set<std::string>& seen, std::size_t most,
                           const char* prefix, std::uint32_t vertex_program,
                           std::uint32_t fragment_program, const std::string& text) {
    // The key leaves the frame number out, so the same text in a later frame is a repeat. A full
    // set silences new texts as well.
    std::string key = fmt::format("vs#{} fs#{} {}", vertex_program, fragment_program, text);
    if (seen.size() >= most || seen.contains(key))
        return;
    write(fmt::format("{} f{} {}\n", prefix, frame_, key));
    seen.insert(std::move(key));
}

void WideDiagnostics::noted(const WideChange& change, std::uint32_t vs, std::uint32_t fs) {
    if (!on())
        return;
    for (const WideNote& note : change.notes) {
        const auto line = [&](const char* prefix) {
            return fmt::format("{} f{} vs#{} fs#{} {}\n", prefix, frame_, vs, fs, note.text);
        };
        switch (note.kind) {
        case WideNote::quad_seen: once(quads_seen_, most_texts, "UWFX", vs, fs, note.text); break;
        case WideNote::quad_extent: first_few(quad_extent, 40, line("UWFXQ")); break;
        case WideNote::effect: first_few(effect, 40, line("UW3D")); break;
        case WideNote::layer_seen: once(layers_seen_, most_texts, "UW2D", vs, fs, note.text); break;
        case WideNote::layer_uv: first_few(layer_uv, 40, line("UW2DUV")); break;
        }
    }
    // Judged by the rule and not by the notes, so a change without notes still gets its line.
    if (change.rule == WideRule::full_screen_quad)
        first_few(full_screen, 20,
                  fmt::format("UWFX8 f{} vs#{} fs#{} made full screen\n", frame_, vs, fs));
}

void WideDiagnostics::viewport(std::uint32_t vs, std::uint32_t fs, const std::string& text) {
    // Viewports have a set of their own, so they do not use up the room of the quad and layer
    // texts.
    once(viewports_seen_, most_viewport_texts, "UWVP", vs, fs, text);
}

}  // namespace ks::gfx::vk
