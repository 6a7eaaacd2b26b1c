// The state, output and destruction of the game's streams.
#include "cxx/streams.h"

#include "core/exit.h"
#include "core/guest_call.h"
#include "core/handler_call.h"
#include "core/registry.h"
#include "cxx/cxx.h"
#include "cxx/exception_classes.h"
#include "cxx/handlers.h"
#include "cxx/host_data.h"

namespace ks::cxx {
namespace {

using core::GuestAddress;
using core::handler;

constexpr std::string_view streambuf_class = "NSt3__115basic_streambufIcNS_11char_traitsIcEEEE";

// From the start of a plain ostream or istream to its BasicIos.
constexpr std::int64_t ostream_size = 8;
// Besides the table pointer, an istream holds an 8-byte count of characters read, hence 16 and not
// 8.
constexpr std::int64_t istream_size = 16;

// Set by nncxxrt_stream_install, which must run before any stream is destroyed, as revert_table
// calls this without a check.
constinit SdkSymbolLookup sdk_symbol = nullptr;

// Calls whatever answers that function of the library, which may be the SDK's own code.
template <class... Args>
std::uint64_t call_library(Ctx& c, const char* symbol, Args... arguments) {
    // Looked up by name at each call, so the handler registered at that moment answers. If there
    // is none, the guest traps with the symbol already printed.
    const core::GuestFunction function = core::handler_lookup(symbol);
    if (!function) {
        core::buffered_printf("nncxxlib: no handler for %s\n", symbol);
        core::guest_trap("missing C++ library handler", core::guest_caller(c));
    }
    return core::call_handler(c, function, arguments...);
}

// A destructor turns its object back into one of its own class, whose table only the SDK has.
void revert_table(VirtualTable& table, std::string_view class_name) {
    // The symbol marks the two head words, while an object points just past them: a head at 0x2000
    // gives 0x2010. If the lookup gives 0, the object keeps its present table.
    if (const GuestAddress head = sdk_symbol("_ZTV" + std::string(class_name)))
        table = core::guest_pointer<VirtualTableHead>(head)->address_point();
}

void destroy_locale(Ctx& c, Locale& locale) { call_library(c, "_ZNSt3__16localeD1Ev", &locale); }

void destroy_streambuf(Ctx& c, Streambuf& self) {
    revert_table(self.table, streambuf_class);
    destroy_locale(c, self.locale);
}

// Shared by the registered basic_ios destructor and all stream destructors below. The callbacks
// run before the locale and the arrays go, because they receive the stream and may still use both.
void nncxxlib_destroy_ios(Ctx& c, IosBase& self) {
    constexpr int erase_event = 0;
    revert_table(self.table, "NSt3__18ios_baseE");
    // Goes from the last registered callback to the first. The test comes before the decrement
    // takes effect, so 3 callbacks give indices 2, 1, 0 and a count of 0 gives none, though the
    // index is unsigned.
    for (std::uint64_t i = self.callback_count; i-- > 0;)
        core::call_guest(c, self.callbacks[i], erase_event, &self, self.callback_indices[i]);
    destroy_locale(c, self.locale);
    void* const arrays[] = {self.callbacks, self.callback_indices, self.words.elements,
                            self.pointers.elements};
    for (void* const array : arrays) {
        if (array)
            core::game_free(c, array);
    }
}

enum class Storage { kept, deleted };

// Returns the stream.
GuestAddress destroy_stream(Ctx& c, GuestAddress stream, std::int64_t distance, Storage storage) {
    // `distance` leads from the start of the stream to its BasicIos, but the memory is released
    // from the start: with 16, a stream at 0x1000 has its BasicIos destroyed at 0x1010 and 0x1000
    // deleted.
    nncxxlib_destroy_ios(c, *core::guest_pointer<IosBase>(stream + distance));
    if (storage == Storage::deleted)
        nncxxrt_operator_delete(c, core::guest_pointer(stream));
    return stream;
}

// For an object known to be exactly a plain ostream or istream, so the distance is a constant and
// no table is read.
template <std::int64_t size, Storage storage>
GuestAddress plain_destructor(Ctx& c, GuestAddress stream) {
    return destroy_stream(c, stream, size, storage);
}

template <Storage storage>
GuestAddress virtual_destructor(Ctx& c, GuestAddress stream) {
    // A derived class may put its BasicIos elsewhere, so the distance comes from the object's
    // table.
    return destroy_stream(c, stream, distance_to_other_part(table_of(stream)), storage);
}

template <Storage storage>
GuestAddress destructor_thunk(Ctx& c, GuestAddress ios) {
    // Entered with the address of the BasicIos, whose table holds the negative distance: -16 leads
    // from 0x1010 back to 0x1000, and its opposite leads forward again. It must be read before
    // destruction, which replaces this table.
    const std::int64_t back = distance_to_other_part(table_of(ios));
    return destroy_stream(c, ios + back, -back, storage);
}

// Resets all but the table. Without a buffer the stream starts with badbit, so output fails until
// the state is cleared with a buffer in place.
void init(IosBase& self, Streambuf* buffer) {
    self = {.table = self.table,
            .state = buffer ? IosBase::goodbit : IosBase::badbit,
            .buffer = buffer};
}

[[noreturn]] void throw_failure(Ctx& c) { nncxxrt_throw_ios_failure(c, "ios_base::clear"); }

void clear(Ctx& c, IosBase& self, std::uint32_t state) {
    // Replaces the state instead of adding to it, but a stream without a buffer cannot lose
    // badbit. The new state is stored before a throw, so a handler sees it.
    self.state = self.buffer ? state : state | IosBase::badbit;
    if (self.state & self.exceptions)
        throw_failure(c);
}

void getloc(core::IndirectResult<Locale> result) { *result.object = {}; }

struct Sentry {
    bool ok;
    const Stream* stream;
};

void construct_sentry(Sentry& self, const Stream& stream) {
    self = {stream.ios().state == IosBase::goodbit, &stream};
}

void destroy_sentry(Ctx& c, const Sentry& self) {
    BasicIos& ios = self.stream->ios();
    // Flushes just a healthy stream that has unitbuf set, and not while an exception is unwinding.
    // The mask takes the bool out of the 64-bit result.
    if (!ios.buffer || ios.state != IosBase::goodbit || !(ios.flags & IosBase::unitbuf) ||
        call_library(c, "_ZSt18uncaught_exceptionv") & 1)
        return;
    // Goes through the library's clear, so that a failed flush can throw if the stream's exception
    // mask asks for badbit.
    if (core::call_guest<int>(c, ios.buffer->table[Streambuf::sync], ios.buffer) == -1)
        call_library(c, "_ZNSt3__18ios_base5clearEj", &ios, ios.state | IosBase::badbit);
}

// Formatted output catches what a new state throws, and passes it on only if badbit asks for that.
void fail_output(Ctx& c, IosBase& ios, IosBase::State reason) {
    ios.state |= reason;
    if (!(ios.state & ios.exceptions))
        return;
    // With failbit as both mask and reason, badbit is added and nothing is thrown. If the mask
    // holds badbit too, the failure is thrown.
    ios.state |= IosBase::badbit;
    if (ios.exceptions & IosBase::badbit)
        throw_failure(c);
}

void nncxxrt_ostream_put_integer(Ctx& c, BasicIos& ios, std::uint64_t value, bool is_signed) {
    if (ios.state != IosBase::goodbit || !ios.buffer)
        return fail_output(c, ios, IosBase::failbit);
    const IntegerField field(ios, value, is_signed);
    // The width holds for one output, so it is reset once the field has used it, and before the
    // write, which may run guest code that throws.
    ios.width = 0;
    if (streambuf_write(c, *ios.buffer, field.text()) < std::ssize(field.text()))
        fail_output(c, ios, IosBase::badbit);
}

const Stream& put_int(Ctx& c, const Stream& self, std::int32_t value) {
    // In hex or octal a negative int shows its 32 bits: -1 becomes ffffffff. Widening it with its
    // sign, as decimal needs, would give sixteen digits.
    const bool as_bits = self.ios().flags & (IosBase::hex | IosBase::oct);
    const std::int64_t wide = as_bits ? std::int64_t{static_cast<std::uint32_t>(value)} : value;
    nncxxrt_ostream_put_integer(c, self.ios(), wide, true);
    return self;
}

const Stream& put_unsigned_long(Ctx& c, const Stream& self, std::uint64_t value) {
    nncxxrt_ostream_put_integer(c, self.ios(), value, false);
    return self;
}

void nncxxrt_build_stream_vtable(std::string_view name, std::int64_t size) {
    // One for the stream, and one for its BasicIos.
    struct Table {
        // Lies 24 bytes before the address point, after which the two destructors follow. The
        // order of the members is the layout that guest code reads, so it must not change.
        std::int64_t distance_to_other_part;
        VirtualTableHead head;
        GuestAddress destructor, deleting_destructor;
    };
    const std::string mangled = core::string_printf("NSt3__113%sIcNS_11char_traitsIcEEEE", name);
    const TypeInfo* const type = provide_class(mangled);
    const auto row = [&](const char* prefix, const char* variant, core::Handler function) {
        return core::hostfn_register(
            core::string_printf("%sstd::%s::~%s [%s]", prefix, name, name, variant), function);
    };
    // Both tables form one object of 80 bytes, with address points at 24 for the stream and 64 for
    // its BasicIos. The distances have opposite signs, and the second offset_to_top leads back to
    // the stream, so both parts name the same whole object and type.
    const std::array tables{
        Table{size,
              {0, type},
              row("", "D1", handler<virtual_destructor<Storage::kept>>),
              row("", "D0", handler<virtual_destructor<Storage::deleted>>)},
        Table{-size,
              {-size, type},
              row("virtual thunk to ", "D1", handler<destructor_thunk<Storage::kept>>),
              row("virtual thunk to ", "D0", handler<destructor_thunk<Storage::deleted>>)},
    };
    provide_import("_ZTV" + mangled, host_object(tables));
}

constexpr core::host_handler_entry handlers[] = {
    {"_ZNSt3__115basic_streambufIcNS_11char_traitsIcEEED2Ev", handler<destroy_streambuf>},
    {"_ZNSt3__18ios_base4initEPv", handler<init>},
    {"_ZNSt3__18ios_base5clearEj", handler<clear>},
    {"_ZNKSt3__18ios_base6getlocEv", handler<getloc>},
    {"_ZNSt3__19basic_iosIcNS_11char_traitsIcEEED2Ev", handler<nncxxlib_destroy_ios>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEE6sentryC1ERS3_", handler<construct_sentry>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEE6sentryD1Ev", handler<destroy_sentry>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEElsEi", handler<put_int>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEElsEm", handler<put_unsigned_long>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEED2Ev", core::does_nothing},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEED1Ev",
     handler<plain_destructor<ostream_size, Storage::kept>>},
    {"_ZNSt3__113basic_ostreamIcNS_11char_traitsIcEEED0Ev",
     handler<plain_destructor<ostream_size, Storage::deleted>>},
    {"_ZNSt3__113basic_istreamIcNS_11char_traitsIcEEED1Ev",
     handler<plain_destructor<istream_size, Storage::kept>>},
    {"_ZNSt3__113basic_istreamIcNS_11char_traitsIcEEED0Ev",
     handler<plain_destructor<istream_size, Storage::deleted>>},
};

// The n24 in these names says that the adjustment is read 24 bytes before the address point, where
// distance_to_other_part lies.
constexpr core::host_handler_entry thunks[] = {
    {"_ZTv0_n24_NSt3__113basic_ostreamIcNS_11char_traitsIcEEED1Ev",
     handler<destructor_thunk<Storage::kept>>},
    {"_ZTv0_n24_NSt3__113basic_ostreamIcNS_11char_traitsIcEEED0Ev",
     handler<destructor_thunk<Storage::deleted>>},
    {"_ZTv0_n24_NSt3__113basic_istreamIcNS_11char_traitsIcEEED1Ev",
     handler<destructor_thunk<Storage::kept>>},
    {"_ZTv0_n24_NSt3__113basic_istreamIcNS_11char_traitsIcEEED0Ev",
     handler<destructor_thunk<Storage::deleted>>},
};

}  // namespace

void nncxxrt_build_stream_vtables() {
    provide_class(streambuf_class);
    nncxxrt_build_stream_vtable("basic_ostream", ostream_size);
    nncxxrt_build_stream_vtable("basic_istream", istream_size);
}

// Stores the lookup before registering the handlers whose destructors depend on it.
void nncxxrt_stream_install(SdkSymbolLookup lookup) {
    sdk_symbol = lookup;
    core::register_handlers(streambuf_handlers());
    core::register_handlers(facet_handlers());
    core::register_handlers(handlers);
    core::register_fallback_handlers(thunks);
}

}  // namespace ks::cxx
