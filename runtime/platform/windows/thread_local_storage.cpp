// The storage of thread_local variables. This build keeps them as GCC's C++ library does, which it
// links: the compiler turns each access into a call of __emutls_get_address with the variable's
// record, and each thread keeps a table of its own copies, made at its first access.
//
// The compiler's own runtime frees a thread's table from a winpthreads key destructor, which may
// run before the destructors of the C++ objects that live in the table: so it did in threads that
// the system started rather than winpthreads, and a destructor that then called through a pointer
// in freed memory crashed. Here a thread's table is freed from a thread-local storage callback
// that the loader runs after those of the C run time and of winpthreads, so after every destructor
// of the thread.
//
// The names and the record are the compiler's; nothing here may itself be thread_local.
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/windows/win32.h"

namespace {

// What the compiler emits for each thread_local variable.
struct VariableRecord {
    std::size_t size;
    std::size_t align;
    std::uintptr_t index;  // 1 and up once a thread has asked; 0 before
    const void* initial;   // null: all zeros
};

// One thread's copies, by index - 1.
struct ThreadTable {
    std::size_t count;
    void* copies[];
};

class Tables {
public:
    // The system's slot for the calling thread's table.
    DWORD slot() {
        InitOnceExecuteOnce(&slot_made_, make_slot, &slot_, nullptr);
        return slot_;
    }

    std::uintptr_t index_of(VariableRecord& variable) {
        const std::atomic_ref index(variable.index);
        if (const std::uintptr_t known = index.load(std::memory_order_acquire))
            return known;
        AcquireSRWLockExclusive(&numbering_);
        std::uintptr_t given = index.load(std::memory_order_relaxed);
        if (given == 0) {
            given = ++last_index_;
            index.store(given, std::memory_order_release);
        }
        ReleaseSRWLockExclusive(&numbering_);
        return given;
    }

private:
    static BOOL CALLBACK make_slot(INIT_ONCE*, void* slot, void**) {
        *static_cast<DWORD*>(slot) = TlsAlloc();
        if (*static_cast<DWORD*>(slot) == TLS_OUT_OF_INDEXES)
            std::abort();
        return TRUE;
    }

    INIT_ONCE slot_made_ = INIT_ONCE_STATIC_INIT;
    DWORD slot_ = TLS_OUT_OF_INDEXES;
    SRWLOCK numbering_ = SRWLOCK_INIT;
    std::uintptr_t last_index_ = 0;
};

constinit Tables tables;

ThreadTable* grown(ThreadTable* table, std::size_t count) {
    const std::size_t had = table ? table->count : 0;
    count = std::max({count, 2 * had, std::size_t{16}});
    auto* const bigger =
        static_cast<ThreadTable*>(std::realloc(table, sizeof(ThreadTable) + count * sizeof(void*)));
    if (!bigger)
        std::abort();
    std::fill(bigger->copies + had, bigger->copies + count, nullptr);
    bigger->count = count;
    return bigger;
}

void* new_copy(const VariableRecord& variable) {
    void* const copy = _aligned_malloc(std::max<std::size_t>(variable.size, 1),
                                       std::max(variable.align, alignof(void*)));
    if (!copy)
        std::abort();
    if (variable.initial)
        std::memcpy(copy, variable.initial, variable.size);
    else
        std::memset(copy, 0, variable.size);
    return copy;
}

void NTAPI free_thread_table(void*, DWORD reason, void*) {
    if (reason != DLL_THREAD_DETACH)
        return;
    const DWORD slot = tables.slot();
    auto* const table = static_cast<ThreadTable*>(TlsGetValue(slot));
    if (!table)
        return;
    // Whatever asks after this gets a new copy, which is lost with the thread.
    TlsSetValue(slot, nullptr);
    std::for_each(table->copies, table->copies + table->count, _aligned_free);
    std::free(table);
}

}  // namespace

extern "C" {

void* __emutls_get_address(VariableRecord* variable) {
    const std::uintptr_t index = tables.index_of(*variable);
    // A failed system call before the access must still be the one that GetLastError reports.
    const DWORD error = GetLastError();
    const DWORD slot = tables.slot();
    auto* table = static_cast<ThreadTable*>(TlsGetValue(slot));
    if (!table || table->count < index) {
        table = grown(table, index);
        TlsSetValue(slot, table);
    }
    void*& copy = table->copies[index - 1];
    if (!copy)
        copy = new_copy(*variable);
    SetLastError(error);
    return copy;
}

// A variable defined in several objects as a common symbol takes the largest size and alignment,
// and an initial image only of that size.
void __emutls_register_common(VariableRecord* variable, std::size_t size, std::size_t align,
                              const void* initial) {
    if (variable->size < size) {
        variable->size = size;
        variable->initial = nullptr;
    }
    variable->align = std::max(variable->align, align);
    if (initial && size == variable->size)
        variable->initial = initial;
}

// The loader runs the callbacks in the order of their sections' names: the C run time's is in
// .CRT$XLB, winpthreads' in .CRT$XLF.
[[gnu::section(".CRT$XLY"), gnu::used]] extern const PIMAGE_TLS_CALLBACK ks_free_thread_table =
    free_thread_table;
}
