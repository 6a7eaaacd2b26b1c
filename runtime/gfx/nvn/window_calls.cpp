// Windows and their builders, and the calls that acquire and present a window's textures.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/front_end.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using std::int32_t;

// Collects a window's settings in a builder, makes window records from it, and hands acquires and
// presents to the presenter. Initialization copies the builder's values into the record and
// resolves its texture objects to texture records, so the textures have to be initialized before
// the window. Later calls work on the record, and those for a window without one do nothing or
// give a default. The present interval is also passed to the host, which all windows share.
struct Builder {
    std::uint32_t texture_count = 0;
    std::uint8_t present_interval = 1;
    std::uint8_t active_limit = 0;
    std::uint16_t unused = 0;
    std::array<const TextureObject*, max_window_textures> textures{};
    GuestAddress native_window = 0;
};

void set_textures(Builder& builder, int32_t count, const TextureObject* const* textures) {
    // A negative count leaves the earlier textures and their count in place.
    if (count < 0)
        return;
    // The array has room for max_window_textures, so a longer list is cut, and the stored count is
    // that of the textures kept, not the one the game passed.
    const auto kept = fitted<max_window_textures>(0, count, textures);
    std::ranges::copy(kept, builder.textures.begin());
    builder.texture_count = kept.size();
}

const TextureObject* get_texture(const Builder& builder, std::uint32_t index) {
    // The index is unsigned, so a negative one from the game arrives as a huge number and fails
    // this single test.
    return index < builder.textures.size() ? builder.textures[index] : nullptr;
}

int32_t get_builder_active_textures(const Builder& builder) {
    // A limit of 0 means none was set: with 3 textures, a limit of 0 gives 3 and a limit of 2
    // gives 2.
    return builder.active_limit != 0 ? builder.active_limit : builder.texture_count;
}

// More than the window has would hand the game indices past the end of its textures.
void set_active_textures(const WindowObject* object, int32_t count) {
    nvn_window* window = record_of(object);
    if (window && count > 0 && count <= window->texture_count)
        window->active_limit = count;
}

bool initialize(WindowObject& object, const Builder& builder) {
    nvn_window& window = object.attach(front_end().windows.make());
    // A count beyond the array's size becomes 0, which keeps the loop below inside the array.
    window.texture_count = builder.texture_count <= max_window_textures ? builder.texture_count : 0;
    window.present_interval = builder.present_interval;
    // This has to follow the texture count, against which the limit is checked. A builder limit of
    // 0 is refused there, leaving the record's own value.
    set_active_textures(&object, builder.active_limit);
    window.native_window = builder.native_window;
    device().host.set_present_interval(window.present_interval);
    for (int32_t i = 0; i < window.texture_count; ++i) {
        window.textures[i] = record_of(builder.textures[i]);
        device().markers.add_window_texture(window.textures[i]);
    }

    std::string shape;
    // The first texture speaks for the whole window. If it has no record, the renderer is not told
    // of the window and the log line lacks size and format.
    if (const gfx::nvn_texture* first = window.textures[0]) {
        device().renderer().window_created(*first);
        const gfx::TextureDescription& description = first->description;
        shape = core::string_printf(" (%dx%d format 0x%x)", description.width, description.height,
                                    description.format);
    }
    core::buffered_printf("nvn_gl: window with %d textures%s\n", window.texture_count, shape);
    return true;
}

void finalize(WindowObject& object) {
    if (nvn_window* window = retire(object))
        window->texture_count = 0;
}

void set_present_interval(const Ctx& c, const WindowObject* object, int32_t interval) {
    nvn_window* window = record_of(object);
    if (!window)
        return;
    // The exchange stores the new interval and yields the old one, so that only a real change is
    // logged.
    if (const int32_t before = std::exchange(window->present_interval, interval);
        before != interval) {
        core::buffered_printf(
            "nvn: nvnWindowSetPresentInterval %d (was %d), frame %lld, from %llx\n", interval,
            before, gfx::nvn_frame_number(), c.x[core::link_register]);
    }
    // Passed on even if this window's interval is unchanged, since another window may have set the
    // host's in the meantime.
    device().host.set_present_interval(interval);
}

