/*
 * Supplies the standard exception classes to the guest and lets the host throw some of them.
 * nncxxrt_build_exception_classes makes the type information and virtual tables and keeps in
 * `classes` what the host needs later; constructors and throwers read from there, so it must run
 * first. A host throw fills in an error on its own stack, copies it into a new exception and
 * passes that to nncxxrt_throw, which does not return.
 */
#include "cxx/exception_classes.h"

#include <algorithm>
#include <atomic>

#include "core/exit.h"
#include "core/game_library.h"
#include "core/guest_call.h"
#include "cxx/error_category.h"
#include "cxx/exception_object.h"
#include "cxx/exceptions.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using core::handler;

// An ios_failure or a future_error: the text part comes first, so the handlers for TextError work
// on it unchanged.
struct CodedError : TextError {
    ErrorCode code;
};

// The classes that the host itself looks for, constructs or throws.
struct Classes {
    const TypeInfo* exception;
    VirtualTable logic_error, out_of_range, length_error, ios_failure, future_error;
};

constinit Classes classes{};

// Puts the counts and the characters in one block and returns the characters, from which
// ref_string::of steps back to the counts. The text "vector" takes sizeof(ref_string) + 7 bytes,
// the last for the terminator. other_owners starts at 0, which means one owner.
const char* new_text(std::string_view text) {
    auto* const string = new (::operator new(sizeof(ref_string) + text.size() + 1))
        ref_string{.length = text.size(), .capacity = text.size()};
    char* const characters = reinterpret_cast<char*>(string + 1);
    *std::ranges::copy(text, characters).out = '\0';
    return characters;
}

// Also runs as the base part of a derived class's constructor, which stores its own table
// afterwards.
void construct(TextError& self, const char* text) { self = {classes.logic_error, new_text(text)}; }

// The copy shares the characters, so the count must go up: with two objects, other_owners is 1.
void copy(TextError& self, const TextError& other) {
    ++std::atomic_ref(ref_string::of(other.text).other_owners);
    self = {classes.logic_error, other.text};
}

// The last owner takes the count below zero. With two owners the drops give 0 and then -1, and the
// second one frees the block. The exchange leaves null in the object, so destroying it again does
// nothing.
void destroy(TextError& self) {
    const char* const text = std::exchange(self.text, nullptr);
    if (text && --std::atomic_ref(ref_string::of(text).other_owners) < 0)
        ::operator delete(&ref_string::of(text));
}

// The text came from the host's operator new and the object belongs to the game's heap, so each
// goes back to its own allocator.
void destroy_and_delete(Ctx& c, TextError& self) {
    destroy(self);
    nncxxrt_operator_delete(c, &self);
}

const char* what(const TextError& self) { return self.text; }
const char* exception_what() { return "std::exception"; }

// The order fixes the slots: throw_error takes slot 0 as the destructor of a thrown object, and
// what_slot is 2.
VirtualTable provide_table(const TypeInfo* type, std::string_view name, core::Handler destructor,
                           core::Handler deleting_destructor, core::Handler get_text) {
    return provide_vtable(type,
                          {{core::string_printf("%s::~%s [D1]", name, name), destructor},
                           {core::string_printf("%s::~%s [D0]", name, name), deleting_destructor},
                           {core::string_printf("%s::what", name), get_text}});
}

// For classes that hold no text: there is nothing to destroy, so deleting an object only frees its
// memory.
void provide_plain_table(const TypeInfo* type, std::string_view name, core::Handler get_text) {
    provide_table(type, name, core::does_nothing, handler<nncxxrt_operator_delete>, get_text);
}

VirtualTable provide_text_table(const TypeInfo* type, std::string_view name) {
    return provide_table(type, name, handler<destroy>, handler<destroy_and_delete>, handler<what>);
}

template <class Error>
[[noreturn]] void throw_error(Ctx& c, const Error& error) {
    // Type and destructor come from the table that the error already carries, so they cannot
    // disagree with the object thrown.
    const GuestAddress object = nncxxrt_new_exception(sizeof error);
    // Copies the bytes without touching the text's count. The reference passes to the guest's
    // object, and the local one is simply abandoned by the longjmp.
    store(core::guest_pointer(object), error);
    nncxxrt_throw(c, object, VirtualTableHead::of(error.table).type, error.table[0]);
}

// Arrays with static storage, because a string literal cannot be a template argument.
constexpr char vector[] = "vector";
constexpr char basic_string[] = "basic_string";

