/*
 * Builds the two error categories that guest code compares and asks for names and texts. Each
 * object is just a pointer to a virtual table of host handlers, and its address is its identity,
 * which an ErrorCode carries as its category. build_error_categories fills in the tables, so it
 * must run before the guest uses either object.
 */
#include "cxx/error_category.h"

#include "cxx/exception_classes.h"
#include "cxx/host_data.h"
#include "os/guest_string.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using core::handler;

struct Category {
    VirtualTable table;
};

constinit Category iostream_object{}, future_object{};

ErrorCode default_condition(GuestAddress self, std::int32_t value) { return {value, self}; }

// Value and category must both match: code 1 of one category is not equal to code 1 of the other.
bool is_condition(GuestAddress self, std::int32_t value, const ErrorCode& condition) {
    return condition == ErrorCode{value, self};
}

bool is_code(GuestAddress self, const ErrorCode& code, std::int32_t value) {
    return is_condition(self, value, code);
}

// The text function is a template argument, so that each category gets a handler of its own
// without having to look at the object.
template <std::string_view (*text_of)(std::int32_t)>
void message(Ctx& c, core::IndirectResult<os::GuestString> result, GuestAddress,
             std::int32_t value) {
    os::guest_string_assign(c, *result.object, text_of(value));
}

// `comparer` is the class whose comparisons it uses.
Category build_category(const TypeInfo* type, const std::string& name, const std::string& comparer,
                        core::Handler get_name, core::Handler get_message) {
    // The order is the layout by which compiled guest code picks a slot: name is slot 2 and
    // message is slot 6. The destructors do nothing because the objects are static.
    return {provide_vtable(
        type, {{name + "::~ [D1]", core::does_nothing},
               {name + "::~ [D0]", core::does_nothing},
               {name + "::name", get_name},
               {comparer + "::default_error_condition", handler<default_condition>},
               {comparer + "::equivalent(int, error_condition)", handler<is_condition>},
               {comparer + "::equivalent(error_code, int)", handler<is_code>},
               {name + "::message", get_message}})};
}

}  // namespace

void build_error_categories() {
    // The stream category has the base class itself as its type; the future category has a class
    // derived from it.
    const TypeInfo* const base = provide_class("NSt3__114error_categoryE");
    iostream_object =
        build_category(base, "iostream_category", "iostream_category",
                       handler<[] { return "iostream"; }>, handler<message<iostream_message>>);
    future_object = build_category(
        provide_class("NSt3__123__future_error_categoryE", base), "future_category",
        "error_category", handler<[] { return "future"; }>, handler<message<future_message>>);
}

GuestAddress iostream_category() { return core::guest_address(&iostream_object); }
GuestAddress future_category() { return core::guest_address(&future_object); }

std::string_view iostream_message(std::int32_t value) {
    return value == iostream_error::stream ? "unspecified iostream_category error"
                                           : "unspecified generic_category error";
}

std::string_view future_message(std::int32_t value) {
    constexpr std::string_view messages[] = {
        "unspecified future_errc value\n",
        "The future has already been retrieved from the promise or packaged_task.",
        "The state of the promise has already been set.",
        "Operation not permitted on an object without an associated state.",
        "The associated promise has been destructed prior to the associated state becoming ready.",
    };
    // Entry 0 also answers for values outside the table: 3 gives the text about a missing state,
    // while -1, 0 and 5 give the first text.
    return messages[value > 0 && value < std::ssize(messages) ? value : 0];
}

}  // namespace ks::cxx
