/*
 * Connects the game's nn::fs imports to the file system. Each handler turns raw guest arguments
 * into typed ones, calls the single FileSystem held by Service, and turns the Outcome into a
 * result code and, where there is one, an output value. fs_install must come first, since it
 * creates the service that every handler reaches through files(). fsdir_install later registers
 * the real OpenDirectory under the name that first had a handler that only fails.
 */
#include "core/registry.h"
#include "core/trace.h"
#include "display/hitch.h"
#include "services/fs/file_system.h"

namespace ks::fs {
namespace {

using core::handler;

// The file system, made at the game's first call: only then is its image there to be patched.
class Service {
public:
    explicit Service(const Hooks& hooks) : hooks_(hooks) {}

    FileSystem& fs_init() {
        // Threads that arrive together wait here until one of them has built the file system, so
        // none sees it half made. The settings are read from the environment at this moment, not
        // at fs_install.
        std::call_once(made_, [this] { files_.emplace(Settings::from_environment(), hooks_); });
        return *files_;
    }

    // The first test stops the counter from growing once the limit is reached; the second hands
    // out the places. If two threads both see 59, one takes 59 and traces, and the other takes 60
    // and does not.
    bool should_trace_read() { return reads_ < traced_reads && reads_++ < traced_reads; }

private:
    static constexpr int traced_reads = 60;

    Hooks hooks_;
    std::once_flag made_;
    std::optional<FileSystem> files_;
    std::atomic<int> reads_ = 0;
};

// Empty until fs_install. files() does not test for that, so no handler may run earlier.
std::optional<Service> service;

FileSystem& files() { return service->fs_init(); }

// A path or a mount name from the game, which may be null.
struct Text {
    const char* pointer;