template <VirtualTable Classes::* error, const char* container>
void throw_for(Ctx& c) {
    throw_error(c, TextError{classes.*error, new_text(container)});
}

constexpr core::host_handler_entry throwers[] = {
    {"_ZNKSt3__120__vector_base_commonILb1EE20__throw_length_errorEv",
     handler<throw_for<&Classes::length_error, vector>>},
    {"_ZNKSt3__120__vector_base_commonILb1EE20__throw_out_of_rangeEv",
     handler<throw_for<&Classes::out_of_range, vector>>},
    {"_ZNKSt3__121__basic_string_commonILb1EE20__throw_length_errorEv",
     handler<throw_for<&Classes::length_error, basic_string>>},
    {"_ZNKSt3__121__basic_string_commonILb1EE20__throw_out_of_rangeEv",
     handler<throw_for<&Classes::out_of_range, basic_string>>},
};

// The derived classes add no data of their own, so their destructors are the same function.
constexpr core::host_handler_entry members[] = {
    {"_ZNSt9exceptionD2Ev", core::does_nothing},
    {"_ZNKSt9exception4whatEv", handler<exception_what>},
    {"_ZNSt11logic_errorC2EPKc", handler<construct>},
    {"_ZNSt11logic_errorC2ERKS_", handler<copy>},
    {"_ZNKSt11logic_error4whatEv", handler<what>},
    {"_ZNSt12out_of_rangeD1Ev", handler<destroy>},
    {"_ZNSt12length_errorD1Ev", handler<destroy>},
};

}  // namespace

// Bases are made before the classes derived from them, since provide_class needs the type
// information of the base.
void nncxxrt_build_exception_classes() {
    const TypeInfo* const exception = provide_class("St9exception");
    provide_plain_table(exception, "std::exception", handler<exception_what>);
    provide_plain_table(provide_class("St9bad_alloc", exception), "std::bad_alloc",
                        handler<[] { return "std::bad_alloc"; }>);
    provide_plain_table(provide_class("St8bad_cast", exception), "std::bad_cast",
                        handler<[] { return "std::bad_cast"; }>);
    provide_class("St10bad_typeid", exception);

    const TypeInfo* const logic = provide_class("St11logic_error", exception);
    const TypeInfo* const runtime = provide_class("St13runtime_error", exception);
    const TypeInfo* const system = provide_class("NSt3__112system_errorE", runtime);
    provide_text_table(runtime, "std::runtime_error");
    provide_text_table(provide_class("St16invalid_argument", logic), "std::invalid_argument");
    classes = {
        .exception = exception,
        .logic_error = provide_text_table(logic, "std::logic_error"),
        .out_of_range =
            provide_text_table(provide_class("St12out_of_range", logic), "std::out_of_range"),
        .length_error =
            provide_text_table(provide_class("St12length_error", logic), "std::length_error"),
        .ios_failure = provide_text_table(provide_class("NSt3__18ios_base7failureE", system),
                                          "std::ios_base::failure"),
        .future_error =
            provide_text_table(provide_class("NSt3__112future_errorE", logic), "std::logic_error"),
    };
    build_error_categories();
}

// Null until the classes have been built.
const TypeInfo* exception_type() { return classes.exception; }

void nncxxrt_throw_ios_failure(Ctx& c, std::string_view where) {
    const ErrorCode code{iostream_error::stream, iostream_category()};
    // The formatted string ends with this statement. It must not live until throw_error, whose
    // longjmp would skip its destructor; only the plain pointer goes on. With "open" as `where`,
    // the text is "open: unspecified iostream_category error".
    const char* const text =
        new_text(core::string_printf("%s: %s", where, iostream_message(code.value)));
    throw_error(c, CodedError{{classes.ios_failure, text}, code});
}

void nncxxrt_throw_future_error(Ctx& c, ErrorCode code, std::string_view text) {
    throw_error(c, CodedError{{classes.future_error, new_text(text)}, code});
}

// Null is accepted, as for any C++ delete. Otherwise the game must export its operator delete: the
// host's heap cannot take back memory that the game's heap gave out, so the process ends without
// it.
void nncxxrt_operator_delete(Ctx& c, void* object) {
    if (!object)
        return;
    if (core::game_library().layout.game_operator_delete == 0) {
        core::exit_printf(core::exit_fatal_report,
                          "\nnncxxrt: the game does not export operator delete\n");
    }
    core::game_operator_delete(c, object);
}

core::HandlerTable thrower_handlers() { return throwers; }
core::HandlerTable exception_class_handlers() { return members; }

}  // namespace ks::cxx
