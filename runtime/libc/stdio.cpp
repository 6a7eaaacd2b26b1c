// FILE streams. They only read, through the handlers of nn::fs; the standard three read nothing.
#include <map>
#include <memory>
#include <mutex>

#include "core/exit.h"
#include "core/handler_call.h"
#include "core/registry.h"
#include "core/result_code.h"
#include "libc/broken_down_time.h"
#include "libc/libc.h"

namespace ks::libc {
namespace {

using core::handler;

constexpr const char* fs_open = "_ZN2nn2fs8OpenFileEPNS0_10FileHandleEPKci";
constexpr const char* fs_size = "_ZN2nn2fs11GetFileSizeEPlNS0_10FileHandleE";
constexpr const char* fs_read = "_ZN2nn2fs8ReadFileEPmNS0_10FileHandleElPvm";
constexpr const char* fs_close = "_ZN2nn2fs9CloseFileENS0_10FileHandleE";
constexpr int fs_read_mode = 1;

// Whether the operation succeeded.
template <class... Args>
bool call_file_system(Ctx& c, const char* symbol, Args... arguments) {
    // The lookup is made by name on each call, and a missing handler ends in a fatal report that
    // names the symbol.
    const core::GuestFunction operation = core::handler_lookup(symbol);
    if (!operation) {
        core::exit_printf(core::exit_fatal_report,
                          "\nnnlibc2: %s has no handler, needed by stdio\n", symbol);
    }
    return core::call_handler<core::ResultCode>(c, operation, arguments...) ==
           core::ResultCode::success;
}

// The game holds only its address.
struct guest_file {
    std::uint64_t handle = 0;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
    bool failed = false;
};

struct StandardStream {
    const char* name;
    guest_file file{};
    // The game's variable is a pointer, so it needs an object that holds the address of `file`.
    // The pointer refers into its own object: a copied StandardStream would still point at the
    // original's file.
    const guest_file* variable = &file;
};

// These records never enter `open_files`, so fread on them returns 0 and ferror returns false.
constinit StandardStream standard_streams[] = {{"stdin"}, {"stdout"}, {"stderr"}};

// An address from the game is followed only when it is found here.
class OpenFiles {
public:
    guest_file* add(const guest_file& opened) {
        auto file = std::make_unique<guest_file>(opened);
        const std::scoped_lock lock(mutex_);
        // The record's heap address is both the map key and the FILE pointer the game receives; it
        // stays fixed while other streams come and go.
        return files_.emplace(file.get(), std::move(file)).first->first;
    }

    bool contains(guest_file* file) {
        const std::scoped_lock lock(mutex_);
        return files_.contains(file);
    }

    std::optional<guest_file> remove(guest_file* file) {
        const std::scoped_lock lock(mutex_);
        // Extraction finds and unlinks in one step under the lock, so of two calls with the same
        // address only one gets the record. The copy is made before the node frees it.
        const auto entry = files_.extract(file);
        return entry ? std::optional(*entry.mapped()) : std::nullopt;
    }

private:
    std::mutex mutex_;
    std::map<guest_file*, std::unique_ptr<guest_file>> files_;
};

// Never destroyed, so a thread still running during process exit finds the map intact.
[[clang::no_destroy]] OpenFiles open_files;

guest_file* open_stream(Ctx& c, const char* path, const char* mode) {
    if (!path || !mode || *mode != 'r' || std::strchr(mode, '+')) {
        core::trace_printf("     fopen(\"%s\", \"%s\"): only read modes are supported -> NULL\n",
                           path, mode);
        return nullptr;
    }
    guest_file file;
    if (!call_file_system(c, fs_open, &file.handle, path, fs_read_mode))
        return nullptr;
    if (call_file_system(c, fs_size, &file.size, file.handle))
        return open_files.add(file);
    // The handle is already open here and no stream owns it yet, so it must be closed before
    // giving up.
    call_file_system(c, fs_close, file.handle);
    return nullptr;
}

int close_stream(Ctx& c, guest_file* stream) {
    if (const std::optional<guest_file> file = open_files.remove(stream)) {
        call_file_system(c, fs_close, file->handle);
        return 0;
    }
    // Standard streams close successfully without any effect; null, unknown and already closed
    // addresses give EOF.
    return std::ranges::count(standard_streams, stream, &StandardStream::variable) != 0 ? 0 : EOF;
}

std::size_t read_stream(Ctx& c, void* buffer, std::size_t size, std::size_t count,
                        guest_file* file) {
    // The zero test also protects the division below, and `contains` must come before the first
    // access through `file`.
    if (size == 0 || count == 0 || !open_files.contains(file))
        return 0;
    std::uint64_t wanted = 0, got = 0;
    // An overflowing product fails before anything is read. Otherwise the request is cut to what
    // remains of the file, so at the end it is for zero bytes, which is not in itself an error.
    if (__builtin_mul_overflow(size, count, &wanted) ||
        !call_file_system(c, fs_read, &got, file->handle, file->position, buffer,
                          std::min(wanted, file->size - file->position))) {
        file->failed = true;
        return 0;
    }
    // The position moves by bytes, the result counts whole items: with 10 bytes left, 5 items of 4
    // bytes read 10, advance by 10 and return 2.
    file->position += got;
    return got / size;
}

bool stream_has_failed(guest_file* file) { return open_files.contains(file) && file->failed; }

constexpr core::host_handler_entry nnlibc2_handlers[] = {
    {"fopen", handler<open_stream>}, {"fclose", handler<close_stream>},
    {"fread", handler<read_stream>}, {"ferror", handler<stream_has_failed>},
    {"fflush", core::returns<0>},    {"gmtime_r", handler<utc_calendar_split>},
};

}  // namespace

void nnlibc2_init_stdio() {
    for (const StandardStream& stream : standard_streams)
        core::import_set_data_redirect(stream.name, &stream.variable);
}

void nnlibc2_install() { core::register_fallback_handlers(nnlibc2_handlers); }

}  // namespace ks::libc