    // As a path, "(null)" has no colon, so resolve answers not_mounted and the trace still shows
    // what the game passed.
    operator std::string_view() const { return pointer ? pointer : "(null)"; }
};

// Stores the value, or zero after a failure.
template <class Out, class T>
ResultCode answer(Out* out, const Outcome<T>& outcome) {
    // The game may pass no place for the value; the result code is returned either way.
    if (out)
        *out = static_cast<Out>(outcome.value_or(T{}));
    return code_of(outcome);
}

// A call that takes a path or a mount name and has only a result.
template <Outcome<> (FileSystem::*call)(std::string_view)>
ResultCode by_name(Text name) {
    // The member function is a template argument, so each call gets a plain function of its own
    // that handler can wrap.
    return code_of((files().*call)(name));
}

ResultCode query_cache_size(std::uint64_t* size) {
    *size = files().rom_cache_size();
    return ResultCode::success;
}

void unmount(Text name) { files().unmount(name); }
ResultCode ensure_save_data() { return code_of(files().ensure_save_data()); }
bool is_save_data_existing() { return files().has_save_data(); }

ResultCode create_file(Text path, std::int64_t size) {
    return code_of(files().create_file(path, size));
}

ResultCode get_entry_type(EntryType* type, Text path) {
    const Outcome<EntryType> found = files().entry_type(path);
    // On a failure *type is left as it was, because the zero that answer would store is
    // EntryType::directory.
    return found ? answer(type, found) : found.error();
}

ResultCode open_file(FileHandle* opened, Text path, int mode) {
    return answer(opened, files().open_file(path, mode));
}

void close_file(FileHandle handle) { files().close(handle); }

// Runs `use` on the open file; a handle that is none fails.
template <class Use>
auto with_file(FileHandle handle, Use use) -> std::invoke_result_t<Use, OpenFile&> {
    // The local pointer keeps the file alive while `use` runs, even if another thread closes the
    // handle. FS_TRY returns the error as the result of `use`, so `use` must return an Outcome.
    const std::shared_ptr<OpenFile> file = FS_TRY(files().file(handle));
    return use(*file);
}

Outcome<std::size_t> fs_read_at(const Ctx& c, const char* call, FileHandle handle,
                                std::int64_t offset, std::span<std::uint8_t> buffer) {
    // Asked once and remembered, so that a note that was set is also cleared if profiling is
    // switched during the read.
    const bool profiled = display::hitch_is_on();
    if (profiled)
        display::hitch_note_text(core::string_printf("read of %llu KB", buffer.size() / 1024));
    const auto count = with_file(handle, [&](OpenFile& file) { return file.read(offset, buffer); });
    if (profiled)
        display::hitch_note_text("");
    // A failed read counts as 0 bytes and is logged as short too, unless nothing was asked for.
    if (count.value_or(0) < buffer.size() && files().settings().log)
        core::buffered_printf(
            "fslog: %s SHORT handle %llx offset %llx size %llx got %llx from=%llx\n", call, handle,
            offset, buffer.size(), count.value_or(0), core::guest_caller(c));
    return count;
}

ResultCode read_all(const Ctx& c, FileHandle handle, std::int64_t offset, std::uint8_t* buffer,
                    std::size_t size) {
    const Outcome<std::size_t> count = fs_read_at(c, "ReadFile", handle, offset, {buffer, size});
    if (service->should_trace_read())
        core::trace_printf("     fs read offset %llx size %llx -> %llx bytes  from=%llx\n", offset,
                           size, count.value_or(0), core::guest_caller(c));
    // This form of the call has no count to report, so a short read becomes an error: 0x80 bytes
    // of a wanted 0x100 answer out_of_range, although the bytes that were read are in the buffer.
    // read_some reports the same read as a success with its count.
    return count && *count < size ? out_of_range.error() : code_of(count);
}

ResultCode read_some(const Ctx& c, std::uint64_t* count, FileHandle handle, std::int64_t offset,
                     std::uint8_t* buffer, std::size_t size) {
    return answer(count, fs_read_at(c, "ReadFile(count)", handle, offset, {buffer, size}));
}

ResultCode get_file_size(std::int64_t* size, FileHandle handle) {
    return answer(size, with_file(handle, [](OpenFile& file) { return file.size(); }));
}

ResultCode write_file(FileHandle handle, std::int64_t offset, const std::uint8_t* data,
                      std::size_t size, const std::uint32_t* options) {
    constexpr std::uint32_t flush_option = 1;
    return code_of(with_file(handle, [&](OpenFile& file) -> Outcome<> {
        FS_TRY(file.write(offset, {data, size}));
        // The flush follows only a write that succeeded, since FS_TRY leaves on a failure. Null
        // options mean no flush.
        return options && (*options & flush_option) ? file.flush() : Outcome<>();
    }));
}

ResultCode set_file_size(FileHandle handle, std::int64_t size) {
    return code_of(with_file(handle, [size](OpenFile& file) { return file.resize(size); }));
}

ResultCode flush_file(FileHandle handle) {
    return code_of(with_file(handle, [](OpenFile& file) { return file.flush(); }));
}

ResultCode open_directory(DirectoryHandle* opened, Text path, int mode) {
    return answer(opened, files().open_directory(path, mode));
}

ResultCode get_entry_count(std::int64_t* count, DirectoryHandle handle) {
    // The lambda, called on the spot, gives FS_TRY a function that returns an Outcome; in the
    // handler itself it would have to return a ResultCode.
    return answer(count, [&]() -> Outcome<std::size_t> {
        return FS_TRY(files().directory(handle))->entry_count();
    }());
}

ResultCode read_directory(std::int64_t* count, DirectoryEntry* entries, DirectoryHandle handle,
                          std::int64_t capacity) {
    // A negative capacity becomes an empty span, which reads 0 entries, instead of turning into a
    // huge unsigned size.
    const std::span out(entries, std::max<std::int64_t>(capacity, 0));
    return answer(count, [&]() -> Outcome<std::size_t> {
        return FS_TRY(files().directory(handle))->read(out);
    }());
}

void close_directory(DirectoryHandle handle) { files().close(handle); }

// Until the directory handlers are registered in the SDK's start-up, no directory can be opened.
ResultCode open_directory_too_early(DirectoryHandle* opened) {
    // Stores the handle none as well, so the game is not left with an uninitialised one.
    return answer(opened, Outcome<DirectoryHandle>(path_not_found));
}

// Used by both tables, so that the early handler and the real one are registered for the same
// import.
constexpr const char* open_directory_name = "_ZN2nn2fs13OpenDirectoryEPNS0_15DirectoryHandleEPKci";

// Overloaded functions carry their full parameter lists, which is what tells the two forms of
// ReadFile apart.
constexpr core::host_handler_entry file_handlers[] = {
    {"nn::fs::MountRom", handler<by_name<&FileSystem::mount_rom>>},
    {"nn::fs::QueryMountRomCacheSize(unsigned long*)", handler<query_cache_size>},
    {"nn::fs::Unmount", handler<unmount>},
    {"nn::fs::EnsureSaveData", handler<ensure_save_data>},
    {"nn::fs::IsSaveDataExisting", handler<is_save_data_existing>},
    {"nn::fs::MountSaveData", handler<by_name<&FileSystem::mount_save_data>>},
    {"nn::fs::CommitSaveData", handler<by_name<&FileSystem::commit>>},
    {"nn::fs::CreateFile", handler<create_file>},
    {"nn::fs::DeleteFile", handler<by_name<&FileSystem::delete_file>>},
    {"nn::fs::CreateDirectory", handler<by_name<&FileSystem::create_directory>>},
    {"nn::fs::GetEntryType", handler<get_entry_type>},
    {"nn::fs::OpenFile(nn::fs::FileHandle*, char const*, int)", handler<open_file>},
    {"nn::fs::CloseFile(nn::fs::FileHandle)", handler<close_file>},
    {"nn::fs::ReadFile(nn::fs::FileHandle, long, void*, unsigned long)", handler<read_all>},
    {"nn::fs::ReadFile(unsigned long*, nn::fs::FileHandle, long, void*, unsigned long)",
     handler<read_some>},
    {"nn::fs::GetFileSize(long*, nn::fs::FileHandle)", handler<get_file_size>},
    {"nn::fs::WriteFile", handler<write_file>},
    {"nn::fs::SetFileSize", handler<set_file_size>},
    {"nn::fs::FlushFile", handler<flush_file>},
    {open_directory_name, handler<open_directory_too_early>},
};

constexpr core::host_handler_entry directory_handlers[] = {
    {open_directory_name, handler<open_directory>},
    {"_ZN2nn2fs22GetDirectoryEntryCountEPlNS0_15DirectoryHandleE", handler<get_entry_count>},
    {"_ZN2nn2fs13ReadDirectoryEPlPNS0_14DirectoryEntryENS0_15DirectoryHandleEl",
     handler<read_directory>},
    {"_ZN2nn2fs14CloseDirectoryENS0_15DirectoryHandleE", handler<close_directory>},
    {"_ZN2nn2fs15DeleteDirectoryEPKc", handler<by_name<&FileSystem::delete_directory>>},
};

}  // namespace

void fs_install(const Hooks& hooks) {
    // Must come before the registration, since the handlers use the service. Calling it again
    // would destroy the existing file system with its mounts and handles.
    service.emplace(hooks);
    core::register_handlers(file_handlers);
}

void fsdir_install() {
    for (const core::host_handler_entry& row : directory_handlers) {
        // Only reports a name that the game does not import; the whole table is registered
        // regardless.
        if (core::import_stub_address(row.name) == 0)
            core::buffered_printf("nnfsdir: \"%s\" is not an import of the game (typo?)\n",
                                  row.name);
    }
    core::register_handlers(directory_handlers);
}

}  // namespace ks::fs
