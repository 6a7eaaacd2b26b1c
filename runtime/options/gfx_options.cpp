/*
 * Turns the settings text into a gfx_options value and hands the result to the rest of the
 * program. A table pairs each key with a reader bound to one field; parsing looks up each line's
 * key, lets its reader store the value, and collects a complaint for what it cannot use. Values
 * that depend on one another wait in Composite until the last line is read. The settings of the
 * start are loaded once and stay fixed, while later changes travel separately as shared snapshots
 * behind a mutex.
 */
#include "options/gfx_options.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <functional>
#include <mutex>

#include "base/config_folder.h"
#include "base/env.h"
#include "base/ini.h"
#include "base/text.h"
#include "core/trace.h"

namespace ks::options {
namespace {

// Longer text is cut to this length without a complaint.
constexpr std::size_t longest_language = 15;

// Stores a key's value; false when the text is not one of its values.
using Reader = std::function<bool(std::string_view value)>;

// The reader holds references to the fields it fills, so a table of keys must not be used after
// the options and the Composite it was built from are gone.
struct Key {
    std::string_view name;
    Reader read;
};

// The words name the field's values in order.
template <class Field>
Reader one_of(Field& field, std::string_view words) {
    // The words are kept as a view, so they must come from a literal or something else that
    // outlives the reader.
    return [&field, words](std::string_view value) {
        // The value is put in lower case before the search, so the words must be written in lower
        // case to be found.
        const std::vector<std::string_view> names = split_words(words);
        const auto found = std::ranges::find(names, to_lower(value));
        // The position becomes the value: "on" in "auto off on" is at 2, which is Hdr::on.
        // Reordering an enum without its words would silently change what files mean.
        if (found != names.end())
            field = static_cast<Field>(found - names.begin());
        return found != names.end();
    };
}

Reader on_or_off(bool& field) { return one_of(field, "off on"); }

// "auto" leaves the default.
template <class Number>
Reader number(Number& field, std::type_identity_t<Number> least,
              std::type_identity_t<Number> most) {
    // The limits take their type from the field alone, so calls may mix literals such as 0.25 and
    // 8.
    return [&field, least, most](std::string_view value) {
        Number parsed{};
        const auto [end, error] = std::from_chars(value.begin(), value.end(), parsed);
        // The whole value must be a number: "60fps" stops before the end and is refused. A NaN
        // fails both comparisons and is refused too.
        const bool valid =
            error == std::errc() && end == value.end() && parsed >= least && parsed <= most;
        if (valid)
            field = parsed;
        return valid || equal_ignoring_case(value, "auto");
    };
}

Reader text_or_auto(std::string& field, std::size_t longest = std::string::npos) {
    return [&field, longest](std::string_view value) {
        // An empty field stands for auto. Other text keeps its case and is accepted whatever it
        // says, so a wrong name brings no complaint here.
        field = equal_ignoring_case(value, "auto") ? "" : value.substr(0, longest);
        return true;
    };
}

// The file's keys whose values do not map onto one field each.
struct Composite {
    // Three lists share this order: these names, the words for vsync in keys(), and the rows of
    // sync_modes.
    enum class Sync { automatic, display, clock, on, off, mailbox };

    Sync sync = Sync::automatic;
    FrameGeneration generation = FrameGeneration::off;
    bool generate_with_dlss = false;
    float sharpness_percent = 0;

