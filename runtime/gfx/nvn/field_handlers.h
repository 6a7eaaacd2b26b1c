// Handlers for the many entry points that only store or fetch fields of their object.
#pragma once

#include "core/handler.h"
#include "gfx/nvn/guest_objects.h"

namespace ks::nvn {

using core::does_nothing;
using core::handler;
using core::host_handler_entry;
using core::returns;

namespace fields {

template <class Object, class Value>
std::pair<Object, Value> types_of(Value Object::*);

template <auto field>
using ObjectOf = decltype(types_of(field))::first_type;

template <auto field>
using ValueOf = decltype(types_of(field))::second_type;

// The game's enumerations and small integers are 32 bits wide, however the host packs them.
template <class T>
using Widened = std::conditional_t<std::integral<T> && sizeof(T) < 4, std::int32_t, T>;

template <class Object>
void set_defaults(Object* object) {
    store(object, Object{});
}

template <auto field, auto... more>
void set(ObjectOf<field>& object, ValueOf<field> value, ValueOf<more>... values) {
    object.*field = value;
    ((object.*more = values), ...);
}

template <auto field>
ValueOf<field> get(const ObjectOf<field>& object) {
    return object.*field;
}

template <auto field, auto... more>
void write(const ObjectOf<field>& object, Widened<ValueOf<field>>* place,
           Widened<ValueOf<more>>*... places) {
    write_out(place, object.*field);
    (write_out(places, object.*more), ...);
}

template <class Object, auto field>
ValueOf<field> get_of_record(const Object* object) {
    const auto* record = record_of(object);
    return record ? record->*field : ValueOf<field>{};
}

}  // namespace fields

template <class Object>
constexpr core::Handler sets_defaults = handler<fields::set_defaults<Object>>;

// Stores one argument in each field.
template <auto... field>
constexpr core::Handler sets = handler<fields::set<field...>>;

template <auto field>
constexpr core::Handler gets = handler<fields::get<field>>;

// Writes each field through one pointer argument.
template <auto... field>
constexpr core::Handler writes = handler<fields::write<field...>>;

// Answers a field of the object's host record, or 0.
template <class Object, auto field>
constexpr core::Handler gets_of_record = handler<fields::get_of_record<Object, field>>;

// A swizzle is passed, and fetched, as four enumeration values.
inline void write_swizzle(const gfx::Swizzle& swizzle, std::int32_t* red, std::int32_t* green,
                          std::int32_t* blue, std::int32_t* alpha) {
    const std::array places = {red, green, blue, alpha};
    for (std::size_t i = 0; i < places.size(); ++i)
        write_out(places[i], swizzle[i]);
}

}  // namespace ks::nvn