int32_t get_present_interval(const WindowObject* object) {
    const nvn_window* window = record_of(object);
    return window ? window->present_interval : 1;
}

int32_t get_active_textures(const WindowObject* object) {
    const nvn_window* window = record_of(object);
    return window ? window->active_textures() : 0;
}

void set_crop(const WindowObject* object, int32_t x, int32_t y, int32_t width, int32_t height) {
    if (nvn_window* window = record_of(object))
        window->crop = {x, y, width, height};
}

void get_crop(const WindowObject* object, gfx::PixelRectangle* crop) {
    const nvn_window* window = record_of(object);
    if (!window)
        return;
    // A crop counts only when both sides are positive. With a 1920x1080 first texture, a crop of
    // 1280x0 is reported as the full 1920x1080 at 0, 0.
    if (window->crop.width > 0 && window->crop.height > 0)
        write_out(crop, window->crop);
    else if (const gfx::nvn_texture* first = window->textures[0])
        write_out(crop, {0, 0, first->description.width, first->description.height});
    else
        write_out(crop, {});
}

int32_t acquire_texture(const Ctx& c, const WindowObject* window, const SyncObject* sync,
                        int32_t* index) {
    constexpr int32_t success = 0;
    constexpr std::uint32_t usual_textures = 3;
    Presenter& presenter = front_end().presenter;
    // The index in the trace is a forecast that assumes three textures: after 4 acquires it shows
    // (4 + 1) % 3 = 2. The presenter supplies the real one afterwards.
    trace_latency(c, "window acquire (index %d)", (presenter.acquires() + 1) % usual_textures);
    presenter.acquire(record_of(window), record_of(sync), index);
    return success;
}

int32_t queue_acquire_texture(const Ctx& c, GuestAddress /*queue*/, const WindowObject* window,
                              int32_t* index) {
    // The queue's form of the call has no sync to signal, so it passes null.
    return acquire_texture(c, window, nullptr, index);
}

void present_texture(const Ctx& c, GuestAddress /*queue*/, const WindowObject* window,
                     int32_t index) {
    trace_latency(c, "PRESENT texture %d", index);
    front_end().presenter.present(record_of(window), index);
}

// The builder's active limit is stored unchecked by its setter and tested only when a window is
// initialized.
constexpr host_handler_entry rows[] = {
    {"nvnWindowBuilderSetDefaults", sets_defaults<Builder>},
    {"nvnWindowBuilderSetTextures", handler<set_textures>},
    {"nvnWindowBuilderGetTexture", handler<get_texture>},
    {"nvnWindowBuilderGetNumTextures", gets<&Builder::texture_count>},
    {"nvnWindowBuilderSetNativeWindow", sets<&Builder::native_window>},
    {"nvnWindowBuilderGetNativeWindow", gets<&Builder::native_window>},
    {"nvnWindowBuilderSetPresentInterval", sets<&Builder::present_interval>},
    {"nvnWindowBuilderGetPresentInterval", gets<&Builder::present_interval>},
    {"nvnWindowBuilderSetNumActiveTextures", sets<&Builder::active_limit>},
    {"nvnWindowBuilderGetNumActiveTextures", handler<get_builder_active_textures>},

    {"nvnWindowInitialize", handler<initialize>},
    {"nvnWindowFinalize", handler<finalize>},
    {"nvnWindowGetNativeWindow", gets_of_record<WindowObject, &nvn_window::native_window>},
    {"nvnWindowGetNumTextures", gets_of_record<WindowObject, &nvn_window::texture_count>},
    {"nvnWindowSetPresentInterval", handler<set_present_interval>},
    {"nvnWindowGetPresentInterval", handler<get_present_interval>},
    {"nvnWindowSetNumActiveTextures", handler<set_active_textures>},
    {"nvnWindowGetNumActiveTextures", handler<get_active_textures>},
    {"nvnWindowSetCrop", handler<set_crop>},
    {"nvnWindowGetCrop", handler<get_crop>},

    {"nvnWindowAcquireTexture", handler<acquire_texture>},
    {"nvnQueueAcquireTexture", handler<queue_acquire_texture>},
    {"nvnQueuePresentTexture", handler<present_texture>},
};

}  // namespace

const core::HandlerTable window_calls = rows;

}  // namespace ks::nvn
