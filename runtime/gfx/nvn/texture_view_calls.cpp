// Texture views, which live in the game's storage and remember which properties were set.
#include "gfx/nvn/field_handlers.h"
#include "gfx/nvn/procedures.h"

namespace ks::nvn {
namespace {

using View = gfx::nvn_texture_view;

// Sets, reads and compares the properties of a texture view directly in the view itself, without a
// record or a render thread job. One template pairs a property bit with the fields it covers: its
// setter stores the values and raises the bit, and its getter writes the values out and returns
// whether the bit is up. Swizzles have wrappers, as the game passes four components where the view
// has one field.
template <View::Property property, auto... field>
struct Property {
    static void set(View& view, fields::ValueOf<field>... values) {
        fields::set<field...>(view, values...);
        // The bit is added to those already there, so setting levels and then a format leaves both
        // marked. Only set_defaults takes marks away.
        view.flags |= View::initialized | property;
    }

    static bool get(const View& view, fields::Widened<fields::ValueOf<field>>*... places) {
        // The places are written even if the property was never set; the returned bool tells the
        // game whether the values count.
        fields::write<field...>(view, places...);
        return view.has(property);
    }
};

using Levels = Property<View::sets_levels, &View::base_level, &View::level_count>;
using Layers = Property<View::sets_layers, &View::base_layer, &View::layer_count>;
using Format = Property<View::sets_format, &View::format>;
using DepthStencilMode = Property<View::sets_depth_stencil_mode, &View::depth_stencil_mode>;
using Target = Property<View::sets_target, &View::target>;

void set_defaults(View& view) { view = {.flags = View::initialized}; }

void set_swizzle(View& view, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                 std::uint8_t alpha) {
    // The braces gather four bytes into the single swizzle field that the template expects.
    Property<View::sets_swizzle, &View::swizzle>::set(view, {red, green, blue, alpha});
}

bool get_swizzle(const View& view, std::int32_t* red, std::int32_t* green, std::int32_t* blue,
                 std::int32_t* alpha) {
    write_swizzle(view.swizzle, red, green, blue, alpha);
    return view.has(View::sets_swizzle);
}

// Two null views are not equal.
bool compare(const View* one, const View* other) { return one && other && *one == *other; }

constexpr host_handler_entry rows[] = {
    {"nvnTextureViewSetDefaults", handler<set_defaults>},
    {"nvnTextureViewSetLevels", handler<Levels::set>},
    {"nvnTextureViewGetLevels", handler<Levels::get>},
    {"nvnTextureViewSetLayers", handler<Layers::set>},
    {"nvnTextureViewGetLayers", handler<Layers::get>},
    {"nvnTextureViewSetFormat", handler<Format::set>},
    {"nvnTextureViewGetFormat", handler<Format::get>},
    {"nvnTextureViewSetSwizzle", handler<set_swizzle>},
    {"nvnTextureViewGetSwizzle", handler<get_swizzle>},
    {"nvnTextureViewSetDepthStencilMode", handler<DepthStencilMode::set>},
    {"nvnTextureViewGetDepthStencilMode", handler<DepthStencilMode::get>},
    {"nvnTextureViewSetTarget", handler<Target::set>},
    {"nvnTextureViewGetTarget", handler<Target::get>},
    {"nvnTextureViewCompare", handler<compare>},
};

}  // namespace

const core::HandlerTable texture_view_calls = rows;

}  // namespace ks::nvn