    // Runs after the last line, because frame_generation and frame_generator may stand in the file
    // in either order.
    void apply_to(gfx_options& options) const {
        // One setting decides two fields. "vsync = off" is at position 4, which gives Vsync::off
        // with the clock as pacer; "display" is at 1, which leaves the present mode unset and
        // changes the pacer.
        constexpr std::pair<Vsync, PacerMode> sync_modes[] = {
            {Vsync::not_set, PacerMode::automatic}, {Vsync::not_set, PacerMode::display},
            {Vsync::not_set, PacerMode::clock},     {Vsync::on, PacerMode::automatic},
            {Vsync::off, PacerMode::clock},         {Vsync::mailbox, PacerMode::clock},
        };
        std::tie(options.vsync, options.pacer) = sync_modes[std::to_underlying(sync)];
        options.sharpness = sharpness_percent / 100;
        // The generator matters just for "on", which is stored as fsr. With frame_generator = dlss
        // it becomes dlss; off, dlss and test pass through unchanged.
        const bool dlss = generation == FrameGeneration::fsr && generate_with_dlss;
        options.frame_generation = dlss ? FrameGeneration::dlss : generation;
    }
};

std::vector<Key> keys(gfx_options& options, Composite& composite) {
    // The position in this list is the number stored in options.upscaler: off is 0, fsr3 is 1,
    // dlaa is 6 and fsr4_ultra_performance is 15. Inserting a name in the middle renumbers those
    // after it.
    constexpr std::string_view upscalers =
        "off fsr3 fsr3_quality fsr3_balanced fsr3_performance fsr3_ultra_performance "
        "dlaa dlss_quality dlss_balanced dlss_performance dlss_ultra_performance "
        "fsr4 fsr4_quality fsr4_balanced fsr4_performance fsr4_ultra_performance";
    return {
        {"window", one_of(options.window, "windowed borderless fullscreen")},
        {"width", number(options.width, 160, 16384)},
        {"height", number(options.height, 90, 16384)},
        {"aspect", one_of(options.aspect, "keep stretch wide")},
        {"frame_rate", number(options.frame_rate, 0, 1000)},
        {"vsync", one_of(composite.sync, "auto display clock on off mailbox")},
        {"frame_time_overlay", on_or_off(options.frame_time_overlay)},
        {"console_mode", one_of(options.console_mode, "docked handheld")},
        {"language", text_or_auto(options.language, longest_language)},
        {"renderer", one_of(options.renderer, "vulkan opengl")},
        {"gpu", text_or_auto(options.gpu)},
        {"bc7_textures", on_or_off(options.bc7_textures)},
        {"anisotropic_filtering", number(options.anisotropic_filtering, 0, 16)},
        {"texture_lod_bias", number(options.texture_lod_bias, -16, 16)},
        {"film_grain", on_or_off(options.film_grain)},
        {"hud_area", one_of(options.hud_area, "16:9 screen")},
        {"shader_prepare", one_of(options.shader_prepare, "on background off")},
        {"shader_wait", one_of(options.shader_wait, "hold skip")},
        {"hdr", one_of(options.hdr, "auto off on")},
        {"hdr_format", one_of(options.hdr_format, "hdr10 scrgb")},
        {"hdr_gamma", one_of(options.hdr_gamma, "2.2 srgb")},
        {"hdr_paper_white", number(options.hdr_paper_white, 0, 10000)},
        {"hdr_peak", number(options.hdr_peak, 0, 10000)},
        {"resolution_scale", number(options.resolution_scale, 0.25, 8)},
        {"upscaler", one_of(options.upscaler, upscalers)},
        {"sharpness", number(composite.sharpness_percent, 0, 100)},
        {"frame_generation", one_of(composite.generation, "off on dlss test")},
        {"frame_generator", one_of(composite.generate_with_dlss, "fsr dlss")},
        {"frame_generation_hud", on_or_off(options.frame_generation_hud)},
    };
}

}  // namespace

ParsedOptions parse_gfx_options(std::string_view text) {
    ParsedOptions parsed;
    Composite composite;
    // The readers write straight into parsed.options and composite. A repeated key therefore takes
    // its last number or word that is valid.
    const std::vector<Key> known = keys(parsed.options, composite);

    for (const ini::Line& line : ini::parse(text)) {
        // Lines of kind other go through the lookup as well, so that one without a known key is
        // reported instead of passed over.
        if (line.kind != ini::Line::Kind::entry && line.kind != ini::Line::Kind::other)
            continue;
        const auto key = std::ranges::find(known, to_lower(line.key), &Key::name);
        if (key == known.end() || !key->read(line.value)) {
            // For example, "width = 12" is below the minimum of 160, so it is reported as an
            // unknown value and the width stays as it was.
            parsed.complaints.push_back(
                fmt::format("line {}: unknown {} in \"{}\" (ignored)", line.number,
                            key == known.end() ? "key" : "value", trim(line.text)));
        }
    }
    composite.apply_to(parsed.options);
    // 0 is within the accepted range and means the rate of the game's logic, 60.
    if (parsed.options.frame_rate == 0)
        parsed.options.frame_rate = gfx_options_frame_rate();
    return parsed;
}

std::vector<std::string_view> gfx_options_keys() {
    // These two exist just to build the table; no reader is called. The names point at literals
    // and outlive it.
    gfx_options options;
    Composite composite;
    std::vector<std::string_view> names;
    for (const Key& key : keys(options, composite))
        names.push_back(key.name);
    return names;
}

ParsedOptions load_gfx_options(const Path& path) {
    std::error_code ignored;
    if (std::filesystem::exists(path, ignored)) {
        const Result<std::string> text = read_text(path);
        // A file that cannot be read gives the defaults and one complaint.
        return text ? parse_gfx_options(*text) : ParsedOptions{.complaints = {text.error()}};
    }
    // The error is dropped because a missing folder makes the write below fail, and that failure
    // is reported.
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (const Result<> written = replace_text(path, default_gfx_options_text()); !written)
        return {.complaints = {"cannot be created: " + written.error()}};
    return {};
}

Path gfx_options_path() {
    if (const auto chosen = env::path("KS_GRAPHICS_CONFIG"))
        return *chosen;
    return host_config_folder() / "graphics.ini";
}

const gfx_options& gfx_options_get() {
    // A local static is initialised once even when several threads call at the same time, so the
    // file is loaded and its complaints are printed a single time.
    static const gfx_options options = [] {
        const Path path = gfx_options_path();
        const ParsedOptions parsed = load_gfx_options(path);
        for (const std::string& complaint : parsed.complaints)
            core::console_write(fmt::format("options: {}: {}\n", path, complaint));
        return parsed.options;
    }();
    return options;
}

namespace {

struct Published {
    std::mutex mutex;
    std::shared_ptr<const gfx_options> options;
};

Published& published() {
    // It is not destroyed at exit, so threads that are still running then can go on using the
    // mutex.
    [[clang::no_destroy]] static Published record;
    return record;
}

}  // namespace

std::shared_ptr<const gfx_options> gfx_options_published() {
    Published& record = published();
    const std::scoped_lock lock(record.mutex);
    // The caller gets its own share of an immutable copy, which a later publish replaces but does
    // not alter.
    return record.options;
}

void gfx_options_publish(const gfx_options& options) {
    // Copied before the lock is taken, which keeps the strings' allocations out of it.
    auto copy = std::make_shared<const gfx_options>(options);
    Published& record = published();
    const std::scoped_lock lock(record.mutex);
    record.options = std::move(copy);
}

// A setting missing from this list waits for the next start, as width and height do.
gfx_options with_live_settings(gfx_options live, const gfx_options& file) {
    live.window = file.window;
    live.aspect = file.aspect;
    live.frame_rate = file.frame_rate;
    live.vsync = file.vsync;
    live.pacer = file.pacer;
    live.resolution_scale = file.resolution_scale;
    live.upscaler = file.upscaler;
    live.sharpness = file.sharpness;
    live.anisotropic_filtering = file.anisotropic_filtering;
    live.texture_lod_bias = file.texture_lod_bias;
    return live;
}

std::optional<double> wide_aspect(const gfx_options& options) {
    if (options.aspect != Aspect::wide || options.width <= 0 || options.height <= 0)
        return std::nullopt;
    // Compared in integers, so that a window of exactly 16:9 never widens.
    const std::int64_t width = options.width, height = options.height;
    // 2560x1080 gives 23040 against 17280, so it widens to about 2.37; 1280x720 gives 11520 on
    // both sides and does not. The 64-bit products cannot overflow for any int size.
    if (width * 9 <= height * 16 || width > height * 8)
        return std::nullopt;
    return double(width) / double(height);
}

}  // namespace ks::options
