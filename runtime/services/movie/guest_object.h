// An Extractor or a Decoder as the game holds it, and its methods as handlers.
#pragma once

#include <utility>

#include "core/guest_call.h"
#include "core/handler.h"
#include "services/movie/types.h"

namespace ks::movie {

template <class Record>
struct GuestObject {
    const core::GuestAddress* virtual_table;
    Record* record;
};

template <class Record>
Record* record_of(const GuestObject<Record>* object) {
    return object ? object->record : nullptr;
}

template <class Record>
void destroy(GuestObject<Record>* object) {
    if (object)
        delete std::exchange(object->record, nullptr);
}

template <class Record>
void destroy_and_delete(Ctx& c, GuestObject<Record>* object) {
    destroy(object);
    core::game_operator_delete(c, object);
}

// A method's reference is a pointer that the game must give; its pointers may be null.
template <class T>
struct Parameter {
    T value;

    bool is_given() const { return true; }
    T get() const { return value; }
};

template <class T>
struct Parameter<T&> {
    T* pointer;

    bool is_given() const { return pointer != nullptr; }
    T& get() const { return *pointer; }
};

template <class Record, auto method, class Signature = decltype(method)>
struct MethodAdaptor;

template <class Record, auto method, class Class, class... Parameters>
struct MethodAdaptor<Record, method, Status (Class::*)(Parameters...)> {
    static Status call(GuestObject<Record>* object, Parameter<Parameters>... arguments) {
        if (!record_of(object) || !(arguments.is_given() && ...))
            return Status::invalid_argument;
        return (object->record->*method)(arguments.get()...);
    }
};

template <class Record, auto method>
constexpr core::Handler method_handler = core::handler<MethodAdaptor<Record, method>::call>;

}  // namespace ks::movie
